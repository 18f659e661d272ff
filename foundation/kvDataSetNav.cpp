// TkvMemoDataSet: fetching records, filtering, posting, deleting, bookmarks and record numbers.
#include <cstring>

#include "foundation/kvDataSet.h"
#include "foundation/kvDataSetPrivate.h"
#include "foundation/kvResStr.h"
#include "platform/data/DBConsts.h"

namespace kv {

using namespace memods;

// ---------------------------------------------------------------- fetching
TGetResult TkvMemoDataSet::GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) {
    const Integer count = RecCount();
    TGetResult result = TGetResult::grOK;
    switch (getMode) {
    case TGetMode::gmCurrent:
        // gmCurrent fails when the cursor is before the first record, past the last one, or on a
        // record the filter rejects.
        if (FCurRec < 0 || FCurRec >= count || (Filtered() && !RecordFilter(FCurRec)))
            result = TGetResult::grError;
        break;
    case TGetMode::gmNext:
        // Steps forward past rejected records; running off the end puts the cursor back on the
        // last position and reports EOF. For example, with 3 records, the cursor at 1 and record 2
        // rejected, FCurRec reaches 3, is set back to 2, and the result is grEOF.
        if (FCurRec < count - 1) {
            do {
                ++FCurRec;
            } while (FCurRec < count && Filtered() && !RecordFilter(FCurRec));
            if (FCurRec >= count) {
                FCurRec = count - 1;
                result = TGetResult::grEOF;
            }
        } else {
            result = TGetResult::grEOF;
        }
        break;
    case TGetMode::gmPrior:
        // At or before the first record the cursor goes to -1 (before the first) and BOF is
        // reported; the same happens when every earlier record is rejected.
        if (FCurRec > 0) {
            do {
                --FCurRec;
            } while (FCurRec >= 0 && Filtered() && !RecordFilter(FCurRec));
            if (FCurRec < 0) {
                FCurRec = -1;
                result = TGetResult::grBOF;
            }
        } else {
            FCurRec = -1;
            result = TGetResult::grBOF;
        }
        break;
    }
    // Only a successful fetch fills the buffer; an error raises only when doCheck asks for it.
    if (result == TGetResult::grOK)
        RecordToBuffer(FCurRec, buffer);
    else if (result == TGetResult::grError && doCheck)
        DatabaseError(LoadResString(_kvmdNoDataFound));
    return result;
}

void TkvMemoDataSet::RecordToBuffer(Integer index, TRecordBuffer buffer) {
    const Byte* data = GetRecData(index);
    if (data) CopyRecordData(buffer, data);
    const TkvRecInfo* entry = GetRec(index);
    // An attached dataset has no index, so its identities are derived from positions:
    // kvFirstRecordID + index. The little-endian identity at FInfoOffset is the buffer's bookmark.
    const Integer id = Attached() ? static_cast<Integer>(kvFirstRecordID + static_cast<Cardinal>(index))
                       : entry    ? entry->RecordID
                                  : kvNoRecordID;
    PutLE32(buffer + FInfoOffset, static_cast<Cardinal>(id));
    SetBookmarkFlag(buffer, TBookmarkFlag::bfCurrent);
    // Calculated fields are computed again on every fetch, including the fetches done for
    // filtering.
    GetCalcFields(buffer);
}

bool TkvMemoDataSet::GetCurrentRecord(TRecordBuffer buffer) {
    if (IsEmpty()) return false;
    UpdateCursorPos();
    // Only a buffer that shows a fetched record (bfCurrent) is copied; a buffer being inserted or
    // appended returns false.
    if (GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent) return false;
    if (FCurRec < 0 || FCurRec >= RecCount()) return false;
    if (const Byte* data = GetRecData(FCurRec)) CopyRecordData(buffer, data);
    return true;
}

bool TkvMemoDataSet::RecordFilter(Integer index) {
    // Without a handler every position passes, and this is decided before the range check.
    if (!OnFilterRecord()) return true;
    if (index < 0 || index >= RecCount()) return false;
    TRecordBuffer temp = TempBuffer();
    RecordToBuffer(index, temp);
    return FilterAccepts(temp);
}

// ---------------------------------------------------------------- editing
void TkvMemoDataSet::SetRecordData(TRecordBuffer buffer, Integer index) {
    // Writes are refused in dsFilter state, so an OnFilterRecord handler cannot change record
    // data.
    if (State() == TDataSetState::dsFilter) DatabaseError(SNotEditing, this);
    Byte* data = GetRecData(index);
    if (data) CopyRecordData(data, buffer);
}

void TkvMemoDataSet::SetAutoIncFields(TRecordBuffer buffer) {
    if (FAutoIncOffsets.empty()) return;
    // Every auto-increment field of one record takes the same number.
    for (Integer offset : FAutoIncOffsets) {
        // A null-flag byte of 1 marks the value as present; the number follows as 4 little-endian
        // bytes.
        buffer[offset] = 1;
        PutLE32(buffer + offset + 1, static_cast<Cardinal>(FAutoInc));
    }
    ++FAutoInc;
}

void TkvMemoDataSet::InternalPost() {
    // The base class's checks run before the read-only test and before any store change.
    TDataSet::InternalPost();
    if (Attached()) DatabaseError(SDataSetReadOnly, this);
    TRecordBuffer buffer = ActiveBuffer();
    if (State() == TDataSetState::dsEdit) {
        if (FCurRec < 0 || FCurRec >= FRecordCount) DatabaseError(SRecordNotFound, this);
        SetRecordData(buffer, FCurRec);
        return;
    }
    // A refused append must not use up a number.
    const Integer autoInc = FAutoInc;
    SetAutoIncFields(buffer);
    try {
        // A cursor before the end means an insert. The record is still stored last, FCurRec keeps
        // its position, and -1 becomes 0.
        if (FCurRec < FRecordCount) {
            // New records always go to the end; the cursor stays where the insert began.
            InsertRecord();
            SetRecordData(buffer, FRecordCount - 1);
            if (FCurRec < 0) FCurRec = 0;
        } else {
            AddRecord();
            FCurRec = FRecordCount - 1;
            SetRecordData(buffer, FCurRec);
        }
    } catch (...) {
        FAutoInc = autoInc;
        throw;
    }
}

void TkvMemoDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
    if (append)
        AddRecord();
    else
        InsertRecord();
    FCurRec = FRecordCount - 1;
    // The number is assigned after the add succeeds, so a refused append uses none.
    SetAutoIncFields(buffer);
    SetRecordData(buffer, FCurRec);
}

void TkvMemoDataSet::InternalDelete() {
    if (Attached()) DatabaseError(SDataSetReadOnly, this);
    Integer position = FCurRec;
    if (position < 0 || position >= FRecordCount) DatabaseError(SRecordNotFound, this);
    auto* entries = static_cast<TkvRecInfo*>(FIndex->Data());
    const TkvRecInfo removed = entries[position];
    const Integer last = FRecordCount - 1;
    const auto size = static_cast<std::size_t>(FRecDataSize);
    // The freed slot is zeroed first; either branch below then refills it or closes the gap.
    Byte* hole = FRecDataSize > 0 ? FStore + Int64(removed.Slot) * FRecDataSize : nullptr;
    if (hole) ClearRecordData(hole);
    FIndex->Delete(position);
    entries = static_cast<TkvRecInfo*>(FIndex->Data());
    // Unmapped, slot equals position, so the later records' data shifts down by one slot. For
    // example, with 4 records and position 1 deleted, slots 2 and 3 become 1 and 2, and those
    // entries and their FIDPos values are renumbered.
    if (!FMapped) {
        // Slots follow positions: the records after the deleted one move down by one.
        if (hole && position < last)
            std::memmove(hole, hole + size, size * static_cast<std::size_t>(last - position));
        for (Integer i = position; i < last; ++i) {
            entries[i].Slot = i;
            FIDPos[static_cast<Cardinal>(entries[i].RecordID) - kvFirstRecordID] = i;
        }
    } else {
        // The record in the last slot moves into the freed one, so the slots stay 0..count-1
        // and the next append takes the slot after them.
        if (hole && removed.Slot != last) std::memcpy(hole, FStore + Int64(last) * FRecDataSize, size);
        for (Integer i = 0; i < last; ++i) {
            if (entries[i].Slot == last) entries[i].Slot = removed.Slot;
            if (i >= position) FIDPos[static_cast<Cardinal>(entries[i].RecordID) - kvFirstRecordID] = i;
        }
    }
    // Zeroing the old last slot keeps the store zero-filled past the record count.
    if (hole) std::memset(FStore + Int64(last) * FRecDataSize, 0, size);
    FIDPos[static_cast<Cardinal>(removed.RecordID) - kvFirstRecordID] = -1;
    FRecordCount = last;
    // Deleting the last record moves the cursor to the one before it; when filtered, it moves back
    // further to an accepted record, or to -1 when there is none.
    if (position >= FRecordCount) --position;
    if (Filtered())
        while (position >= 0 && !RecordFilter(position))
            --position;
    FCurRec = position;
    // Once the dataset is empty, identities start over and the dataset is no longer mapped.
    if (FRecordCount == 0) {
        ResetIdentities();
        FMapped = false;
    }
    // Attached datasets read the record count through the header, so they see the deletion.
    UpdateHeaderRecCount();
}

void TkvMemoDataSet::EmptyTable() {
    // Does nothing while closed and raises on an attached dataset.
    if (!Active()) return;
    if (Attached()) DatabaseError(SDataSetReadOnly, this);
    CheckBrowseMode();
    ClearRecords();
    ClearBuffers();
    DataEvent(TDataEvent::deDataSetChange, 0);
}

// ---------------------------------------------------------------- bookmarks
namespace {
bool LoadBookmark(const TBookmark& bookmark, Integer& id) {
    // A bookmark of any other length is malformed; the identity is read little-endian.
    if (bookmark.size() != static_cast<std::size_t>(kvBookmarkSize)) return false;
    id = static_cast<Integer>(GetLE32(bookmark.data()));
    return true;
}
} // namespace

void TkvMemoDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) {
    std::memcpy(data, buffer + FInfoOffset, kvBookmarkSize);
}

void TkvMemoDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
    std::memcpy(buffer + FInfoOffset, data, kvBookmarkSize);
}

TBookmarkFlag TkvMemoDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
    return static_cast<TBookmarkFlag>(buffer[FInfoOffset + kvBookmarkSize]);
}

void TkvMemoDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
    buffer[FInfoOffset + kvBookmarkSize] = static_cast<Byte>(value);
}

bool TkvMemoDataSet::BookmarkValid(const TBookmark& bookmark) {
    Integer id;
    // The cursor must be open, the bookmark well formed and not kvNoRecordID. Identities climb
    // from kvNoRecordID + 1, the most negative values, so a signed upper bound is the only test
    // left.
    if (!FCursorOpen || !LoadBookmark(bookmark, id) || id == kvNoRecordID) return false;
    const Integer lastIssued =
        Attached() ? static_cast<Integer>(kvNoRecordIDBits + static_cast<Cardinal>(RecCount()))
                   : static_cast<Integer>(FLastID);
    return id <= lastIssued;
}

Integer TkvMemoDataSet::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) {
    Integer id1 = 0, id2 = 0;
    const bool has1 = LoadBookmark(bookmark1, id1);
    const bool has2 = LoadBookmark(bookmark2, id2);
    // A malformed bookmark orders before a well-formed one, and two malformed bookmarks compare
    // equal.
    if (!has1 || !has2) return has1 ? 1 : has2 ? -1 : 0;
    // The signed comparison follows issue order, because identities rise from the most negative
    // value upward.
    return id1 < id2 ? -1 : id1 > id2 ? 1 : 0;
}

void TkvMemoDataSet::InternalGotoBookmark(const void* bookmark) {
    const Integer id = static_cast<Integer>(GetLE32(static_cast<const Byte*>(bookmark)));
    // An unknown identity leaves the cursor where it was, and so does a record the filter rejects.
    const Integer position = FindRecordID(id);
    if (position < 0 || position >= RecCount()) return;
    const Integer old = FCurRec;
    FCurRec = position;
    if (Filtered() && !RecordFilter(position)) FCurRec = old;
}

void TkvMemoDataSet::InternalSetToRecord(TRecordBuffer buffer) {
    // The bookmark bytes sit at FInfoOffset inside every record buffer.
    InternalGotoBookmark(buffer + FInfoOffset);
}

// ---------------------------------------------------------------- record numbers
Integer TkvMemoDataSet::GetRecNo() {
    CheckActive();
    UpdateCursorPos();
    // Before the first record, a non-empty dataset reports record number 1.
    if (FCurRec == -1 && RecCount() > 0) return 1;
    return FCurRec + 1;
}

void TkvMemoDataSet::SetRecNoValue(Integer value) {
    // Numbers outside 1..RecCount are ignored silently; otherwise the target record is centred in
    // the buffers.
    if (value < 1 || value > RecCount()) return;
    CheckBrowseMode();
    DoBeforeScroll();
    FCurRec = value - 1;
    Resync({TResyncModeItem::rmCenter});
    DoAfterScroll();
}

} // namespace kv
