// The second pass of the statistics: every cell of a line (or every parent cell) gets one helper,
// and the summary's fact iterator delivers each fact's value to the helpers of the cells the fact
// was counted into by the first pass, in the iterator's order (ascending values when sorted).
#include <memory>
#include <vector>

#include "engine/kvQuarlex.h"

namespace kv {

namespace {

// One helper per cell, with the cell's count and mean from the first pass.
std::vector<std::unique_ptr<TDoTwoPassHelper>> MakeHelpers(const TTotals& totals, TGridInfo& view) {
    std::vector<std::unique_ptr<TDoTwoPassHelper>> helpers(static_cast<std::size_t>(totals.MemberCount()));
    const Integer custom = view.CustomFunctionCount();
    TObject* sender = view.OwnerControl() != nullptr ? static_cast<TObject*>(view.OwnerControl()) : &view;
    for (Integer k = 0; k < totals.MemberCount(); ++k) {
        const Integer n = totals.Counts()->List()[k];
        const Double sum = totals.Values()->List()[k];
        helpers[static_cast<std::size_t>(k)] =
            std::make_unique<TDoTwoPassHelper>(n, sum / n, view.OnCalcAggregateFunction, custom, sender);
    }
    return helpers;
}

void WriteResults(TTotals& totals, const std::vector<std::unique_ptr<TDoTwoPassHelper>>& helpers) {
    TRecordArray* stats = totals.CreateStatistics();
    try {
        for (std::size_t k = 0; k < helpers.size(); ++k)
            helpers[k]->WriteResultValues(
                static_cast<PFunctionValues>(stats->GetItemPtr(static_cast<Integer>(k))));
    } catch (...) {
        totals.FreeStatistics();
        throw;
    }
    totals.SetStatisticsComputed(true);
}

} // namespace

void TGridInfo::CalcLine2(Cardinal line, TTotals* totals, Integer sumID, TInt64Array* lineKeys) {
    if (totals == nullptr || totals->StatisticsComputed() || lineKeys == nullptr || !FSummaryStates) return;
    TSummaryState* state = FSummaryStates->Items(sumID);
    TDPFactData* iterator = state != nullptr ? state->FactIterator() : nullptr;
    if (iterator == nullptr) return;
    auto helpers = MakeHelpers(*totals, *this);
    // The pass delivers what the iterator's Next delivers, in its order: each fact with its own
    // cell (passed over, parents and all, when that cell is hidden), then its parent cells
    // untested. A fact's own cell is its base cell, so the line cell of every base cell is
    // found once instead of once per fact.
    if (iterator->CellsStale()) iterator->CalcCells();
    const TInt64Array* baseKeys = FSummaryStates->BaseKeys();
    constexpr Integer Hidden = -2;
    std::vector<Integer> lineOfBase(static_cast<std::size_t>(baseKeys->Count()));
    TIntegerArray index(static_cast<Integer>(FCodeWeights.size()));
    for (Integer b = 0; b < baseKeys->Count(); ++b)
        lineOfBase[static_cast<std::size_t>(b)] = DecodeVisible(baseKeys->List()[b], index.List())
                                                      ? totals->IndexOf(CalcLineOffset(index, line))
                                                      : Hidden;
    const std::vector<Integer>& cells = iterator->EntryCells();
    const std::vector<Double>& values = iterator->EntryValues();
    const bool parents = !iterator->ParentsStale();
    for (Integer k = 0; k < static_cast<Integer>(cells.size()); ++k) {
        const Integer b = cells[static_cast<std::size_t>(k)];
        if (b < 0 || static_cast<std::size_t>(b) >= lineOfBase.size()) continue;
        const Integer own = lineOfBase[static_cast<std::size_t>(b)];
        if (own == Hidden) continue;
        const Double value = values[static_cast<std::size_t>(k)];
        // The entry's position after delivery, as Next reports it: the same for the fact and
        // its parent cells, so a line cell reached twice by one fact takes it once.
        const Integer position = k + 1;
        if (own >= 0) helpers[static_cast<std::size_t>(own)]->Add(value, position);
        if (!parents) continue;
        Integer count;
        const Int64* codes = iterator->ParentList(k, count);
        for (Integer j = 0; j < count; ++j) {
            DecodeCode(codes[j], index.List());
            const Integer cell = totals->IndexOf(CalcLineOffset(index, line));
            if (cell >= 0) helpers[static_cast<std::size_t>(cell)]->Add(value, position);
        }
    }
    WriteResults(*totals, helpers);
}

void TDPFactData::CalcParentFunctions() {
    if (FGridInfo == nullptr || FGridInfo->SummaryStates() == nullptr) return;
    TSummaryState* state = FGridInfo->SummaryStates()->Items(FSumID);
    TTotals* parents = state != nullptr ? state->ParentTotals() : nullptr;
    if (parents == nullptr || parents->MemberCount() == 0) return;
    auto helpers = MakeHelpers(*parents, *FGridInfo);
    Prepare();
    for (Integer k = 0; k < FEntryCount; ++k) {
        Integer count;
        const Int64* codes = ParentList(k, count);
        if (codes == nullptr) continue;
        const Integer row = RowOf(k);
        if (!RowPassesPages(row)) continue;
        const Double value = FFactTable->GetSum(row, FSumID);
        for (Integer j = 0; j < count; ++j) {
            const Integer cell = parents->IndexOf(codes[j]);
            // Record -1: each parent cell of a fact is another cell, never a repeat.
            if (cell >= 0) helpers[static_cast<std::size_t>(cell)]->Add(value, -1);
        }
    }
    WriteResults(*parents, helpers);
}

} // namespace kv
