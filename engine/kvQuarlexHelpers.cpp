// Summary helpers of formula functions (the correlation of two summaries per line of totals) and
// the totals of a line with their statistics.
#include <algorithm>
#include <cmath>

#include "engine/kvQuarlex.h"

namespace kv {

namespace {

// The position of a code among sorted keys, -1 when absent.
Integer FindKey(const TInt64Array* keys, Int64 code) {
    if (keys == nullptr) return -1;
    const Int64* first = keys->List();
    const Int64* last = first + keys->Count();
    const Int64* at = std::lower_bound(first, last, code);
    return at != last && *at == code ? static_cast<Integer>(at - first) : -1;
}

} // namespace

// ================================================================ TSummaryHelper
TSummaryHelper::TSummaryHelper(TGridInfo* gridInfo, TSummaryHelperType helperType,
                               const TPointerArray* states)
    : FGridInfo(gridInfo), FHelperType(helperType), FLines(std::make_unique<TTotalLines>()) {
    if (states != nullptr)
        for (Integer i = 0; i < states->Count(); ++i)
            FStates.Add(states->GetItem(i));
}

TSummaryHelper::~TSummaryHelper() = default;

void TSummaryHelper::Clear() {
    FLines->Clear();
}

void TSummaryHelper::CalcLine(Cardinal line) {
    if (FLines->IndexOfMask(line) >= 0) return;
    auto result = std::make_unique<TDoubleArray>();
    TDoubleArray* values = result.get();
    FLines->InsertLine(line, result.release());
    TSummaryStates* states = FGridInfo != nullptr ? FGridInfo->SummaryStates() : nullptr;
    if (states == nullptr || FStates.Count() < 2) return;
    auto* sx = static_cast<TSummaryState*>(FStates.GetItem(0));
    auto* sy = static_cast<TSummaryState*>(FStates.GetItem(1));
    // The shared keys of the line exist once either summary's line does.
    for (TSummaryState* s : {sx, sy})
        if (s->TotalLines() != nullptr && s->TotalLines()->IndexOfMask(line) < 0)
            FGridInfo->CalcLine(s->SumID(), line);
    const auto* keys = static_cast<const TInt64Array*>(states->LineKeys()->FindLine(line));
    const Integer cellCount = keys != nullptr ? keys->Count() : 0;
    values->SetCount(cellCount);
    std::fill_n(values->List(), cellCount, 0.0);
    if (cellCount == 0) return;

    // The cells that roll up into the line, walked as the line computation walks them: the
    // parent cells (less those on a member with children at a position the line totals, whose
    // leaves are counted already), then the base cells whose members are all visible.
    const TInt64Array* parentKeys = states->ParentKeys();
    const TInt64Array* baseKeys = states->BaseKeys();
    const Integer parents = parentKeys->Count();
    const Integer bases = baseKeys->Count();
    const std::vector<Integer> positions = FGridInfo->MultiLevelPositions();
    TIntegerArray index(static_cast<Integer>(FGridInfo->FCodeWeights.size()));
    Integer* e = index.List();
    auto countsTwice = [&] {
        for (Integer p : positions)
            if (((line >> p) & 1u) && e[p] >= 0 &&
                FGridInfo->FCodeStates[static_cast<std::size_t>(p)]->HasChildren(e[p]))
                return true;
        return false;
    };
    auto valueAt = [](const TTotals* totals, Integer k, Double& v) {
        if (totals == nullptr || k >= totals->MemberCount()) return false;
        v = totals->Values()->List()[k];
        return !IsEmptyValue(v);
    };

    struct TCell {
        long double SumX = 0, SumY = 0, Sxx = 0, Syy = 0, Sxy = 0;
        Integer N = 0;
    };
    std::vector<TCell> cells(static_cast<std::size_t>(cellCount));
    // Per contributing cell (parents first, then bases): its line cell, -1 when it does not count.
    std::vector<Integer> lineOf(static_cast<std::size_t>(parents + bases), -1);
    Int64 lastCode = -1;
    Integer lastCell = -1;
    auto lineCell = [&]() {
        const Int64 code = FGridInfo->CalcLineOffset(index, line);
        if (code != lastCode) {
            lastCode = code;
            lastCell = FindKey(keys, code);
        }
        return lastCell;
    };
    auto first = [&](Integer slot, const TTotals* tx, const TTotals* ty, Integer k) {
        Double x, y;
        if (!valueAt(tx, k, x) || !valueAt(ty, k, y)) return;
        const Integer c = lineCell();
        if (c < 0) return;
        lineOf[static_cast<std::size_t>(slot)] = c;
        TCell& cell = cells[static_cast<std::size_t>(c)];
        cell.SumX += x;
        cell.SumY += y;
        ++cell.N;
    };
    for (Integer k = 0; k < parents; ++k) {
        FGridInfo->DecodeCode(parentKeys->List()[k], e);
        if (!countsTwice()) first(k, sx->ParentTotals(), sy->ParentTotals(), k);
    }
    for (Integer k = 0; k < bases; ++k)
        if (FGridInfo->DecodeVisible(baseKeys->List()[k], e))
            first(parents + k, sx->BaseTotals(), sy->BaseTotals(), k);

    // Second pass: the deviations from each line cell's means, so that values far from zero keep
    // their precision where sums of squares taken about zero would cancel.
    std::vector<long double> meanX(static_cast<std::size_t>(cellCount)),
        meanY(static_cast<std::size_t>(cellCount));
    for (Integer c = 0; c < cellCount; ++c) {
        const TCell& cell = cells[static_cast<std::size_t>(c)];
        if (cell.N > 0) {
            meanX[static_cast<std::size_t>(c)] = cell.SumX / cell.N;
            meanY[static_cast<std::size_t>(c)] = cell.SumY / cell.N;
        }
    }
    auto second = [&](const Double* xs, const Double* ys, Integer count, Integer offset) {
        for (Integer k = 0; k < count; ++k) {
            const Integer c = lineOf[static_cast<std::size_t>(offset + k)];
            if (c < 0) continue;
            TCell& cell = cells[static_cast<std::size_t>(c)];
            const long double dx = xs[k] - meanX[static_cast<std::size_t>(c)];
            const long double dy = ys[k] - meanY[static_cast<std::size_t>(c)];
            cell.Sxx += dx * dx;
            cell.Syy += dy * dy;
            cell.Sxy += dx * dy;
        }
    };
    if (parents > 0)
        second(sx->ParentTotals()->Values()->List(), sy->ParentTotals()->Values()->List(), parents, 0);
    if (bases > 0)
        second(sx->BaseTotals()->Values()->List(), sy->BaseTotals()->Values()->List(), bases, parents);

    Double* out = values->List();
    for (Integer c = 0; c < cellCount; ++c) {
        const TCell& cell = cells[static_cast<std::size_t>(c)];
        // A single cell, or a summary that does not vary, has no correlation to speak of.
        if (cell.N < 2 || cell.Sxx * cell.Syy == 0) continue;
        const long double r = cell.Sxy / std::sqrt(cell.Sxx * cell.Syy);
        out[c] = static_cast<Double>(std::clamp<long double>(r, -1, 1));
    }
}

bool TSummaryHelper::GetAggregate(const TIntegerArray* sumIndex, Double& value) {
    if (sumIndex == nullptr || FGridInfo == nullptr || FGridInfo->SummaryStates() == nullptr) return false;
    if (static_cast<std::size_t>(sumIndex->Count()) != FGridInfo->FCodeWeights.size()) return false;
    if (!FGridInfo->IsVisible(*sumIndex)) return false;
    const Cardinal line = TotalMask(*sumIndex);
    if (FLines->IndexOfMask(line) < 0) CalcLine(line);
    const auto* result = static_cast<const TDoubleArray*>(FLines->FindLine(line));
    if (result == nullptr || result->Count() == 0) return false;
    const auto* keys =
        static_cast<const TInt64Array*>(FGridInfo->SummaryStates()->LineKeys()->FindLine(line));
    const Integer at = FindKey(keys, FGridInfo->SumIndex2CalcOffset(*sumIndex));
    if (at < 0 || at >= result->Count()) return false;
    value = result->List()[at];
    return true;
}

// ================================================================ TSummaryHelpers
TSummaryHelper* TSummaryHelpers::AddHelper(TSummaryHelperType helperType, const TPointerArray* states) {
    auto helper = std::make_unique<TSummaryHelper>(FGridInfo, helperType, states);
    Add(helper.get());
    return helper.release();
}

TSummaryHelper* TSummaryHelpers::FindHelper(TSummaryHelperType helperType,
                                            const TPointerArray* states) const {
    const Integer count = states != nullptr ? states->Count() : 0;
    for (Integer i = 0; i < Count(); ++i) {
        TSummaryHelper* helper = Items(i);
        if (helper == nullptr || helper->HelperType() != helperType || helper->States()->Count() != count)
            continue;
        bool same = true;
        for (Integer k = 0; k < count && same; ++k)
            same = helper->States()->GetItem(k) == states->GetItem(k);
        if (same) return helper;
    }
    return nullptr;
}

void TSummaryHelpers::ClearLines() {
    for (Integer i = 0; i < Count(); ++i)
        if (TSummaryHelper* helper = Items(i)) helper->Clear();
}

// ================================================================ TGridInfo
TTotals* TGridInfo::GetLineTotal(Integer sumID, const TIntegerArray* sumIndex) {
    if (!FSummaryStates || sumIndex == nullptr || sumID < 0 || sumID >= FSummaryStates->Count())
        return nullptr;
    TSummaryState* state = FSummaryStates->Items(sumID);
    if (state == nullptr || !state->Initialised() || state->TotalLines() == nullptr) return nullptr;
    if (static_cast<std::size_t>(sumIndex->Count()) != FCodeWeights.size()) return nullptr;
    const Cardinal line = TotalMask(*sumIndex);
    if (state->TotalLines()->IndexOfMask(line) < 0) CalcLine(sumID, line);
    auto* totals = static_cast<TTotals*>(state->TotalLines()->FindLine(line));
    if (totals == nullptr) return nullptr;
    // The iterator as GetAggregate would make it: sorted exactly when the summary shows its
    // median, and a later read of the median replaces an unsorted one, clearing what it computed.
    PrepareStatistics(state, TFunction::stSum);
    CalcLine2(line, totals, sumID, static_cast<TInt64Array*>(FSummaryStates->LineKeys()->FindLine(line)));
    return totals;
}

} // namespace kv
