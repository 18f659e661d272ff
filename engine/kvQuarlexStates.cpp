// Summary states, their list with the shared key arrays, and the iterator over a summary's facts
// that the second pass of the statistics runs.
#include <algorithm>

#include "engine/kvQuarlex.h"

namespace kv {

// ================================================================ TSummaryState
TSummaryState::TSummaryState(TSummary* summary, TGridInfo* gridInfo, Integer sumID)
    : FGridInfo(gridInfo), FSummary(summary), FSumID(sumID) {}

TSummaryState::~TSummaryState() {
    FreeCalculates();
    FFactIterator.reset();
}

void TSummaryState::SetParentTotals(std::unique_ptr<TTotals> value) {
    FParentTotals.reset();
    FParentTotals = std::move(value);
}

void TSummaryState::SetBaseTotals(std::unique_ptr<TTotals> value) {
    FBaseTotals.reset();
    FBaseTotals = std::move(value);
}

TDPFactData* TSummaryState::CreateFactIterator(bool sorted) {
    FFactIterator.reset();
    // Statistics computed from the old iterator came in its order: a median taken from unsorted
    // values would otherwise survive the change to the sorted iterator.
    ClearStatistics();
    if (FSummaryInfo == nullptr) return nullptr;
    FFactIterator = std::make_unique<TDPFactData>(FSummaryInfo, sorted);
    return FFactIterator.get();
}

void TSummaryState::FreeFactIterator() {
    FFactIterator.reset();
    ClearStatistics();
}

void TSummaryState::ClearStatistics() {
    if (FParentTotals) FParentTotals->FreeStatistics();
    if (FTotalLines)
        for (Integer i = 0; i < FTotalLines->Count(); ++i)
            if (auto* totals = static_cast<TTotals*>(FTotalLines->GetItem(i))) totals->FreeStatistics();
}

void TSummaryState::FreeCalculates() {
    FBaseTotals.reset();
    FParentTotals.reset();
    FTotalLines.reset();
    if (FFactIterator) FFactIterator->ClearParents();
    FParentsComputed = false;
}

// ================================================================ TSummaryStates
TSummaryStates::TSummaryStates(TGridInfo* gridInfo, Integer count) : FGridInfo(gridInfo) {
    InitArrays();
    SetCount(count);
}

TSummaryStates::~TSummaryStates() {
    // The states' totals empty the key arrays when freed, so the states go first.
    Clear();
}

void TSummaryStates::InitArrays() {
    auto sortedKeys = [] {
        auto keys = std::make_unique<TInt64Array>();
        keys->SetDuplicates(TDuplicates::dupIgnore);
        keys->SetSorted(true);
        return keys;
    };
    FParentKeys = sortedKeys();
    FBaseKeys = sortedKeys();
    FLineKeys = std::make_unique<TTotalLines>();
}

void TSummaryStates::Clear() {
    TObjectArray::Clear();
    if (FParentKeys) FParentKeys->Clear();
    if (FBaseKeys) FBaseKeys->Clear();
    if (FLineKeys) FLineKeys->Clear();
}

TSummaryState* TSummaryStates::FindDimensionMapIndex(Integer index) const {
    for (Integer i = 0; i < Count(); ++i)
        if (TSummaryState* state = Items(i);
            state != nullptr && state->Summary() != nullptr && state->Summary()->ID() == index)
            return state;
    return nullptr;
}

TSummaryState* TSummaryStates::FindFieldName(std::string_view name) const {
    for (Integer i = 0; i < Count(); ++i)
        if (TSummaryState* state = Items(i);
            state != nullptr && state->Summary() != nullptr && SameText(state->Summary()->FieldName(), name))
            return state;
    return nullptr;
}

// ================================================================ TDPFactData
TDPFactData::TDPFactData(TSummaryInfo* info, bool sorted)
    : FInfo(info), FGridInfo(info->GridInfo()), FSumID(info->GetSumID()), FSorted(sorted) {
    TCustomQuarlex* cube = FGridInfo != nullptr ? FGridInfo->Cube() : nullptr;
    FFactTable = cube != nullptr ? cube->FactTable() : nullptr;
    FEntryCount = FFactTable != nullptr ? FFactTable->Count() : 0;
    if (FSumID < 0 || FFactTable == nullptr || FSumID >= FFactTable->SumCount()) {
        FEntryCount = 0;
        return;
    }
    if (FSorted) {
        TTwoPassDataArray order;
        order.Reserve(FEntryCount);
        for (Integer r = 0; r < FEntryCount; ++r)
            order.Add(FFactTable->GetSum(r, FSumID), r);
        auto records = std::make_unique<TRecordArray>(FEntryCount, 8);
        order.ConvertToArrays(records.get());
        order.Clear();
        FEntries = std::move(records);
    }
}

TDPFactData::~TDPFactData() {
    ClearParents();
}

void TDPFactData::Prepare() {
    FActive.clear();
    FPages.clear();
    if (FGridInfo == nullptr || FGridInfo->ActiveDimIDs() == nullptr) return;
    const TIntegerArray* ids = FGridInfo->ActiveDimIDs();
    for (Integer i = 0; i < ids->Count(); ++i) {
        TDimensionState* state = FGridInfo->DimState(ids->GetItem(i));
        const TIntegerArray* map = state != nullptr ? state->StateIndexOfCubeMember() : nullptr;
        TActiveDim dim{ids->GetItem(i), {}};
        if (map != nullptr) {
            dim.Positions.assign(static_cast<std::size_t>(map->Count()), -1);
            for (Integer c = 0; c < map->Count(); ++c) {
                const Integer position = map->GetItem(c);
                // The fact scan passes over facts on members with children; so must every pass
                // that has to agree with it.
                if (position >= 0 && position < state->MemberCount() && !state->HasChildren(position))
                    dim.Positions[static_cast<std::size_t>(c)] = position;
            }
        }
        FActive.push_back(std::move(dim));
    }
    if (const TIntegerArray* pages = FGridInfo->PageDimIDs())
        for (Integer i = 0; i < pages->Count(); ++i) {
            TDimensionState* state = FGridInfo->DimState(pages->GetItem(i));
            const TIntegerArray* map = state != nullptr ? state->StateIndexOfCubeMember() : nullptr;
            if (map == nullptr) continue;
            TPageDim page{pages->GetItem(i), std::vector<char>(static_cast<std::size_t>(map->Count()), 0)};
            bool hidden = false;
            for (Integer c = 0; c < map->Count(); ++c) {
                const Integer position = map->GetItem(c);
                const bool shown =
                    position >= 0 && position < state->MemberCount() && state->DoGetVisible(position);
                page.Shown[static_cast<std::size_t>(c)] = shown;
                hidden = hidden || !shown;
            }
            if (hidden) FPages.push_back(std::move(page));
        }
}

bool TDPFactData::RowPassesPages(Integer row) const {
    for (const TPageDim& page : FPages) {
        const Integer member = FFactTable->GetDim(row, page.Dim);
        if (static_cast<std::size_t>(member) >= page.Shown.size() ||
            !page.Shown[static_cast<std::size_t>(member)])
            return false;
    }
    return true;
}

bool TDPFactData::IsCurFactVisible() const {
    return FFactTable != nullptr && RowPassesPages(FFactTable->CurIndex());
}

bool TDPFactData::RowCell(Integer row, Integer* sumIndex) const {
    for (std::size_t i = 0; i < FActive.size(); ++i) {
        const TActiveDim& dim = FActive[i];
        const Integer member = FFactTable->GetDim(row, dim.Dim);
        if (static_cast<std::size_t>(member) >= dim.Positions.size()) return false;
        const Integer position = dim.Positions[static_cast<std::size_t>(member)];
        if (position < 0) return false;
        sumIndex[i] = position;
    }
    return true;
}

void TDPFactData::CalcCells() {
    FEntryCells.clear();
    if (FGridInfo == nullptr || FFactTable == nullptr || FGridInfo->SummaryStates() == nullptr) return;
    Prepare();
    const TInt64Array* keys = FGridInfo->SummaryStates()->BaseKeys();
    TIntegerArray index(static_cast<Integer>(FActive.size()));
    // Row order first: the fact table is read front to back, and only the small per-row cell
    // numbers are then visited in entry order.
    std::vector<Integer> rowCells(static_cast<std::size_t>(FEntryCount), -1);
    for (Integer r = 0; r < FEntryCount; ++r) {
        if (!RowPassesPages(r) || !RowCell(r, index.List())) continue;
        Integer k;
        if (keys->Find(FGridInfo->SumIndex2CalcOffset(index), k)) rowCells[static_cast<std::size_t>(r)] = k;
    }
    if (!FSorted) {
        FEntryCells = std::move(rowCells);
    } else {
        FEntryCells.resize(static_cast<std::size_t>(FEntryCount));
        for (Integer k = 0; k < FEntryCount; ++k)
            FEntryCells[static_cast<std::size_t>(k)] = rowCells[static_cast<std::size_t>(RowOf(k))];
    }
    if (FEntryValues.size() != static_cast<std::size_t>(FEntryCount)) {
        FEntryValues.resize(static_cast<std::size_t>(FEntryCount));
        for (Integer k = 0; k < FEntryCount; ++k)
            FEntryValues[static_cast<std::size_t>(k)] = FFactTable->GetSum(RowOf(k), FSumID);
    }
    FCellsStale = false;
}

void TDPFactData::First() {
    Prepare();
    FPosition = 0;
    FParentCursor = -1;
    FDeliveredParent = false;
}

bool TDPFactData::InternalNext(TIntegerArray& sumIndex, Double& value) {
    if (FPosition >= FEntryCount) return false;
    if (static_cast<std::size_t>(sumIndex.Count()) < FActive.size()) return false;
    for (; FPosition < FEntryCount; ++FPosition) {
        const Integer row = RowOf(FPosition);
        FFactTable->SetCurIndex(row);
        if (!RowPassesPages(row)) continue;
        if (!RowCell(row, sumIndex.List())) continue;
        value = FFactTable->GetSum(row, FSumID);
        ++FPosition;
        return true;
    }
    return false;
}

bool TDPFactData::Next(TIntegerArray& sumIndex, Double& value) {
    if (FParentCursor < 0) {
        FDeliveredParent = false;
        if (!InternalNext(sumIndex, value)) return false;
        FCurValue = value;
        const Integer k = FPosition - 1;
        if (!FParentsStale && static_cast<std::size_t>(k + 1) < FParentStarts.size() &&
            FParentStarts[static_cast<std::size_t>(k)] < FParentStarts[static_cast<std::size_t>(k) + 1]) {
            FParentCursor = FParentStarts[static_cast<std::size_t>(k)];
            FParentEnd = FParentStarts[static_cast<std::size_t>(k) + 1];
        }
        return true;
    }
    value = FCurValue;
    FDeliveredParent = true;
    FGridInfo->DecodeCellCode(FParentCodes[static_cast<std::size_t>(FParentCursor)], sumIndex);
    if (++FParentCursor >= FParentEnd) FParentCursor = -1;
    return true;
}

const Int64* TDPFactData::ParentList(Integer k, Integer& count) const {
    count = 0;
    if (FParentsStale || k < 0 || static_cast<std::size_t>(k + 1) >= FParentStarts.size()) return nullptr;
    const Integer start = FParentStarts[static_cast<std::size_t>(k)];
    count = FParentStarts[static_cast<std::size_t>(k) + 1] - start;
    return count > 0 ? &FParentCodes[static_cast<std::size_t>(start)] : nullptr;
}

void TDPFactData::CalcParents() {
    if (FGridInfo == nullptr || FFactTable == nullptr) return;
    const std::vector<Integer> positions = FGridInfo->MultiLevelPositions();
    if (positions.empty()) return;
    Prepare();
    ClearParents();
    TIntegerArray index(static_cast<Integer>(FActive.size()));
    Integer* e = index.List();
    FParentStarts.reserve(static_cast<std::size_t>(FEntryCount) + 1);
    for (Integer k = 0; k < FEntryCount; ++k) {
        FParentStarts.push_back(static_cast<Integer>(FParentCodes.size()));
        const Integer row = RowOf(k);
        FFactTable->SetCurIndex(row);
        if (!RowPassesPages(row) || !RowCell(row, e)) continue;
        if (!FGridInfo->IsVisible(index)) continue;
        FGridInfo->ForEachParentCell(positions, e, [&](Int64 code) { FParentCodes.push_back(code); });
    }
    FParentStarts.push_back(static_cast<Integer>(FParentCodes.size()));
    FParentsStale = false;
    CalcParentFunctions();
}

void TDPFactData::ClearParents() {
    FParentStarts.clear();
    FParentStarts.shrink_to_fit();
    FParentCodes.clear();
    FParentCodes.shrink_to_fit();
    FParentsStale = true;
    // The values depend only on the entries, not on the layout, so they stay.
    FEntryCells.clear();
    FEntryCells.shrink_to_fit();
    FCellsStale = true;
}

} // namespace kv
