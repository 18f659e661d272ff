// The value blocks of the shown cells and their fill.
//
// Asking the engine for every (row node, column node) pair costs a binary search per pair, also
// where no fact exists, and a sparse layout of 10,000 x 1,000 nodes would spend nearly all of it
// on empty cells. The fill goes the other way: every pair of nodes needs one line of totals (the
// positions that both nodes total), so the non-empty cells of each needed line are walked once
// and each is scattered to the nodes that show it, found by the code of their own entries. The
// items are the ones the per-pair reads give: the same values, and no value everywhere else.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include <sanitizer/asan_interface.h>

#include "engine/kvQuarlex.h"
#include "engine/kvFormula.h"
#include "engine/kvQuarlexIndex.h"
#include "engine/kvQuarlexCodes.h"

namespace kv {

// ================================================================ TValueSlab
// The blocks of one rebuild, carved one after another from one mapping. A layout's blocks are
// freed just before the next layout's are made, and the next is often a little larger (a
// dimension moved to the other side): blocks of their own would each come from fresh pages, a
// fault per small page written. A slab whose blocks are all gone is kept for the next rebuild,
// whole, with its pages still in memory; what was never written of it is still zero.
class TValueSlab {
public:
    // Slabs of this size and more are kept (and taken); smaller blocks come from the heap.
    static constexpr std::size_t MinBytes = std::size_t(256) << 10;

    static std::shared_ptr<TValueSlab> Take(std::size_t bytes);
    explicit TValueSlab(TZeroBuffer&& buffer, std::size_t dirty) : FBuffer(std::move(buffer)), FDirty(dirty) {
        // Until carved, the kept pages are no block's: the sanitizer reports a read of them.
        ASAN_POISON_MEMORY_REGION(FBuffer.Data(), FBuffer.Capacity());
    }
    ~TValueSlab();
    TValueSlab(const TValueSlab&) = delete;
    TValueSlab& operator=(const TValueSlab&) = delete;

    // count zero-filled items, nil when the slab has no room left for them.
    TFuncData::TItem* Carve(std::size_t count) {
        const std::size_t bytes = count * sizeof(TFuncData::TItem);
        if (count > FBuffer.Capacity() / sizeof(TFuncData::TItem) || bytes > FBuffer.Capacity() - FUsed)
            return nullptr;
        Byte* items = FBuffer.Data() + FUsed;
        ASAN_UNPOISON_MEMORY_REGION(items, bytes);
        // Pages past the dirty mark were never written since they were mapped.
        if (FUsed < FDirty) std::memset(items, 0, std::min(bytes, FDirty - FUsed));
        // Each block starts on a cache line.
        FUsed = std::min(FBuffer.Capacity(), (FUsed + bytes + 63) & ~std::size_t(63));
        return reinterpret_cast<TFuncData::TItem*>(items);
    }

private:
    static void Unmap(TZeroBuffer& buffer) noexcept;

    TZeroBuffer FBuffer;
    std::size_t FUsed = 0;
    // Bytes from the start that may be other than zero.
    std::size_t FDirty = 0;
};

namespace {

// The slabs kept for the next rebuilds: a few, none of more than a few large pages, so that the
// memory a view once needed is not held for long after it has shrunk or gone.
struct TKeptSlabs {
    static constexpr std::size_t MaxSlabs = 2;
    static constexpr std::size_t MaxBytes = std::size_t(8) << 20;
    struct TKept {
        TZeroBuffer Buffer;
        std::size_t Dirty = 0;
    };
    std::mutex Lock;
    std::vector<TKept> Slabs;
};

TKeptSlabs& KeptSlabs() {
    // Never destroyed: views may free their blocks while the program ends.
    static auto* kept = new TKeptSlabs;
    return *kept;
}

} // namespace

std::shared_ptr<TValueSlab> TValueSlab::Take(std::size_t bytes) {
    TKeptSlabs& kept = KeptSlabs();
    {
        std::lock_guard<std::mutex> guard(kept.Lock);
        // The smallest kept slab with room.
        auto best = kept.Slabs.end();
        for (auto it = kept.Slabs.begin(); it != kept.Slabs.end(); ++it)
            if (it->Buffer.Capacity() >= bytes && (best == kept.Slabs.end() || it->Buffer.Capacity() < best->Buffer.Capacity()))
                best = it;
        if (best != kept.Slabs.end()) {
            TKeptSlabs::TKept slab = std::move(*best);
            kept.Slabs.erase(best);
            return std::make_shared<TValueSlab>(std::move(slab.Buffer), slab.Dirty);
        }
    }
    return std::make_shared<TValueSlab>(TZeroBuffer(bytes), 0);
}

TValueSlab::~TValueSlab() {
    if (FBuffer.Data() == nullptr) return;
    if (FBuffer.Capacity() > TKeptSlabs::MaxBytes) {
        Unmap(FBuffer);
        return;
    }
    ASAN_POISON_MEMORY_REGION(FBuffer.Data(), FBuffer.Capacity());
    TKeptSlabs& kept = KeptSlabs();
    TKeptSlabs::TKept slab{std::move(FBuffer), std::max(FDirty, FUsed)};
    {
        std::lock_guard<std::mutex> guard(kept.Lock);
        if (kept.Slabs.size() < TKeptSlabs::MaxSlabs) {
            kept.Slabs.push_back(std::move(slab));
            return;
        }
        // Full: the larger of this one and the smallest kept stays.
        auto smallest = std::min_element(kept.Slabs.begin(), kept.Slabs.end(), [](const auto& a, const auto& b) {
            return a.Buffer.Capacity() < b.Buffer.Capacity();
        });
        if (smallest->Buffer.Capacity() < slab.Buffer.Capacity()) std::swap(*smallest, slab);
    }
    Unmap(slab.Buffer);
}

void TValueSlab::Unmap(TZeroBuffer& buffer) noexcept {
    // The sanitizer keeps the marks of unmapped memory: pages mapped there later for anything
    // else would read as poisoned.
    ASAN_UNPOISON_MEMORY_REGION(buffer.Data(), buffer.Capacity());
    buffer = TZeroBuffer();
}

// ================================================================ TFuncData
TFuncData::TFuncData(Integer colCount, Integer rowCount)
    : FColCount(std::max<Integer>(colCount, 0)), FRowCount(std::max<Integer>(rowCount, 0)) {
    Allocate(ItemCount());
}

TFuncData::TFuncData(Integer colCount, Integer rowCount, const std::shared_ptr<TValueSlab>& slab)
    : FColCount(std::max<Integer>(colCount, 0)), FRowCount(std::max<Integer>(rowCount, 0)) {
    const std::size_t count = ItemCount();
    if (count == 0) return;
    if (slab && (FItems = slab->Carve(count)) != nullptr) {
        FSlab = slab;
        return;
    }
    Allocate(count);
}

void TFuncData::Allocate(std::size_t count) {
    if (count == 0) return;
    if (count > SIZE_MAX / sizeof(TItem)) throw EOutOfMemory("Out of memory");
    // A block is written only where cells have values: a large one is left to the system's zero
    // pages, taken in large pages so that a sparse grid does not pay a fault per small page.
    if (count * sizeof(TItem) >= TValueSlab::MinBytes) {
        FBuffer = std::make_unique<TZeroBuffer>(count * sizeof(TItem));
        FItems = reinterpret_cast<TItem*>(FBuffer->Data());
        return;
    }
    FItems = static_cast<TItem*>(std::calloc(count, sizeof(TItem)));
    if (FItems == nullptr) throw EOutOfMemory("Out of memory");
}

TFuncData::~TFuncData() {
    if (!FBuffer && !FSlab) std::free(FItems);
}

// ================================================================ index arrays
// Each Add owns what it is given until the lists hold it; a failure between the parallel lists
// leaves them uneven, which only the rebuild that is being abandoned sees.
void TGridSubFunctionArray::Add(TSubFunction subFunction, TFuncData* data) {
    std::unique_ptr<TFuncData> owned(data);
    FFuncDatas.Add(owned.get());
    owned.release();
    FSubFunctions.Add(static_cast<Integer>(subFunction));
}

void TGridFunctionArray::Add(TFunction function, TFuncData* data, TGridSubFunctionArray* subFunctions) {
    std::unique_ptr<TFuncData> ownedData(data);
    std::unique_ptr<TGridSubFunctionArray> ownedSubs(subFunctions);
    FFuncDatas.Add(ownedData.get());
    ownedData.release();
    FSubFunctionArrays.Add(ownedSubs.get());
    ownedSubs.release();
    FFunctions.Add(static_cast<Integer>(function));
}

void TGridSummaryArray::Add(Integer summary, TGridFunctionArray* functions) {
    std::unique_ptr<TGridFunctionArray> owned(functions);
    FFunctionArrays.Add(owned.get());
    owned.release();
    FSummaries.Add(summary);
}

TGridFunctionArray* TGridSummaryArray::FindFunctionArray(Integer summary) const {
    const Integer index = IndexOf(summary);
    return index >= 0 ? FunctionArray(index) : nullptr;
}

TFuncData* TGridSummaryArray::GetFuncData(Integer summary, TFunction function,
                                          TSubFunction subFunction) const {
    TGridFunctionArray* functions = FindFunctionArray(summary);
    if (functions == nullptr) return nullptr;
    const Integer f = functions->IndexOf(function);
    if (f < 0) return nullptr;
    if (subFunction == TSubFunction::sstValue) return functions->FuncData(f);
    TGridSubFunctionArray* subs = functions->SubFunctionArray(f);
    const Integer s = subs != nullptr ? subs->IndexOf(subFunction) : -1;
    return s >= 0 ? subs->FuncData(s) : nullptr;
}

namespace {

bool ReadItem(const TFuncData* data, Integer col, Integer row, Double& value) {
    const TFuncData::TItem* item = data != nullptr ? data->GetItem(col, row) : nullptr;
    if (item == nullptr || !item->HasValue) return false;
    value = item->Value;
    return true;
}

// The data position of the leaf at index of a leaf list; -1 outside the visible rows (columns).
// Without a list the side has its one row (column) 0.
Integer LeafPosition(const TPointerArray* leaves, Integer index) {
    if (leaves == nullptr || leaves->Count() == 0) return index == 0 ? 0 : -1;
    if (index < 0 || index >= leaves->Count()) return -1;
    const auto* node = static_cast<const TLabelNode*>(leaves->GetItem(index));
    return node != nullptr ? node->NodeID : -1;
}

} // namespace

bool TGridSummaryArray::GetData(Integer row, Integer col, Integer summary, TFunction function,
                                TSubFunction subFunction, Double& value) const {
    const Integer r = LeafPosition(FGridInfo != nullptr ? FGridInfo->VisibleRowNodes() : nullptr, row);
    const Integer c = LeafPosition(FGridInfo != nullptr ? FGridInfo->VisibleColNodes() : nullptr, col);
    if (r < 0 || c < 0) return false;
    return ReadItem(GetFuncData(summary, function, subFunction), c, r, value);
}

bool TGridSummaryArray::GetData(const TLabelNode* rowNode, const TLabelNode* colNode, Integer summary,
                                TFunction function, TSubFunction subFunction, Double& value) const {
    return ReadItem(GetFuncData(summary, function, subFunction), colNode != nullptr ? colNode->NodeID : 0,
                    rowNode != nullptr ? rowNode->NodeID : 0, value);
}

bool TGridSummaryArray::ShownFunction(Integer summary, TFunction& function) const {
    TGridFunctionArray* functions = FindFunctionArray(summary);
    if (functions == nullptr || functions->Count() == 0) return false;
    function = functions->Function(0);
    return true;
}

bool TGridSummaryArray::ShownSubFunction(Integer summary, TFunction function,
                                         TSubFunction& subFunction) const {
    TGridFunctionArray* functions = FindFunctionArray(summary);
    const Integer f = functions != nullptr ? functions->IndexOf(function) : -1;
    TGridSubFunctionArray* subs = f >= 0 ? functions->SubFunctionArray(f) : nullptr;
    if (subs == nullptr || subs->Count() == 0) return false;
    subFunction = subs->SubFunction(0);
    return true;
}

// ================================================================ the fill
namespace {

// Cell code -> first node of that code, by open addressing; codes are never negative, so -1
// marks a free slot.
class TCodeMap {
public:
    void Reset(std::size_t entries) {
        std::size_t size = 16;
        while (size < entries * 2)
            size *= 2;
        FSlots.assign(size, TSlot{-1, -1});
        FMask = size - 1;
    }
    // The slot's value for code, inserted as value when absent; returns the previous value or
    // -1.
    Integer Exchange(Int64 code, Integer value) {
        for (std::size_t i = Hash(code);; i = (i + 1) & FMask) {
            TSlot& slot = FSlots[i];
            if (slot.Code == code) {
                const Integer old = slot.Value;
                slot.Value = value;
                return old;
            }
            if (slot.Code == -1) {
                slot = TSlot{code, value};
                return -1;
            }
        }
    }
    Integer Find(Int64 code) const {
        if (FSlots.empty()) return -1;
        for (std::size_t i = Hash(code);; i = (i + 1) & FMask) {
            const TSlot& slot = FSlots[i];
            if (slot.Code == code) return slot.Value;
            if (slot.Code == -1) return -1;
        }
    }

private:
    struct TSlot {
        Int64 Code;
        Integer Value;
    };
    std::size_t Hash(Int64 code) const {
        UInt64 h = static_cast<UInt64>(code) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h ^ (h >> 29)) & FMask;
    }
    std::vector<TSlot> FSlots;
    std::size_t FMask = 0;
};

} // namespace

// The nodes of one side of the grid that can hold a value: the code of the node's own entries
// (every position of the other side totalled), the positions it totals, and its data position.
// Nodes of one code (a hierarchy member and the total under it) are chained.
struct TValueSide {
    std::vector<Int64> Keys;
    std::vector<Cardinal> TotalMasks;
    std::vector<Integer> Positions;
    std::vector<Integer> Next;
    TCodeMap Heads;
    std::vector<Cardinal> Masks; // the distinct total masks
    // No two nodes share a code: every chain is one node long.
    bool Single = true;
};

// The row share and the column number of a code together, from one set of quotients: the
// quotients of both projections by the same weights are the same numbers. Only for codes that
// both projections multiply; the sums are taken modulo 2^64 as theirs are, so each comes out
// equal to its projection's.
class TDualProjection {
public:
    TDualProjection(const TCodeProjection& row, const TCodeProjection& col)
        : FRowCode(row.CodeFactor()), FColCode(col.CodeFactor()) {
        auto add = [&](const TCodeProjection& p, UInt64* factors) {
            for (std::size_t j = 0; j < p.Count(); ++j) {
                // Distinct weights have distinct reciprocals.
                std::size_t at = 0;
                while (at < FCount && FReciprocal[at] != p.Reciprocal(j))
                    ++at;
                if (at == FCount) {
                    FReciprocal[FCount] = p.Reciprocal(j);
                    FRowFactor[FCount] = FColFactor[FCount] = 0;
                    ++FCount;
                }
                factors[at] += p.Factor(j);
            }
        };
        add(row, FRowFactor);
        add(col, FColFactor);
    }
    static bool Applies(const TCodeProjection& row, const TCodeProjection& col) {
        return row.Multiplies(0) && col.Multiplies(0) && row.Count() + col.Count() <= TCodeProjection::MaxPositions;
    }
    // Codes up to this one are projected here.
    static constexpr Int64 Limit = 0xFFFFFFFF;
    std::size_t Count() const { return FCount; }
    // With N quotients (N < 0: Count of them).
    template <int N = -1> void Project(Int64 code, Int64& rowShare, Int64& colNumber) const {
        const std::size_t count = N >= 0 ? static_cast<std::size_t>(N) : FCount;
        const auto c = static_cast<UInt64>(code);
        UInt64 row = c * FRowCode, col = c * FColCode;
        for (std::size_t j = 0; j < count; ++j) {
            const auto q = static_cast<UInt64>((static_cast<unsigned __int128>(FReciprocal[j]) * c) >> 64);
            row += q * FRowFactor[j];
            col += q * FColFactor[j];
        }
        rowShare = static_cast<Int64>(row);
        colNumber = static_cast<Int64>(col);
    }

private:
    std::size_t FCount = 0;
    UInt64 FRowCode, FColCode;
    UInt64 FReciprocal[TCodeProjection::MaxPositions] = {};
    UInt64 FRowFactor[TCodeProjection::MaxPositions] = {};
    UInt64 FColFactor[TCodeProjection::MaxPositions] = {};
};

// The tree of a side, nil when the side shows its one row (column) 0: no dimensions, or no root
// with data.
TLabelNodes* ShownTree(TLabelNodes* tree, const TIntegerArray* dimIDs) {
    return dimIDs != nullptr && dimIDs->Count() > 0 && tree != nullptr && tree->Count() > 0 ? tree : nullptr;
}

// Fills the value blocks of one rebuild; the node tables are made once for all blocks.
class TValueFill {
public:
    TValueFill(TGridInfo& view, Integer rowCount, Integer colCount) : FView(view) {
        const std::size_t active = view.FCodeWeights.size();
        FActive = static_cast<Integer>(active);
        for (std::size_t i = 0; i < active && i < 32; ++i)
            FAllMask |= 1u << i;
        FRowSide.assign(active, 0);
        if (view.FRowDimIDs && view.FActiveIndexOfDim)
            for (Integer k = 0; k < view.FRowDimIDs->Count(); ++k) {
                const Integer dim = view.FRowDimIDs->GetItem(k);
                if (dim < 0 || dim >= view.FActiveIndexOfDim->Count()) continue;
                const Integer p = view.FActiveIndexOfDim->GetItem(dim);
                if (p >= 0 && p < FActive) FRowSide[static_cast<std::size_t>(p)] = 1;
            }
        for (std::size_t i = 0; i < active; ++i) {
            const Int64 total = static_cast<Int64>(view.FCodeTotals[i]) * view.FCodeWeights[i];
            (FRowSide[i] ? FRowTotals : FColTotals) += total;
        }
        if (TCodeProjection::Applies(view.FCodeWeights)) {
            std::vector<Int64> rowWeights(active, 0);
            for (std::size_t i = 0; i < active; ++i)
                if (FRowSide[i]) rowWeights[i] = view.FCodeWeights[i];
            FRowShare = std::make_unique<TCodeProjection>(view.FCodeWeights, rowWeights, false);
        }
        Build(RowTree(), rowCount, FRows);
        Build(ColTree(), colCount, FCols);
        BuildColumnIndex();
        for (Cardinal r : FRows.Masks)
            for (Cardinal c : FCols.Masks) {
                const Cardinal line = r & c;
                if (std::find(FLines.begin(), FLines.end(), line) == FLines.end()) FLines.push_back(line);
            }
    }

    // The blocks of one summary's functions. The functions read from a cell's sum and count
    // alone are filled together, in one walk of each line: a cell's nodes are found once for
    // all of them. The others, which need the cells' statistics, are filled one by one.
    void Fill(TSummaryInfo* info, const std::vector<std::pair<TFunction, TFuncData*>>& blocks) {
        if (info->GetCalculated()) {
            for (const auto& [function, data] : blocks)
                FillPerCell(info, function, *data);
            return;
        }
        TSummaryState* state = info->SummaryState();
        if (state == nullptr || FView.FSummaryStates == nullptr || !state->Initialised() ||
            state->TotalLines() == nullptr)
            return;
        std::vector<std::pair<TFunction, TFuncData*>> plain;
        for (const auto& block : blocks)
            if (block.first <= TFunction::stAverage) plain.push_back(block);
        if (!plain.empty())
            for (Cardinal line : FLines)
                Scatter(state, line, plain);
        for (const auto& block : blocks) {
            if (block.first <= TFunction::stAverage) continue;
            FView.PrepareStatistics(state, block.first);
            for (Cardinal line : FLines)
                Scatter(state, line, {block});
        }
    }

private:
    TLabelNodes* RowTree() const { return ShownTree(FView.FRowLabelNodes.get(), FView.FRowDimIDs.get()); }
    TLabelNodes* ColTree() const { return ShownTree(FView.FColLabelNodes.get(), FView.FColDimIDs.get()); }

    void Build(TLabelNodes* tree, Integer count, TValueSide& side) {
        const auto nodes = static_cast<std::size_t>(tree != nullptr ? std::max<Integer>(tree->NodeCount, 1) : 1);
        side.Keys.reserve(nodes);
        side.TotalMasks.reserve(nodes);
        side.Positions.reserve(nodes);
        side.Next.reserve(nodes);
        TIntegerArray index(FActive);
        // A root's path is its own member: its key and mask differ from those of the all-total
        // path in its dimension's position alone.
        index.FillWith(-1);
        const Int64 totalKey = FView.EncodeEntries(index.List());
        const Cardinal totalMask = TotalMask(index) & FAllMask;
        const TIntegerArray* positions = FView.FActiveIndexOfDim.get();
        auto add = [&](TLabelNode* node) {
            const Integer position = node != nullptr ? node->NodeID : 0;
            Int64 key;
            Cardinal mask;
            if (node != nullptr && node->Parent() == nullptr) {
                if (!RootEntry(*node, positions, totalKey, totalMask, key, mask)) return;
                if (position < 0 || position >= count) return;
            } else {
                index.FillWith(-1);
                if (node != nullptr) FView.ScanFromLabelNode(node, &index);
                // A hidden member's cell reads no value.
                if (!FView.IsVisible(index)) return;
                if (position < 0 || position >= count) return;
                key = FView.EncodeEntries(index.List());
                mask = TotalMask(index) & FAllMask;
            }
            side.Keys.push_back(key);
            side.TotalMasks.push_back(mask);
            side.Positions.push_back(position);
            side.Next.push_back(-1);
            if (std::find(side.Masks.begin(), side.Masks.end(), mask) == side.Masks.end())
                side.Masks.push_back(mask);
        };
        if (tree == nullptr)
            add(nullptr);
        else
            tree->ForEach(add);
        side.Heads.Reset(side.Keys.size());
        // Chained in reverse so that each chain runs in preorder.
        for (Integer k = static_cast<Integer>(side.Keys.size()) - 1; k >= 0; --k) {
            const Integer next = side.Heads.Exchange(side.Keys[static_cast<std::size_t>(k)], k);
            side.Next[static_cast<std::size_t>(k)] = next;
            if (next >= 0) side.Single = false;
        }
    }

    // The key and total mask of a root node, as its path index gives them; false when the index
    // is not visible (a hidden member).
    bool RootEntry(const TLabelNode& node, const TIntegerArray* positions, Int64 totalKey, Cardinal totalMask,
                   Int64& key, Cardinal& mask) const {
        key = totalKey;
        mask = totalMask;
        const Integer member = node.MemberIndex;
        if (positions == nullptr || node.DimID < 0 || node.DimID >= positions->Count() || member == -1) return true;
        const Integer p = positions->GetItem(node.DimID);
        if (p < 0 || p >= FActive) return true;
        const auto at = static_cast<std::size_t>(p);
        if (at < FView.FCodeStates.size()) {
            const TDimensionState* state = FView.FCodeStates[at];
            if (state == nullptr || member < 0 || member >= state->MemberCount() || !state->DoGetVisible(member))
                return false;
        }
        key = totalKey + (static_cast<Int64>(member) - FView.FCodeTotals[at]) * FView.FCodeWeights[at];
        if (p < 32) mask &= ~(Cardinal(1) << p);
        return true;
    }

    // Where the column positions' digits number few cells, beside the column nodes, a line cell
    // finds its column node by that number in an array instead of by its code in the hash.
    void BuildColumnIndex() {
        if (!FRowShare || FCols.Keys.empty()) return;
        std::vector<Int64> strides;
        const Int64 cells = DenseStrides(false, FCols.Keys.size(), strides);
        if (cells < 0) return;
        const std::vector<Int64>& weights = FView.FCodeWeights;
        FColIndex = std::make_unique<TCodeProjection>(weights, strides, false);
        FColHeads.assign(static_cast<std::size_t>(cells), -1);
        for (const Int64 key : FCols.Keys) {
            const auto at = static_cast<UInt64>((*FColIndex)(key));
            if (at < FColHeads.size()) FColHeads[at] = FCols.Heads.Find(key);
        }
        if (!TDualProjection::Applies(*FRowShare, *FColIndex)) return;
        FColHeadPositions = HeadPositions(FCols, *FColIndex, FColHeads.size());
        FStepCol.assign(strides.begin(), strides.end());
        // The rows by their own dense number where it is small too: a row is then found without
        // its code's hash.
        const Int64 rowCells = DenseStrides(true, FRows.Keys.size(), strides);
        if (rowCells >= 0) {
            TCodeProjection rowIndex(weights, strides, false);
            if (TDualProjection::Applies(rowIndex, *FColIndex)) {
                FRowHeadPositions = HeadPositions(FRows, rowIndex, static_cast<std::size_t>(rowCells));
                FDual = std::make_unique<TDualProjection>(rowIndex, *FColIndex);
                FDenseRows = true;
                FStepRow.assign(strides.begin(), strides.end());
                return;
            }
        }
        FDual = std::make_unique<TDualProjection>(*FRowShare, *FColIndex);
        FStepRow.assign(weights.size(), 0);
        for (std::size_t i = 0; i < weights.size(); ++i)
            if (FRowSide[i]) FStepRow[i] = static_cast<UInt64>(weights[i]);
    }

    // Both projections are sums of each digit times a number per position (its stride, or for
    // the row share its weight). A line's cells ascend, and in a run of them only the digit of
    // the line's last varying position moves, by one from cell to cell: the next cell is the last
    // one plus that position's weight, and the projections move by their numbers for it, as long
    // as the digit does not carry into the position above (the code's remainder by the weight
    // above stays below it). The step of a line: the weight, the weight above with its
    // reciprocal, and the two numbers; no step (Weight 0) where it cannot be had exactly.
    struct TLineStep {
        UInt64 Weight = 0;
        UInt64 Above = ~UInt64(0);
        UInt64 Reciprocal = 0;
        UInt64 Row = 0, Col = 0;
    };
    TLineStep LineStep(Cardinal mask) const {
        TLineStep step;
        const std::vector<Int64>& weights = FView.FCodeWeights;
        if (FActive > 32 || FStepRow.size() != weights.size() || FStepCol.size() != weights.size()) return step;
        Integer low = FActive - 1;
        while (low >= 0 && (mask >> low & 1u) != 0)
            --low;
        if (low < 0) return step;
        const auto at = static_cast<std::size_t>(low);
        if (low > 0) {
            // The remainder is taken by the same reciprocal product as the quotients, exact for
            // codes and divisors up to 2^32.
            const auto above = static_cast<UInt64>(weights[at - 1]);
            if (above < 2 || above > TDualProjection::Limit) return step;
            step.Above = above;
            step.Reciprocal = ~UInt64(0) / above + 1;
        }
        step.Weight = static_cast<UInt64>(weights[at]);
        step.Row = FStepRow[at];
        step.Col = FStepCol[at];
        return step;
    }

    // The strides that number the digits of one side's positions densely (the other side's count
    // for nothing); the count of numbers, or -1 when they would pass max(1,024, 4 x nodes).
    Int64 DenseStrides(bool rows, std::size_t nodes, std::vector<Int64>& strides) const {
        const std::vector<Int64>& weights = FView.FCodeWeights;
        const std::size_t active = weights.size();
        const Int64 limit = std::max<Int64>(1024, 4 * static_cast<Int64>(nodes));
        strides.assign(active, 0);
        Int64 cells = 1;
        for (std::size_t i = active; i-- > 0;) {
            if ((FRowSide[i] != 0) != rows) continue;
            const Int64 radix = i == 0 ? static_cast<Int64>(FView.FCodeTotals[0]) + 1 : weights[i - 1] / weights[i];
            if (radix <= 0 || cells > limit / radix) return -1;
            strides[i] = cells;
            cells *= radix;
        }
        return cells;
    }

    // The position of the first node of each dense number of a side (-1 for none).
    static std::vector<Integer> HeadPositions(const TValueSide& side, const TCodeProjection& index, std::size_t cells) {
        std::vector<Integer> positions(cells, -1);
        for (const Int64 key : side.Keys) {
            const auto at = static_cast<UInt64>(index(key));
            if (at >= cells) continue;
            const Integer head = side.Heads.Find(key);
            positions[at] = head >= 0 ? side.Positions[static_cast<std::size_t>(head)] : -1;
        }
        return positions;
    }

    // The column node of a line cell of this code and row share: the first of its chain, -1 for
    // none.
    Integer ColumnHead(Int64 code, Int64 rowShare) const {
        if (FColIndex) {
            const auto at = static_cast<UInt64>((*FColIndex)(code));
            return at < FColHeads.size() ? FColHeads[at] : -1;
        }
        return FCols.Heads.Find(code - rowShare + FRowTotals);
    }

    void Scatter(TSummaryState* state, Cardinal line, const std::vector<std::pair<TFunction, TFuncData*>>& blocks) {
        TGridInfo& view = FView;
        if (state->TotalLines()->IndexOfMask(line) < 0) view.CalcLine(state->SumID(), line);
        auto* totals = static_cast<TTotals*>(state->TotalLines()->FindLine(line));
        if (totals == nullptr) return;
        for (const auto& block : blocks)
            if (block.first > TFunction::stAverage)
                view.CalcLine2(line, totals, state->SumID(),
                               static_cast<TInt64Array*>(view.FSummaryStates->LineKeys()->FindLine(line)));
        const Integer cells = std::min(totals->Keys()->Count(), totals->MemberCount());
        const Int64* keys = totals->Keys()->List();
        const Double* sums = totals->Values()->List();
        const Integer* counts = totals->Counts()->List();
        const TRecordArray* stats = totals->Statistics();
        const Integer statCount = stats != nullptr ? stats->Count() : 0;
        const std::size_t active = static_cast<std::size_t>(FActive);
        if (ScatterPlain(line, keys, sums, counts, cells, blocks)) return;
        // A line's cells come in code order, so a row's cells mostly follow one another: its
        // node is looked up once for them.
        Int64 lastRowKey = -1;
        Integer lastRow = -1;
        for (Integer k = 0; k < cells; ++k) {
            const Double sum = sums[k];
            if (IsEmptyValue(sum)) continue;
            const Int64 code = keys[k];
            // The row positions' share of the code.
            Int64 rowShare = 0;
            if (FRowShare) {
                rowShare = (*FRowShare)(code);
            } else {
                Int64 rest = code;
                for (std::size_t i = 0; i < active; ++i) {
                    const Int64 digit = rest / view.FCodeWeights[i];
                    rest -= digit * view.FCodeWeights[i];
                    if (FRowSide[i]) rowShare += digit * view.FCodeWeights[i];
                }
            }
            const Int64 rowKey = rowShare + FColTotals;
            if (rowKey != lastRowKey) {
                lastRowKey = rowKey;
                lastRow = FRows.Heads.Find(rowKey);
            }
            if (lastRow < 0) continue;
            const Integer c0 = ColumnHead(code, rowShare);
            if (c0 < 0) continue;
            const auto* cellStats =
                k < statCount ? static_cast<const TFunctionValues*>(stats->GetItemPtr(k)) : nullptr;
            for (const auto& [function, data] : blocks) {
                Double value;
                // The functions of the sum and count alone, as CellFunctionValue gives them.
                if (function == TFunction::stSum)
                    value = sum;
                else if (function == TFunction::stCount)
                    value = counts[k];
                else if (function == TFunction::stAverage)
                    value = sum / counts[k];
                else if (!CellFunctionValue(function, sum, counts[k], cellStats, value))
                    continue;
                // Positions were taken within the block's rows and columns when the sides were built.
                TFuncData::TItem* items = data->Items();
                const auto stride = static_cast<std::size_t>(data->ColCount());
                for (Integer r = lastRow; r >= 0; r = FRows.Next[static_cast<std::size_t>(r)]) {
                    TFuncData::TItem* row =
                        items +
                        static_cast<std::size_t>(FRows.Positions[static_cast<std::size_t>(r)]) * stride;
                    for (Integer c = c0; c >= 0; c = FCols.Next[static_cast<std::size_t>(c)]) {
                        TFuncData::TItem& item =
                            row[static_cast<std::size_t>(FCols.Positions[static_cast<std::size_t>(c)])];
                        item.Value = value;
                        item.HasValue = true;
                    }
                }
            }
        }
    }

    // The common case of Scatter: functions of the sum and count alone, one node per code on
    // each side, both projections at hand. A cell's item is at the same place in every block,
    // and the writes are the ones the general loop makes. False when the case does not apply
    // (nothing is written then).
    bool ScatterPlain(Cardinal mask, const Int64* keys, const Double* sums, const Integer* counts, Integer cells,
                      const std::vector<std::pair<TFunction, TFuncData*>>& blocks) {
        if (!FDual || !FRows.Single || !FCols.Single || blocks.empty() || blocks.size() > 4) return false;
        const Integer stride = blocks.front().second->ColCount();
        TPlainBlocks plain;
        plain.Count = blocks.size();
        for (std::size_t b = 0; b < plain.Count; ++b) {
            plain.Kinds[b] = blocks[b].first;
            plain.Items[b] = blocks[b].second->Items();
            if (plain.Kinds[b] > TFunction::stAverage || blocks[b].second->ColCount() != stride) return false;
        }
        const TCells line{mask, keys, sums, counts, cells, static_cast<std::size_t>(stride)};
        // The usual shows: Sum and Count, or one function; two or three quotients per code.
        const bool sumCount = plain.Count == 2 && plain.Kinds[0] == TFunction::stSum &&
                              plain.Kinds[1] == TFunction::stCount;
        auto run = [&](auto quotients) {
            constexpr int N = decltype(quotients)::value;
            auto scatter = [&](auto&& write) {
                if (FDenseRows)
                    ScatterCells<N, true>(line, write);
                else
                    ScatterCells<N, false>(line, write);
            };
            if (sumCount)
                scatter([&](std::size_t item, Double sum, Integer count) {
                    Write(plain.Items[0][item], sum);
                    Write(plain.Items[1][item], Double(count));
                });
            else
                scatter([&](std::size_t item, Double sum, Integer count) {
                    for (std::size_t b = 0; b < plain.Count; ++b)
                        Write(plain.Items[b][item], plain.Kinds[b] == TFunction::stSum     ? sum
                                                    : plain.Kinds[b] == TFunction::stCount ? Double(count)
                                                                                           : sum / count);
                });
        };
        switch (FDual->Count()) {
        case 1: run(std::integral_constant<int, 1>()); break;
        case 2: run(std::integral_constant<int, 2>()); break;
        case 3: run(std::integral_constant<int, 3>()); break;
        default: run(std::integral_constant<int, -1>()); break;
        }
        return true;
    }

    struct TPlainBlocks {
        std::size_t Count = 0;
        TFunction Kinds[4];
        TFuncData::TItem* Items[4];
    };
    struct TCells {
        Cardinal Mask;
        const Int64* Keys;
        const Double* Sums;
        const Integer* Counts;
        Integer Count;
        std::size_t Stride;
    };
    static void Write(TFuncData::TItem& item, Double value) {
        item.Value = value;
        item.HasValue = true;
    }
    // write(item, sum, count) for each non-empty cell of the line that has a node on each side.
    template <int N, bool DenseRows, typename W> void ScatterCells(const TCells& line, W&& write) const {
        const Integer* colPositions = FColHeadPositions.data();
        const auto colLimit = static_cast<UInt64>(FColHeadPositions.size());
        const Integer* rowHeads = FRowHeadPositions.data();
        const auto rowLimit = static_cast<UInt64>(FRowHeadPositions.size());
        const Integer* rowPositions = FRows.Positions.data();
        const Int64* rowKeys = FRows.Keys.data();
        const std::size_t rowCount = FRows.Keys.size();
        Int64 lastRowKey = -1;
        Integer lastRow = -1;
        std::size_t rowBase = 0;
        const TLineStep step = LineStep(line.Mask);
        // The last cell projected, its remainder by the weight above the step, and its projections.
        bool chained = false;
        UInt64 lastCode = 0, remainder = 0, rowNumber = 0, colStep = 0;
        for (Integer k = 0; k < line.Count; ++k) {
            const Double sum = line.Sums[k];
            if (IsEmptyValue(sum)) continue;
            const Int64 code = line.Keys[k];
            const auto c = static_cast<UInt64>(code);
            // The row's dense number or share, and the column's dense number.
            Int64 rowKey, colNumber;
            if (chained && c - lastCode == step.Weight && remainder + step.Weight < step.Above) {
                lastCode = c;
                remainder += step.Weight;
                rowNumber += step.Row;
                colStep += step.Col;
                rowKey = static_cast<Int64>(rowNumber);
                colNumber = static_cast<Int64>(colStep);
            } else if (c <= TDualProjection::Limit) {
                FDual->Project<N>(code, rowKey, colNumber);
                if (step.Weight != 0) {
                    chained = true;
                    lastCode = c;
                    remainder = step.Reciprocal != 0
                                    ? c - static_cast<UInt64>((static_cast<unsigned __int128>(step.Reciprocal) * c) >> 64) * step.Above
                                    : 0;
                    rowNumber = static_cast<UInt64>(rowKey);
                    colStep = static_cast<UInt64>(colNumber);
                }
            } else {
                chained = false;
                // Only a share is at hand beside the column index here.
                const Int64 rowShare = (*FRowShare)(code);
                colNumber = (*FColIndex)(code);
                if (DenseRows) {
                    const Integer head = FRows.Heads.Find(rowShare + FColTotals);
                    if (head < 0) continue;
                    const auto at = static_cast<UInt64>(colNumber);
                    const Integer col = at < colLimit ? colPositions[at] : -1;
                    if (col < 0) continue;
                    lastRowKey = -1;
                    write(static_cast<std::size_t>(rowPositions[head]) * line.Stride + static_cast<std::size_t>(col),
                          sum, line.Counts[k]);
                    continue;
                }
                rowKey = rowShare;
            }
            if (rowKey != lastRowKey) {
                lastRowKey = rowKey;
                if (DenseRows) {
                    const auto at = static_cast<UInt64>(rowKey);
                    lastRow = at < rowLimit ? rowHeads[at] : -1;
                    if (lastRow >= 0) rowBase = static_cast<std::size_t>(lastRow) * line.Stride;
                } else {
                    // A line's rows mostly come in the order of their nodes: the node after the
                    // last one is tried before the hash (every key is one node's here).
                    const Int64 key = rowKey + FColTotals;
                    const auto next = static_cast<std::size_t>(lastRow + 1);
                    lastRow = next < rowCount && rowKeys[next] == key ? static_cast<Integer>(next) : FRows.Heads.Find(key);
                    if (lastRow >= 0) rowBase = static_cast<std::size_t>(rowPositions[lastRow]) * line.Stride;
                }
            }
            if (lastRow < 0) continue;
            const auto at = static_cast<UInt64>(colNumber);
            const Integer col = at < colLimit ? colPositions[at] : -1;
            if (col < 0) continue;
            write(rowBase + static_cast<std::size_t>(col), sum, line.Counts[k]);
        }
    }

    // Formulas are evaluated cell by cell. A formula that does not parse shows no value in any
    // cell: the layout of every other summary must not fail with it, and reading the summary
    // itself still reports the error.
    void FillPerCell(TSummaryInfo* info, TFunction function, TFuncData& data) {
        try {
            FillEachCell(info, function, data);
        } catch (const EParseError&) {
            if (data.ItemCount() > 0)
                std::memset(data.Items(), 0, data.ItemCount() * sizeof(TFuncData::TItem));
        }
    }
    void FillEachCell(TSummaryInfo* info, TFunction function, TFuncData& data) {
        auto each = [](TLabelNodes* tree, auto&& visit) {
            if (tree == nullptr)
                visit(nullptr);
            else
                tree->ForEach(visit);
        };
        TLabelNodes* rows = RowTree();
        TLabelNodes* cols = ColTree();
        each(rows, [&](TLabelNode* rowNode) {
            each(cols, [&](TLabelNode* colNode) {
                TFuncData::TItem* item = data.GetItem(colNode != nullptr ? colNode->NodeID : 0,
                                                      rowNode != nullptr ? rowNode->NodeID : 0);
                if (item == nullptr) return;
                Double value;
                if (info->GetAggregate(FView.RowColNodes2SumIndex(rowNode, colNode), function, value)) {
                    item->Value = value;
                    item->HasValue = true;
                }
            });
        });
    }

    TGridInfo& FView;
    Integer FActive = 0;
    Cardinal FAllMask = 0;
    // Per active position: whether it belongs to a row dimension.
    std::vector<char> FRowSide;
    // The share of the total digits of the row (column) positions in a code.
    Int64 FRowTotals = 0, FColTotals = 0;
    // The row positions' share of a code, without dividing; nil where codes cannot be read so.
    std::unique_ptr<TCodeProjection> FRowShare;
    TValueSide FRows, FCols;
    // The dense number of a code's column digits, and the column node of each number (-1 for
    // none); nil where the column heads are found by code.
    std::unique_ptr<TCodeProjection> FColIndex;
    std::vector<Integer> FColHeads;
    // Both projections at once where both multiply, and the position of each column number's
    // first node (-1 for none); nil and empty otherwise. With dense rows the first projection
    // numbers the rows as the second numbers the columns (the position of each number's first
    // row node in FRowHeadPositions), else it gives the row share of the code.
    std::unique_ptr<TDualProjection> FDual;
    std::vector<Integer> FColHeadPositions;
    bool FDenseRows = false;
    std::vector<Integer> FRowHeadPositions;
    // What one step of a position's digit adds to the first and second projection of FDual.
    std::vector<UInt64> FStepRow, FStepCol;
    std::vector<Cardinal> FLines;
};

// ================================================================ the rebuild
void TGridInfo::RebuildGridSummaryArray() {
    FGridSummaryArray.reset();
    if (!GetActive()) return;
    auto countOf = [](TLabelNodes* tree, const TIntegerArray* dimIDs) {
        TLabelNodes* shown = ShownTree(tree, dimIDs);
        return shown != nullptr ? shown->NodeCount : 1;
    };
    const Integer rowCount = countOf(FRowLabelNodes.get(), FRowDimIDs.get());
    const Integer colCount = countOf(FColLabelNodes.get(), FColDimIDs.get());

    auto array = std::make_unique<TGridSummaryArray>(this);
    std::unique_ptr<TValueFill> fill;
    Integer entries = 0;
    bool firstSummary = true;
    TFunction firstFunction = FDefaultFunction;
    TSubFunction firstSubFunction = FDefaultSubFunction;
    const bool summaryLevel = FLowestSubLevelNode == TSubLevelNodeType::ltSummary;
    const bool shortened = FLowestSubLevelNode != TSubLevelNodeType::ltSubFunction;
    // The blocks below, counted the same way, share one slab where together they are large.
    std::size_t blockCount = 0;
    for (int s = 0; s < FSummarySettings->Count(); ++s) {
        TSummaryInfo* info = FSummarySettings->Items(s);
        if (!info->Visible()) continue;
        const int last = info->GetCalculated() ? 1 : FunctionCount;
        for (int f = 0; f < last; ++f) {
            TFunctionInfo* functionInfo = info->Function(f);
            if (!functionInfo->Visible()) continue;
            ++blockCount;
            for (int k = 0; k < SubFunctionCount; ++k) {
                const auto sub = static_cast<TSubFunction>(k);
                if (!functionInfo->GetSubFunctions(sub)->Visible()) continue;
                if (sub != TSubFunction::sstValue) ++blockCount;
                if (shortened) break;
            }
            if (summaryLevel) break;
        }
    }
    std::shared_ptr<TValueSlab> slab;
    const auto items = static_cast<UInt64>(std::max<Integer>(colCount, 0)) * static_cast<UInt64>(std::max<Integer>(rowCount, 0));
    // Each block rounded up to a cache line, as the slab carves them.
    const UInt64 blockBytes = (items * sizeof(TFuncData::TItem) + 63) & ~UInt64(63);
    if (blockCount > 0 && items > 0 && items <= (UInt64(1) << 40) / blockCount &&
        blockCount * blockBytes >= TValueSlab::MinBytes)
        slab = TValueSlab::Take(blockCount * blockBytes);
    for (int s = 0; s < FSummarySettings->Count(); ++s) {
        TSummaryInfo* info = FSummarySettings->Items(s);
        if (!info->Visible()) continue;
        auto functions = std::make_unique<TGridFunctionArray>();
        const int last = info->GetCalculated() ? 1 : FunctionCount;
        // The shown functions' blocks, filled together; under the summary level only the first.
        std::vector<std::unique_ptr<TFuncData>> datas;
        std::vector<std::pair<TFunction, TFuncData*>> blocks;
        for (int f = 0; f < last; ++f) {
            if (!info->Function(f)->Visible()) continue;
            datas.push_back(std::make_unique<TFuncData>(colCount, rowCount, slab));
            blocks.emplace_back(static_cast<TFunction>(f), datas.back().get());
            if (summaryLevel) break;
        }
        if (!blocks.empty()) {
            if (!fill) fill = std::make_unique<TValueFill>(*this, rowCount, colCount);
            fill->Fill(info, blocks);
        }
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const TFunction function = blocks[b].first;
            TFunctionInfo* functionInfo = info->Function(static_cast<int>(function));
            std::unique_ptr<TFuncData> data = std::move(datas[b]);
            auto subs = std::make_unique<TGridSubFunctionArray>();
            for (int k = 0; k < SubFunctionCount; ++k) {
                const auto sub = static_cast<TSubFunction>(k);
                if (!functionInfo->GetSubFunctions(sub)->Visible()) continue;
                // The other sub-functions' results are computed from the function's block.
                std::unique_ptr<TFuncData> result;
                if (sub != TSubFunction::sstValue) {
                    result = std::make_unique<TFuncData>(colCount, rowCount, slab);
                    CalcSubFunction(sub, data.get(), result.get(), function, info);
                }
                subs->Add(sub, result.release());
                ++entries;
                if (shortened) break;
            }
            if (firstSummary && subs->Count() > 0) {
                firstFunction = function;
                firstSubFunction = subs->SubFunction(0);
            }
            functions->Add(function, data.release(), subs.release());
        }
        if (functions->Count() > 0) firstSummary = false;
        array->Add(s, functions.release());
    }
    // Under the summary level every summary heads one data column, whatever it computes.
    FDataColumnsPerColNode = summaryLevel ? array->Count() : entries;
    if (shortened) {
        FDefaultFunction = firstFunction;
        FDefaultSubFunction = firstSubFunction;
    }
    FGridSummaryArray = std::move(array);
}

} // namespace kv
