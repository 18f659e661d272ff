// Summary states, their list with the shared key arrays, and the iterator over a summary's facts
// that the second pass of the statistics runs.
#include <algorithm>
#include <cstring>

#include "engine/kvQuarlex.h"

namespace kv {

// ================================================================ TSummaryState
TSummaryState::TSummaryState(TSummary* summary, TGridInfo* gridInfo, Integer sumID)
    : FGridInfo(gridInfo), FSummary(summary), FSumID(sumID) {}

// FreeCalculates runs while the iterator still exists, so the iterator's parent lists are cleared
// together with the totals. Only after that is the iterator released.
TSummaryState::~TSummaryState() {
    FreeCalculates();
    FFactIterator.reset();
}

// Parent totals can be deferred. While FParentsPending is set and grid info is present, the grid
// computes them before the pointer is returned. The result may still be null.
TTotals* TSummaryState::ParentTotals() const {
    if (FParentsPending && FGridInfo != nullptr) FGridInfo->ComputeDeferredParents();
    return FParentTotals.get();
}

// The old totals are destroyed before the new ones are taken over, so the state never holds two
// sets at once. The state owns whatever it is given.
void TSummaryState::SetParentTotals(std::unique_ptr<TTotals> value) {
    FParentTotals.reset();
    FParentTotals = std::move(value);
}

void TSummaryState::SetBaseTotals(std::unique_ptr<TTotals> value) {
    FBaseTotals.reset();
    FBaseTotals = std::move(value);
}

// Any earlier iterator is dropped first. Statistics are cleared even when there is no summary info
// and null is returned, so no iterator remains in that case.
TDPFactData* TSummaryState::CreateFactIterator(bool sorted) {
    FFactIterator.reset();
    // Statistics computed from the old iterator came in its order: a median taken from unsorted
    // values would otherwise survive the change to the sorted iterator.
    ClearStatistics();
    if (FSummaryInfo == nullptr) return nullptr;
    FFactIterator = std::make_unique<TDPFactData>(FSummaryInfo, sorted);
    return FFactIterator.get();
}

// Clearing the statistics here keeps them from outliving the iterator whose order produced them.
void TSummaryState::FreeFactIterator() {
    FFactIterator.reset();
    ClearStatistics();
}

// Drops pending lines and frees the statistics of the parent totals and of every non-null total
// line. Base totals are left untouched.
void TSummaryState::ClearStatistics() {
    FPending.clear();
    if (FParentTotals) FParentTotals->FreeStatistics();
    if (FTotalLines)
        for (Integer i = 0; i < FTotalLines->Count(); ++i)
            if (auto* totals = static_cast<TTotals*>(FTotalLines->GetItem(i))) totals->FreeStatistics();
}

// The state owns the pending keys and totals until they are taken or cleared. Several entries may
// share a line number; only the first one is ever found.
void TSummaryState::AddPendingStatistics(Cardinal line, std::unique_ptr<TInt64Array> keys,
                                         std::unique_ptr<TTotals> totals) {
    FPending.push_back({line, std::move(keys), std::move(totals)});
}

bool TSummaryState::HasPendingStatistics(Cardinal line) const {
    return std::any_of(FPending.begin(), FPending.end(),
                       [line](const TPendingLine& p) { return p.Line == line; });
}

// Reuses statistics computed ahead for a line, but only when that line's keys, values and counts
// match the given totals bit for bit. Otherwise false is returned and the totals are left as they
// were.
bool TSummaryState::TakePendingStatistics(Cardinal line, TTotals& totals) {
    auto at = std::find_if(FPending.begin(), FPending.end(),
                           [line](const TPendingLine& p) { return p.Line == line; });
    if (at == FPending.end()) return false;
    // The entry is removed before the checks, so a mismatch still discards it. Each pending entry
    // gets exactly one attempt.
    const TPendingLine pending = std::move(*at);
    FPending.erase(at);
    const TTotals& ahead = *pending.Totals;
    const Integer cells = totals.MemberCount();
    const TRecordArray* stats = ahead.Statistics();
    // Compared by their bits: the statistics depend on each cell's count and sum exactly.
    auto same = [cells](const auto* a, const auto* b) {
        // With zero cells the lists are not read at all, so empty or null lists compare equal.
        return cells == 0 ||
               std::memcmp(a->List(), b->List(), static_cast<std::size_t>(cells) * sizeof(*a->List())) == 0;
    };
    // Every check must pass: statistics were computed and present, both member counts match, both
    // key counts match, and the keys, values and counts are identical. For example, with 3 cells
    // each memcmp covers 3 elements of the list's element type.
    if (!ahead.StatisticsComputed() || stats == nullptr || ahead.MemberCount() != cells ||
        totals.Keys() == nullptr || totals.Keys()->Count() != cells || ahead.Keys()->Count() != cells ||
        !same(ahead.Keys(), totals.Keys()) || !same(ahead.Values(), totals.Values()) ||
        !same(ahead.Counts(), totals.Counts()))
        return false;
    // One TFunctionValues record is copied per cell, in the same order as the matching keys.
    TRecordArray* target = totals.CreateStatistics();
    if (cells > 0)
        std::memcpy(target->Data(), stats->Data(), static_cast<std::size_t>(cells) * sizeof(TFunctionValues));
    totals.SetStatisticsComputed(true);
    return true;
}

// Releases every total and the pending lines, and resets both parent flags so the parents are
// worked out again. The iterator is kept, but its parent codes and cells are cleared.
void TSummaryState::FreeCalculates() {
    FPending.clear();
    FBaseTotals.reset();
    FParentTotals.reset();
    FTotalLines.reset();
    if (FFactIterator) FFactIterator->ClearParents();
    FParentsComputed = false;
    FParentsPending = false;
}

// ================================================================ TSummaryStates
TSummaryStates::TSummaryStates(TGridInfo* gridInfo, Integer count) : FGridInfo(gridInfo) {
    // The key arrays are created before the count is set, so they already exist while the states
    // are being made.
    InitArrays();
    SetCount(count);
}

TSummaryStates::~TSummaryStates() {
    // The states' totals empty the key arrays when freed, so the states go first.
    Clear();
}

// Parent and base keys are ascending Int64 arrays that ignore duplicates, so adding a code that is
// already present leaves a single entry. The binary search in CalcCells relies on this order.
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

// The states are freed first, then the shared arrays are emptied. The narrow copy is then dropped
// because its source list no longer holds those keys.
void TSummaryStates::Clear() {
    TObjectArray::Clear();
    if (FParentKeys) FParentKeys->Clear();
    if (FBaseKeys) FBaseKeys->Clear();
    if (FLineKeys) FLineKeys->Clear();
    DropNarrowBaseKeys();
}

// The 32-bit copy is handed out only while it still mirrors the base keys: the same list pointer
// and the same count. After a reallocation or an added key, null is returned and callers must use
// the 64-bit keys.
const std::uint32_t* TSummaryStates::NarrowBaseKeys() const {
    if (!FBaseKeys || FNarrowSource == nullptr || FBaseKeys->List() != FNarrowSource ||
        static_cast<std::size_t>(FBaseKeys->Count()) != FNarrowBaseKeys.size())
        return nullptr;
    return FNarrowBaseKeys.data();
}

// Call this after the base keys are filled. No copy is made when the keys are empty or any key
// lies outside 0..UINT32_MAX. For example, keys {3, 7, 5000000000} fail on the last key, and
// NarrowBaseKeys then returns null.
void TSummaryStates::NarrowBaseKeysMade() {
    DropNarrowBaseKeys();
    if (!FBaseKeys || FBaseKeys->Count() == 0) return;
    const Int64* keys = FBaseKeys->List();
    const auto count = static_cast<std::size_t>(FBaseKeys->Count());
    // Ascending: the first and the last code bound them all.
    if (keys[0] < 0 || keys[count - 1] > Int64(UINT32_MAX)) return;
    FNarrowBaseKeys.assign(keys, keys + count);
    FNarrowSource = keys;
}

// Swapping with an empty vector releases the capacity as well as the contents.
void TSummaryStates::DropNarrowBaseKeys() {
    std::vector<std::uint32_t>().swap(FNarrowBaseKeys);
    FNarrowSource = nullptr;
}

// Linear search that returns the first state whose summary ID equals index. Null states and states
// without a summary are skipped.
TSummaryState* TSummaryStates::FindDimensionMapIndex(Integer index) const {
    for (Integer i = 0; i < Count(); ++i)
        if (TSummaryState* state = Items(i);
            state != nullptr && state->Summary() != nullptr && state->Summary()->ID() == index)
            return state;
    return nullptr;
}

// Same scan as above, but matching the summary's field name with SameText. The first match wins.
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
    // The fact table is reached through grid info and its cube. A missing link anywhere leaves
    // zero entries.
    TCustomQuarlex* cube = FGridInfo != nullptr ? FGridInfo->Cube() : nullptr;
    FFactTable = cube != nullptr ? cube->FactTable() : nullptr;
    FEntryCount = FFactTable != nullptr ? FFactTable->Count() : 0;
    // An out-of-range sum ID also gives zero entries, so First and Next then deliver nothing.
    if (FSumID < 0 || FFactTable == nullptr || FSumID >= FFactTable->SumCount()) {
        FEntryCount = 0;
        return;
    }
    // Sorted entries are built from each row's sum and row number. Each entry record is 8 bytes,
    // and its first 4 bytes hold the row, as CalcCells reads them.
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

// Rebuilds the row filters from the current layout. For each active dimension, a cube member maps
// to its state position, or to -1 when it is unmapped, out of range, or has children. For example,
// a map {0,1,-1} where position 1 has children gives Positions {0,-1,-1}.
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
            // A dimension without a map keeps empty Positions, so RowCell rejects every row for
            // it.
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
            // A page dimension that shows every member adds no filter and costs nothing per row.
            if (hidden) FPages.push_back(std::move(page));
        }
}

// A member outside the Shown list fails the filter. Negative members become huge after the size_t
// cast, so they are rejected too.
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

// Writes the positions into sumIndex in FActive order, which needs at least FActive.size() slots.
// On false, some slots may already have been overwritten.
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

// Gives each entry the index of its base cell in BaseKeys, or -1 when the row is passed over. A
// row's code is the sum of position times weight over the active dimensions. For example,
// positions 2 and 1 with weights 1 and 4 give code 6, and the cell is the index of 6 among the
// keys.
void TDPFactData::CalcCells() {
    FEntryCells.clear();
    if (FGridInfo == nullptr || FFactTable == nullptr || FGridInfo->SummaryStates() == nullptr) return;
    Prepare();
    const TInt64Array* keys = FGridInfo->SummaryStates()->BaseKeys();
    const Int64* key = keys->List();
    const Integer keyCount = keys->Count();
    // Per active position and cube member: the member's share of the cell code, -1 where the
    // facts are passed over (the same leaf test as the fact scan).
    const std::size_t active = FActive.size();
    std::vector<std::vector<Int64>> shares(active);
    for (std::size_t i = 0; i < active; ++i) {
        const TDimensionState* state = FGridInfo->DimState(FActive[i].Dim);
        // A dimension without a state has weight 0, so it adds nothing to the code.
        const auto weight = static_cast<Int64>(state != nullptr ? state->CellCodeWeight() : 0);
        const std::vector<Integer>& positions = FActive[i].Positions;
        shares[i].resize(positions.size());
        for (std::size_t c = 0; c < positions.size(); ++c)
            shares[i][c] = positions[c] >= 0 ? positions[c] * weight : -1;
    }
    // A code's base cell: by a table over the codes when they are few against the facts (the
    // usual case for statistics over small dimensions), else by binary search in the keys.
    const UInt64 capacity = FGridInfo->ActiveCapacity();
    std::vector<Integer> cellOfCode;
    // The table is used only when capacity is at most half the entry count. For example, capacity
    // 1000 with 5000 facts gives a 1000-slot table. Codes absent from the keys stay -1.
    if (capacity * 2 <= static_cast<UInt64>(FEntryCount)) {
        cellOfCode.assign(static_cast<std::size_t>(capacity), -1);
        for (Integer k = 0; k < keyCount; ++k)
            if (static_cast<UInt64>(key[k]) < capacity) cellOfCode[static_cast<std::size_t>(key[k])] = k;
    }
    const Byte* records = static_cast<const Byte*>(FFactTable->Data());
    const auto recordSize = static_cast<std::size_t>(FFactTable->RecordSize());
    auto memberOf = [&](const Byte* record, Integer dim) {
        Integer member;
        // Dimension members are 4-byte fields, so dim selects the field at offset dim*4.
        std::memcpy(&member, record + static_cast<std::size_t>(dim) * 4, 4);
        return static_cast<std::size_t>(member);
    };
    // The base cell of a row, -1 when the row is passed over.
    auto rowCell = [&](Integer r) -> Integer {
        const Byte* record = records + static_cast<std::size_t>(r) * recordSize;
        Int64 code = 0;
        for (std::size_t i = 0; i < active; ++i) {
            const std::vector<Int64>& share = shares[i];
            const std::size_t member = memberOf(record, FActive[i].Dim);
            if (member >= share.size() || share[member] < 0) return -1;
            code += share[member];
        }
        for (const TPageDim& page : FPages) {
            const std::size_t member = memberOf(record, page.Dim);
            if (member >= page.Shown.size() || !page.Shown[member]) return -1;
        }
        if (!cellOfCode.empty()) return cellOfCode[static_cast<std::size_t>(code)];
        const Int64* at = std::lower_bound(key, key + keyCount, code);
        return at != key + keyCount && *at == code ? static_cast<Integer>(at - key) : -1;
    };
    const auto entries = static_cast<std::size_t>(FEntryCount);
    // Without sorting, entry k is row k, so cells are filled directly in row order.
    if (!FSorted || FEntries == nullptr) {
        FEntryCells.resize(entries);
        for (Integer r = 0; r < FEntryCount; ++r)
            FEntryCells[static_cast<std::size_t>(r)] = rowCell(r);
    } else {
        // Row order first: the fact table is read front to back, and only the per-row cell
        // numbers are then gathered in entry order, in the narrowest type that holds them, so
        // that the randomly read array stays in the cache.
        FEntryCells.resize(entries);
        const Byte* entry = static_cast<const Byte*>(FEntries->Data());
        // T is chosen so that every cell index, at most keyCount-1, stays below the sentinel none.
        // For example, 200 keys use uint8 with 0xFF meaning "passed over".
        auto gather = [&]<typename T>(T none) {
            const auto rowCells = std::make_unique_for_overwrite<T[]>(entries);
            for (Integer r = 0; r < FEntryCount; ++r) {
                const Integer cell = rowCell(r);
                rowCells[static_cast<std::size_t>(r)] = cell < 0 ? none : static_cast<T>(cell);
            }
            for (std::size_t k = 0; k < entries; ++k) {
                Integer row;
                // The row sits in the first 4 bytes of each 8-byte entry.
                std::memcpy(&row, entry + k * 8, 4);
                const T cell = rowCells[static_cast<std::size_t>(row)];
                FEntryCells[k] = cell == none ? -1 : static_cast<Integer>(cell);
            }
        };
        if (keyCount < 0xFF)
            gather(std::uint8_t(0xFF));
        else if (keyCount < 0xFFFF)
            gather(std::uint16_t(0xFFFF));
        else
            gather(Integer(-1));
    }
    // Values are computed once and kept while the entry count is unchanged. ClearParents leaves
    // them in place.
    if (FEntryValues.size() != entries) {
        FEntryValues.resize(entries);
        for (Integer k = 0; k < FEntryCount; ++k)
            FEntryValues[static_cast<std::size_t>(k)] = FFactTable->GetSum(RowOf(k), FSumID);
    }
    FCellsStale = false;
}

// Prepare runs on every restart, so changes in the layout or in page visibility take effect. The
// parent cursor is reset to "none pending".
void TDPFactData::First() {
    Prepare();
    FPosition = 0;
    FParentCursor = -1;
    FDeliveredParent = false;
}

// FPosition skips every entry that fails the filters and finishes just past the delivered one. The
// fact table's current index follows each examined row, which is what IsCurFactVisible reads.
// Returns false if sumIndex has fewer slots than active dimensions.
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

// After each fact, its parent cells are delivered one per call with the same value, decoded into
// sumIndex, and FDeliveredParent is set for them. For example, starts [0,0,2] give entry 1 the
// codes 0 and 1 after the fact itself.
bool TDPFactData::Next(TIntegerArray& sumIndex, Double& value) {
    if (FParentCursor < 0) {
        FDeliveredParent = false;
        if (!InternalNext(sumIndex, value)) return false;
        FCurValue = value;
        // k is the entry just delivered, since InternalNext left FPosition one past it.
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

// Entry k's codes lie between FParentStarts[k] and FParentStarts[k+1]. While parents are stale or
// k is out of range, count is 0 and null is returned.
const Int64* TDPFactData::ParentList(Integer k, Integer& count) const {
    count = 0;
    if (FParentsStale || k < 0 || static_cast<std::size_t>(k + 1) >= FParentStarts.size()) return nullptr;
    const Integer start = FParentStarts[static_cast<std::size_t>(k)];
    count = FParentStarts[static_cast<std::size_t>(k) + 1] - start;
    return count > 0 ? &FParentCodes[static_cast<std::size_t>(start)] : nullptr;
}

// Runs only when multi-level positions exist. It pushes one start per entry plus a final end, so
// entries that are filtered out or invisible get empty ranges and the ranges stay aligned with
// entry numbers.
void TDPFactData::CalcParents() {
    if (FGridInfo == nullptr || FFactTable == nullptr) return;
    const std::vector<Integer> positions = FGridInfo->MultiLevelPositions();
    if (positions.empty()) return;
    Prepare();
    // This also empties the cells and marks them stale, so CalcCells must run again before they
    // are used.
    ClearParents();
    TIntegerArray index(static_cast<Integer>(FActive.size()));
    Integer* e = index.List();
    FParentStarts.reserve(static_cast<std::size_t>(FEntryCount) + 1);
    for (Integer k = 0; k < FEntryCount; ++k) {
        FParentStarts.push_back(static_cast<Integer>(FParentCodes.size()));
        const Integer row = RowOf(k);
        FFactTable->SetCurIndex(row);
        if (!RowPassesPages(row) || !RowCell(row, e)) continue;
        // Cells that are not visible contribute no parent codes.
        if (!FGridInfo->IsVisible(index)) continue;
        FGridInfo->ForEachParentCell(positions, e, [&](Int64 code) { FParentCodes.push_back(code); });
    }
    FParentStarts.push_back(static_cast<Integer>(FParentCodes.size()));
    FParentsStale = false;
    CalcParentFunctions();
}

// shrink_to_fit returns the memory as well, which matters because both lists grow with the number
// of facts.
void TDPFactData::ClearParents() {
    FParentStarts.clear();
    FParentStarts.shrink_to_fit();
    FParentCodes.clear();
    FParentCodes.shrink_to_fit();
    FParentsStale = true;
    // The values depend only on the entries, not on the layout, so they stay; so does the room
    // of the cells, which the next layout fills again.
    FEntryCells.clear();
    FCellsStale = true;
}

} // namespace kv
