// TDataSet: editing, bookmarks, searching and the record of several values at once.
#include <cstring>

#include "platform/data/DBConsts.h"
#include "platform/data/DataSet.h"

namespace plat {

namespace {
// Returns true for the three states in which the active buffer holds changes not yet posted;
// UpdateRecord raises SNotEditing outside them.
bool InEditModes(TDataSetState s) {
    return s == TDataSetState::dsEdit || s == TDataSetState::dsInsert || s == TDataSetState::dsSetKey;
}
} // namespace

// ---------------------------------------------------------------- editing
void TDataSet::CheckCanModify() const {
    // CanModify is reached through const_cast because it is not const; a dataset that cannot be
    // modified raises SDataSetReadOnly.
    if (!const_cast<TDataSet*>(this)->CanModify()) DatabaseError(SDataSetReadOnly, this);
}

// Returns the dataset to browsing before a move or a new edit. An edit or insert is posted when a
// field changed and cancelled otherwise. A set-key state is always posted.
void TDataSet::CheckBrowseMode() {
    CheckActive();
    // Links get deCheckBrowseMode first, so edits still pending in controls reach the record
    // before FModified is tested.
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    switch (FState) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
        // Sends deUpdateRecord so the controls write their values into the buffer before the
        // modified check decides between Post and Cancel.
        UpdateRecord();
        if (FModified)
            Post();
        else
            Cancel();
        break;
    case TDataSetState::dsSetKey:
        Post();
        break;
    default:
        break;
    }
}

void TDataSet::UpdateRecord() {
    if (!InEditModes(FState)) DatabaseError(SNotEditing, this);
    DataEvent(TDataEvent::deUpdateRecord, 0);
}

// Runs the operation with the cursor repositioned. On EDatabaseError the handler picks an action,
// starting from daFail. daFail rethrows, and daAbort calls Abort. Any other action goes round the
// loop and runs the operation again. With no handler the error is always rethrown.
void TDataSet::CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent) {
    for (;;) {
        try {
            // Inside the loop, so every retry starts again from the current record.
            UpdateCursorPos();
            operation();
            return;
        } catch (EDatabaseError& e) {
            TDataAction action = TDataAction::daFail;
            if (errorEvent) errorEvent(this, e, action);
            if (action == TDataAction::daFail) throw;
            if (action == TDataAction::daAbort) Abort();
        }
    }
}

// Raises SFieldRequired for the first field in list order that is required, writable and null.
// Fields whose kind is not fkData are skipped.
void TDataSet::CheckRequiredFields() {
    for (TField* field : *FFields)
        if (field->Required() && !field->ReadOnly() && field->FieldKind() == TFieldKind::fkData &&
            field->IsNull())
            DatabaseErrorFmt(SFieldRequired, {field->DisplayName()});
}

void TDataSet::InternalPost() {
    CheckRequiredFields();
}

// The base ignores the buffer and the append flag and posts as an edit does, so only the
// required-field check runs.
void TDataSet::InternalAddRecord(TRecordBuffer, bool) {
    InternalPost();
}

void TDataSet::InternalDelete() {}

void TDataSet::InitRecord(TRecordBuffer buffer) {
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    // bfInserted marks a buffer that is not yet a stored record; BookmarkAvailable gives it no
    // bookmark.
    SetBookmarkFlag(buffer, TBookmarkFlag::bfInserted);
}

void TDataSet::Edit() {
    // Already editing or inserting is a no-op, and an empty dataset turns Edit into Insert.
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) return;
    if (FRecordCount == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeEdit();
    CheckOperation([this] { InternalEdit(); }, OnEditError);
    // Calculated fields are refreshed for the active buffer before links hear deRecordChange.
    GetCalcFields(ActiveBuffer());
    SetState(TDataSetState::dsEdit);
    DataEvent(TDataEvent::deRecordChange, 0);
    DoAfterEdit();
}

// Shared opening of Insert and Append. It leaves any edit and checks modifiability before a buffer
// moves, then fires the before-events.
void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeInsert();
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
    SetState(TDataSetState::dsInsert);
    try {
        // If OnNewRecord throws, the cursor is resynced and the state goes back to browse before
        // rethrowing, so the half-built record is dropped.
        DoOnNewRecord();
    } catch (...) {
        UpdateCursorPos();
        SetState(TDataSetState::dsBrowse);
        Resync({});
        throw;
    }
    // Cleared after OnNewRecord, so values set there do not count as changes; an untouched new
    // record is cancelled, not posted, by CheckBrowseMode.
    FModified = false;
    DataEvent(TDataEvent::deDataSetChange, 0);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::Insert() {
    BeginInsertAppend();
    // The current record's bookmark is read before MoveBuffer shifts the buffers, because
    // afterwards the active buffer is the new record.
    TBookmark oldCurrent;
    if (BookmarkAvailable()) {
        oldCurrent.resize(static_cast<std::size_t>(FBookmarkSize));
        GetBookmarkData(ActiveBuffer(), oldCurrent.data());
    }
    MoveBuffer(FRecordCount, FActiveRecord);
    TRecordBuffer buffer = ActiveBuffer();
    InitRecord(buffer);
    // In an empty dataset the new record is flagged bfBOF. Otherwise it takes the bookmark of the
    // record that was current, when one was available.
    if (FRecordCount == 0)
        SetBookmarkFlag(buffer, TBookmarkFlag::bfBOF);
    else if (!oldCurrent.empty())
        SetBookmarkData(buffer, oldCurrent.data());
    // The count grows only until the buffer pool is full. With 3 buffers already holding 3
    // records, it stays 3.
    if (FRecordCount < FBufferCount) ++FRecordCount;
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    // Append drops the whole window and starts again from buffer 0 holding the new record, flagged
    // bfEOF. GetPriorRecords then fills in the records before it.
    ClearBuffers();
    TRecordBuffer buffer = FBuffers[0];
    InitRecord(buffer);
    SetBookmarkFlag(buffer, TBookmarkFlag::bfEOF);
    FRecordCount = 1;
    FBOF = false;
    GetPriorRecords();
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Post() {
    UpdateRecord();
    // A dsSetKey state passes UpdateRecord but returns here without posting.
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert) return;
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    DoBeforePost();
    CheckOperation([this] { InternalPost(); }, OnPostError);
    SetState(TDataSetState::dsBrowse);
    // Resync rereads the window, so the posted record shows as the descendant stored it.
    Resync({});
    DoAfterPost();
}

void TDataSet::Cancel() {
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert) return;
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    DoBeforeCancel();
    // Scroll events fire only for an insert, because cancelling one removes a record and moves the
    // cursor.
    bool scroll = FState == TDataSetState::dsInsert;
    if (scroll) DoBeforeScroll();
    UpdateCursorPos();
    InternalCancel();
    SetState(TDataSetState::dsBrowse);
    Resync({});
    DoAfterCancel();
    if (scroll) DoAfterScroll();
}

void TDataSet::Delete() {
    CheckActive();
    // In insert or set-key state, Delete cancels instead of deleting anything.
    if (FState == TDataSetState::dsInsert || FState == TDataSetState::dsSetKey) {
        Cancel();
        return;
    }
    if (FRecordCount == 0) DatabaseError(SDataSetEmpty, this);
    CheckCanModify();
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    DoBeforeDelete();
    DoBeforeScroll();
    CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    SetState(TDataSetState::dsBrowse);
    Resync({});
    DoAfterDelete();
    DoAfterScroll();
}

// values[i] goes to field i. An Empty variant leaves the field alone, and Null clears it. More
// values than fields raises SFieldIndexError before any field is touched. For example, {Empty,
// Null, 5} leaves field 0, clears field 1 and sets field 2 to 5.
void TDataSet::SetFieldsFromValues(const std::vector<Variant>& values) {
    if (static_cast<Integer>(values.size()) > FFields->Count()) DatabaseError(SFieldIndexError, this);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Variant& v = values[i];
        if (v.IsEmpty()) continue;
        TField* field = FFields->Fields(static_cast<Integer>(i));
        if (v.IsNull())
            field->Clear();
        else
            field->SetValue(v);
    }
}

// Inserts, fills and posts in one step, posting through InternalAddRecord with append false. On
// any failure the new record is cancelled and the first error is rethrown; an error from Cancel
// itself is swallowed.
void TDataSet::InsertRecord(const std::vector<Variant>& values) {
    Insert();
    try {
        SetFieldsFromValues(values);
        UpdateRecord();
        DataEvent(TDataEvent::deCheckBrowseMode, 0);
        DoBeforePost();
        CheckOperation([this] { InternalAddRecord(ActiveBuffer(), false); }, OnPostError);
    } catch (...) {
        try {
            Cancel();
        } catch (...) {
        }
        throw;
    }
    SetState(TDataSetState::dsBrowse);
    Resync({});
    DoAfterPost();
}

void TDataSet::AppendRecord(const std::vector<Variant>& values) {
    // Same as InsertRecord, but it starts from Append and passes append true.
    Append();
    try {
        SetFieldsFromValues(values);
        UpdateRecord();
        DataEvent(TDataEvent::deCheckBrowseMode, 0);
        DoBeforePost();
        CheckOperation([this] { InternalAddRecord(ActiveBuffer(), true); }, OnPostError);
    } catch (...) {
        try {
            Cancel();
        } catch (...) {
        }
        throw;
    }
    SetState(TDataSetState::dsBrowse);
    Resync({});
    DoAfterPost();
}

// ---------------------------------------------------------------- bookmarks
bool TDataSet::BookmarkAvailable() {
    // Only a stored, current record in browse, edit or insert state has a bookmark; BOF, EOF and
    // inserted buffers have none.
    return (FState == TDataSetState::dsBrowse || FState == TDataSetState::dsEdit ||
            FState == TDataSetState::dsInsert) &&
           !IsEmpty() && GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
    CheckBiDirectional();
    TBookmark bookmark;
    // Returns an empty bookmark when none is available; otherwise it returns FBookmarkSize bytes
    // copied from the active buffer.
    if (!BookmarkAvailable()) return bookmark;
    bookmark.resize(static_cast<std::size_t>(FBookmarkSize));
    GetBookmarkData(ActiveBuffer(), bookmark.data());
    return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    CheckBiDirectional();
    // An empty bookmark is ignored. One of the wrong size raises SInvalidBookmark before any edit
    // is posted or the cursor moves.
    if (bookmark.empty()) return;
    if (static_cast<Integer>(bookmark.size()) != FBookmarkSize) DatabaseError(SInvalidBookmark, this);
    CheckBrowseMode();
    DoBeforeScroll();
    InternalGotoBookmark(bookmark.data());
    Resync({TResyncModeItem::rmExact, TResyncModeItem::rmCenter});
    DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) {
    return false;
}

Integer TDataSet::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) {
    // An empty bookmark sorts before any non-empty one. Otherwise the shared prefix is compared
    // bytewise, then the shorter comes first: {1,2} against {1,2,0} gives -1.
    if (bookmark1.empty()) return bookmark2.empty() ? 0 : -1;
    if (bookmark2.empty()) return 1;
    std::size_t n = std::min(bookmark1.size(), bookmark2.size());
    int c = std::memcmp(bookmark1.data(), bookmark2.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
    return bookmark1.size() == bookmark2.size() ? 0 : (bookmark1.size() < bookmark2.size() ? -1 : 1);
}

// ---------------------------------------------------------------- searching
bool TDataSet::RecordMatches(const std::vector<TField*>& fields, const Variant& keyValues,
                             TLocateOptions options) {
    // With several fields, keyValues is a variant array read from its low bound, while a single
    // field compares keyValues whole. With bounds 1..2, field 0 takes element 1 and field 1 takes
    // element 2.
    Integer low = fields.size() > 1 ? VarArrayLowBound(keyValues, 1) : 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        TField* field = fields[i];
        Variant key = fields.size() == 1 ? keyValues : keyValues.GetElement({low + static_cast<Integer>(i)});
        // A Null or Empty key matches only a null field.
        if (key.IsNull() || key.IsEmpty()) {
            if (!field->IsNull()) return false;
            continue;
        }
        switch (field->DataType()) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
        case TFieldType::ftWideString: {
            if (field->IsNull()) return false;
            String text = field->AsString();
            String wanted = VarToStr(key);
            // A partial key cuts the field text to the key's length as Utf8Length counts it. For
            // example, "Smithson" against key "Smith" is cut to "Smith" and matches.
            if (options.Contains(TLocateOption::loPartialKey)) text = Utf8Copy(text, 1, Utf8Length(wanted));
            bool equal = options.Contains(TLocateOption::loCaseInsensitive)
                             ? AnsiCompareText(text, wanted) == 0
                             : AnsiCompareStr(text, wanted) == 0;
            if (!equal) return false;
            break;
        }
        default:
            // Non-string types are compared by VarCompareValue and must come out vrEqual.
            if (VarCompareValue(field->Value(), key) != TVariantRelationship::vrEqual) return false;
        }
    }
    return true;
}

bool TDataSet::Locate(const String& keyFields, const Variant& keyValues, TLocateOptions options) {
    CheckBiDirectional();
    DoBeforeScroll();
    CheckBrowseMode();
    // FBOF together with FEOF means no records, so there is nothing to search.
    if (FBOF && FEOF) return false;
    std::vector<TField*> fields;
    GetFieldList(fields, keyFields);
    // The current record is tested first and matches without any scan.
    if (RecordMatches(fields, keyValues, options)) return true;

    // Scan into the temporary buffer; the buffers on show stay as they are unless a record is
    // found, so a failed search leaves the cursor where it was.
    DisableControls();
    // The guard re-enables controls on every exit, including a throw from the scan.
    struct Enable {
        TDataSet* ds;
        ~Enable() { ds->EnableControls(); }
    } enable{this};
    bool found = false;
    {
        TRecordBuffer buffer = TempBuffer();
        // During the scan FFilterBuffer points at the temporary buffer, so field reads in dsFilter
        // come from it; Restore puts the old pointer back on every exit.
        TRecordBuffer savedFilter = FFilterBuffer;
        UpdateCursorPos();
        CursorPosChanged();
        // The scan always starts from the first record and moves forward, so the first match in
        // dataset order wins.
        InternalFirst();
        struct Restore {
            TDataSet* ds;
            TRecordBuffer filter;
            ~Restore() { ds->FFilterBuffer = filter; }
        } restore{this, savedFilter};
        while (GetRecord(buffer, TGetMode::gmNext, true) == TGetResult::grOK) {
            FFilterBuffer = buffer;
            // The temporary dsFilter state is restored on both paths, even when the comparison
            // throws.
            TDataSetState saved = SetTempState(TDataSetState::dsFilter);
            bool match;
            try {
                match = RecordMatches(fields, keyValues, options);
            } catch (...) {
                RestoreState(saved);
                throw;
            }
            RestoreState(saved);
            if (match) {
                found = true;
                break;
            }
        }
    }
    if (!found) return false;
    // The descendant's cursor rests on the found record, so an exact, centred resync makes it
    // current.
    Resync({TResyncModeItem::rmExact, TResyncModeItem::rmCenter});
    DoAfterScroll();
    return true;
}

// Searches like Locate but without options and without moving. It returns Null when the dataset is
// empty or no record matches. One result field gives its value; several give a variant array in
// resultFields order.
Variant TDataSet::Lookup(const String& keyFields, const Variant& keyValues, const String& resultFields) {
    CheckBiDirectional();
    CheckBrowseMode();
    if (FBOF && FEOF) return Null();
    std::vector<TField*> fields;
    GetFieldList(fields, keyFields);
    std::vector<TField*> results;
    GetFieldList(results, resultFields);

    TRecordBuffer buffer = TempBuffer();
    TRecordBuffer savedFilter = FFilterBuffer;
    struct Restore {
        TDataSet* ds;
        TRecordBuffer filter;
        ~Restore() {
            ds->FFilterBuffer = filter;
            // The descendant's cursor moved; the next operation positions it again.
            ds->CursorPosChanged();
        }
    } restore{this, savedFilter};
    // The scan moves the descendant's cursor; Restore marks it changed on every exit, so the next
    // operation first repositions it on the displayed record.
    UpdateCursorPos();
    CursorPosChanged();
    InternalFirst();
    while (GetRecord(buffer, TGetMode::gmNext, true) == TGetResult::grOK) {
        FFilterBuffer = buffer;
        TDataSetState saved = SetTempState(TDataSetState::dsFilter);
        struct Back {
            TDataSet* ds;
            TDataSetState state;
            ~Back() { ds->RestoreState(state); }
        } back{this, saved};
        if (!RecordMatches(fields, keyValues, {})) continue;
        if (results.size() == 1) return results[0]->Value();
        std::vector<Variant> values;
        for (TField* f : results)
            values.push_back(f->Value());
        return VarArrayOf(values);
    }
    return Null();
}

} // namespace plat
