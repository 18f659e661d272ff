// The second pass of the statistics: every cell of a line (or every parent cell) gets one helper,
// and the summary's fact iterator delivers each fact's value to the helpers of the cells the fact
// was counted into by the first pass, in the iterator's order (ascending values when sorted).
#include <algorithm>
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

// One line served by a second pass: the totals whose statistics it computes (the line's own, or
// totals derived ahead for a line not computed yet, on keys of their own) and a helper per cell.
struct TLinePass {
    Cardinal Line = 0;
    TTotals* Totals = nullptr;
    std::unique_ptr<TInt64Array> OwnKeys; // before the totals, which empty it when freed
    std::unique_ptr<TTotals> OwnTotals;
    std::vector<std::unique_ptr<TDoTwoPassHelper>> Helpers;
};

// Each line adds a helper call per fact to the pass; past a handful the lines not read would
// cost more than the passes saved.
constexpr std::size_t MaxLinesPerPass = 8;

} // namespace

void TGridInfo::CalcLine2(Cardinal line, TTotals* totals, Integer sumID, TInt64Array* lineKeys) {
    if (totals == nullptr || totals->StatisticsComputed() || lineKeys == nullptr || !FSummaryStates) return;
    TSummaryState* state = FSummaryStates->Items(sumID);
    TDPFactData* iterator = state != nullptr ? state->FactIterator() : nullptr;
    if (iterator == nullptr) return;
    if (state->TakePendingStatistics(line, *totals)) return;

    std::vector<TLinePass> passes(1);
    passes[0].Line = line;
    passes[0].Totals = totals;
    // A pass visits every fact whatever the lines it serves, and a line of few cells spends it
    // waiting on the same few helpers; so the other lines the layout shows come along. Lines not
    // computed yet get totals derived here as CalcLine would derive them now, and their
    // statistics wait for the line's own totals (which a later derivation may round otherwise).
    // Not with custom functions: the application would be asked about cells never read.
    if (CustomFunctionCount() == 0) {
        struct TBase {
            Cardinal Mask;
            const TInt64Array* Keys;
            const TTotals* Totals;
        };
        std::vector<TBase> bases;
        const TTotalLines& computed = *state->TotalLines();
        for (Integer i = 0; i < computed.Count(); ++i)
            bases.push_back(
                {computed.MaskAt(i),
                 static_cast<const TInt64Array*>(FSummaryStates->LineKeys()->FindLine(computed.MaskAt(i))),
                 static_cast<const TTotals*>(computed.GetItem(i))});
        for (Cardinal other : LayoutLines()) {
            if (passes.size() >= MaxLinesPerPass) break;
            if (other == line) continue;
            if (auto* own = static_cast<TTotals*>(computed.FindLine(other))) {
                if (!own->StatisticsComputed()) {
                    passes.emplace_back();
                    passes.back().Line = other;
                    passes.back().Totals = own;
                }
                continue;
            }
            if (state->HasPendingStatistics(other)) continue;
            // GetBaseLineIndex over the computed and the derived lines: the proper sub-line
            // with the fewest cells, the smallest mask on a tie; mask 0 means the cell level.
            std::sort(bases.begin(), bases.end(),
                      [](const TBase& a, const TBase& b) { return a.Mask < b.Mask; });
            const TBase* from = nullptr;
            for (const TBase& b : bases)
                if ((b.Mask & other) == b.Mask && b.Mask != other && b.Totals != nullptr &&
                    (from == nullptr || b.Totals->MemberCount() < from->Totals->MemberCount()))
                    from = &b;
            std::vector<std::unique_ptr<TSummaryArray>> trees(1);
            trees[0] = std::make_unique<TSummaryArray>();
            if (from != nullptr && from->Mask != 0) {
                if (from->Keys != nullptr) DeriveLine(other, from->Keys, {from->Totals}, {state}, trees);
            } else {
                DeriveLine(other, nullptr, {}, {state}, trees);
            }
            TLinePass ahead;
            ahead.Line = other;
            ahead.OwnKeys = std::make_unique<TInt64Array>();
            ahead.OwnTotals.reset(trees[0]->ConvertToTotals(ahead.OwnKeys.get()));
            ahead.Totals = ahead.OwnTotals.get();
            bases.push_back({other, ahead.OwnKeys.get(), ahead.Totals});
            passes.push_back(std::move(ahead));
        }
    }

    // The pass delivers what the iterator's Next delivers, in its order: each fact with its own
    // cell (passed over, parents and all, when that cell is hidden), then its parent cells
    // untested. A fact's own cell is its base cell, so the line cells of every base cell are
    // found once instead of once per fact.
    if (iterator->CellsStale()) iterator->CalcCells();
    const TInt64Array* baseKeys = FSummaryStates->BaseKeys();
    const auto bases = static_cast<std::size_t>(baseKeys->Count());
    const std::size_t lines = passes.size();
    std::vector<TDoTwoPassHelper*> helpers;
    std::vector<std::size_t> firstHelper(lines);
    for (std::size_t p = 0; p < lines; ++p) {
        passes[p].Helpers = MakeHelpers(*passes[p].Totals, *this);
        firstHelper[p] = helpers.size();
        for (const auto& helper : passes[p].Helpers)
            helpers.push_back(helper.get());
    }
    const std::size_t active = FCodeWeights.size();
    std::vector<Integer> decoded(active);
    TIntegerArray index(static_cast<Integer>(active));
    // The helper (in helpers) of the line cell that a cell falls in, -1 when the line lacks it.
    auto helperOf = [&](std::size_t p) -> std::ptrdiff_t {
        std::copy(decoded.begin(), decoded.end(), index.List());
        const Integer cell = passes[p].Totals->IndexOf(CalcLineOffset(index, passes[p].Line));
        return cell >= 0 ? static_cast<std::ptrdiff_t>(firstHelper[p]) + cell : -1;
    };
    // Per base cell: shown (no hidden member), and its helper in each line.
    std::vector<char> shown(bases);
    std::vector<std::ptrdiff_t> target(bases * lines, -1);
    for (std::size_t b = 0; b < bases; ++b) {
        shown[b] = DecodeVisible(baseKeys->List()[b], decoded.data());
        if (shown[b])
            for (std::size_t p = 0; p < lines; ++p)
                target[b * lines + p] = helperOf(p);
    }
    const std::vector<Integer>& cells = iterator->EntryCells();
    const std::vector<Double>& values = iterator->EntryValues();
    const bool parents = !iterator->ParentsStale();
    for (Integer k = 0; k < static_cast<Integer>(cells.size()); ++k) {
        const auto b = static_cast<std::size_t>(cells[static_cast<std::size_t>(k)]);
        if (b >= bases || !shown[b]) continue;
        const Double value = values[static_cast<std::size_t>(k)];
        // The entry's position after delivery, as Next reports it: the same for the fact and
        // its parent cells, so a line cell reached twice by one fact takes it once.
        const Integer position = k + 1;
        const std::ptrdiff_t* own = &target[b * lines];
        for (std::size_t p = 0; p < lines; ++p)
            if (own[p] >= 0) helpers[static_cast<std::size_t>(own[p])]->Add(value, position);
        if (!parents) continue;
        Integer count;
        const Int64* codes = iterator->ParentList(k, count);
        for (Integer j = 0; j < count; ++j) {
            DecodeCode(codes[j], decoded.data());
            for (std::size_t p = 0; p < lines; ++p)
                if (const std::ptrdiff_t h = helperOf(p); h >= 0)
                    helpers[static_cast<std::size_t>(h)]->Add(value, position);
        }
    }
    for (TLinePass& pass : passes)
        WriteResults(*pass.Totals, pass.Helpers);
    for (TLinePass& pass : passes)
        if (pass.OwnTotals)
            state->AddPendingStatistics(pass.Line, std::move(pass.OwnKeys), std::move(pass.OwnTotals));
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
