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
    auto cellOfCode = [&](Int64 code) {
        if (code != lastCode) {
            lastCode = code;
            lastCell = FindKey(keys, code);
        }
        return lastCell;
    };
    for (Integer k = 0; k < parents; ++k) {
        FGridInfo->DecodeCode(parentKeys->List()[k], e);
        Double x, y;
        if (countsTwice() || !valueAt(sx->ParentTotals(), k, x) || !valueAt(sy->ParentTotals(), k, y))
            continue;
        const Integer c = cellOfCode(FGridInfo->CalcLineOffset(index, line));
        if (c < 0) continue;
        lineOf[static_cast<std::size_t>(k)] = c;
        TCell& cell = cells[static_cast<std::size_t>(c)];
        cell.SumX += x;
        cell.SumY += y;
        ++cell.N;
    }

    // A base cell's line code and visibility from its code, digit by digit; the positions from
    // the last one that is neither kept by the line nor filtered on add a constant, so a line
    // that totals everything costs no division per cell.
    const std::size_t active = FGridInfo->FCodeWeights.size();
    std::vector<char> filtered(active, 0);
    for (std::size_t i = 0; i < active; ++i)
        if (const TDimensionState* state = FGridInfo->FCodeStates[i])
            for (Integer m = 0; m < state->MemberCount() && !filtered[i]; ++m)
                filtered[i] = !state->DoGetVisible(m);
    std::size_t tail = active;
    Int64 tailCode = 0;
    while (tail > 0 && ((line >> (tail - 1)) & 1u) && !filtered[tail - 1]) {
        --tail;
        tailCode += static_cast<Int64>(FGridInfo->FCodeTotals[tail]) * FGridInfo->FCodeWeights[tail];
    }
    auto baseLineCode = [&](Int64 code, Int64& lineCode) {
        lineCode = tailCode;
        for (std::size_t i = 0; i < tail; ++i) {
            const Int64 w = FGridInfo->FCodeWeights[i];
            const Int64 digit = code / w;
            code -= digit * w;
            if (filtered[i] && digit != FGridInfo->FCodeTotals[i] &&
                !FGridInfo->FCodeStates[i]->DoGetVisible(static_cast<Integer>(digit)))
                return false;
            lineCode += (((line >> i) & 1u) ? static_cast<Int64>(FGridInfo->FCodeTotals[i]) : digit) * w;
        }
        return true;
    };
    // Runs of cells on one line cell add into locals, not through memory.
    {
        const Int64* codes = baseKeys->List();
        const TTotals* tx = sx->BaseTotals();
        const TTotals* ty = sy->BaseTotals();
        const Integer usable =
            std::min({bases, tx != nullptr ? tx->MemberCount() : 0, ty != nullptr ? ty->MemberCount() : 0});
        const Double* xs = usable > 0 ? tx->Values()->List() : nullptr;
        const Double* ys = usable > 0 ? ty->Values()->List() : nullptr;
        Integer run = -1, runN = 0;
        long double runX = 0, runY = 0;
        auto flush = [&] {
            if (run < 0) return;
            TCell& cell = cells[static_cast<std::size_t>(run)];
            cell.SumX += runX;
            cell.SumY += runY;
            cell.N += runN;
            runX = runY = 0;
            runN = 0;
        };
        Integer* slots = lineOf.data() + parents;
        for (Integer k = 0; k < usable; ++k) {
            Int64 lineCode;
            const Double x = xs[k], y = ys[k];
            if (IsEmptyValue(x) || IsEmptyValue(y) || !baseLineCode(codes[k], lineCode)) continue;
            const Integer c = cellOfCode(lineCode);
            if (c < 0) continue;
            if (c != run) {
                flush();
                run = c;
            }
            slots[k] = c;
            runX += x;
            runY += y;
            ++runN;
        }
        flush();
    }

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
        const Integer* slots = lineOf.data() + offset;
        Integer run = -1;
        long double mx = 0, my = 0, sxx = 0, syy = 0, sxy = 0;
        auto flush = [&] {
            if (run < 0) return;
            TCell& cell = cells[static_cast<std::size_t>(run)];
            cell.Sxx += sxx;
            cell.Syy += syy;
            cell.Sxy += sxy;
            sxx = syy = sxy = 0;
        };
        for (Integer k = 0; k < count; ++k) {
            const Integer c = slots[k];
            if (c < 0) continue;
            if (c != run) {
                flush();
                run = c;
                mx = meanX[static_cast<std::size_t>(c)];
                my = meanY[static_cast<std::size_t>(c)];
            }
            const long double dx = xs[k] - mx;
            const long double dy = ys[k] - my;
            sxx += dx * dx;
            syy += dy * dy;
            sxy += dx * dy;
        }
        flush();
    };
    // Only cells the first pass counted are read again, so each count is within its totals.
    if (parents > 0 && sx->ParentTotals() != nullptr && sy->ParentTotals() != nullptr)
        second(sx->ParentTotals()->Values()->List(), sy->ParentTotals()->Values()->List(), parents, 0);
    if (bases > 0 && sx->BaseTotals() != nullptr && sy->BaseTotals() != nullptr) {
        const Integer usable =
            std::min({bases, sx->BaseTotals()->MemberCount(), sy->BaseTotals()->MemberCount()});
        second(sx->BaseTotals()->Values()->List(), sy->BaseTotals()->Values()->List(), usable, parents);
    }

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
void TGridInfo::GetAggregates(const TIntegerArray* sumIndex, Integer count, TSummaryState* const* states,
                              const TFunction* functions, Double* values, bool* has) {
    std::fill_n(has, std::max<Integer>(count, 0), false);
    if (sumIndex == nullptr || !FSummaryStates) return;
    if (static_cast<std::size_t>(sumIndex->Count()) != FCodeWeights.size()) return;
    if (!IsVisible(*sumIndex)) return;
    const Int64 code = SumIndex2CalcOffset(*sumIndex);
    const Cardinal line = TotalMask(*sumIndex);
    // The place of the code among the keys last searched; a line computed meanwhile for another
    // summary may have made the keys anew, so the place is taken only while they are unchanged.
    const TInt64Array* keys = nullptr;
    Integer keyCount = -1, at = -1;
    for (Integer i = 0; i < count; ++i) {
        TSummaryState* state = states[i];
        if (state == nullptr) continue;
        // The statistics have their own set-up; they are read one by one.
        if (functions[i] > TFunction::stAverage) {
            has[i] = GetAggregate(state, sumIndex, functions[i], values[i]);
            continue;
        }
        if (!state->Initialised() || state->TotalLines() == nullptr) continue;
        if (state->TotalLines()->IndexOfMask(line) < 0) CalcLine(state->SumID(), line);
        auto* totals = static_cast<TTotals*>(state->TotalLines()->FindLine(line));
        if (totals == nullptr) continue;
        if (totals->Keys() == nullptr) continue;
        if (totals->Keys() != keys || keys->Count() != keyCount || (at >= 0 && keys->List()[at] != code)) {
            keys = totals->Keys();
            keyCount = keys->Count();
            const Int64* first = keys->List();
            const Int64* last = first + keyCount;
            const Int64* found = std::lower_bound(first, last, code);
            at = found != last && *found == code ? static_cast<Integer>(found - first) : -1;
        }
        // As the totals' own search: a code past the cells with sums is not among them.
        if (at < 0 || at >= totals->MemberCount()) continue;
        const Double sum = totals->Values()->List()[at];
        if (IsEmptyValue(sum)) continue;
        has[i] = CellFunctionValue(functions[i], sum, totals->Counts()->List()[at], nullptr, values[i]);
    }
}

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
