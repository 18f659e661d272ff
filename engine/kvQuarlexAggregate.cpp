// Sparse aggregation of a view: cell codes, the fact scan into base cells, the parent cells of
// multi-level dimensions, lines of totals derived lazily from the cheapest computed line, and
// the one entry through which every aggregate is read.
//
// The engine's own steps decode and project sum indexes in private scratch: the view's shared
// buffers belong to the callers, who may pass one of them to GetAggregate and read it after.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <unordered_map>

#include "engine/kvQuarlex.h"
#include "engine/kvQuarlexCodes.h"
#include "foundation/kvResStr.h"

namespace kv {

namespace {

// Above this share of the fact count a dense accumulator would cost more than it saves.
bool UseDenseScan(UInt64 capacity, Integer factCount) {
    constexpr UInt64 MaxDenseCells = UInt64(1) << 24;
    return capacity <= MaxDenseCells && capacity * 2 <= static_cast<UInt64>(factCount);
}

// The cells of one summary in one level that is read.
struct TCellSource {
    const Double* Values = nullptr;
    const Double* Residuals = nullptr; // nil: all 0
    const Integer* Counts = nullptr;
    Integer Cells = 0;
    // What the markers among the residuals point at; nil when no sum is kept wide.
    const TWideSum* Wide = nullptr;
    // The exact sum of cell k: its units in sum and nil, or, for a sum kept wide, nothing in sum
    // and the wide sum.
    const TWideSum* Part(const TExactScale& scale, Integer k, TExactCounter& sum) const {
        sum = TExactCounter();
        const Double residual = Residuals != nullptr ? Residuals[k] : 0;
        if (Wide != nullptr && IsWideResidual(residual)) return Wide + WideEntry(residual);
        scale.CountStored(sum, Values[k], residual);
        return nullptr;
    }
};

const TWideSum* WideOf(const std::vector<TWideSum>& wide) {
    return wide.empty() ? nullptr : wide.data();
}

TCellSource SourceOf(const TTotals* totals) {
    if (totals == nullptr) return {};
    return {totals->Values()->List(), totals->ResidualList(), totals->Counts()->List(), totals->MemberCount(),
            WideOf(totals->Wide())};
}

// The wide sums of an accumulator's cells that have one, by the cell's slot: few cells, if any.
class TWideCells {
public:
    bool Empty() const { return FCells.empty(); }
    TWideSum& operator[](std::size_t slot) { return FCells[slot]; }
    const TWideSum* Find(std::size_t slot) const {
        if (FCells.empty()) return nullptr;
        const auto it = FCells.find(slot);
        return it != FCells.end() ? &it->second : nullptr;
    }
    void Clear() { FCells.clear(); }

private:
    std::unordered_map<std::size_t, TWideSum> FCells;
};

// What a hot loop met that its counters cannot take, kept without a call (a call in the loop
// would make it keep its figures in memory) and added to the wide sums after it. When more come
// than it holds, it keeps the first one it missed, and the caller finds those from there on.
template <typename TItem> struct TPending {
    static constexpr std::size_t Capacity = 128;
    TItem Items[Capacity];
    std::size_t Count = 0;
    bool Missed = false;
    void Add(const TItem& item) {
        if (Count < Capacity)
            Items[Count++] = item;
        else
            Missed = true;
    }
    void Clear() {
        Count = 0;
        Missed = false;
    }
};

// A fact's value that a counter did not take: its row, its slot (the cell's, by summary), itself.
struct TFineFact {
    Integer Row;
    std::size_t Slot;
    Double Value;
};
// A stored sum kept wide: where it is added, and its exact sum.
struct TFineCell {
    Int64 At;
    const TWideSum* Sum;
};

// The sum of a cell whose counter's units cannot say it all: with a wide part (fine, when not
// nil), or beyond the range of doubles. The value is the double nearest to the exact sum, kept in
// wide, and the residual the marker that points at it there.
[[gnu::noinline]] void StoreWide(const TExactScale& scale, const TExactCounter& counter, const TWideSum* fine,
                                 Double& value, Double& residual, std::vector<TWideSum>& wide) {
    TWideSum exact;
    if (fine != nullptr) exact = *fine;
    scale.AddTo(exact, counter);
    value = exact.Rounded();
    residual = WideResidual(wide.size());
    wide.push_back(std::move(exact));
}

// The value and residual of a cell's sum: its counter's units and, when not nil, its wide part.
inline void StoreSum(const TExactScale& scale, const TExactCounter& counter, const TWideSum* fine,
                     Double& value, Double& residual, std::vector<TWideSum>& wide) {
    if (fine == nullptr && scale.Store(counter, value, residual)) return;
    StoreWide(scale, counter, fine, value, residual, wide);
}

// The code of a fact row in a view, or -1 when the row is passed over. Held by value in the
// scans, so that its figures stay in registers: the scans' stores into their sums and counts
// could otherwise be taken to change them.
struct TRowCoder {
    struct TTable {
        std::size_t Offset;  // of the member in a record
        const Int64* Shares; // an active position's (nil for a page)
        const char* Shown;   // a page's
        UInt64 Last;         // the index of the closing entry, which every member beyond reads
    };
    const Byte* Records;
    std::size_t Stride;
    const TTable* Tables; // the active positions', then the pages'
    std::size_t Shares, End;
    // A share of -1 anywhere makes the sum negative.
    Int64 operator()(Integer r) const {
        const Byte* record = Records + static_cast<std::size_t>(r) * Stride;
        Int64 code = 0, passed = 0;
        for (std::size_t i = 0; i < Shares; ++i) {
            const TTable& t = Tables[i];
            std::uint32_t member;
            std::memcpy(&member, record + t.Offset, 4);
            const Int64 share = t.Shares[std::min<UInt64>(member, t.Last)];
            code += share;
            passed |= share;
        }
        for (std::size_t i = Shares; i < End; ++i) {
            const TTable& t = Tables[i];
            std::uint32_t member;
            std::memcpy(&member, record + t.Offset, 4);
            if (t.Shown[std::min<UInt64>(member, t.Last)] == 0) return -1;
        }
        return passed < 0 ? -1 : code;
    }
};

// Counts y units, a whole number (CountUnits), and adds to fraction the fraction of y, which is 0
// unless the facts changed without notice after the unit was chosen: without a branch, which
// would cost the scans of a unit that met only whole values their speed. A fraction, or no
// number, makes the scan choose the unit again and count anew.
inline void CountUnitsNoting(TExactCounter& counter, Double y, Double& fraction) {
    constexpr Double Rounder = 0x1.8p106;
    const Double high = (y + Rounder) - Rounder;
    const Double rest = y - high;
    const std::int64_t low = TruncatedUnits(rest);
    fraction += std::fabs(rest - static_cast<Double>(low));
    counter.High += high;
    counter.Low += static_cast<UInt64>(low);
}

// Counts the rows that have a code into a dense block, one slot per code: the row's count, and
// per summary its sum (width summaries, Width when known when compiled, whose values lie one
// after the other from values in each record), with the values its counter cannot take in wide
// under the same slot when Checked (else every value should be a whole number of units, and
// fraction gets what was not). largest[m] keeps the largest size in units that summary m met.
// Width is known only for scales of units of at most 1 or that are Whole.
template <std::size_t Width, bool Checked>
void DenseSums(const TRowCoder coder, Integer rows, const Byte* values, std::size_t stride, std::size_t width,
               const TExactScale* scales, Integer* counts, TExactCounter* sums, TWideCells& wide,
               Double* largest, Double& fraction) {
    const std::size_t w = Width != 0 ? Width : width;
    // Locals, not the callers' arrays: a store into a sum could be taken to change them.
    constexpr std::size_t Local = Width != 0 ? Width : 1;
    Double up[Local], top[Local];
    for (std::size_t m = 0; m < Local && Width != 0; ++m) {
        up[m] = scales[m].Up();
        top[m] = 0;
    }
    TPending<TFineFact> fine;
    Integer missed = rows; // the row of the first fine value that fine missed
    Double fractions = 0;
    for (Integer r = 0; r < rows; ++r) {
        const Int64 code = coder(r);
        if (code < 0) continue;
        const auto c = static_cast<std::size_t>(code);
        const Integer added = ++counts[c];
        TExactCounter* slot = sums + c * w;
        const Byte* record = values + static_cast<std::size_t>(r) * stride;
        for (std::size_t m = 0; m < w; ++m) {
            Double v;
            std::memcpy(&v, record + m * 8, 8);
            bool whole = true;
            if constexpr (Width != 0) {
                const Double y = v * up[m];
                top[m] = std::max(top[m], std::fabs(y));
                if constexpr (Checked)
                    whole = TExactScale::CountWhole(slot[m], y);
                else
                    CountUnitsNoting(slot[m], y, fractions);
            } else {
                if constexpr (Checked) {
                    whole = scales[m].CountIfWhole(slot[m], v, largest[m]);
                } else {
                    const Double y = v * scales[m].Up();
                    largest[m] = std::max(largest[m], std::fabs(y));
                    CountUnitsNoting(slot[m], y, fractions);
                }
            }
            if (!whole) [[unlikely]] {
                fine.Add({r, c * w + m, v});
                if (fine.Missed && missed == rows) missed = r;
            }
        }
        if (added % TExactCounter::FoldEvery == 0)
            for (std::size_t m = 0; m < w; ++m)
                slot[m].Fold();
    }
    for (std::size_t m = 0; m < Local && Width != 0; ++m)
        largest[m] = std::max(largest[m], top[m]);
    fraction += fractions;
    if (!Checked) return;
    // The fine values before the first one missed, then every one from its row on.
    for (std::size_t i = 0; i < fine.Count; ++i)
        if (fine.Items[i].Row < missed) wide[fine.Items[i].Slot].Add(fine.Items[i].Value);
    for (Integer r = missed; r < rows; ++r) {
        const Int64 code = coder(r);
        if (code < 0) continue;
        const Byte* record = values + static_cast<std::size_t>(r) * stride;
        for (std::size_t m = 0; m < w; ++m) {
            Double v, ignored = 0;
            std::memcpy(&v, record + m * 8, 8);
            TExactCounter none;
            if (!scales[m].CountIfWhole(none, v, ignored))
                wide[static_cast<std::size_t>(code) * w + m].Add(v);
        }
    }
}

// Sums exact sums and counts per cell code with one hash probe per addition instead of a tree
// search, which misses the cache at every level once there are hundreds of thousands of cells.
// One column per scale shares the probe (summaries over the same cells). The cells then go into
// the trees or totals in ascending order, each sum rounded once.
class TCodeAccumulator {
public:
    explicit TCodeAccumulator(std::vector<TExactScale> scales)
        : FScales(std::move(scales)), FWidth(FScales.size()) {}

    // One sum (of a cell, or a fact) and count per column; with, when wides is not nil, the
    // wide part of each column's sum (nil for none).
    void Add(Int64 code, const TExactCounter* sums, const Integer* counts,
             const TWideSum* const* wides = nullptr) {
        if ((FCodes.size() + 1) * 2 > FSlots.size()) Grow();
        std::size_t i = Slot(code);
        for (;;) {
            const Integer at = FSlots[i];
            if (at < 0) break;
            if (FCodes[static_cast<std::size_t>(at)] == code) {
                const std::size_t base = static_cast<std::size_t>(at) * FWidth;
                for (std::size_t m = 0; m < FWidth; ++m) {
                    FSums[base + m].Add(sums[m]);
                    FCounts[base + m] += counts[m];
                }
                if (wides != nullptr) AddWide(base, wides);
                return;
            }
            i = (i + 1) & FMask;
        }
        const std::size_t base = FCodes.size() * FWidth;
        FSlots[i] = static_cast<Integer>(FCodes.size());
        FCodes.push_back(code);
        for (std::size_t m = 0; m < FWidth; ++m) {
            FSums.push_back(sums[m]);
            FCounts.push_back(counts[m]);
        }
        if (wides != nullptr) AddWide(base, wides);
    }
    // Fills the empty tree with the cells of one column, ascending.
    // The cells go straight into blocks the tree takes over (and the line's totals after it):
    // one copy of the line beside the accumulator, not two.
    void Into(std::size_t column, TSummaryArray& tree) {
        SortOrder();
        const auto cells = static_cast<Integer>(FOrder.size());
        TInt64Array codes;
        TDoubleArray values, residuals;
        TIntegerArray counts;
        std::vector<TWideSum> wide;
        codes.SetCount(cells);
        values.SetCount(cells);
        residuals.SetCount(cells);
        counts.SetCount(cells);
        Int64* c = codes.List();
        Double* v = values.List();
        Double* r = residuals.List();
        Integer* n = counts.List();
        for (std::size_t i = 0; i < FOrder.size(); ++i) {
            const auto at = static_cast<std::size_t>(FOrder[i]);
            c[i] = FCodes[at];
            Store(at, column, v[i], r[i], wide);
            n[i] = FCounts[at * FWidth + column];
        }
        tree.AssignAscending(codes, values, residuals, counts, std::move(wide));
    }
    // The cells of one column as totals on keys (filled when they hold fewer codes), what the
    // tree's ConvertToTotals would give, without building the tree.
    std::unique_ptr<TTotals> IntoTotals(std::size_t column, TInt64Array* keys) {
        SortOrder();
        auto totals = std::make_unique<TTotals>(keys);
        const auto cells = static_cast<Integer>(FOrder.size());
        if (cells == 0) return totals;
        const bool fill = keys != nullptr && keys->Count() < cells;
        if (fill) keys->SetCount(cells);
        totals->Values()->SetCount(cells);
        totals->Residuals()->SetCount(cells);
        totals->Counts()->SetCount(cells);
        Int64* k = fill ? keys->List() : nullptr;
        Double* v = totals->Values()->List();
        Double* r = totals->Residuals()->List();
        Integer* n = totals->Counts()->List();
        for (std::size_t i = 0; i < FOrder.size(); ++i) {
            const auto at = static_cast<std::size_t>(FOrder[i]);
            if (fill) k[i] = FCodes[at];
            Store(at, column, v[i], r[i], totals->Wide());
            n[i] = FCounts[at * FWidth + column];
        }
        totals->DropZeroResiduals();
        return totals;
    }
    bool Empty() const { return FCodes.empty(); }
    // The cells in ascending code order: codes, and per column a run of values, one of residuals
    // and one of counts (column m's at m * cells), and the wide sums of each column. The
    // accumulator is empty again and keeps its table.
    void TakeAscending(std::vector<Int64>& codes, std::vector<Double>& values, std::vector<Double>& residuals,
                       std::vector<Integer>& counts, std::vector<std::vector<TWideSum>>& wides) {
        const std::size_t cells = FCodes.size();
        std::vector<std::pair<Int64, Integer>> order(cells);
        for (std::size_t i = 0; i < cells; ++i)
            order[i] = {FCodes[i], static_cast<Integer>(i)};
        std::sort(order.begin(), order.end());
        codes.resize(cells);
        values.resize(cells * FWidth);
        residuals.resize(cells * FWidth);
        counts.resize(cells * FWidth);
        wides.assign(FWidth, {});
        for (std::size_t i = 0; i < cells; ++i) {
            const auto at = static_cast<std::size_t>(order[i].second);
            codes[i] = order[i].first;
            for (std::size_t m = 0; m < FWidth; ++m) {
                Store(at, m, values[m * cells + i], residuals[m * cells + i], wides[m]);
                counts[m * cells + i] = FCounts[at * FWidth + m];
            }
        }
        FCodes.clear();
        FSums.clear();
        FCounts.clear();
        FWide.Clear();
        FOrder.clear();
        std::fill(FSlots.begin(), FSlots.end(), -1);
    }
    void MoveInto(TSummaryArray& tree) {
        Into(0, tree);
        *this = TCodeAccumulator(std::move(FScales));
    }

private:
    void Store(std::size_t at, std::size_t column, Double& value, Double& residual,
               std::vector<TWideSum>& wide) const {
        const std::size_t i = at * FWidth + column;
        StoreSum(FScales[column], FSums[i], FWide.Find(i), value, residual, wide);
    }
    void AddWide(std::size_t base, const TWideSum* const* wides) {
        for (std::size_t m = 0; m < FWidth; ++m)
            if (wides[m] != nullptr) FWide[base + m].Add(*wides[m]);
    }
    void SortOrder() {
        if (FOrder.size() == FCodes.size()) return;
        std::vector<Integer>().swap(FSlots); // no more adds: the probe table can go
        FOrder.resize(FCodes.size());
        for (std::size_t i = 0; i < FOrder.size(); ++i)
            FOrder[i] = static_cast<Integer>(i);
        std::sort(FOrder.begin(), FOrder.end(), [this](Integer a, Integer b) {
            return FCodes[static_cast<std::size_t>(a)] < FCodes[static_cast<std::size_t>(b)];
        });
    }
    std::size_t Slot(Int64 code) const {
        // Fibonacci hashing spreads the mixed-radix codes, whose low digits vary slowly.
        return static_cast<std::size_t>((static_cast<UInt64>(code) * 0x9E3779B97F4A7C15ull) >> FShift) &
               FMask;
    }
    void Grow() {
        const std::size_t size = FSlots.empty() ? 1024 : FSlots.size() * 2;
        FSlots.assign(size, -1);
        FMask = size - 1;
        FShift = 64 - static_cast<unsigned>(std::bit_width(size) - 1);
        for (std::size_t k = 0; k < FCodes.size(); ++k) {
            std::size_t i = Slot(FCodes[k]);
            while (FSlots[i] >= 0)
                i = (i + 1) & FMask;
            FSlots[i] = static_cast<Integer>(k);
        }
    }
    std::vector<TExactScale> FScales;
    std::size_t FWidth;
    std::vector<Integer> FSlots;
    std::size_t FMask = 0;
    unsigned FShift = 64;
    std::vector<Int64> FCodes;
    std::vector<TExactCounter> FSums;
    std::vector<Integer> FCounts;
    TWideCells FWide; // by cell and column, as FSums
    std::vector<Integer> FOrder;
};

} // namespace

// ================================================================ codes
Int64 TGridInfo::EncodeEntries(const Integer* entries) const {
    Int64 code = 0;
    const std::size_t n = FCodeWeights.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Integer e = entries[i];
        code += static_cast<Int64>(e == -1 ? FCodeTotals[i] : e) * FCodeWeights[i];
    }
    return code;
}

Int64 TGridInfo::SumIndex2CalcOffset(const TIntegerArray& sumIndex) const {
    if (sumIndex.Count() == 0 || static_cast<std::size_t>(sumIndex.Count()) != FCodeWeights.size()) return 0;
    return EncodeEntries(sumIndex.List());
}

bool TGridInfo::DecodeVisible(Int64 code, Integer* entries) const {
    for (std::size_t i = 0; i < FCodeWeights.size(); ++i) {
        const Int64 digit = code / FCodeWeights[i];
        code -= digit * FCodeWeights[i];
        if (digit == FCodeTotals[i]) {
            entries[i] = -1;
            continue;
        }
        entries[i] = static_cast<Integer>(digit);
        if (FCodeStates[i] != nullptr && !FCodeStates[i]->DoGetVisible(entries[i])) return false;
    }
    return true;
}

void TGridInfo::DecodeCode(Int64 code, Integer* entries) const {
    const std::size_t n = FCodeWeights.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Int64 digit = code / FCodeWeights[i];
        entries[i] = digit == FCodeTotals[i] ? -1 : static_cast<Integer>(digit);
        code -= digit * FCodeWeights[i];
    }
}

TIntegerArray* TGridInfo::CalcOffset2SumIndex(Int64 code) {
    TIntegerArray* buffer = FSumIndexes[1].get();
    if (buffer == nullptr) return nullptr;
    if (static_cast<std::size_t>(buffer->Count()) == FCodeWeights.size()) DecodeCode(code, buffer->List());
    return buffer;
}

bool TGridInfo::CalcOffset2SumIndexVisible(Int64 code, TIntegerArray*& sumIndex) {
    sumIndex = FSumIndexes[3].get();
    if (sumIndex == nullptr || static_cast<std::size_t>(sumIndex->Count()) != FCodeWeights.size())
        return true;
    return DecodeVisible(code, sumIndex->List());
}

Int64 TGridInfo::CalcLineOffset(TIntegerArray& sumIndex, Cardinal line) const {
    Integer* entries = sumIndex.List();
    const Integer n = std::min<Integer>(sumIndex.Count(), 32);
    for (Integer i = 0; i < n; ++i)
        if ((line >> i) & 1u) entries[i] = -1;
    return SumIndex2CalcOffset(sumIndex);
}

bool TGridInfo::IsVisible(const TIntegerArray& sumIndex) const {
    const Integer* entries = sumIndex.List();
    const Integer n = std::min<Integer>(sumIndex.Count(), static_cast<Integer>(FCodeStates.size()));
    for (Integer i = 0; i < n; ++i) {
        const Integer e = entries[i];
        if (e == -1) continue;
        TDimensionState* state = FCodeStates[static_cast<std::size_t>(i)];
        if (state == nullptr || e < 0 || e >= state->MemberCount() || !state->DoGetVisible(e)) return false;
    }
    return true;
}

bool TGridInfo::IsLeaf(const TIntegerArray& sumIndex) const {
    const Integer* entries = sumIndex.List();
    const Integer n = std::min<Integer>(sumIndex.Count(), static_cast<Integer>(FCodeStates.size()));
    for (Integer i = 0; i < n; ++i) {
        TDimensionState* state = FCodeStates[static_cast<std::size_t>(i)];
        const Integer e = entries[i];
        if (state != nullptr && e >= 0 && e < state->MemberCount() && state->HasChildren(e)) return false;
    }
    return true;
}

std::vector<Integer> TGridInfo::MultiLevelPositions() const {
    std::vector<Integer> positions;
    for (std::size_t i = 0; i < FCodeStates.size(); ++i)
        if (FCodeStates[i] != nullptr && FCodeStates[i]->LevelCount() > 1)
            positions.push_back(static_cast<Integer>(i));
    return positions;
}

Integer TGridInfo::CustomFunctionCount() const {
    if (!OnCalcAggregateFunction || !FFunctionDefs) return 0;
    return FFunctionDefs->CustomCount();
}

// ================================================================ fact scan
void TGridInfo::ScanFacts() {
    if (!FSummaryStates) return;
    const Integer sumCount = FSummaryStates->Count();
    // 1. Everything computed before goes; empty totals on the shared keys.
    for (Integer m = 0; m < sumCount; ++m) {
        TSummaryState* state = FSummaryStates->Items(m);
        if (state == nullptr) continue;
        state->FreeCalculates();
        state->SetBaseTotals(std::make_unique<TTotals>(FSummaryStates->BaseKeys()));
        state->SetTotalLines(std::make_unique<TTotalLines>());
        state->SetParentTotals(std::make_unique<TTotals>(FSummaryStates->ParentKeys()));
    }
    FDeferredBatches.clear();
    FSummaryStates->DropNarrowBaseKeys();
    FSummaryStates->LineKeys()->Clear();
    if (FSummaryHelpers) FSummaryHelpers->ClearLines();
    TFactTable* facts = FCube != nullptr ? FCube->FactTable() : nullptr;
    if (facts == nullptr || sumCount == 0) {
        for (Integer m = 0; m < sumCount; ++m)
            if (TSummaryState* state = FSummaryStates->Items(m)) state->SetInitialised(true);
        return;
    }

    // Per active position and cube member: the member's share of the code, or -1 for a member
    // that is no leaf (its facts are passed over) or has no place in the view. One more -1 after
    // the members stands for every member number beyond them.
    const std::size_t active = FCodeWeights.size();
    std::vector<std::vector<Int64>> shares(active);
    std::vector<Integer> dims(active);
    for (std::size_t i = 0; i < active; ++i) {
        TDimensionState* state = FCodeStates[i];
        dims[i] = FActiveDimIDs->GetItem(static_cast<Integer>(i));
        const TIntegerArray* map = state != nullptr ? state->StateIndexOfCubeMember() : nullptr;
        const Integer members = map != nullptr ? map->Count() : 0;
        shares[i].assign(static_cast<std::size_t>(members) + 1, -1);
        for (Integer c = 0; c < members; ++c) {
            const Integer position = map->GetItem(c);
            if (position >= 0 && position < state->MemberCount() && !state->HasChildren(position))
                shares[i][static_cast<std::size_t>(c)] = static_cast<Int64>(position) * FCodeWeights[i];
        }
    }
    // Page dimensions with hidden members: per cube member whether its facts count (0 beyond the
    // members).
    std::vector<std::pair<Integer, std::vector<char>>> pages;
    if (FPageDimIDs)
        for (Integer k = 0; k < FPageDimIDs->Count(); ++k) {
            const Integer dim = FPageDimIDs->GetItem(k);
            TDimensionState* state = DimState(dim);
            const TIntegerArray* map = state != nullptr ? state->StateIndexOfCubeMember() : nullptr;
            if (map == nullptr) continue;
            std::vector<char> shown(static_cast<std::size_t>(map->Count()) + 1, 0);
            bool hidden = false;
            for (Integer c = 0; c < map->Count(); ++c) {
                const Integer position = map->GetItem(c);
                const bool visible =
                    position >= 0 && position < state->MemberCount() && state->DoGetVisible(position);
                shown[static_cast<std::size_t>(c)] = visible;
                hidden = hidden || !visible;
            }
            if (hidden) pages.emplace_back(dim, std::move(shown));
        }

    const Integer rows = facts->Count();
    const Integer dimCount = facts->DimCount();
    const Integer recordSize = facts->RecordSize();
    const Byte* records = static_cast<const Byte*>(facts->Data());
    const std::size_t sumOffset = static_cast<std::size_t>(dimCount) * 4;
    // The tables the code of a row is read with, in plain arrays: the scan reads them for every
    // row, and from vectors of vectors it would load each one's bounds every time.
    std::vector<TRowCoder::TTable> tables;
    for (std::size_t i = 0; i < active; ++i)
        tables.push_back({static_cast<std::size_t>(dims[i]) * 4, shares[i].data(), nullptr,
                          static_cast<UInt64>(shares[i].size() - 1)});
    for (const auto& [dim, shown] : pages)
        tables.push_back({static_cast<std::size_t>(dim) * 4, nullptr, shown.data(),
                          static_cast<UInt64>(shown.size() - 1)});
    const TRowCoder coder{records, static_cast<std::size_t>(recordSize), tables.data(), active,
                          tables.size()};
    auto rowCode = [&](Integer r) -> Int64 { return coder(r); };
    auto rowValue = [&](Integer r, Integer m) {
        Double v;
        std::memcpy(&v,
                    records + static_cast<std::size_t>(r) * static_cast<std::size_t>(recordSize) + sumOffset +
                        static_cast<std::size_t>(m) * 8,
                    8);
        return v;
    };

    const Integer factSums = std::min(sumCount, facts->SumCount());
    // The unit of each summary's sums, kept from the last scan while the fact table keeps its
    // count of rows (the view forgets them when the cube says its facts changed).
    auto scaleOfFacts = [&](Integer m) {
        // The largest exponent, and the lowest bit set in any value (as a power of two).
        Integer exponent = 0, lowest = std::numeric_limits<Integer>::max();
        for (Integer r = 0; r < rows; ++r) {
            const UInt64 bits = std::bit_cast<UInt64>(rowValue(r, m));
            const auto e = static_cast<Integer>((bits >> 52) & 0x7FF);
            if (e == 0x7FF) {
                lowest = std::numeric_limits<Integer>::min();
                continue;
            }
            exponent = std::max(exponent, e);
            const UInt64 mantissa = bits & 0xFFFFFFFFFFFFF;
            if (mantissa != 0 || e != 0)
                lowest = std::min(lowest, std::max<Integer>(e, 1) - 1075 +
                                              std::countr_zero(mantissa | UInt64(1) << 52));
        }
        return TExactScale::ForValues(exponent, rows, lowest);
    };
    std::vector<TExactScale> scales(static_cast<std::size_t>(std::max<Integer>(factSums, 0)));
    for (Integer m = 0; m < factSums; ++m) {
        TSummaryState* state = FSummaryStates->Items(m);
        if (state == nullptr) continue;
        if (!state->ScaleKnown(rows)) state->SetScale(scaleOfFacts(m), rows);
        scales[static_cast<std::size_t>(m)] = state->Scale();
    }
    // Set when a value counted was larger than the values its summary's unit was chosen for, or
    // finer than the unit where all were whole numbers of it (the facts changed since), or an
    // infinity.
    bool odd = false;

    auto denseScan = [&] {
        // Few cells against many facts: one slot per code.
        const auto capacity = static_cast<std::size_t>(FActiveCapacity);
        const auto width = static_cast<std::size_t>(factSums);
        std::vector<Integer> counts(capacity, 0);
        std::vector<TExactCounter> sums(capacity * width);
        TWideCells wide;
        std::vector<Double> largest(width, 0);
        Double fraction = 0;
        // One summary, the usual case, with its figures in registers; values that are all whole
        // numbers of units, the usual case too, without a test.
        const bool whole =
            std::all_of(scales.begin(), scales.end(), [](const TExactScale& s) { return s.Whole(); });
        auto dense = [&](auto width1, auto checked) {
            DenseSums<decltype(width1)::value, decltype(checked)::value>(
                coder, rows, records + sumOffset, static_cast<std::size_t>(recordSize), width, scales.data(),
                counts.data(), sums.data(), wide, largest.data(), fraction);
        };
        using One = std::integral_constant<std::size_t, 1>;
        using Any = std::integral_constant<std::size_t, 0>;
        if (width == 1 && whole)
            dense(One(), std::false_type());
        else if (width == 1 && !scales[0].Underflows())
            dense(One(), std::true_type());
        else if (whole)
            dense(Any(), std::false_type());
        else
            dense(Any(), std::true_type());
        odd = odd || fraction != 0;
        for (std::size_t m = 0; m < width; ++m)
            odd = odd || !scales[m].Fits(largest[m]);
        std::size_t cells = 0;
        for (std::size_t c = 0; c < capacity; ++c)
            cells += counts[c] != 0;
        TInt64Array* keys = FSummaryStates->BaseKeys();
        for (Integer m = 0; m < factSums; ++m) {
            TSummaryState* state = FSummaryStates->Items(m);
            if (state == nullptr || cells == 0) continue;
            // Freed first: freeing totals empties the shared keys they were on.
            state->SetBaseTotals(nullptr);
            auto totals = std::make_unique<TTotals>(keys);
            const bool fill = keys->Count() < static_cast<Integer>(cells);
            if (fill) keys->SetCount(static_cast<Integer>(cells));
            totals->Values()->SetCount(static_cast<Integer>(cells));
            totals->Residuals()->SetCount(static_cast<Integer>(cells));
            totals->Counts()->SetCount(static_cast<Integer>(cells));
            Int64* k = keys->List();
            Double* v = totals->Values()->List();
            Double* rest = totals->Residuals()->List();
            Integer* n = totals->Counts()->List();
            const auto at = static_cast<std::size_t>(m);
            std::size_t cell = 0;
            for (std::size_t c = 0; c < capacity; ++c) {
                if (counts[c] == 0) continue;
                if (fill) k[cell] = static_cast<Int64>(c);
                StoreSum(scales[at], sums[c * width + at], wide.Find(c * width + at), v[cell], rest[cell],
                         totals->Wide());
                n[cell] = counts[c];
                ++cell;
            }
            totals->DropZeroResiduals();
            state->SetBaseTotals(std::move(totals));
        }
    };
    // Many cells: the counted rows sorted by (code, row), then each run of one code summed. The
    // runs are walked once for all summaries, each row's record read once, without a tree walk
    // per row and summary: a tree of hundreds of thousands of cells misses the cache at every
    // level of every merge.
    auto sumRuns = [&](std::size_t count, auto codeAt, auto rowAt) {
        std::size_t cells = 0;
        for (std::size_t i = 0; i < count; ++i)
            cells += i == 0 || codeAt(i) != codeAt(i - 1);
        if (cells == 0) return;
        TInt64Array* keys = FSummaryStates->BaseKeys();
        // The old totals go first: freeing totals empties the shared keys they were on.
        std::vector<std::unique_ptr<TTotals>> made(static_cast<std::size_t>(factSums));
        for (Integer m = 0; m < factSums; ++m)
            if (TSummaryState* state = FSummaryStates->Items(m)) state->SetBaseTotals(nullptr);
        std::vector<Integer> summed;
        std::vector<Double*> v, rest;
        std::vector<Integer*> n;
        for (Integer m = 0; m < factSums; ++m) {
            if (FSummaryStates->Items(m) == nullptr) continue;
            auto& totals = made[static_cast<std::size_t>(m)];
            totals = std::make_unique<TTotals>(keys);
            totals->Values()->SetCount(static_cast<Integer>(cells));
            totals->Residuals()->SetCount(static_cast<Integer>(cells));
            totals->Counts()->SetCount(static_cast<Integer>(cells));
            summed.push_back(m);
            v.push_back(totals->Values()->List());
            rest.push_back(totals->Residuals()->List());
            n.push_back(totals->Counts()->List());
        }
        if (summed.empty()) return;
        keys->SetCount(static_cast<Integer>(cells));
        Int64* k = keys->List();
        // Per summary summed: its unit, the offset of its values in a record and its cell's sum.
        std::vector<TExactScale> unit;
        std::vector<std::size_t> offset;
        for (Integer m : summed) {
            unit.push_back(scales[static_cast<std::size_t>(m)]);
            offset.push_back(sumOffset + static_cast<std::size_t>(m) * 8);
        }
        std::vector<TExactCounter> sums(summed.size());
        std::vector<Double> largest(summed.size(), 0);
        const auto stride = static_cast<std::size_t>(recordSize);
        // The values of a cell's rows that its counters did not take, by summary summed (Slot).
        TPending<TFineFact> pending;
        TWideSum cellFine;
        // The wide sum of summary j's values in the cell of rows [start, end) that its counter
        // did not take: those pending, or, when some were missed, every one found again.
        auto fineOf = [&](std::size_t j, std::size_t start, std::size_t end) -> const TWideSum* {
            cellFine = TWideSum();
            if (!pending.Missed) {
                for (std::size_t p = 0; p < pending.Count; ++p)
                    if (pending.Items[p].Slot == j) cellFine.Add(pending.Items[p].Value);
            } else {
                for (std::size_t i = start; i < end; ++i) {
                    Double value, ignored = 0;
                    std::memcpy(&value, records + static_cast<std::size_t>(rowAt(i)) * stride + offset[j], 8);
                    TExactCounter none;
                    if (!unit[j].CountIfWhole(none, value, ignored)) cellFine.Add(value);
                }
            }
            return cellFine.Empty() ? nullptr : &cellFine;
        };
        // One summary, the usual case, with its figures in registers.
        auto single = [&](auto checked) {
            constexpr bool Checked = decltype(checked)::value;
            const TExactScale scale = unit[0];
            const Double up = scale.Up();
            const Byte* const values = records + offset[0];
            Double* const out = v[0];
            Double* const outRest = rest[0];
            Integer* const outCount = n[0];
            std::vector<TWideSum>& outWide = made[static_cast<std::size_t>(summed[0])]->Wide();
            Double top = 0, fraction = 0;
            std::size_t at = 0;
            for (std::size_t i = 0; i < count;) {
                const std::size_t start = i;
                const Int64 code = codeAt(i);
                TExactCounter sum;
                Integer rowsOfCell = 0;
                Double value;
                for (; i < count && codeAt(i) == code; ++i) {
                    std::memcpy(&value, values + static_cast<std::size_t>(rowAt(i)) * stride, 8);
                    const Double y = value * up;
                    top = std::max(top, std::fabs(y));
                    if constexpr (Checked) {
                        if (!TExactScale::CountWhole(sum, y)) [[unlikely]]
                            pending.Add({0, 0, value});
                    } else {
                        CountUnitsNoting(sum, y, fraction);
                    }
                    if (++rowsOfCell % TExactCounter::FoldEvery == 0) sum.Fold();
                }
                k[at] = code;
                if (!Checked || (pending.Count == 0 && !pending.Missed)) [[likely]] {
                    if (rowsOfCell == 1) {
                        // Most cells of a scan this sparse hold one fact, which is its sum (a sum
                        // of zeros is 0, as the counters give it).
                        out[at] = value + 0.0;
                        outRest[at] = 0;
                    } else {
                        StoreSum(scale, sum, nullptr, out[at], outRest[at], outWide);
                    }
                } else {
                    StoreSum(scale, sum, fineOf(0, start, i), out[at], outRest[at], outWide);
                    pending.Clear();
                }
                outCount[at] = rowsOfCell;
                ++at;
            }
            largest[0] = top;
            odd = odd || fraction != 0;
        };
        auto several = [&](auto checked) {
            constexpr bool Checked = decltype(checked)::value;
            Double fraction = 0;
            std::size_t at = 0;
            for (std::size_t i = 0; i < count;) {
                const std::size_t start = i;
                const Int64 code = codeAt(i);
                std::fill(sums.begin(), sums.end(), TExactCounter());
                Integer rowsOfCell = 0;
                for (; i < count && codeAt(i) == code; ++i) {
                    const Byte* record = records + static_cast<std::size_t>(rowAt(i)) * stride;
                    for (std::size_t j = 0; j < sums.size(); ++j) {
                        Double value;
                        std::memcpy(&value, record + offset[j], 8);
                        if constexpr (Checked) {
                            if (!unit[j].CountIfWhole(sums[j], value, largest[j])) [[unlikely]]
                                pending.Add({0, j, value});
                        } else {
                            const Double y = value * unit[j].Up();
                            largest[j] = std::max(largest[j], std::fabs(y));
                            CountUnitsNoting(sums[j], y, fraction);
                        }
                    }
                    if (++rowsOfCell % TExactCounter::FoldEvery == 0)
                        for (TExactCounter& sum : sums)
                            sum.Fold();
                }
                k[at] = code;
                const bool fine = Checked && (pending.Count != 0 || pending.Missed);
                for (std::size_t j = 0; j < summed.size(); ++j) {
                    StoreSum(unit[j], sums[j], fine ? fineOf(j, start, i) : nullptr, v[j][at], rest[j][at],
                             made[static_cast<std::size_t>(summed[j])]->Wide());
                    n[j][at] = rowsOfCell;
                }
                pending.Clear();
                ++at;
            }
            odd = odd || fraction != 0;
        };
        // Values that are all whole numbers of units, the usual case too, without a test.
        const bool whole =
            std::all_of(unit.begin(), unit.end(), [](const TExactScale& s) { return s.Whole(); });
        if (summed.size() == 1 && whole)
            single(std::false_type());
        else if (summed.size() == 1 && !unit[0].Underflows())
            single(std::true_type());
        else if (whole)
            several(std::false_type());
        else
            several(std::true_type());
        for (std::size_t j = 0; j < summed.size(); ++j)
            odd = odd || !unit[j].Fits(largest[j]);
        for (Integer m : summed) {
            made[static_cast<std::size_t>(m)]->DropZeroResiduals();
            FSummaryStates->Items(m)->SetBaseTotals(std::move(made[static_cast<std::size_t>(m)]));
        }
    };
    auto runScan = [&] {
        if (UseDenseScan(FActiveCapacity, rows)) {
            denseScan();
        } else if (FActiveCapacity <= (UInt64(1) << 32)) {
            // Code and row in one word, in the order of (code, row); the rows come in order, so a
            // stable sort by the code's digits alone gives that order.
            std::vector<UInt64> coded;
            coded.reserve(static_cast<std::size_t>(rows));
            for (Integer r = 0; r < rows; ++r) {
                const Int64 code = rowCode(r);
                if (code >= 0)
                    coded.push_back(static_cast<UInt64>(code) << 32 | static_cast<std::uint32_t>(r));
            }
            constexpr unsigned DigitBits = 11;
            const auto codeBits = static_cast<unsigned>(std::bit_width(FActiveCapacity - 1));
            if (codeBits > 0) {
                std::vector<UInt64> other(coded.size());
                for (unsigned shift = 32; shift < 32 + codeBits; shift += DigitBits) {
                    std::vector<std::size_t> start((std::size_t(1) << DigitBits) + 1, 0);
                    constexpr UInt64 mask = (UInt64(1) << DigitBits) - 1;
                    for (UInt64 c : coded)
                        ++start[((c >> shift) & mask) + 1];
                    for (std::size_t d = 1; d < start.size(); ++d)
                        start[d] += start[d - 1];
                    for (UInt64 c : coded)
                        other[start[(c >> shift) & mask]++] = c;
                    coded.swap(other);
                }
            }
            sumRuns(
                coded.size(), [&](std::size_t i) { return static_cast<Int64>(coded[i] >> 32); },
                [&](std::size_t i) { return static_cast<Integer>(static_cast<std::uint32_t>(coded[i])); });
        } else {
            std::vector<std::pair<Int64, Integer>> coded;
            coded.reserve(static_cast<std::size_t>(rows));
            for (Integer r = 0; r < rows; ++r) {
                const Int64 code = rowCode(r);
                if (code >= 0) coded.emplace_back(code, r);
            }
            std::sort(coded.begin(), coded.end());
            sumRuns(
                coded.size(), [&](std::size_t i) { return coded[i].first; },
                [&](std::size_t i) { return coded[i].second; });
        }
    };
    runScan();
    if (odd) {
        // A unit kept from before no longer fits the facts, or a value is an infinity: each unit
        // is chosen again from all the facts, and the scan made again when one changed.
        bool again = false;
        for (Integer m = 0; m < factSums; ++m) {
            const auto at = static_cast<std::size_t>(m);
            if (FSummaryStates->Items(m) == nullptr) continue;
            const TExactScale scale = scaleOfFacts(m);
            if (scale == scales[at]) continue;
            scales[at] = scale;
            FSummaryStates->Items(m)->SetScale(scale, rows);
            again = true;
        }
        if (again) runScan();
    }
    // After the scan's own buffers are gone, so that the copy adds nothing to its peak.
    FSummaryStates->NarrowBaseKeysMade();
    for (Integer m = 0; m < sumCount; ++m)
        if (TSummaryState* state = FSummaryStates->Items(m)) state->SetInitialised(true);
}

// ================================================================ parent cells
namespace {

// Every combination in which at least one multi-level position holds a proper ancestor of its
// starting member and every other position its starting member, exactly once, the last
// position turning fastest. No visibility test is made while climbing.
template <typename F>
void ForEachAncestor(const std::vector<Integer>& positions, const std::vector<TDimensionState*>& states,
                     Integer* entries, F yield) {
    const std::size_t m = positions.size();
    if (m == 0) return;
    Integer start[32];
    for (std::size_t j = 0; j < m; ++j)
        start[j] = entries[positions[j]];
    for (;;) {
        std::size_t j = m - 1;
        for (;;) {
            const Integer p = positions[j];
            const Integer parent = states[static_cast<std::size_t>(p)]->GetParentIndex(entries[p]);
            if (parent >= 0) {
                entries[p] = parent;
                yield();
                break;
            }
            entries[p] = start[j];
            if (j == 0) return;
            --j;
        }
    }
}

// IsVisible of a decoded cell, read from a snapshot of the members' visibility (one table per
// position; a position without a state has none, so none of its members is visible).
bool SnapshotVisible(const std::vector<std::vector<std::uint8_t>>& visible, const Integer* entries) {
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const Integer e = entries[i];
        if (e == -1) continue;
        if (e < 0 || static_cast<std::size_t>(e) >= visible[i].size() ||
            visible[i][static_cast<std::size_t>(e)] == 0)
            return false;
    }
    return true;
}

} // namespace

void TGridInfo::DecodeCellCode(Int64 code, TIntegerArray& sumIndex) const {
    if (static_cast<std::size_t>(sumIndex.Count()) == FCodeWeights.size()) DecodeCode(code, sumIndex.List());
}

void TGridInfo::ForEachParentCell(const std::vector<Integer>& positions, Integer* entries,
                                  const std::function<void(Int64)>& f) const {
    ForEachAncestor(positions, FCodeStates, entries, [&] { f(EncodeEntries(entries)); });
}

void TGridInfo::CalculateSummary(Integer sumID) {
    if (!FSummaryStates || sumID < 0 || sumID >= FSummaryStates->Count()) return;
    TSummaryState* state = FSummaryStates->Items(sumID);
    if (state == nullptr || state->ParentsComputed()) return;
    // The other pending summaries on the same base cells get their parent cells from the same
    // walk, which then climbs each cell's ancestors once for all of them.
    std::vector<Integer> batch{sumID};
    const TTotals* base = state->BaseTotals();
    if (base != nullptr)
        for (Integer m = 0; m < FSummaryStates->Count(); ++m) {
            TSummaryState* other = FSummaryStates->Items(m);
            if (m == sumID || other == nullptr || other->ParentsComputed() || other->BaseTotals() == nullptr)
                continue;
            const TTotals* b = other->BaseTotals();
            if (b->Keys() == base->Keys() && b->MemberCount() == base->MemberCount()) batch.push_back(m);
        }
    // Every base cell climbs to every combination of its ancestors: several times the base
    // cells, of which the lines a layout shows read only a few. So the batch waits until a
    // reader needs the parent cells themselves, and keeps the visibility of now, by which they
    // would have been made; the lines take what they need from the base cells meanwhile.
    const bool test = FDimensionStates != nullptr;
    std::vector<std::vector<std::uint8_t>> visible;
    if (test) visible = VisibilitySnapshot();
    if (!FDeferredBatches.empty() && (test != FDeferredTest || visible != FDeferredVisible))
        ComputeDeferredParents();
    FDeferredTest = test;
    FDeferredVisible = std::move(visible);
    FDeferredBatches.push_back(batch);
    for (Integer m : batch) {
        FSummaryStates->Items(m)->SetParentsComputed(true);
        FSummaryStates->Items(m)->SetParentsPending(true);
    }
}

std::vector<std::vector<std::uint8_t>> TGridInfo::VisibilitySnapshot() const {
    std::vector<std::vector<std::uint8_t>> visible(FCodeStates.size());
    for (std::size_t i = 0; i < FCodeStates.size(); ++i)
        if (TDimensionState* state = FCodeStates[i]) {
            visible[i].resize(static_cast<std::size_t>(std::max<Integer>(state->MemberCount(), 0)));
            for (std::size_t m = 0; m < visible[i].size(); ++m)
                visible[i][m] = state->DoGetVisible(static_cast<Integer>(m)) ? 1 : 0;
        }
    return visible;
}

void TGridInfo::ComputeDeferredParents() {
    const auto batches = std::move(FDeferredBatches);
    FDeferredBatches.clear();
    if (!FSummaryStates) return;
    for (const std::vector<Integer>& batch : batches) {
        std::vector<Integer> due;
        for (Integer m : batch) {
            TSummaryState* state = m >= 0 && m < FSummaryStates->Count() ? FSummaryStates->Items(m) : nullptr;
            if (state == nullptr || !state->ParentsPending()) continue;
            state->SetParentsPending(false);
            due.push_back(m);
        }
        if (!due.empty()) CalculateParentValues(due, FDeferredTest, &FDeferredVisible);
    }
}

void TGridInfo::CalculateParentValues(Integer sumID) {
    CalculateParentValues(std::vector<Integer>{sumID});
}

void TGridInfo::CalculateParentValues(const std::vector<Integer>& sumIDs) {
    CalculateParentValues(sumIDs, FDimensionStates != nullptr, nullptr);
}

void TGridInfo::CalculateParentValues(const std::vector<Integer>& sumIDs, bool test,
                                      const std::vector<std::vector<std::uint8_t>>* visible) {
    const std::vector<Integer> positions = MultiLevelPositions();
    if (positions.empty() || sumIDs.empty()) return;
    std::vector<const TTotals*> bases;
    for (Integer m : sumIDs) {
        const TTotals* base = FSummaryStates->Items(m)->BaseTotals();
        if (base == nullptr) return;
        bases.push_back(base);
    }
    const TTotals& first = *bases[0];
    const Int64* keys = first.Keys()->List();
    const Integer cells = std::min(first.Keys()->Count(), first.MemberCount());
    const std::size_t width = bases.size();
    TIntegerArray index(static_cast<Integer>(FCodeWeights.size()));
    std::vector<TExactScale> scales;
    std::vector<TCellSource> sources;
    for (std::size_t m = 0; m < width; ++m) {
        scales.push_back(FSummaryStates->Items(sumIDs[m])->Scale());
        sources.push_back(SourceOf(bases[m]));
    }
    TCodeAccumulator parents(scales);
    std::vector<TExactCounter> sums(width);
    std::vector<const TWideSum*> wides(width);
    std::vector<Integer> counts(width);
    for (Integer k = 0; k < cells; ++k) {
        DecodeCode(keys[k], index.List());
        if (test && !(visible != nullptr ? SnapshotVisible(*visible, index.List()) : IsVisible(index)))
            continue;
        bool wide = false;
        for (std::size_t m = 0; m < width; ++m) {
            wides[m] = sources[m].Part(scales[m], k, sums[m]);
            wide = wide || wides[m] != nullptr;
            counts[m] = sources[m].Counts[k];
        }
        Integer* e = index.List();
        const TWideSum* const* parts = wide ? wides.data() : nullptr;
        ForEachAncestor(positions, FCodeStates, e,
                        [&] { parents.Add(EncodeEntries(e), sums.data(), counts.data(), parts); });
    }
    for (std::size_t m = 0; m < width; ++m) {
        TSummaryState* state = FSummaryStates->Items(sumIDs[m]);
        // Freed first: freeing totals empties the shared keys they were on.
        state->SetParentTotals(nullptr);
        state->SetParentTotals(parents.IntoTotals(m, FSummaryStates->ParentKeys()));
    }
}

// ================================================================ lines
Cardinal TGridInfo::GetBaseLineIndex(Cardinal line, TSummaryState* state) const {
    if (state == nullptr || state->TotalLines() == nullptr) return 0;
    const TTotalLines& lines = *state->TotalLines();
    Cardinal best = 0;
    Integer bestCells = -1;
    for (Integer i = 0; i < lines.Count() && i < lines.Masks()->Count(); ++i) {
        const Cardinal mask = lines.MaskAt(i);
        if ((mask & line) != mask || mask == line) continue;
        const auto* totals = static_cast<const TTotals*>(lines.GetItem(i));
        const Integer cells = totals != nullptr ? totals->MemberCount() : 0;
        if (bestCells < 0 || cells < bestCells) {
            best = mask;
            bestCells = cells;
        }
    }
    return best;
}

namespace {

// Decodes cell codes as DecodeCode does, each from the one before when they ascend: the
// difference is added digit by digit with carries, so a run of sorted keys costs a division only
// where a digit overflows by more than one. Along with the digits it keeps one linear projection
// of them, the sum of digit times coefficient, which is how a line numbers its cells.
class TCodeWalker {
public:
    TCodeWalker(const std::vector<Int64>& weights, std::vector<Int64> coefficients)
        : FWeights(weights), FCoefficients(std::move(coefficients)), FRadix(weights.size(), 0),
          FDigits(weights.size(), 0) {
        for (std::size_t i = 1; i < weights.size(); ++i)
            FRadix[i] = weights[i] > 0 ? weights[i - 1] / weights[i] : 0;
    }
    void Step(Int64 code) {
        const std::size_t n = FWeights.size();
        if (FLast < 0 || code < FLast) {
            Int64 rest = code;
            FProjection = 0;
            for (std::size_t i = 0; i < n; ++i) {
                FDigits[i] = rest / FWeights[i];
                rest -= FDigits[i] * FWeights[i];
                FProjection += FDigits[i] * FCoefficients[i];
            }
        } else {
            Int64 carry = code - FLast;
            for (std::size_t i = n; carry != 0 && i-- > 1;) {
                const Int64 v = FDigits[i] + carry, r = FRadix[i];
                Int64 digit;
                if (v < r) {
                    digit = v;
                    carry = 0;
                } else if (v - r < r) {
                    digit = v - r;
                    carry = 1;
                } else {
                    digit = v % r;
                    carry = v / r;
                }
                FProjection += (digit - FDigits[i]) * FCoefficients[i];
                FDigits[i] = digit;
            }
            if (carry != 0 && n > 0) {
                FDigits[0] += carry;
                FProjection += carry * FCoefficients[0];
            }
        }
        FLast = code;
    }
    const Int64* Digits() const { return FDigits.data(); }
    Int64 Projection() const { return FProjection; }

private:
    const std::vector<Int64>& FWeights;
    std::vector<Int64> FCoefficients;
    std::vector<Int64> FRadix;
    std::vector<Int64> FDigits;
    Int64 FLast = -1;
    Int64 FProjection = 0;
};

// Per member of one position: 1 where the test holds. Empty when it holds for every member, so
// the position needs no test at all.
template <typename F> std::vector<std::uint8_t> MemberTable(Integer count, F&& test) {
    std::vector<std::uint8_t> table(static_cast<std::size_t>(std::max<Integer>(count, 0)));
    bool all = true;
    for (Integer m = 0; m < count; ++m) {
        table[static_cast<std::size_t>(m)] = test(m) ? 1 : 0;
        all = all && table[static_cast<std::size_t>(m)] != 0;
    }
    if (all) table.clear();
    return table;
}

// The cells of keys from k on, projected with N quotients known at compile time (N < 0: any
// number). Returns where it stopped: count, or the first cell whose code must be divided, or
// -(position + 1) for a code at or beyond codeLimit (when that is not negative): its first digit
// is beyond the line's.
template <int Rest, int N, typename Sink, typename Key>
Integer WalkMultiplied(const Key* keys, Integer k, Integer count, const TCellSource& from,
                       const TCodeProjection& projection, Int64 codeLimit, Sink& sinkState) {
    // Everything the loop reads or changes in locals: the sink's stores into its cells cannot
    // then be taken to change the walk's figures, which stay in registers.
    Sink sink = sinkState;
    const std::size_t used = N >= 0 ? static_cast<std::size_t>(N) : projection.Count();
    UInt64 reciprocal[TCodeProjection::MaxPositions];
    UInt64 factor[TCodeProjection::MaxPositions];
    for (std::size_t j = 0; j < used; ++j) {
        reciprocal[j] = projection.Reciprocal(j);
        factor[j] = projection.Factor(j);
    }
    const UInt64 codeFactor = projection.CodeFactor();
    // One comparison per cell: below the bound a code both multiplies and lies inside the line
    // (no code multiplies when a weight does not fit 32 bits).
    const UInt64 limit = codeLimit < 0 ? ~UInt64(0) : static_cast<UInt64>(codeLimit);
    const UInt64 bound = !projection.Multiplies(0) ? 0 : std::min<UInt64>(limit, UInt64(0xFFFFFFFF) + 1);
    const Double* values = from.Values;
    const Double* residuals = from.Residuals;
    const Integer* counts = from.Counts;
    const TWideSum* const wide = from.Wide;
    Integer result = count;
    for (; k < count; ++k) {
        const auto c = static_cast<UInt64>(keys[k]);
        if (c >= bound) {
            result = c >= limit ? -(k + 1) : k;
            break;
        }
        // Modulo 2^64, as TCodeProjection sums. What the compiler knows of the code's range
        // makes it widen the code by its sign, at two more multiplications per quotient: the
        // empty statement hides that knowledge, and each quotient is one multiplication.
        UInt64 x = c;
        asm("" : "+r"(x));
        UInt64 sum = x * codeFactor;
#pragma GCC unroll 8
        for (std::size_t j = 0; j < used; ++j) {
            const auto q = static_cast<UInt64>((static_cast<unsigned __int128>(reciprocal[j]) * x) >> 64);
            sum += q * factor[j];
        }
        const Double v = values[k];
        if (!IsEmptyValue(v))
            sink(static_cast<Int64>(sum), v, Rest != 0 ? residuals[k] : 0, counts[k],
                 Rest == 2 ? wide : nullptr);
    }
    sinkState = sink;
    return result;
}

// How far ahead of a walk over the cells their codes, values and counts are fetched: 4 KB of
// codes and values.
constexpr Integer PrefetchCells = 512;

// The cells of keys from k on, projected as a block's share plus a table entry (TCodeBlocks).
// Returns as WalkMultiplied does; a negative code, when no codeLimit is set, is left to the
// dividing path.
template <int Rest, typename Sink, typename Key>
Integer WalkBlocks(const Key* keys, Integer k, Integer count, const TCellSource& from,
                   const TCodeProjection& projection, const std::int32_t* table, Int64 span, Int64 codeLimit,
                   Sink& sinkState) {
    Sink sink = sinkState;
    const UInt64 limit =
        codeLimit < 0 ? UInt64(std::numeric_limits<Int64>::max()) + 1 : static_cast<UInt64>(codeLimit);
    const auto width = static_cast<UInt64>(span);
    // The current block's codes are start to start + reach - 1; none before the first code.
    UInt64 start = 0, reach = 0;
    Int64 base = 0;
    const Double* values = from.Values;
    const Double* residuals = from.Residuals;
    const Integer* counts = from.Counts;
    const TWideSum* const wide = from.Wide;
    // Runs of 16 cells: one line of counts, two of codes and of values.
    for (Integer run = k; k < count; run = k) {
        // The cells come from memory, not the cache, when a line is first derived from them: a
        // loop this long keeps too few reads in flight on its own to fill the memory's bandwidth.
        if (run < count - PrefetchCells) {
            __builtin_prefetch(keys + run + PrefetchCells);
            __builtin_prefetch(keys + run + PrefetchCells + 8);
            __builtin_prefetch(values + run + PrefetchCells);
            __builtin_prefetch(values + run + PrefetchCells + 8);
            if (Rest != 0) {
                __builtin_prefetch(residuals + run + PrefetchCells);
                __builtin_prefetch(residuals + run + PrefetchCells + 8);
            }
            __builtin_prefetch(counts + run + PrefetchCells);
        }
        const Integer end = std::min(count, run + 16);
        for (; k < end; ++k) {
            const auto c = static_cast<UInt64>(keys[k]);
            if (c - start >= reach) {
                if (c >= limit) {
                    sinkState = sink;
                    return codeLimit >= 0 ? -(k + 1) : k;
                }
                start = c - c % width;
                reach = width;
                Int64 first;
                base = projection.Divided(static_cast<Int64>(start), first);
            }
            const Double v = values[k];
            if (!IsEmptyValue(v))
                sink(static_cast<Int64>(static_cast<UInt64>(base) + static_cast<UInt64>(table[c - start])), v,
                     Rest != 0 ? residuals[k] : 0, counts[k], Rest == 2 ? wide : nullptr);
        }
    }
    sinkState = sink;
    return count;
}

// Sums cells into a dense block of exact sums; the sums kept wide (wide, the cells' list of them,
// is nil where there are none) wait in Pending for the slots' wide sums. The cell being summed
// stays in the sink while the cells read fall on it (in code order a line cell is often met in
// runs), so the sums do not wait on memory; it is folded as it goes back.
struct TDenseSink {
    TExactCounter* Sums = nullptr;
    Integer* Counts = nullptr;
    bool* Used = nullptr;
    TPending<TFineCell>* Pending = nullptr;
    TExactScale Scale;
    Int64 Current = -1;
    TExactCounter Sum;
    Integer Added = 0;
    Integer Count = 0;
    // Inlined into the walks, which keep their figures in registers only without a call.
    [[gnu::always_inline]] void operator()(Int64 at, Double v, Double residual, Integer count,
                                           const TWideSum* wide) {
        if (at != Current) {
            Flush();
            const auto i = static_cast<std::size_t>(at);
            Current = at;
            Sum = Sums[i];
            Count = Counts[i];
        }
        if (wide != nullptr && IsWideResidual(residual)) [[unlikely]]
            Pending->Add({at, wide + WideEntry(residual)});
        else
            Scale.CountStored(Sum, v, residual);
        if (++Added == TExactCounter::FoldEvery) {
            Sum.Fold();
            Added = 0;
        }
        Count += count;
    }
    void Flush() {
        if (Current < 0) return;
        const auto i = static_cast<std::size_t>(Current);
        Sum.Fold();
        Added = 0;
        Sums[i] = Sum;
        Counts[i] = Count;
        Used[i] = true;
        Current = -1;
    }
};

// The walk of one level of one summary when no cell is tested, which is most of a derivation's
// time: hands each non-empty cell to sink with its projection. False, with nothing more handed
// over, at a code that is negative or not below codeLimit (when that is not negative): its first
// digit passes the line's. narrow, when not nil, holds the same codes in 32 bits.
template <typename Sink>
bool WalkPlainLevel(const Int64* keys, const std::uint32_t* narrow, Integer count, const TCellSource& from,
                    const TCodeProjection& projection, const std::vector<Int64>& weights,
                    const std::vector<Int64>& coefficients, Int64 codeLimit, Sink& sink) {
    const Integer cells = std::min(count, from.Cells);
    // One table for the whole walk: a stop at an out-of-range code resumes with the same table.
    Int64 span = 0;
    const std::vector<std::int32_t> table =
        cells > 0 ? TCodeBlocks::Table(weights, coefficients, keys[0], keys[cells - 1], cells, span)
                  : std::vector<std::int32_t>();
    // The same walk over either width of code, with residuals or (most cells: sums of few facts
    // are doubles as they are) without, which the sink then does not read, and with or (most
    // levels) without sums kept wide, which it then does not test for.
    auto walkWith = [&](auto rest, Integer k, const auto* codes) {
        constexpr int Rest = decltype(rest)::value;
        if (span > 0)
            return WalkBlocks<Rest>(codes, k, cells, from, projection, table.data(), span, codeLimit, sink);
        switch (projection.Count()) {
        case 0:
            return WalkMultiplied<Rest, 0>(codes, k, cells, from, projection, codeLimit, sink);
        case 1:
            return WalkMultiplied<Rest, 1>(codes, k, cells, from, projection, codeLimit, sink);
        case 2:
            return WalkMultiplied<Rest, 2>(codes, k, cells, from, projection, codeLimit, sink);
        case 3:
            return WalkMultiplied<Rest, 3>(codes, k, cells, from, projection, codeLimit, sink);
        case 4:
            return WalkMultiplied<Rest, 4>(codes, k, cells, from, projection, codeLimit, sink);
        default:
            return WalkMultiplied<Rest, -1>(codes, k, cells, from, projection, codeLimit, sink);
        }
    };
    auto walkFrom = [&](Integer k, const auto* codes) {
        if (from.Residuals == nullptr) return walkWith(std::integral_constant<int, 0>(), k, codes);
        return from.Wide == nullptr ? walkWith(std::integral_constant<int, 1>(), k, codes)
                                    : walkWith(std::integral_constant<int, 2>(), k, codes);
    };
    for (Integer k = 0; k < cells;) {
        const Integer stop = narrow != nullptr ? walkFrom(k, narrow) : walkFrom(k, keys);
        if (stop < 0) return false;
        if (stop >= cells) break;
        // A code beyond 32 bits, or any code when a weight is.
        k = stop;
        if (codeLimit >= 0 && (keys[k] < 0 || keys[k] >= codeLimit)) return false;
        Int64 first;
        const Int64 at = projection.Divided(keys[k], first);
        const Double v = from.Values[k];
        if (!IsEmptyValue(v))
            sink(at, v, from.Residuals != nullptr ? from.Residuals[k] : 0, from.Counts[k], from.Wide);
        ++k;
    }
    return true;
}

// The parent cells whose proper ancestors all lie in the positions climb (ascending, not
// empty), each the exact sum of its visible base cells (in the units of scales) as the parent
// level holds it, handed to emit in groups whose codes ascend within and from group to group. A group
// is one member of the first position, the digit the codes are ordered by first: a leaf's own
// base cells, or, when the first position climbs, the base cells of all leaves below an
// ancestor taken leaf by leaf. The base cells are keys[0, cells) with one source per summary.
template <typename Visible, typename Emit>
void DeferredParentGroups(const std::vector<Int64>& weights, const std::vector<Integer>& totals,
                          const std::vector<TDimensionState*>& states, const std::vector<Integer>& climb,
                          const Int64* keys, Integer cells, const std::vector<TCellSource>& base,
                          const std::vector<TExactScale>& scales, Visible&& visible, Emit&& emit) {
    const std::size_t n = weights.size();
    if (climb.empty() || n == 0 || cells <= 0 || base.empty()) return;
    const Integer members = std::max<Integer>(totals[0], 0);
    std::vector<Integer> begin(static_cast<std::size_t>(members), 0),
        end(static_cast<std::size_t>(members), 0);
    for (Integer k = 0; k < cells; ++k) {
        const Int64 digit = keys[k] / weights[0];
        if (digit < 0 || digit >= members) continue;
        const auto d = static_cast<std::size_t>(digit);
        if (begin[d] == end[d]) begin[d] = k;
        end[d] = k + 1;
    }
    const bool climbFirst = climb[0] == 0;
    const std::vector<Integer> rest(climb.begin() + (climbFirst ? 1 : 0), climb.end());
    // Per ancestor of the first position: the leaves below it with base cells, ascending.
    std::vector<std::vector<Integer>> below;
    if (climbFirst) {
        below.resize(static_cast<std::size_t>(members));
        for (Integer leaf = 0; leaf < members; ++leaf) {
            if (begin[static_cast<std::size_t>(leaf)] == end[static_cast<std::size_t>(leaf)]) continue;
            for (Integer a = states[0]->GetParentIndex(leaf), steps = 0;
                 a >= 0 && a < members && steps < members; a = states[0]->GetParentIndex(a), ++steps)
                below[static_cast<std::size_t>(a)].push_back(leaf);
        }
    }
    const std::size_t width = base.size();
    // A group's codes differ below the first digit only: with few of those the cells are summed
    // in place, one slot per code.
    const auto span = static_cast<std::size_t>(weights[0]);
    const bool dense = weights[0] > 0 && span <= (std::size_t(1) << 20) / width;
    std::vector<TExactCounter> slotSums(dense ? span * width : 0);
    std::vector<Integer> slotCounts(dense ? span * width : 0, 0);
    std::vector<char> slotUsed(dense ? span : 0, 0);
    TWideCells slotWide; // by slot and summary, as slotSums
    Int64 groupBase = 0;
    TCodeAccumulator parents(scales);
    std::vector<Integer> entries(n);
    std::vector<TExactCounter> sums(width);
    std::vector<const TWideSum*> wides(width);
    bool wide = false; // some of wides is not nil
    std::vector<Integer> counts(width);
    // Whether some base cell's sum is kept wide: most summaries have none, and their cells are
    // then summed without a look for one.
    const bool marked =
        std::any_of(base.begin(), base.end(), [](const TCellSource& c) { return c.Wide != nullptr; });
    auto encode = [&] {
        Int64 code = 0;
        for (std::size_t i = 0; i < n; ++i)
            code += static_cast<Int64>(entries[i]) * weights[i];
        return code;
    };
    auto sum = [&](Int64 code, auto marked) {
        if (!dense) {
            parents.Add(code, sums.data(), counts.data(), marked && wide ? wides.data() : nullptr);
            return;
        }
        const auto slot = static_cast<std::size_t>(code - groupBase);
        slotUsed[slot] = 1;
        for (std::size_t m = 0; m < width; ++m) {
            slotSums[slot * width + m].Add(sums[m]);
            slotCounts[slot * width + m] += counts[m];
        }
        if (marked && wide)
            for (std::size_t m = 0; m < width; ++m)
                if (wides[m] != nullptr) slotWide[slot * width + m].Add(*wides[m]);
    };
    // One base cell into every parent cell of the group it reaches (first: the ancestor the
    // first position climbs to, or -1).
    // The base cells of a group ascend, so each is decoded from the one before by carries.
    TCodeWalker walker(weights, std::vector<Int64>(n, 0));
    auto add = [&](Integer k, Integer first, auto marked) {
        walker.Step(keys[k]);
        const Int64* digits = walker.Digits();
        for (std::size_t i = 0; i < n; ++i)
            entries[i] = digits[i] == totals[i] ? -1 : static_cast<Integer>(digits[i]);
        if (!visible(entries.data())) return;
        wide = false;
        for (std::size_t m = 0; m < width; ++m) {
            if constexpr (marked) {
                wides[m] = base[m].Part(scales[m], k, sums[m]);
                wide = wide || wides[m] != nullptr;
            } else {
                sums[m] = TExactCounter();
                scales[m].CountStored(sums[m], base[m].Values[k],
                                      base[m].Residuals != nullptr ? base[m].Residuals[k] : 0);
            }
            counts[m] = base[m].Counts[k];
        }
        if (first >= 0) {
            entries[0] = first;
            sum(encode(), marked);
        }
        ForEachAncestor(rest, states, entries.data(), [&] { sum(encode(), marked); });
    };
    auto addAny = [&](Integer k, Integer first) {
        if (marked)
            add(k, first, std::true_type());
        else
            add(k, first, std::false_type());
    };
    std::vector<Int64> groupKeys;
    std::vector<Double> groupValues, groupResiduals;
    std::vector<Integer> groupCounts;
    std::vector<std::vector<TWideSum>> groupWide(width);
    std::vector<TCellSource> sources(width);
    for (Integer g = 0; g < members; ++g) {
        const auto at = static_cast<std::size_t>(g);
        groupBase = static_cast<Int64>(g) * weights[0];
        if (climbFirst && !below[at].empty()) {
            for (Integer leaf : below[at])
                for (Integer k = begin[static_cast<std::size_t>(leaf)];
                     k < end[static_cast<std::size_t>(leaf)]; ++k)
                    addAny(k, g);
        } else if (!rest.empty()) {
            for (Integer k = begin[at]; k < end[at]; ++k)
                addAny(k, -1);
        }
        if (dense) {
            // The used slots in order, each set back for the next group.
            std::size_t cells = 0;
            for (std::size_t slot = 0; slot < span; ++slot)
                cells += slotUsed[slot] != 0;
            if (cells == 0) continue;
            groupKeys.resize(cells);
            groupValues.resize(cells * width);
            groupResiduals.resize(cells * width);
            groupCounts.resize(cells * width);
            for (std::vector<TWideSum>& list : groupWide)
                list.clear();
            std::size_t i = 0;
            for (std::size_t slot = 0; slot < span; ++slot) {
                if (slotUsed[slot] == 0) continue;
                slotUsed[slot] = 0;
                groupKeys[i] = groupBase + static_cast<Int64>(slot);
                for (std::size_t m = 0; m < width; ++m) {
                    StoreSum(scales[m], slotSums[slot * width + m], slotWide.Find(slot * width + m),
                             groupValues[m * cells + i], groupResiduals[m * cells + i], groupWide[m]);
                    groupCounts[m * cells + i] = slotCounts[slot * width + m];
                    slotSums[slot * width + m] = TExactCounter();
                    slotCounts[slot * width + m] = 0;
                }
                ++i;
            }
            slotWide.Clear();
        } else {
            if (parents.Empty()) continue;
            parents.TakeAscending(groupKeys, groupValues, groupResiduals, groupCounts, groupWide);
        }
        const auto count = static_cast<Integer>(groupKeys.size());
        for (std::size_t m = 0; m < width; ++m)
            sources[m] = {groupValues.data() + m * groupKeys.size(),
                          groupResiduals.data() + m * groupKeys.size(),
                          groupCounts.data() + m * groupKeys.size(), count, WideOf(groupWide[m])};
        emit(groupKeys.data(), count, sources);
    }
}

} // namespace

void TGridInfo::DeriveLine(Cardinal line, const TInt64Array* baseKeys,
                           const std::vector<const TTotals*>& baseTotals,
                           const std::vector<TSummaryState*>& batch,
                           std::vector<std::unique_ptr<TSummaryArray>>& trees) const {
    if (batch.empty() || trees.size() < batch.size()) return;
    const std::size_t n = FCodeWeights.size();
    std::vector<TExactScale> scales;
    for (const TSummaryState* state : batch)
        scales.push_back(state->Scale());
    // Parent cells put off are read from the base cells (CalcLine makes them first when only
    // some of the batch waits, or the batch's base cells differ in number).
    const bool deferred = baseKeys == nullptr && batch[0]->ParentsPending();
    auto totalled = [line](std::size_t i) { return i < 32 && ((line >> i) & 1u) != 0; };
    // A cell is passed over when a position totalled by the line holds a member with children:
    // the member's leaves are counted there already.
    std::vector<Integer> twice;
    for (Integer p : MultiLevelPositions())
        if (totalled(static_cast<std::size_t>(p))) twice.push_back(p);
    auto countsTwice = [&](const Int64* d) {
        for (Integer p : twice) {
            const auto at = static_cast<std::size_t>(p);
            if (d[at] != FCodeTotals[at] && d[at] >= 0 &&
                FCodeStates[at]->HasChildren(static_cast<Integer>(d[at])))
                return true;
        }
        return false;
    };
    // Row and column filters apply to the base cells: a member of a position must be visible.
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> filters;
    if (baseKeys == nullptr)
        for (std::size_t i = 0; i < n; ++i)
            if (TDimensionState* state = FCodeStates[i]) {
                auto table =
                    MemberTable(state->MemberCount(), [&](Integer m) { return state->DoGetVisible(m); });
                if (!table.empty()) filters.emplace_back(i, std::move(table));
            }
    auto visible = [&](const Int64* d) {
        for (const auto& [i, table] : filters) {
            const Int64 e = d[i];
            if (e == FCodeTotals[i]) continue;
            const bool shown = e >= 0 && e < static_cast<Int64>(table.size())
                                   ? table[static_cast<std::size_t>(e)] != 0
                                   : FCodeStates[i]->DoGetVisible(static_cast<Integer>(e));
            if (!shown) return false;
        }
        return true;
    };

    // The line's code of a cell: its own digits where the line keeps the position, the total
    // where it totals it. The kept positions also number the line's cells densely, in code order.
    Int64 lineBase = 0;
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < n; ++i) {
        if (totalled(i))
            lineBase += static_cast<Int64>(FCodeTotals[i]) * FCodeWeights[i];
        else
            kept.push_back(i);
    }
    auto radixOf = [&](std::size_t i) -> Int64 {
        return i == 0 ? static_cast<Int64>(FCodeTotals[0]) + 1 : FCodeWeights[i - 1] / FCodeWeights[i];
    };
    std::vector<Int64> strides(n, 0), radixes(kept.size());
    Int64 cells = 1;
    bool dense = true;
    for (std::size_t j = kept.size(); j-- > 0;) {
        strides[kept[j]] = cells;
        const Int64 r = radixes[j] = radixOf(kept[j]);
        if (r <= 0 || cells > (Int64(1) << 24) / r) {
            dense = false;
            break;
        }
        cells *= r;
    }
    const TInt64Array* parentKeys = FSummaryStates->ParentKeys();
    const TInt64Array* allBaseKeys = FSummaryStates->BaseKeys();
    const Int64 sources =
        baseKeys != nullptr ? baseKeys->Count() : Int64(parentKeys->Count()) + allBaseKeys->Count();
    // A dense accumulator costs its cells once; beyond the cells read it would cost more than the
    // tree it replaces, in time and in memory.
    dense = dense && cells <= std::max<Int64>(sources, 1024);
    // A first digit beyond its dimension's members (never made by EncodeEntries) has no dense
    // cell; the tree takes the line then.
    bool outside = false;

    // Visits every cell of the levels read, in the order the tree merges them, and hands each
    // non-empty value to sink with its summary's batch position and the walker's projection.
    // settle is called after each level with a walk of it again that hands every cell to a sink
    // of its own: the sums kept wide that the sinks put aside go before the level's cells.
    auto walk = [&](const std::vector<Int64>& coefficients, bool checkFirst, auto&& sink, auto& plain,
                    auto&& settle) {
        TCodeWalker walker(FCodeWeights, coefficients);
        // The codes whose first digit the line has: those below the first radix times its weight.
        // No limit (-1) when the first digit is not read, or no code can reach the bound.
        Int64 codeLimit = -1;
        if (checkFirst && !FCodeWeights.empty() &&
            __builtin_mul_overflow(static_cast<Int64>(FCodeTotals[0]) + 1, FCodeWeights[0], &codeLimit))
            codeLimit = -1;
        std::unique_ptr<TCodeProjection> projection;
        if (TCodeProjection::Applies(FCodeWeights))
            projection = std::make_unique<TCodeProjection>(FCodeWeights, coefficients, checkFirst);
        std::vector<TCellSource> from(batch.size());
        // Tests each cell of the level for the filters (visible), for a member counted twice
        // (parent cells), or not at all (parent cells made for this line, which never are).
        enum TTest { ttNone, ttTwice, ttVisible };
        auto cells = [&](const Int64* list, Integer count, TTest mode, auto&& each) {
            const bool testVisible = mode == ttVisible;
            const bool test = mode == ttVisible ? !filters.empty() : mode == ttTwice && !twice.empty();
            for (Integer k = 0; k < count; ++k) {
                walker.Step(list[k]);
                if (test && (testVisible ? !visible(walker.Digits()) : countsTwice(walker.Digits())))
                    continue;
                if (checkFirst) {
                    const Int64 first = walker.Digits()[0];
                    if (first < 0 || first > FCodeTotals[0]) {
                        outside = true;
                        return;
                    }
                }
                for (std::size_t b = 0; b < from.size(); ++b) {
                    const TCellSource& c = from[b];
                    if (k >= c.Cells || IsEmptyValue(c.Values[k])) continue;
                    each(b, walker.Projection(), c.Values[k], c.Residuals != nullptr ? c.Residuals[k] : 0,
                         c.Counts[k], c.Wide);
                }
            }
        };
        auto level = [&](const Int64* list, Integer count, TTest mode,
                         const std::uint32_t* narrow = nullptr) {
            const bool test = mode == ttVisible ? !filters.empty() : mode == ttTwice && !twice.empty();
            if (!test && from.size() == 1 && projection)
                outside = !WalkPlainLevel(list, narrow, count, from[0], *projection, FCodeWeights,
                                          coefficients, codeLimit, plain);
            else
                cells(list, count, mode, sink);
            if (!outside) settle([&](auto&& each) { cells(list, count, mode, each); });
        };
        if (baseKeys != nullptr) {
            for (std::size_t b = 0; b < batch.size(); ++b)
                from[b] = SourceOf(baseTotals[b]);
            level(baseKeys->List(), baseKeys->Count(), ttTwice);
            return;
        }
        // The parent cells, with no visibility test, then the base cells whose members are all
        // visible.
        if (deferred) {
            // Only the parent cells the line reads, those that climb in positions it keeps, in
            // code order as the parent level holds them.
            std::vector<Integer> climb;
            for (Integer p : MultiLevelPositions())
                if (!totalled(static_cast<std::size_t>(p))) climb.push_back(p);
            std::vector<TCellSource> bases(batch.size());
            for (std::size_t b = 0; b < batch.size(); ++b)
                bases[b] = SourceOf(batch[b]->BaseTotals());
            DeferredParentGroups(
                FCodeWeights, FCodeTotals, FCodeStates, climb, allBaseKeys->List(),
                std::min(allBaseKeys->Count(), bases[0].Cells), bases, scales,
                [&](const Integer* entries) {
                    return !FDeferredTest || SnapshotVisible(FDeferredVisible, entries);
                },
                [&](const Int64* keys, Integer count, const std::vector<TCellSource>& cells) {
                    if (outside) return;
                    from = cells;
                    level(keys, count, ttNone);
                });
        } else {
            for (std::size_t b = 0; b < batch.size(); ++b)
                from[b] = SourceOf(batch[b]->ParentTotals());
            level(parentKeys->List(), parentKeys->Count(), ttTwice);
        }
        for (std::size_t b = 0; b < batch.size() && !outside; ++b)
            from[b] = SourceOf(batch[b]->BaseTotals());
        if (!outside)
            level(allBaseKeys->List(), allBaseKeys->Count(), ttVisible, FSummaryStates->NarrowBaseKeys());
    };

    if (dense) {
        const auto size = static_cast<std::size_t>(cells);
        struct TCells {
            std::vector<TExactCounter> Sums;
            // Also the line's own block: the used cells are gathered to its front and the
            // finished line takes it over.
            TIntegerArray Counts;
            // Not a byte array: a store through a byte may alias anything and would keep the
            // walk's figures out of registers.
            std::unique_ptr<bool[]> Used;
            TWideCells Wide;
            TPending<TFineCell> Pending;
            TDenseSink Run;
        };
        const auto acc = std::make_unique<TCells[]>(batch.size());
        for (std::size_t b = 0; b < batch.size(); ++b) {
            TCells& a = acc[b];
            a.Sums.assign(size, TExactCounter());
            a.Counts.SetCount(static_cast<Integer>(cells));
            a.Used = std::make_unique<bool[]>(size);
            a.Run.Sums = a.Sums.data();
            a.Run.Counts = a.Counts.List();
            a.Run.Used = a.Used.get();
            a.Run.Pending = &a.Pending;
            a.Run.Scale = scales[b];
        }
        walk(
            strides, !kept.empty() && kept[0] == 0,
            [&](std::size_t b, Int64 at, Double v, Double residual, Integer count, const TWideSum* wide) {
                acc[b].Run(at, v, residual, count, wide);
            },
            acc[0].Run,
            [&](auto&& again) {
                bool missed = false;
                for (std::size_t b = 0; b < batch.size(); ++b) {
                    TCells& a = acc[b];
                    missed = missed || a.Pending.Missed;
                    if (!a.Pending.Missed)
                        for (std::size_t i = 0; i < a.Pending.Count; ++i)
                            a.Wide[static_cast<std::size_t>(a.Pending.Items[i].At)].Add(
                                *a.Pending.Items[i].Sum);
                }
                // More than a sink holds: the walk again finds every one.
                if (missed)
                    again(
                        [&](std::size_t b, Int64 at, Double, Double residual, Integer, const TWideSum* wide) {
                            if (acc[b].Pending.Missed && wide != nullptr && IsWideResidual(residual))
                                acc[b].Wide[static_cast<std::size_t>(at)].Add(wide[WideEntry(residual)]);
                        });
                for (std::size_t b = 0; b < batch.size(); ++b)
                    acc[b].Pending.Clear();
            });
        for (std::size_t b = 0; b < batch.size(); ++b)
            acc[b].Run.Flush();
        if (!outside) {
            for (std::size_t b = 0; b < batch.size(); ++b) {
                TCells& a = acc[b];
                const auto used = static_cast<Integer>(std::count(a.Used.get(), a.Used.get() + size, true));
                TInt64Array codes;
                TDoubleArray values, residuals;
                std::vector<TWideSum> wide;
                codes.SetCount(used);
                values.SetCount(used);
                residuals.SetCount(used);
                Int64* out = codes.List();
                Double* v = values.List();
                Double* rest = residuals.List();
                Integer* counts = a.Counts.List();
                Integer to = 0;
                bool exact = true;
                // Walks the kept digits like an odometer, carrying the line code along.
                std::vector<Int64> digits(kept.size(), 0);
                Int64 code = lineBase;
                for (std::size_t i = 0; i < size; ++i) {
                    if (a.Used[i]) {
                        // to <= i: a cell moves only towards the front.
                        out[to] = code;
                        StoreSum(scales[b], a.Sums[i], a.Wide.Find(i), v[to], rest[to], wide);
                        exact = exact && rest[to] == 0;
                        counts[to] = counts[i];
                        ++to;
                    }
                    for (std::size_t j = kept.size(); j-- > 0;) {
                        const std::size_t p = kept[j];
                        code += FCodeWeights[p];
                        if (++digits[j] < radixes[j]) break;
                        code -= digits[j] * FCodeWeights[p];
                        digits[j] = 0;
                    }
                }
                a.Used.reset();
                std::vector<TExactCounter>().swap(a.Sums);
                if (exact) residuals.Clear();
                // Nothing is kept beyond the cells: the block shrinks in place.
                a.Counts.SetCount(used);
                a.Counts.SetCapacity(used);
                trees[b]->AssignAscending(codes, values, residuals, a.Counts, std::move(wide));
            }
            return;
        }
    }
    std::vector<Int64> weights(n, 0);
    for (std::size_t i : kept)
        weights[i] = FCodeWeights[i];
    // Each entry of the walk is summed into its cell.
    std::vector<TCodeAccumulator> cellsOf;
    for (const TExactScale& scale : scales)
        cellsOf.emplace_back(std::vector<TExactScale>{scale});
    struct TAccumulatorSink {
        TCodeAccumulator* Cells;
        const TExactScale* Scale;
        Int64 LineBase;
        void operator()(Int64 projection, Double v, Double residual, Integer count, const TWideSum* wide) {
            TExactCounter sum;
            if (wide != nullptr && IsWideResidual(residual)) [[unlikely]] {
                const TWideSum* part = wide + WideEntry(residual);
                Cells->Add(LineBase + projection, &sum, &count, &part);
                return;
            }
            Scale->CountStored(sum, v, residual);
            Cells->Add(LineBase + projection, &sum, &count);
        }
    } plain{&cellsOf[0], &scales[0], lineBase};
    walk(
        weights, false,
        [&](std::size_t b, Int64 projection, Double v, Double residual, Integer count, const TWideSum* wide) {
            TAccumulatorSink{&cellsOf[b], &scales[b], lineBase}(projection, v, residual, count, wide);
        },
        plain, [](auto&&) {});
    for (std::size_t b = 0; b < batch.size(); ++b)
        cellsOf[b].MoveInto(*trees[b]);
}

void TGridInfo::CalcLine(Integer sumID, Cardinal line) {
    if (!FSummaryStates) return;
    for (;;) {
        // 1. The batch: states lacking the line, the requested one and the visible ones.
        std::vector<TSummaryState*> batch;
        Cardinal base = 0;
        bool first = true;
        for (Integer m = 0; m < FSummaryStates->Count(); ++m) {
            TSummaryState* state = FSummaryStates->Items(m);
            if (state == nullptr || state->TotalLines() == nullptr || !state->Initialised()) continue;
            if (state->TotalLines()->IndexOfMask(line) >= 0) continue;
            TSummaryInfo* info = state->SummaryInfo();
            const bool wanted = m == sumID || (info != nullptr && info->Visible() && !info->GetCalculated());
            if (!wanted) continue;
            if (first) {
                base = GetBaseLineIndex(line, state);
                batch.push_back(state);
                first = false;
            } else if (base == 0) {
                const Cardinal own = GetBaseLineIndex(line, state);
                if (own != 0) {
                    base = own;
                    batch.assign(1, state);
                } else {
                    batch.push_back(state);
                }
            } else if (GetBaseLineIndex(line, state) == base) {
                batch.push_back(state);
            }
        }
        if (batch.empty()) return;
        if (base == 0) {
            // The base cells stand in for parent cells put off only when every state of the
            // batch waits for them and all have the same cells.
            bool pending = false, all = true, same = true;
            for (TSummaryState* state : batch) {
                pending = pending || state->ParentsPending();
                all = all && state->ParentsPending();
                same = same && state->BaseTotals() != nullptr && batch[0]->BaseTotals() != nullptr &&
                       state->BaseTotals()->MemberCount() == batch[0]->BaseTotals()->MemberCount();
            }
            if (pending && !(all && same)) ComputeDeferredParents();
        }

        std::vector<std::unique_ptr<TSummaryArray>> trees(batch.size());
        for (auto& tree : trees)
            tree = std::make_unique<TSummaryArray>();
        if (base != 0) {
            std::vector<const TTotals*> baseTotals(batch.size());
            for (std::size_t b = 0; b < batch.size(); ++b)
                baseTotals[b] = static_cast<const TTotals*>(batch[b]->TotalLines()->FindLine(base));
            const auto* keys = static_cast<const TInt64Array*>(FSummaryStates->LineKeys()->FindLine(base));
            if (keys != nullptr) DeriveLine(line, keys, baseTotals, batch, trees);
        } else {
            DeriveLine(line, nullptr, {}, batch, trees);
        }
        // The shared keys of the line, then each state's totals on them.
        TTotalLines* lineKeys = FSummaryStates->LineKeys();
        auto* keys = static_cast<TInt64Array*>(lineKeys->FindLine(line));
        if (keys == nullptr) {
            auto created = std::make_unique<TInt64Array>();
            keys = created.get();
            lineKeys->InsertLine(line, created.release());
        }
        for (std::size_t b = 0; b < batch.size(); ++b) {
            TTotals* totals = trees[b]->MoveIntoTotals(keys);
            totals->DropZeroResiduals();
            batch[b]->TotalLines()->InsertLine(line, totals);
        }
        if (base == 0) return;
    }
}

std::vector<Cardinal> TGridInfo::LayoutLines() const {
    // A header shows the totals of its dimensions from some level on: the trailing dimensions
    // totalled together, in rows and in columns alike.
    auto suffixes = [&](const TIntegerArray* ids) {
        std::vector<Cardinal> masks{0};
        if (ids == nullptr || !FActiveIndexOfDim) return masks;
        Cardinal mask = 0;
        for (Integer j = ids->Count() - 1; j >= 0; --j) {
            const Integer dim = ids->GetItem(j);
            if (dim < 0 || dim >= FActiveIndexOfDim->Count()) continue;
            const Integer at = FActiveIndexOfDim->GetItem(dim);
            if (at < 0 || at >= 32 || static_cast<std::size_t>(at) >= FCodeWeights.size()) continue;
            mask |= Cardinal(1) << at;
            masks.push_back(mask);
        }
        return masks;
    };
    std::vector<Cardinal> lines;
    for (Cardinal r : suffixes(FRowDimIDs.get()))
        for (Cardinal c : suffixes(FColDimIDs.get()))
            lines.push_back(r | c);
    std::sort(lines.begin(), lines.end(), [](Cardinal a, Cardinal b) {
        const int pa = std::popcount(a), pb = std::popcount(b);
        return pa != pb ? pa < pb : a < b;
    });
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

// ================================================================ reading
bool TGridInfo::GetAggregate(TSummaryState* state, const TIntegerArray* sumIndex, TFunction function,
                             Double& value) {
    ++FGetAggregateCalls;
    if (state == nullptr || sumIndex == nullptr || !FSummaryStates) return false;
    if (static_cast<std::size_t>(sumIndex->Count()) != FCodeWeights.size()) return false;
    if (!state->Initialised() || state->TotalLines() == nullptr) return false;
    if (!IsVisible(*sumIndex)) return false;
    const bool twoPass = function > TFunction::stAverage;
    if (twoPass) PrepareStatistics(state, function);
    const Int64 code = SumIndex2CalcOffset(*sumIndex);
    const Cardinal line = TotalMask(*sumIndex);
    if (state->TotalLines()->IndexOfMask(line) < 0) CalcLine(state->SumID(), line);
    auto* totals = static_cast<TTotals*>(state->TotalLines()->FindLine(line));
    if (totals == nullptr) return false;
    if (twoPass)
        CalcLine2(line, totals, state->SumID(),
                  static_cast<TInt64Array*>(FSummaryStates->LineKeys()->FindLine(line)));
    Double sum;
    Integer count;
    PFunctionValues stats;
    if (!totals->Find(code, sum, count, stats)) return false;
    return CellFunctionValue(function, sum, count, stats, value);
}

bool CellFunctionValue(TFunction function, Double sum, Integer count, const TFunctionValues* stats,
                       Double& value) {
    switch (function) {
    case TFunction::stSum:
        value = sum;
        return true;
    case TFunction::stCount:
        value = count;
        return true;
    case TFunction::stAverage:
        value = sum / count;
        return true;
    default:
        break;
    }
    if (stats == nullptr) {
        value = 0;
        return true;
    }
    switch (function) {
    case TFunction::stMin:
        value = stats->Min;
        break;
    case TFunction::stMax:
        value = stats->Max;
        break;
    case TFunction::stVariance:
        value = stats->Variance;
        break;
    case TFunction::stStdDev:
        value = std::sqrt(stats->Variance);
        break;
    case TFunction::stMeanAbsDev:
        value = stats->MeanAbsDev;
        break;
    case TFunction::stSkewness:
        value = stats->Skewness;
        break;
    case TFunction::stKurtosis:
        value = stats->Kurtosis;
        break;
    case TFunction::stMedian:
        value = stats->Median;
        break;
    case TFunction::stCustom1:
        value = stats->Custom1;
        break;
    case TFunction::stCustom2:
        value = stats->Custom2;
        break;
    case TFunction::stCustom3:
        value = stats->Custom3;
        break;
    case TFunction::stCustom4:
        value = stats->Custom4;
        break;
    case TFunction::stCustom5:
        value = stats->Custom5;
        break;
    default:
        return false;
    }
    return true;
}

bool TGridInfo::IsIndexSparse(const TIntegerArray* sumIndex) {
    ++FIsIndexSparseCalls;
    if (!FSummaryStates) return true;
    for (Integer m = 0; m < FSummaryStates->Count(); ++m) {
        TSummaryState* state = FSummaryStates->Items(m);
        Double value;
        if (state != nullptr && state->ParentsComputed() &&
            GetAggregate(state, sumIndex, TFunction::stCount, value))
            return false;
    }
    return true;
}

void TGridInfo::MembersWithData(TIntegerArray& sumIndex, Integer position, const TIntegerArray& members,
                                std::vector<char>& has) {
    const Integer count = members.Count();
    has.assign(static_cast<std::size_t>(std::max<Integer>(count, 0)), 0);
    FIsIndexSparseCalls += count;
    if (!FSummaryStates || static_cast<std::size_t>(sumIndex.Count()) != FCodeWeights.size() ||
        position < 0 || position >= sumIndex.Count())
        return;
    const Integer saved = sumIndex.GetItem(position);
    // The members whose cells are visible; the others are sparse without a look at the data.
    std::vector<Integer> pending;
    pending.reserve(static_cast<std::size_t>(count));
    // IsVisible of the index with each member at the position: the other entries are asked once.
    sumIndex.PutItem(position, -1);
    const bool othersVisible = IsVisible(sumIndex);
    TDimensionState* state = static_cast<std::size_t>(position) < FCodeStates.size()
                                 ? FCodeStates[static_cast<std::size_t>(position)]
                                 : nullptr;
    const bool checked = static_cast<std::size_t>(position) < FCodeStates.size();
    for (Integer i = 0; i < count && othersVisible; ++i) {
        const Integer member = members.GetItem(i);
        if (member < 0) continue;
        if (checked && (state == nullptr || member >= state->MemberCount() || !state->DoGetVisible(member)))
            continue;
        pending.push_back(i);
    }
    if (pending.empty()) {
        sumIndex.PutItem(position, saved);
        return;
    }
    // A member's cell code is the code of its line's member 0 plus the member times the weight.
    sumIndex.PutItem(position, 0);
    const Cardinal line = TotalMask(sumIndex);
    const Int64 base = SumIndex2CalcOffset(sumIndex);
    sumIndex.PutItem(position, saved);
    const Int64 weight = FCodeWeights[static_cast<std::size_t>(position)];
    const Integer digits = FCodeTotals[static_cast<std::size_t>(position)];
    std::vector<char> present(static_cast<std::size_t>(std::max<Integer>(digits, 0)));
    // Summary by summary, as the calls one by one ask them: a later summary is read only for the
    // members the earlier ones have no value for.
    for (Integer m = 0; m < FSummaryStates->Count() && !pending.empty(); ++m) {
        TSummaryState* state = FSummaryStates->Items(m);
        if (state == nullptr || !state->ParentsComputed() || !state->Initialised() ||
            state->TotalLines() == nullptr)
            continue;
        FGetAggregateCalls += static_cast<Int64>(pending.size());
        if (state->TotalLines()->IndexOfMask(line) < 0) CalcLine(state->SumID(), line);
        const auto* totals = static_cast<const TTotals*>(state->TotalLines()->FindLine(line));
        if (totals == nullptr) continue;
        std::fill(present.begin(), present.end(), 0);
        const Integer cells = std::min(totals->Keys()->Count(), totals->MemberCount());
        const Int64* keys = totals->Keys()->List();
        const Double* values = totals->Values()->List();
        for (Integer k = 0; k < cells; ++k) {
            if (IsEmptyValue(values[k])) continue;
            const Int64 offset = keys[k] - base;
            if (offset < 0 || offset % weight != 0) continue;
            const Int64 digit = offset / weight;
            if (digit < digits) present[static_cast<std::size_t>(digit)] = 1;
        }
        std::size_t kept = 0;
        for (Integer i : pending) {
            const Integer member = members.GetItem(i);
            if (member < digits && present[static_cast<std::size_t>(member)])
                has[static_cast<std::size_t>(i)] = 1;
            else
                pending[kept++] = i;
        }
        pending.resize(kept);
    }
}

} // namespace kv

namespace kv {

// ================================================================ statistics set-up
void TGridInfo::PrepareStatistics(TSummaryState* state, TFunction function) {
    TSummaryInfo* info = state->SummaryInfo();
    const bool median = function == TFunction::stMedian ||
                        (info != nullptr && info->Function(static_cast<int>(TFunction::stMedian))->Visible());
    TDPFactData* iterator = state->FactIterator();
    if (iterator != nullptr && !iterator->Sorted() && median) {
        state->FreeFactIterator();
        iterator = nullptr;
    }
    if (iterator == nullptr) iterator = state->CreateFactIterator(median);
    if (iterator != nullptr && iterator->ParentsStale()) iterator->CalcParents();
}

// ================================================================ summary states
void TGridInfo::SetupSummaryData() {
    TGridInfoChange change(*this);
    // No setting may point at a state that is about to be freed.
    for (int i = 0; i < FSummarySettings->Count(); ++i)
        FSummarySettings->Items(i)->SetSummaryState(nullptr);
    TDimensions* dims = GetActive() ? FCube->Dimensions() : nullptr;
    TSummaries* sums = GetActive() ? FCube->Summaries() : nullptr;
    if (dims != nullptr && sums != nullptr && dims->Count() > 0 && sums->Count() > 0) {
        FSummaryStates.reset();
        FDeferredBatches.clear();
        FSummaryStates = std::make_unique<TSummaryStates>(this, sums->Count());
        FSummaryHelpers = std::make_unique<TSummaryHelpers>(this);
        for (Integer i = 0; i < sums->Count(); ++i) {
            TSummary* summary = sums->Items(i);
            auto* state = new TSummaryState(summary, this, i);
            FSummaryStates->PutItem(i, state);
            if (TSummaryInfo* item = FSummarySettings->FindFieldName(summary->FieldName())) {
                item->SetSummaryState(state);
                state->SetSummaryInfo(item);
                item->SetDimensionMapIndex(summary->ID());
            }
        }
        // Closing the bracket rebuilds the active dimensions and with them every total.
        FreeActiveDimIDs();
    }
    change.End(TGridInfoEvent::geSourceChange);
}

} // namespace kv
