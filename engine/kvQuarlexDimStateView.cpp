// Where the dimension states reach into their view: the container they report to, the view's
// pivot event for shown and hidden members, its member comparison, and the one rebuild a batch
// of changes turns into.

#include "engine/kvQuarlex.h"
#include "engine/kvQuarlexDimStatePrivate.h"
#include "engine/kvQuarlexView.h"
#include "platform/runtime/QuickSort.h"

namespace kv {

TDimensionState::TDimensionState(TGridInfo* gridInfo)
    : FGridInfo(gridInfo), FMembers(std::make_unique<TDimMembers>()),
      FStates(gridInfo != nullptr ? gridInfo->DimensionStates() : nullptr) {}

void TDimensionState::NotifyFilter(Integer index) {
    if (FGridInfo == nullptr) return;
    TPivotEventArgs* args = FGridInfo->PivotEventArgs();
    if (args == nullptr) return;
    args->Clear();
    if (!FGridInfo->AfterPivot) return;
    args->SetOperation(TPivotOperation::opFilter);
    args->SetDimensionState(this);
    args->SetMemberIndex(index);
    FGridInfo->AfterPivot(FGridInfo->OwnerControl(), args);
}

void TDimensionState::SortCustom() {
    // Without the view's comparison the members stay in flat order.
    if (FGridInfo == nullptr || !FGridInfo->OnCompareDimensionMembers) return;
    const auto compare = FGridInfo->OnCompareDimensionMembers;
    const Integer* order = FSortedOrder->List();
    const Integer* levels = FLevels->List();
    Integer* items = FSortedOrder->List();
    plat::QuickSortRange(
        0, FMemberCount - 1,
        [&](Integer i, Integer p) -> Integer {
            const Integer a = order[i], b = order[p];
            if (levels[a] != levels[b]) return levels[a] < levels[b] ? -1 : 1;
            const Integer c = compare(this, a, b);
            return c != 0 ? c : FlatOrder(a, b);
        },
        [items](Integer i, Integer j) { std::swap(items[i], items[j]); });
}

void TDimensionStates::DoChange() {
    FUpdateCount = 0;
    if (FGridInfo == nullptr || FChangedStates.empty()) {
        FChangedStates.clear();
        FChangedFlags.clear();
        return;
    }
    Integer flags = 0;
    bool rowSort = false, colSort = false, rowColTotals = false;
    try {
        for (size_t i = 0; i < FChangedStates.size(); ++i) {
            TDimensionState* state = FChangedStates[i];
            const Integer f = FChangedFlags[i];
            state->CalcFiltered();
            flags |= f;
            const TDimGroup group = state->DimGroup();
            const bool placed = group == TDimGroup::dgRow || group == TDimGroup::dgCol;
            if ((f & dcSortType) != 0) {
                rowSort = rowSort || group == TDimGroup::dgRow;
                colSort = colSort || group == TDimGroup::dgCol;
            }
            if ((f & dcTotalAppearance) != 0 && placed) rowColTotals = true;
        }
    } catch (...) {
        FChangedStates.clear();
        FChangedFlags.clear();
        throw;
    }
    FChangedStates.clear();
    FChangedFlags.clear();

    // The strongest rebuild any of the changes needs, so that nothing of a batch is lost: a
    // sort of the rows must not swallow a switch of their totals to or from invisible, nor a
    // sort of a page dimension the new captions of a row dimension.
    if (flags >= dcGroups) {
        FGridInfo->ChangeDimensionStates();
        return;
    }
    TGridInfoEvent event;
    if (rowColTotals || ((flags & dcTotalAppearance) != 0 && flags < dcSortType))
        event = TGridInfoEvent::geTotalAppearanceChanged;
    else if (rowSort && colSort)
        event = TGridInfoEvent::geAggregateChanged;
    else if (colSort)
        event = TGridInfoEvent::geColsSort;
    else if (rowSort)
        event = TGridInfoEvent::geRowsSort;
    else if ((flags & (dcDisplayName | dcCaption | dcAttribute)) != 0)
        event = TGridInfoEvent::geNewGridLayout;
    else
        return;
    FGridInfo->BeginChange();
    FGridInfo->EndChange(event);
}

} // namespace kv
