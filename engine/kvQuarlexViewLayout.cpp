// The active dimensions of a view (the digits of the cell code) with their limits, the visible
// leading dimensions of the headers, and the figures and lookups by which the grid turns its
// data rows and columns into label nodes, summaries and sum indexes.
#include <algorithm>
#include <limits>

#include "engine/kvQuarlex.h"
#include "foundation/kvResStr.h"

namespace kv {

namespace {

// Upper limit on the number of active dimensions. RebuildActiveDimIDs, CheckNewDimension and
// CheckNewActiveDimensions raise _kvecTooMuchDimensions when a view would go past it.
constexpr Integer MaxActiveDimensions = 32;

// Returns a group's full dimension list, not its visible prefix. Any other group gives null, which
// ActiveGroupCubeIndex2DimID treats as out of range.
const TIntegerArray* ListOf(const TGridInfo& view, TDimGroup group) {
    switch (group) {
    case TDimGroup::dgRow:
        return view.RowDimIDs();
    case TDimGroup::dgCol:
        return view.ColDimIDs();
    case TDimGroup::dgPage:
        return view.PageDimIDs();
    default:
        return nullptr;
    }
}

} // namespace

// Multiplies a capacity by one digit's radix, which callers pass as a member count plus one. For
// example, capacity 4 and radix 3 give 12. It raises instead of returning when the unsigned
// multiply wraps or the result passes the Int64 maximum.
UInt64 CheckedActiveProduct(UInt64 capacity, UInt64 radix) {
    // Cell codes are signed 64-bit numbers, so a capacity must stay within their positive range.
    UInt64 product;
    if (__builtin_mul_overflow(capacity, radix, &product) ||
        product > static_cast<UInt64>(std::numeric_limits<Int64>::max()))
        RaiseCubeError(TErrorLocalCode::ecTooLargeActiveCapacity);
    return product;
}

// A dimension without state counts as zero members, so its radix is 1 and it leaves the capacity
// unchanged.
Integer TGridInfo::MemberCountOf(Integer dimID) const {
    TDimensionState* state = DimState(dimID);
    return state != nullptr ? state->MemberCount() : 0;
}

// ================================================================ active dimensions
void TGridInfo::SortDimIDsByDimLength(TIntegerArray* ids) const {
    // The order is stable, so equal counts keep their input order. For example, row A (3 members),
    // column B (5) and row C (3) sort to B, A, C.
    if (ids == nullptr) return;
    // A stable sort by member count, largest first: the order the neighbour exchanges give.
    Integer* items = ids->List();
    std::stable_sort(items, items + ids->Count(),
                     [this](Integer a, Integer b) { return MemberCountOf(a) > MemberCountOf(b); });
}

// Collects the row dimensions, then the column dimensions, and sorts them. It returns false and
// keeps the old array when the result equals the current list, so callers can skip recomputing.
bool TGridInfo::NewActiveDimIDs() {
    auto ids = std::make_unique<TIntegerArray>();
    for (const TIntegerArray* list : {FRowDimIDs.get(), FColDimIDs.get()})
        if (list != nullptr)
            for (Integer i = 0; i < list->Count(); ++i)
                ids->Add(list->GetItem(i));
    SortDimIDsByDimLength(ids.get());
    // The count check must come first, because std::equal reads as many old items as the new list
    // holds.
    if (FActiveDimIDs && FActiveDimIDs->Count() == ids->Count() &&
        std::equal(ids->List(), ids->List() + ids->Count(), FActiveDimIDs->List()))
        return false;
    FActiveDimIDs = std::move(ids);
    return true;
}

// An unchanged list returns early, leaving FActiveIndexOfDim, the sum indexes and the summaries as
// they were.
void TGridInfo::RebuildActiveDimIDs() {
    if (!GetActive()) {
        FActiveDimIDs.reset();
        FActiveIndexOfDim.reset();
        return;
    }
    if (!NewActiveDimIDs()) return;
    try {
        const Integer dimCount = FCube->Dimensions()->Count();
        // Maps each cube dimension ID to its position among the active dimensions, or to -1. IDs
        // outside [0, dimCount) are not entered.
        FActiveIndexOfDim = std::make_unique<TIntegerArray>(dimCount);
        FActiveIndexOfDim->FillWith(-1);
        for (Integer k = 0; k < FActiveDimIDs->Count(); ++k) {
            const Integer id = FActiveDimIDs->GetItem(k);
            if (id >= 0 && id < dimCount) FActiveIndexOfDim->PutItem(id, k);
        }
        InitSumIndexes();
        // This check runs after the new list is installed, so raising here goes through the catch
        // below and deactivates the cube.
        if (FActiveDimIDs->Count() > MaxActiveDimensions) RaiseCubeError(_kvecTooMuchDimensions);
        InitSummaries();
        if (FSummaryStates)
            for (Integer i = 0; i < FSummaryStates->Count(); ++i)
                CalculateSummary(i);
    } catch (...) {
        // Deactivating tells the views, which then drop what they derived.
        if (FCube != nullptr) {
            // Only the failure of SetActive itself is swallowed here.
            try {
                FCube->SetActive(false);
            } catch (...) {
                // The failure that got us here is the one to report.
            }
        }
        // Rethrows the original exception unchanged.
        throw;
    }
}

// Tests replacing oldDimID with newDimID before the change is made. It divides the old radix out,
// then multiplies in the new one. For example, capacity 24 = 4·6, and swapping the 3-member
// dimension for a 7-member one gives 24/4 = 6, then 6·8 = 48. An oldDimID of -1 means an addition,
// which is also checked against the count limit.
void TGridInfo::CheckNewDimension(Integer oldDimID, Integer newDimID) const {
    UInt64 capacity = FActiveCapacity;
    if (oldDimID >= 0) capacity /= static_cast<UInt64>(MemberCountOf(oldDimID)) + 1;
    CheckedActiveProduct(capacity, static_cast<UInt64>(MemberCountOf(newDimID)) + 1);
    if (oldDimID == -1 && FActiveDimIDs && FActiveDimIDs->Count() >= MaxActiveDimensions)
        RaiseCubeError(_kvecTooMuchDimensions);
}

// Recomputes the capacity of a whole candidate list from 1. The product is discarded, because only
// the raise matters.
void TGridInfo::CheckNewActiveDimensions(const TIntegerArray* ids) const {
    if (ids == nullptr) return;
    if (ids->Count() > MaxActiveDimensions) RaiseCubeError(_kvecTooMuchDimensions);
    UInt64 capacity = 1;
    for (Integer i = 0; i < ids->Count(); ++i)
        capacity = CheckedActiveProduct(capacity, static_cast<UInt64>(MemberCountOf(ids->GetItem(i))) + 1);
}

// Replaces every sum index buffer with a fresh one sized to the active count, or to 0 when nothing
// is active.
void TGridInfo::InitSumIndexes() {
    const Integer count = FActiveDimIDs ? FActiveDimIDs->Count() : 0;
    for (auto& buffer : FSumIndexes)
        buffer = std::make_unique<TIntegerArray>(count);
}

// ================================================================ visible dimensions
void TGridInfo::RebuildVisibleDimIDs() {
    // The visible list is the prefix of dimIDs up to the deepest list position any node uses. For
    // example, with [7,2,9] and nodes of 7 and 2 only, largest is 1 and the result is [7,2].
    // Because largest starts at 0, an empty tree still yields the first dimension.
    auto rebuild = [](const TLabelNodes* tree,
                      const TIntegerArray* dimIDs) -> std::unique_ptr<TIntegerArray> {
        if (tree == nullptr || dimIDs == nullptr) return nullptr;
        Integer largest = 0;
        // Siblings share their dimension, so most nodes ask for the one asked last.
        Integer lastDim = -1, lastIndex = 0;
        tree->ForEach([&](const TLabelNode* node) {
            if (node->DimID != lastDim || lastDim == -1) {
                lastDim = node->DimID;
                lastIndex = dimIDs->IndexOf(node->DimID);
            }
            largest = std::max(largest, lastIndex);
        });
        auto visible = std::make_unique<TIntegerArray>();
        for (Integer i = 0; i <= largest && i < dimIDs->Count(); ++i)
            visible->Add(dimIDs->GetItem(i));
        return visible;
    };
    FVisibleRowDimIDs = rebuild(FRowLabelNodes.get(), FRowDimIDs.get());
    FVisibleColDimIDs = rebuild(FColLabelNodes.get(), FColDimIDs.get());
}

// Each visible dimension is re-sorted by its own current sort type.
void TGridInfo::SortVisibleDimIDs() {
    for (const TIntegerArray* list : {FVisibleRowDimIDs.get(), FVisibleColDimIDs.get()})
        if (list != nullptr)
            for (Integer i = 0; i < list->Count(); ++i)
                if (TDimensionState* state = DimState(list->GetItem(i))) state->Sort(state->SortType());
}

// -9999 marks an unknown group or an out-of-range index, which differs from the -1 that
// GridIndex2DimID returns.
Integer TGridInfo::ActiveGroupCubeIndex2DimID(TDimGroup group, Integer index) const {
    const TIntegerArray* list = ListOf(*this, group);
    if (list == nullptr || index < 0 || index >= list->Count()) return -9999;
    return list->GetItem(index);
}

// Each visible dimension spans OpenLevels consecutive header levels. With [4,8] open at 2 and 3
// levels, indexes 0–1 give 4, 2–4 give 8, and 5 gives -1. Any group other than dgRow reads the
// column list.
Integer TGridInfo::GridIndex2DimID(TDimGroup group, Integer index) const {
    const TIntegerArray* list = group == TDimGroup::dgRow ? FVisibleRowDimIDs.get() : FVisibleColDimIDs.get();
    if (list == nullptr) return -1;
    Integer first = 0;
    for (Integer i = 0; i < list->Count(); ++i) {
        const Integer id = list->GetItem(i);
        TDimensionState* state = DimState(id);
        const Integer levels = state != nullptr ? state->OpenLevels() : 0;
        if (index >= first && index < first + levels) return id;
        first += levels;
    }
    return -1;
}

// ================================================================ figures
namespace {

// The total header levels of a list. Dimensions without state add nothing.
Integer SumOpenLevels(const TGridInfo& view, const TIntegerArray* list) {
    Integer sum = 0;
    if (list != nullptr)
        for (Integer i = 0; i < list->Count(); ++i)
            if (TDimensionState* state = view.DimState(list->GetItem(i))) sum += state->OpenLevels();
    return sum;
}

// Bounds-checked fetch. Out of range or a missing list gives null, and the cast takes the stored
// pointer to be a T.
template <typename T> T* PointerAt(const TPointerArray* list, Integer index) {
    if (list == nullptr || index < 0 || index >= list->Count()) return nullptr;
    return static_cast<T*>(list->GetItem(index));
}

} // namespace

Integer TGridInfo::GetActiveRowDimsCount() const {
    return SumOpenLevels(*this, FVisibleRowDimIDs.get());
}

Integer TGridInfo::GetActiveColDimsCount() const {
    return SumOpenLevels(*this, FVisibleColDimIDs.get());
}

Integer TGridInfo::GetVisibleDataRows() const {
    return FVisibleRowNodes && FVisibleRowNodes->Count() > 0 ? FVisibleRowNodes->Count() : 1;
}

// Columns count data columns (sub-level nodes), not visible column nodes. For example, one column
// leaf with three shown summaries gives 3.
Integer TGridInfo::GetVisibleDataCols() const {
    return FDataColumns && FDataColumns->Count() > 0 ? FDataColumns->Count() : 1;
}

// ================================================================ lookups
TLabelNode* TGridInfo::Row2LabelNode(Integer row) const {
    return PointerAt<TLabelNode>(FVisibleRowNodes.get(), row);
}

TSubLevelNode* TGridInfo::Col2SubLevelNode(Integer col) const {
    return PointerAt<TSubLevelNode>(FDataColumns.get(), col);
}

// Null when the column has no sub-level node or that node carries no label node.
TLabelNode* TGridInfo::Col2LabelNode(Integer col) const {
    TSubLevelNode* node = Col2SubLevelNode(col);
    return node != nullptr ? node->LabelNode : nullptr;
}

void TGridInfo::Col2SumFun(Integer col, Integer& sumIndex, TFunction& func, TSubFunction& subFunc) const {
    TSubLevelNode* node = Col2SubLevelNode(col);
    // Out of range yields sumIndex -1 with the view's default function and sub-function.
    if (node == nullptr) {
        sumIndex = -1;
        func = FDefaultFunction;
        subFunc = FDefaultSubFunction;
        return;
    }
    sumIndex = node->SummaryIndex;
    // Above the sub-function level a column shows what its own summary (function) shows: the
    // view's defaults are one summary's choice, which another summary may not compute.
    func = FDefaultFunction;
    subFunc = FDefaultSubFunction;
    // Each part comes from the node only when the lowest sub-level carries it; otherwise the
    // summary array is asked. With ltFunction lowest, func comes from the node and subFunc from
    // ShownSubFunction. Without a summary array the defaults stay.
    if (FLowestSubLevelNode != TSubLevelNodeType::ltSummary)
        func = node->Function;
    else if (FGridSummaryArray)
        FGridSummaryArray->ShownFunction(sumIndex, func);
    if (FLowestSubLevelNode == TSubLevelNodeType::ltSubFunction)
        subFunc = node->SubFunction;
    else if (FGridSummaryArray)
        FGridSummaryArray->ShownSubFunction(sumIndex, func, subFunc);
}

// Walks from the node up to the root and writes member indexes at active positions. Positions of
// dimensions not on the path keep what the caller put there. Because a dimension already seen is
// skipped, the deepest node of each dimension wins.
void TGridInfo::ScanFromLabelNode(TLabelNode* node, TIntegerArray* index) const {
    if (index == nullptr || !FActiveIndexOfDim) return;
    // Only the deepest node of each dimension on the path counts. A path crosses few dimensions
    // and this runs for every node of a layout, so they are noted on the stack while they fit.
    Integer few[32];
    std::size_t fewCount = 0;
    std::vector<Integer> more;
    for (TLabelNode* n = node; n != nullptr; n = n->Parent()) {
        if (std::find(few, few + fewCount, n->DimID) != few + fewCount ||
            std::find(more.begin(), more.end(), n->DimID) != more.end())
            continue;
        if (fewCount < std::size(few))
            few[fewCount++] = n->DimID;
        else
            more.push_back(n->DimID);
        // The total row under a hierarchy member stands for that member.
        TLabelNode* member = n;
        // A total node (MemberIndex -1) under a parent of the same dimension takes the nearest
        // such ancestor's member. For example, a total under member 5 writes 5, while a total at
        // the root writes -1.
        while (member->MemberIndex == -1 && member->Parent() != nullptr &&
               member->Parent()->DimID == member->DimID)
            member = member->Parent();
        // The dimension is already recorded as seen, so an unmappable ID is skipped only once.
        if (n->DimID < 0 || n->DimID >= FActiveIndexOfDim->Count()) continue;
        const Integer position = FActiveIndexOfDim->GetItem(n->DimID);
        if (position >= 0 && position < index->Count()) index->PutItem(position, member->MemberIndex);
    }
}

// Every position starts at -1 (total). The row path is written first and the column path after it,
// so a dimension on both paths ends with the column's member. A null from CreateSumIndex is passed
// through.
TIntegerArray* TGridInfo::RowColNodes2SumIndex(TLabelNode* rowNode, TLabelNode* colNode) {
    TIntegerArray* index = CreateSumIndex();
    if (index == nullptr) return nullptr;
    index->FillWith(-1);
    if (FRowLabelNodes && rowNode != nullptr) ScanFromLabelNode(rowNode, index);
    if (FColLabelNodes && colNode != nullptr) ScanFromLabelNode(colNode, index);
    return index;
}

// A row or column outside the visible nodes contributes no path, leaving its dimensions at -1.
TIntegerArray* TGridInfo::RowCol2SumIndex(Integer row, Integer col) {
    return RowColNodes2SumIndex(Row2LabelNode(row), Col2LabelNode(col));
}

} // namespace kv
