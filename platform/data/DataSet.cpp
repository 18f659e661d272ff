// TDataSet: opening and closing, the record-buffer ring, navigation, states, notifications and
// field binding.
#include "platform/data/DataSet.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "platform/data/DBConsts.h"
#include "platform/runtime/Messages.h"

namespace plat {

namespace {
// Fields whose value is not read from the cursor but kept in the calculated area of a record.
// fkInternalCalc is not one of them; it binds to a definition like a data field.
bool IsCalcKind(TFieldKind kind) {
    return kind == TFieldKind::fkCalculated || kind == TFieldKind::fkLookup;
}

// The field classes of the platform's own making, whose Notification is the field's, acting on
// their lookup dataset alone.
const std::type_info* const OwnFieldClasses[] = {
    &typeid(TStringField),   &typeid(TFloatField), &typeid(TIntegerField), &typeid(TWideStringField),
    &typeid(TSmallintField), &typeid(TWordField),  &typeid(TAutoIncField), &typeid(TLargeintField),
    &typeid(TCurrencyField), &typeid(TBCDField),   &typeid(TBooleanField), &typeid(TDateTimeField),
    &typeid(TDateField),     &typeid(TTimeField),  &typeid(TBytesField),   &typeid(TVarBytesField),
    &typeid(TVariantField),  &typeid(TBlobField),  &typeid(TMemoField)};

// True when the field owns no components, has no lookup dataset and has never been flagged for
// free notification.
bool QuietField(const TField* field) {
    return field->ComponentCount() == 0 && field->LookupDataSet() == nullptr &&
           !field->ComponentState().Contains(TComponentStateItem::csFreeNotification);
}

// A field of the platform's own classes with nothing that could make it act on another
// component's coming or going: no free-notification link ever made, no components of its own and
// no lookup dataset.
bool IgnoresSiblings(const TComponent* component) {
    const std::type_info& type = typeid(*component);
    // Asked once per field of a wide table: a class's type information is one object in the
    // process where its library is loaded once, so the addresses answer without a cast or a
    // comparison of names; the full comparison below covers a copy made elsewhere.
    for (const std::type_info* own : OwnFieldClasses)
        if (&type == own) return QuietField(static_cast<const TField*>(component));
    // The slow path, for type information that is a separate object. Only a TField whose class
    // equals a listed one by full comparison, and which is quiet, qualifies; a class derived from
    // a listed one does not.
    const auto* field = dynamic_cast<const TField*>(component);
    if (field == nullptr || !QuietField(field)) return false;
    for (const std::type_info* own : OwnFieldClasses)
        if (type == *own) return true;
    return false;
}
} // namespace

// Turns quiet mode on only when the dataset is not already in it and each component it owns
// ignores its siblings. It records the operation, the link epoch and the component count as the
// baseline SkipsFieldRound compares against. Otherwise FDataSet stays null and every method of the
// scope does nothing, so only the scope that activated ends the mode.
TQuietFieldsScope::TQuietFieldsScope(TDataSet* dataSet, TOperation operation) {
    if (dataSet == nullptr || dataSet->FQuietFields.Active) return;
    for (int i = 0; i < dataSet->ComponentCount(); ++i)
        if (!IgnoresSiblings(dataSet->Components(i))) return;
    dataSet->FQuietFields = {true, operation, false, TComponent::LinkEpoch(), dataSet->ComponentCount()};
    FDataSet = dataSet;
}

TQuietFieldsScope::~TQuietFieldsScope() {
    if (FDataSet) FDataSet->FQuietFields.Active = false;
}

// Arms the next insert announcement. SkipsFieldRound consumes it, so each call covers exactly one
// field.
void TQuietFieldsScope::Expect() {
    if (FDataSet) FDataSet->FQuietFields.Expecting = true;
}

void TQuietFieldsScope::Made(const TField* field) {
    if (!FDataSet) return;
    TDataSet::TQuietFields& quiet = FDataSet->FQuietFields;
    // After a field is made, the baseline must have moved with it, because SkipsFieldRound
    // advances epoch and count on the announcement it skips. A mismatch means another component
    // joined or a link was made, and quiet mode ends for the rest of the scope.
    if (!IgnoresSiblings(field) || field->Owner() != FDataSet || TComponent::LinkEpoch() != quiet.Epoch ||
        FDataSet->ComponentCount() != quiet.Count)
        quiet.Active = false;
}

// Decides whether Notification may skip the base round. Any announcement that fails the checks
// ends quiet mode, and from then on every notification takes the full path.
bool TDataSet::SkipsFieldRound(TComponent* component, TOperation operation) {
    TQuietFields& quiet = FQuietFields;
    if (!quiet.Active || operation != quiet.Operation || component == nullptr) return false;
    const std::uint64_t epoch = LinkEpoch();
    // On insert, typeid reports TComponent only while the base constructor is still running, since
    // during construction the dynamic type is that of the constructor being run.
    if (operation == TOperation::opInsert) {
        const bool expected = quiet.Expecting;
        // Consumed whether or not the checks below pass.
        quiet.Expecting = false;
        // Exactly one component joined since the last announcement: this one, still being made,
        // so that it hears of itself through the base Notification and owns nothing.
        if (expected && epoch == quiet.Epoch + 1 && ComponentCount() == quiet.Count + 1 &&
            Components(quiet.Count) == component && typeid(*component) == typeid(TComponent) &&
            component->ComponentCount() == 0) {
            // Example: with a baseline of count 3 and epoch 10, the new field at index 3 brings
            // count 4 and epoch 11. Both match and become the new baseline.
            quiet.Epoch = epoch;
            ++quiet.Count;
            return true;
        }
    } else if (epoch == quiet.Epoch && ComponentCount() == quiet.Count && component->Owner() == this) {
        // The one leaving is one of the quiet fields, or a field whose destructors have run.
        --quiet.Count;
        return true;
    }
    quiet.Active = false;
    return false;
}

// The dataset owns both collections, each made with the dataset as its owner.
TDataSet::TDataSet(TComponent* owner)
    : TComponent(owner), FFields(std::make_unique<TFields>(this)),
      FFieldDefs(std::make_unique<TFieldDefs>(this)) {}

TDataSet::~TDataSet() {
    // Descendants close the dataset in their own destructor: the buffers and the cursor are
    // theirs, and their overrides are gone by the time this destructor runs.
    Destroying();
    // The designer goes first: it closes the editor that shows this dataset.
    FDesigner.reset();
    // Removes from the back each time because RemoveDataSource erases the entry. Each source loses
    // its back pointer and updates its state, and the buffer count is not recomputed while
    // destroying.
    while (!FDataSources.empty())
        RemoveDataSource(FDataSources.back());
    // Fields are cleared only after every data source has been detached.
    FFields->Clear();
}

// ---------------------------------------------------------------- opening and closing
void TDataSet::SetActive(bool value) {
    // While a form is read, the value is only kept; Loaded applies it once reading is complete.
    if (ComponentState().Contains(TComponentStateItem::csReading) ||
        ComponentState().Contains(TComponentStateItem::csLoading)) {
        FStreamedActive = value;
        return;
    }
    if (Active() == value) return;
    // A dataset being destroyed closes without firing BeforeClose and AfterClose.
    bool destroying = ComponentState().Contains(TComponentStateItem::csDestroying);
    if (value) {
        DoBeforeOpen();
        // DoInternalOpen sets FInternalOpenComplete only as its last step, so when it throws,
        // OpenCursorComplete (run unless the state is dsOpening) takes its closing branch. The
        // original exception is then rethrown.
        try {
            OpenCursor(false);
        } catch (...) {
            try {
                if (FState != TDataSetState::dsOpening) OpenCursorComplete();
            } catch (...) {
                // The failure of the open is the one to report; closing again is best effort.
            }
            throw;
        }
        if (FState != TDataSetState::dsOpening) OpenCursorComplete();
    } else {
        if (!destroying) DoBeforeClose();
        SetState(TDataSetState::dsInactive);
        CloseCursor();
        if (!destroying) DoAfterClose();
    }
}

// FInternalOpenComplete decides the outcome. When set, the dataset goes to browse, fires AfterOpen
// and, when there are records, AfterScroll. When unset, it returns to inactive and closes the
// cursor.
void TDataSet::OpenCursorComplete() {
    if (FInternalOpenComplete) {
        SetState(TDataSetState::dsBrowse);
        DoAfterOpen();
        if (!IsEmpty()) DoAfterScroll();
    } else {
        SetState(TDataSetState::dsInactive);
        CloseCursor();
    }
}

// With infoQuery only the field definitions are read, no records; InitFieldDefs uses this.
void TDataSet::OpenCursor(bool infoQuery) {
    if (infoQuery)
        InternalInitFieldDefs();
    else if (FState != TDataSetState::dsOpening)
        DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
    // Fields made from definitions count as defaults only when no field existed before the open.
    FDefaultFields = FFields->Count() == 0;
    InternalOpen();
    // The first records are read here; if that fails the open fails and the cursor is closed
    // again, rather than leaving an open dataset that shows nothing.
    UpdateBufferCount();
    FInternalOpenComplete = true;
    FBOF = true;
}

// Flags are reset first, then field buffers are freed, the ring is emptied and released to zero
// slots, and only then is the cursor closed.
void TDataSet::CloseCursor() {
    FInternalOpenComplete = false;
    FreeFieldBuffers();
    ClearBuffers();
    SetBufListSize(0);
    InternalClose();
    FBufferCount = 0;
    FDefaultFields = false;
}

// An open cursor just rereads the definitions. A closed one is opened for information only and
// always closed again; a failing close after a failed open is swallowed so that the open's error
// reaches the caller.
void TDataSet::InitFieldDefs() {
    if (IsCursorOpen()) {
        InternalInitFieldDefs();
        return;
    }
    try {
        OpenCursor(true);
    } catch (...) {
        try {
            CloseCursor();
        } catch (...) {
        }
        throw;
    }
    CloseCursor();
}

void TDataSet::Loaded() {
    TComponent::Loaded();
    if (FStreamedActive) {
        // Cleared before SetActive so the deferred value is applied once.
        FStreamedActive = false;
        SetActive(true);
    }
}

void TDataSet::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) {
    // The list is copied first so proc may change the fields while it runs. Only fields whose
    // owner is root are reported.
    std::vector<TField*> fields(FFields->begin(), FFields->end());
    for (TField* field : fields)
        if (field->Owner() == root) proc(field);
}

void TDataSet::Notification(TComponent* component, TOperation operation) {
    // When the round is skipped, a removal only drops the free-notification link and the base
    // notification does not run.
    if (SkipsFieldRound(component, operation)) {
        // The dataset's own part of the round.
        if (operation == TOperation::opRemove) RemoveFreeNotification(component);
        return;
    }
    TComponent::Notification(component, operation);
}

void TDataSet::CheckActive() const {
    if (!Active()) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
    if (Active()) DatabaseError(SDataSetOpen, this);
}

void TDataSet::CheckBiDirectional() const {
    if (FIsUniDirectional) DatabaseError(SDataSetUnidirectional, this);
}

void TDataSet::SetUniDirectional(bool value) {
    if (value == FIsUniDirectional) return;
    // Unidirectional mode can change only while the dataset is closed. Setting the current value
    // is never checked.
    CheckInactive();
    FIsUniDirectional = value;
}

// ---------------------------------------------------------------- the buffer ring
void TDataSet::SetBufListSize(Integer value) {
    if (value == FBufListSize) return;
    // Shrinking frees the buffers past the new size.
    if (value < FBufListSize) {
        for (Integer i = value; i < FBufListSize; ++i)
            FreeRecordBuffer(FBuffers[i]);
        FBuffers.resize(static_cast<std::size_t>(value));
    } else {
        // Growing fills a copy, so a failing allocation frees only what this call made and leaves
        // FBuffers and FBufListSize as they were. Example: growing from 3 to 6 with the sixth
        // allocation failing frees the new buffers at indexes 4 and 3, then rethrows.
        std::vector<TRecordBuffer> list = FBuffers;
        list.resize(static_cast<std::size_t>(value), nullptr);
        Integer i = FBufListSize;
        try {
            for (; i < value; ++i)
                list[i] = AllocRecordBuffer();
        } catch (...) {
            while (i > FBufListSize)
                FreeRecordBuffer(list[--i]);
            throw;
        }
        FBuffers = std::move(list);
    }
    FBufListSize = value;
}

// The list always holds one slot more than the buffer count. Slot FRecordCount is the spare that
// GetNextRecord, GetPriorRecord and Resync fetch into.
void TDataSet::SetBufferCount(Integer value) {
    if (FBufferCount == value) return;
    // Links keep their first record as an index into the ring, so every shift of the ring is added
    // to each active link.
    auto adjustFirstRecord = [this](Integer delta) {
        if (delta == 0) return;
        for (TDataSource* source : FDataSources)
            for (TDataLink* link : source->FDataLinks)
                if (link->FActive) link->FFirstRecord += delta;
    };
    // Shrinking keeps the active record. The window start is the lowest of the active index and
    // every active link's first record, capped at the last record, and the ring moves down by that
    // many slots. Example: 10 records, active 7, one link starting at 5, shrinking to 3: delta 5,
    // slots 5 to 7 become 0 to 2, active becomes 2, link start becomes 0.
    if (FBufferCount > value && FRecordCount > 0) {
        // Keep the active record and as much of every link's window as fits.
        Integer delta = FActiveRecord;
        for (TDataSource* source : FDataSources)
            for (TDataLink* link : source->FDataLinks)
                if (link->FActive && link->FFirstRecord < delta) delta = link->FFirstRecord;
        delta = std::min(delta, FRecordCount - 1);
        for (Integer i = 0; i < value; ++i)
            MoveBuffer(i + delta, i);
        FActiveRecord -= delta;
        if (FCurrentRecord != -1) FCurrentRecord -= delta;
        if (FRecordCount > value) FRecordCount = value;
        if (FActiveRecord >= FRecordCount) FActiveRecord = FRecordCount - 1;
        if (FCurrentRecord >= FRecordCount) FCurrentRecord = -1;
        adjustFirstRecord(-delta);
    }
    // Resized to value + 1 to keep the spare slot.
    SetBufListSize(value + 1);
    FBufferCount = value;
    // Records are fetched after and then before the window, except during destruction. Records
    // fetched in front push the others up, so links shift by that count.
    if (!ComponentState().Contains(TComponentStateItem::csDestroying)) {
        GetNextRecords();
        adjustFirstRecord(GetPriorRecords());
    }
}

void TDataSet::UpdateBufferCount() {
    if (!IsCursorOpen()) return;
    // At least one buffer, or the largest buffer count that any link of any source asks for.
    Integer count = 1;
    for (TDataSource* source : FDataSources)
        for (TDataLink* link : source->FDataLinks)
            count = std::max(count, link->FBufferCount);
    SetBufferCount(count);
}

// An empty ring: no records, no current cursor record (-1), and both BOF and EOF set.
void TDataSet::ClearBuffers() {
    FRecordCount = 0;
    FActiveRecord = 0;
    FCurrentRecord = -1;
    FBOF = true;
    FEOF = true;
}

// Exactly one record, in slot 0, both active and current.
void TDataSet::ActivateBuffers() {
    FRecordCount = 1;
    FActiveRecord = 0;
    FCurrentRecord = 0;
    FBOF = false;
    FEOF = false;
}

// Moves the buffer at curIndex to newIndex and shifts the ones in between one step to close the
// gap; adjacent slots are simply swapped. Example: [A,B,C,D] with curIndex 0 and newIndex 3
// becomes [B,C,D,A].
void TDataSet::MoveBuffer(Integer curIndex, Integer newIndex) {
    if (curIndex == newIndex) return;
    if (curIndex - newIndex == 1 || newIndex - curIndex == 1) {
        std::swap(FBuffers[curIndex], FBuffers[newIndex]);
        return;
    }
    TRecordBuffer buffer = FBuffers[curIndex];
    if (curIndex < newIndex)
        std::move(FBuffers.begin() + curIndex + 1, FBuffers.begin() + newIndex + 1,
                  FBuffers.begin() + curIndex);
    else
        std::move_backward(FBuffers.begin() + newIndex, FBuffers.begin() + curIndex,
                           FBuffers.begin() + curIndex + 1);
    FBuffers[newIndex] = buffer;
}

// Moves the cursor to the record in that slot according to its bookmark flag: to the record
// itself, or to the first or last record for the BOF and EOF markers. A unidirectional cursor is
// not moved; only the index changes.
void TDataSet::SetCurrentRecord(Integer index) {
    if (FCurrentRecord == index) return;
    if (!FIsUniDirectional) {
        TRecordBuffer buffer = FBuffers[index];
        switch (GetBookmarkFlag(buffer)) {
        case TBookmarkFlag::bfCurrent:
        case TBookmarkFlag::bfInserted:
            InternalSetToRecord(buffer);
            break;
        case TBookmarkFlag::bfBOF:
            InternalFirst();
            break;
        case TBookmarkFlag::bfEOF:
            InternalLast();
            break;
        }
    }
    FCurrentRecord = index;
}

void TDataSet::UpdateCursorPos() {
    if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

// Puts the cursor on the last buffered record and fetches the next one into the spare slot. On
// success, an empty ring gets its first record, a ring with room grows, and a full ring moves its
// oldest slot to the end so the new record becomes the last of the window. On failure,
// CursorPosChanged runs and false is returned.
bool TDataSet::GetNextRecord() {
    TGetMode mode = TGetMode::gmNext;
    if (FRecordCount > 0) {
        SetCurrentRecord(FRecordCount - 1);
        // A record inserted at the end is not in the cursor yet: the cursor still stands on
        // the record the insert began at.
        if (FState == TDataSetState::dsInsert && FCurrentRecord == FActiveRecord &&
            GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent)
            mode = TGetMode::gmCurrent;
    }
    bool result = GetRecord(FBuffers[FRecordCount], mode, true) == TGetResult::grOK;
    if (result) {
        if (FRecordCount == 0)
            ActivateBuffers();
        else if (FRecordCount < FBufferCount)
            ++FRecordCount;
        else
            MoveBuffer(0, FRecordCount);
        FCurrentRecord = FRecordCount - 1;
    } else {
        CursorPosChanged();
    }
    return result;
}

// Mirrors GetNextRecord at the front: the fetched record moves from the spare slot to slot 0. With
// room, the count and the active index rise by one. With a full ring, the last record falls into
// the spare slot and the active index is left for the caller to set.
bool TDataSet::GetPriorRecord() {
    CheckBiDirectional();
    if (FRecordCount > 0) SetCurrentRecord(0);
    bool result = GetRecord(FBuffers[FRecordCount], TGetMode::gmPrior, true) == TGetResult::grOK;
    if (result) {
        if (FRecordCount == 0) {
            ActivateBuffers();
        } else {
            MoveBuffer(FRecordCount, 0);
            if (FRecordCount < FBufferCount) {
                ++FRecordCount;
                ++FActiveRecord;
            }
        }
        FCurrentRecord = 0;
    } else {
        CursorPosChanged();
    }
    return result;
}

// Fills until the ring is full or the cursor runs out, and returns how many records were fetched.
Integer TDataSet::GetNextRecords() {
    Integer count = 0;
    while (FRecordCount < FBufferCount && GetNextRecord())
        ++count;
    return count;
}

Integer TDataSet::GetPriorRecords() {
    Integer count = 0;
    // Unidirectional datasets never read backwards and report 0.
    if (FIsUniDirectional) return 0;
    while (FRecordCount < FBufferCount && GetPriorRecord())
        ++count;
    return count;
}

// ---------------------------------------------------------------- navigation
void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    // After BeforeScroll the ring is emptied and refilled from the first record.
    ClearBuffers();
    // The guard sets BOF on every exit. When a fetch throws, it still tells the controls the data
    // changed and swallows any error from that, so the fetch's error propagates.
    struct Done {
        TDataSet* ds;
        bool ok = false;
        ~Done() {
            ds->FBOF = true;
            if (ok) return;
            try {
                ds->DataEvent(TDataEvent::deDataSetChange, 0);
            } catch (...) {
            }
        }
    } done{this};
    InternalFirst();
    // One record is fetched to activate the ring, then the rest of the window is filled.
    GetNextRecord();
    GetNextRecords();
    done.ok = true;
    FBOF = true;
    DataEvent(TDataEvent::deDataSetChange, 0);
    DoAfterScroll();
}

void TDataSet::Last() {
    CheckBiDirectional();
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    struct Done {
        TDataSet* ds;
        bool ok = false;
        ~Done() {
            ds->FEOF = true;
            if (ok) return;
            try {
                ds->DataEvent(TDataEvent::deDataSetChange, 0);
            } catch (...) {
            }
        }
    } done{this};
    // Fetching backwards from the last record fills the window and leaves the last record at its
    // end.
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
    done.ok = true;
    FEOF = true;
    DataEvent(TDataEvent::deDataSetChange, 0);
    DoAfterScroll();
}

void TDataSet::Prior() {
    CheckBiDirectional();
    MoveBy(-1);
}

// Returns the signed count of records actually moved, which is smaller in size than the distance
// when BOF or EOF is reached. Inside the window only the active index moves. At its edge a record
// is fetched, and when the ring was full the window shifts; scrollCount records that shift for the
// controls and is negative when moving forward.
Integer TDataSet::MoveBy(Integer distance) {
    CheckBrowseMode();
    if (distance < 0) CheckBiDirectional();
    Integer result = 0;
    DoBeforeScroll();
    // Moving forward at EOF, backwards at BOF, or by 0 does nothing beyond BeforeScroll.
    if ((distance > 0 && !FEOF) || (distance < 0 && !FBOF)) {
        FBOF = false;
        FEOF = false;
        // If a fetch throws, the guard still sends the scroll made so far.
        Integer scrollCount = 0;
        struct Done {
            TDataSet* ds;
            Integer& scroll;
            bool ok = false;
            ~Done() {
                if (ok) return;
                try {
                    ds->DataEvent(TDataEvent::deDataSetScroll, scroll);
                } catch (...) {
                }
            }
        } done{this, scrollCount};
        while (distance > 0) {
            if (FActiveRecord < FRecordCount - 1) {
                ++FActiveRecord;
            } else {
                // Example: buffer count 3, three records, active 2, MoveBy(2). Two fetches each
                // shift the window, so scrollCount ends at -2 and the result is 2. If the second
                // fetch fails, EOF is set, scrollCount is -1 and the result is 1.
                Integer shift = FRecordCount < FBufferCount ? 0 : 1;
                if (!GetNextRecord()) {
                    FEOF = true;
                    break;
                }
                scrollCount -= shift;
                FActiveRecord = FRecordCount - 1;
            }
            --distance;
            ++result;
        }
        while (distance < 0) {
            if (FActiveRecord > 0) {
                --FActiveRecord;
            } else {
                Integer shift = FRecordCount < FBufferCount ? 0 : 1;
                if (!GetPriorRecord()) {
                    FBOF = true;
                    break;
                }
                scrollCount += shift;
                FActiveRecord = 0;
            }
            ++distance;
            --result;
        }
        done.ok = true;
        DataEvent(TDataEvent::deDataSetScroll, scrollCount);
        DoAfterScroll();
    }
    return result;
}

// Rebuilds the window around the cursor's record, which is first fetched into the spare slot. With
// rmExact it must be the current record or SRecordNotFound is raised. Otherwise the next or the
// prior record will do, and if there is none the ring is emptied.
void TDataSet::Resync(TResyncMode mode) {
    if (FIsUniDirectional) return;
    TRecordBuffer spare = FBuffers[FRecordCount];
    if (mode.Contains(TResyncModeItem::rmExact)) {
        CursorPosChanged();
        if (GetRecord(spare, TGetMode::gmCurrent, true) != TGetResult::grOK)
            DatabaseError(SRecordNotFound, this);
    } else if (GetRecord(spare, TGetMode::gmCurrent, false) != TGetResult::grOK &&
               GetRecord(spare, TGetMode::gmNext, false) != TGetResult::grOK &&
               GetRecord(spare, TGetMode::gmPrior, false) != TGetResult::grOK) {
        ClearBuffers();
        DataEvent(TDataEvent::deDataSetChange, 0);
        return;
    }
    // How many records go before it. With rmCenter it is half the window; for example, buffer
    // count 7 gives 3, so the record lands in slot 3. Otherwise it is as many as preceded the
    // active record, which keeps its slot.
    Integer count = mode.Contains(TResyncModeItem::rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
    // The fetched record becomes the ring's only record; earlier records are then fetched in front
    // of it and the remaining slots are filled both ways.
    MoveBuffer(FRecordCount, 0);
    ActivateBuffers();
    struct Done {
        TDataSet* ds;
        bool ok = false;
        ~Done() {
            if (ok) return;
            try {
                ds->DataEvent(TDataEvent::deDataSetChange, 0);
            } catch (...) {
            }
        }
    } done{this};
    while (count > 0 && GetPriorRecord())
        --count;
    GetNextRecords();
    GetPriorRecords();
    done.ok = true;
    DataEvent(TDataEvent::deDataSetChange, 0);
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    // The cursor is placed on the active record first so the refresh starts from it. Resync
    // without rmExact then accepts a neighbour if that record is gone.
    UpdateCursorPos();
    InternalRefresh();
    Resync({});
}

// ---------------------------------------------------------------- states and notifications
void TDataSet::SetState(TDataSetState value) {
    // Each real change of state clears FModified and is announced with deUpdateState.
    if (FState == value) return;
    FState = value;
    FModified = false;
    DataEvent(TDataEvent::deUpdateState, 0);
}

// Switches state without an event and disables controls meanwhile. RestoreState must be called
// with the returned value to undo both.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
    TDataSetState old = FState;
    FState = value;
    ++FDisableCount;
    return old;
}

void TDataSet::RestoreState(TDataSetState value) {
    FState = value;
    --FDisableCount;
}

void TDataSet::SetDesigner(std::unique_ptr<TDataSetDesigner> designer) {
    // Moved out first: the old designer's destructor may ask the dataset for its designer.
    std::unique_ptr<TDataSetDesigner> old = std::move(FDesigner);
    FDesigner = std::move(designer);
    old.reset();
}

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
    if (FDesigner) FDesigner->DataEvent(event, info);
    // The common case of a dataset read by code alone: nobody to tell.
    if (FDataSources.empty() && event != TDataEvent::deFieldChange && event != TDataEvent::dePropertyChange &&
        FDisableCount == 0)
        return;
    // The designer hears every event. Field and property changes do their own work here, and then
    // the sources are told unless controls are disabled.
    switch (event) {
    // A change to a data or internal-calc field marks the record modified. Outside key editing, a
    // data field change also recalculates the calculated fields when there are any and
    // AutoCalcFields is on, and then the field's change handler runs.
    case TDataEvent::deFieldChange: {
        auto* field = reinterpret_cast<TField*>(info);
        if (field->FieldKind() == TFieldKind::fkData || field->FieldKind() == TFieldKind::fkInternalCalc)
            FModified = true;
        if (FState != TDataSetState::dsSetKey) {
            if (FCalcFieldsSize != 0 && FAutoCalcFields && field->FieldKind() == TFieldKind::fkData)
                CalculateFields(ActiveBuffer());
            field->Change();
        }
        break;
    }
    // A property change marks the definitions as out of date.
    case TDataEvent::dePropertyChange:
        FFieldDefs->SetUpdated(false);
        break;
    default:
        break;
    }
    if (!ControlsDisabled()) {
        // A copy is walked so that a source may detach during its own event.
        std::vector<TDataSource*> sources = FDataSources;
        for (TDataSource* source : sources)
            source->DataEvent(event, info);
    } else if ((event == TDataEvent::deUpdateState && FState == TDataSetState::dsInactive) ||
               event == TDataEvent::deLayoutChange) {
        // While controls are disabled, closing or a layout change upgrades the event sent at the
        // end of the disable to deLayoutChange.
        FEnableEvent = TDataEvent::deLayoutChange;
    }
}

// Calls nest by count; only the outermost one records the state and resets the pending event.
void TDataSet::DisableControls() {
    if (FDisableCount == 0) {
        FDisableState = FState;
        FEnableEvent = TDataEvent::deDataSetChange;
    }
    ++FDisableCount;
}

// An extra EnableControls is ignored. The last one announces any state change made meanwhile, then
// sends the pending event only if the dataset was open both when disabled and now.
void TDataSet::EnableControls() {
    if (FDisableCount == 0) return;
    if (--FDisableCount == 0) {
        if (FDisableState != FState) DataEvent(TDataEvent::deUpdateState, 0);
        if (FDisableState != TDataSetState::dsInactive && FState != TDataSetState::dsInactive)
            DataEvent(FEnableEvent, 0);
    }
}

// The source's back pointer is set and the ring resized, since its links may need more buffers.
void TDataSet::AddDataSource(TDataSource* dataSource) {
    FDataSources.push_back(dataSource);
    dataSource->FDataSet = this;
    UpdateBufferCount();
    dataSource->UpdateState();
}

void TDataSet::RemoveDataSource(TDataSource* dataSource) {
    dataSource->FDataSet = nullptr;
    FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), dataSource), FDataSources.end());
    dataSource->UpdateState();
    // No resizing while destroying; the destructor removes every source through here.
    if (!ComponentState().Contains(TComponentStateItem::csDestroying)) UpdateBufferCount();
}

// Hands the exception currently being handled to the application, so it is meaningful only inside
// a catch block.
void TDataSet::InternalHandleException() {
    Application()->HandleException(std::current_exception());
}

// ---------------------------------------------------------------- calculated fields
void TDataSet::CalculateFields(TRecordBuffer buffer) {
    // FCalcBuffer is set even in dsInternalCalc, where the calculation itself is skipped, so field
    // reads use that buffer.
    FCalcBuffer = buffer;
    if (FState == TDataSetState::dsInternalCalc) return;
    // The guard restores the earlier state even when a lookup or OnCalcFields throws.
    TDataSetState saved = SetTempState(TDataSetState::dsCalcFields);
    struct Restore {
        TDataSet* ds;
        TDataSetState state;
        ~Restore() { ds->RestoreState(state); }
    } restore{this, saved};
    ClearCalcFields(FCalcBuffer);
    for (TField* field : *FFields)
        if (field->FieldKind() == TFieldKind::fkLookup) field->CalcLookupValue();
    DoOnCalcFields();
}

// FCalcFieldsSize comes from BindFields; zero means there are no calculated or lookup fields.
void TDataSet::GetCalcFields(TRecordBuffer buffer) {
    if (FCalcFieldsSize > 0) CalculateFields(buffer);
}

void TDataSet::DoOnCalcFields() {
    Fire(OnCalcFields);
}

// ---------------------------------------------------------------- fields
void TDataSet::CreateFields() {
    // The scope lets the notification for each new field skip the base round for as long as every
    // field stays quiet.
    TQuietFieldsScope quiet(this, TOperation::opInsert);
    FFieldsFromDefs = false;
    // FFieldsFromDefs is set only when no field existed before, every definition made one field
    // (none has type ftUnknown) and the counts agree.
    const bool none = FFields->Count() == 0;
    FFields->Reserve(static_cast<std::size_t>(FFields->Count() + FFieldDefs->Count()));
    Integer made = 0;
    for (const auto& def : *FFieldDefs)
        if (def->DataType() != TFieldType::ftUnknown) {
            quiet.Expect();
            quiet.Made(def->CreateField(this));
            ++made;
        }
    // Every field passed the duplicate check as it joined, so no two of their names are equal and
    // each is its own definition's name: the search BindFields would make finds that definition.
    FFieldsFromDefs = none && made == FFieldDefs->Count() && FFields->Count() == made;
    // The change counters are kept so BindFields can tell whether either collection changed since.
    FMadeFieldsChanges = FFields->FChanges;
    FMadeDefsChanges = FFieldDefs->FChanges;
}

void TDataSet::DestroyFields() {
    FFields->Clear();
}

namespace {
// Equal types always pass, and the listed pairs pass in either order.
bool CompatibleTypes(TFieldType fieldType, TFieldType defType) {
    using FT = TFieldType;
    if (fieldType == defType) return true;
    auto pair = [&](FT a, FT b) {
        return (fieldType == a && defType == b) || (fieldType == b && defType == a);
    };
    // An auto-increment column reads as an integer and the other way round; a fixed-width text
    // column is text.
    return pair(FT::ftInteger, FT::ftAutoInc) || pair(FT::ftString, FT::ftFixedChar);
}
} // namespace

void TDataSet::CheckFieldCompatibility(TField* field, const TFieldDef* def) {
    if (!CompatibleTypes(field->DataType(), def->DataType()))
        DatabaseErrorFmt(
            SFieldTypeMismatch,
            {field->DisplayName(), FieldTypeName(field->DataType()), FieldTypeName(def->DataType())}, this);
    // Datasets copy a definition's bytes into a field's buffer; a smaller field would overflow.
    switch (def->DataType()) {
    // Types copied byte for byte must match exactly in size: a string field of size 20 bound to a
    // definition of size 30 raises SFieldSizeMismatch.
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
        if (field->Size() != def->Size())
            DatabaseErrorFmt(SFieldSizeMismatch, {field->DisplayName(), field->Size(), def->Size()}, this);
        break;
    default:
        break;
    }
}

void TDataSet::BindFields(bool binding) {
    FCalcFieldsSize = 0;
    // In step means field i was made from definition i and neither list changed since. The
    // definition is then taken by index and checked by name, and it is searched for only when that
    // fails.
    const bool inStep = FFieldsFromDefs && FFields->FChanges == FMadeFieldsChanges &&
                        FFieldDefs->FChanges == FMadeDefsChanges && FFields->Count() == FFieldDefs->Count();
    Integer index = -1;
    for (TField* field : *FFields) {
        ++index;
        field->FFastOffset = -1;
        field->FFastKind = TField::TFastValueKind::fvNone;
        // Unbinding resets every field number to 0 and clears fast access, as binding does.
        if (!binding) {
            field->FFieldNo = 0;
            continue;
        }
        if (IsCalcKind(field->FieldKind())) {
            if (field->FieldKind() == TFieldKind::fkLookup) {
                // A lookup field needs its dataset and all three key and result settings, and it
                // may not look up in its own dataset.
                if (!field->LookupDataSet() || field->KeyFields().empty() ||
                    field->LookupKeyFields().empty() || field->LookupResultField().empty())
                    DatabaseErrorFmt(SLookupInfoError, {field->DisplayName()}, this);
                if (field->LookupDataSet() == this) DatabaseError(SCircularDataLink, this);
            }
            // Calculated and lookup fields get field number -1 and a slot in the calculated area
            // of DataSize plus one byte. Example: sizes 4 and 8 give offsets 0 and 5 and a total
            // of 14.
            field->FFieldNo = -1;
            field->FOffset = FCalcFieldsSize;
            FCalcFieldsSize += field->DataSize() + 1;
        } else {
            TFieldDef* def = inStep ? FFieldDefs->FItems[static_cast<std::size_t>(index)].get() : nullptr;
            if (def == nullptr || def->Name() != field->FieldName())
                def = FFieldDefs->Find(field->FieldName());
            CheckFieldCompatibility(field, def);
            field->FFieldNo = def->FieldNo();
        }
    }
}

// fvNone always stores offset -1, whatever offset is passed.
void TDataSet::SetFieldFastValue(TField* field, Integer offset, TField::TFastValueKind kind) {
    field->FFastOffset = kind == TField::TFastValueKind::fvNone ? -1 : offset;
    field->FFastKind = kind;
}

void TDataSet::InitFieldDefsFromFields() {
    // Runs only on an empty definition list and builds one definition per data or internal-calc
    // field. The guard ends the update even if Add throws.
    if (FFieldDefs->Count() != 0) return;
    FFieldDefs->BeginUpdate();
    struct End {
        TFieldDefs* defs;
        ~End() { defs->EndUpdate(); }
    } end{FFieldDefs.get()};
    for (TField* field : *FFields) {
        if (IsCalcKind(field->FieldKind())) continue;
        TFieldDef* def =
            FFieldDefs->Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
        def->SetInternalCalcField(field->FieldKind() == TFieldKind::fkInternalCalc);
        // BCD precision is carried over to the definition.
        if (auto* bcd = dynamic_cast<TBCDField*>(field)) def->SetPrecision(bcd->Precision());
    }
}

// Splits on ';', trims each name and skips empty ones, so "A; B;" gives A and B, each resolved by
// FieldByName. The loop runs while pos is at most the length so that the last segment is reached.
void TDataSet::GetFieldList(std::vector<TField*>& list, const String& fieldNames) const {
    list.clear();
    std::size_t pos = 0;
    while (pos <= fieldNames.size()) {
        std::size_t next = fieldNames.find(';', pos);
        if (next == String::npos) next = fieldNames.size();
        String name = Trim(std::string_view(fieldNames).substr(pos, next - pos));
        if (!name.empty()) list.push_back(FieldByName(name));
        pos = next + 1;
    }
}

void TDataSet::GetFieldNames(TStrings& list) {
    if (FFields->Count() > 0) {
        FFields->GetFieldNames(list);
        return;
    }
    FFieldDefs->Update();
    FFieldDefs->GetItemNames(list);
}

Variant TDataSet::FieldValues(const String& fieldNames) const {
    // A list without ';' is one name and gives that field's bare value. Several names give a
    // variant array in list order.
    if (fieldNames.find(';') == String::npos) return FieldByName(Trim(fieldNames))->Value();
    std::vector<TField*> fields;
    GetFieldList(fields, fieldNames);
    std::vector<Variant> values;
    values.reserve(fields.size());
    for (TField* f : fields)
        values.push_back(f->Value());
    return VarArrayOf(values);
}

void TDataSet::SetFieldValues(const String& fieldNames, const Variant& value) {
    if (fieldNames.find(';') == String::npos) {
        FieldByName(Trim(fieldNames))->SetValue(value);
        return;
    }
    std::vector<TField*> fields;
    GetFieldList(fields, fieldNames);
    // Element i of the array goes to field i, counted from the array's lower bound, e.g. 0 or 1.
    Integer low = VarArrayLowBound(value, 1);
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i]->SetValue(value.GetElement({low + static_cast<Integer>(i)}));
}

// ---------------------------------------------------------------- field data
TRecordBuffer TDataSet::GetActiveRecBuf() {
    // Picks the buffer that fields read from in each state. Browsing an empty dataset, or any
    // unlisted state, gives none. Browsing or editing gives the active buffer, calculating gives
    // the calculation buffer, and filtering gives the record being filtered or else TempBuffer.
    switch (FState) {
    case TDataSetState::dsBrowse:
        return IsEmpty() ? nullptr : ActiveBuffer();
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
        return ActiveBuffer();
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsInternalCalc:
        return FCalcBuffer;
    case TDataSetState::dsFilter:
        return FFilterBuffer ? FFilterBuffer : TempBuffer();
    default:
        return nullptr;
    }
}

// The base implementation never writes; it always raises the read-only error.
void TDataSet::SetFieldData(TField* field, const void*) {
    DatabaseErrorFmt(SFieldReadOnly, {field->DisplayName()});
}

bool TDataSet::GetFieldString(TField* field, String& value) {
    switch (field->DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftGuid: {
        // One extra zeroed byte past the data ensures termination, and the length stops at the
        // first zero: a fixed field holding "AB" padded with zeros gives "AB".
        std::vector<char> buffer(static_cast<std::size_t>(field->DataSize()) + 1, '\0');
        if (!GetFieldData(field, buffer.data())) return false;
        value.assign(buffer.data(), strnlen(buffer.data(), buffer.size() - 1));
        return true;
    }
    case TFieldType::ftWideString: {
        // Size plus two zeroed UTF-16 units; the text ends at the first zero and is converted to
        // UTF-8.
        std::vector<char16_t> buffer(static_cast<std::size_t>(field->Size()) + 2, u'\0');
        if (!GetFieldData(field, buffer.data())) return false;
        std::size_t n = 0;
        while (n + 1 < buffer.size() && buffer[n] != 0)
            ++n;
        value = WideToUtf8(std::u16string_view(buffer.data(), n));
        return true;
    }
    default: {
        String s;
        // Other types are read straight into a String passed by address.
        if (!GetFieldData(field, &s)) return false;
        value = std::move(s);
        return true;
    }
    }
}

bool TDataSet::FilterAccepts(TRecordBuffer filterBuffer) {
    // Without a handler every record passes.
    if (!FOnFilterRecord) return true;
    // The previous buffer and state are saved and restored by the guard, so filtering can nest.
    TRecordBuffer savedBuffer = FFilterBuffer;
    FFilterBuffer = filterBuffer;
    TDataSetState saved = SetTempState(TDataSetState::dsFilter);
    struct Restore {
        TDataSet* ds;
        TDataSetState state;
        TRecordBuffer buffer;
        ~Restore() {
            ds->RestoreState(state);
            ds->FFilterBuffer = buffer;
        }
    } restore{this, saved, savedBuffer};
    bool accept = true;
    // Errors from the handler are reported, and the record's outcome is whatever accept held when
    // the handler threw.
    try {
        FOnFilterRecord(this, accept);
    } catch (...) {
        InternalHandleException();
    }
    return accept;
}

void TDataSet::SetFiltered(bool value) {
    // On an open dataset a change needs browse mode and rereads from the first record so the
    // filter applies.
    if (Active()) {
        CheckBrowseMode();
        if (FFiltered != value) {
            FFiltered = value;
            First();
        }
    } else {
        FFiltered = value;
    }
}

// The same rule holds for a new handler, which rereads only when filtering is on.
void TDataSet::SetOnFilterRecord(const TFilterRecordEvent& handler) {
    if (Active()) {
        CheckBrowseMode();
        FOnFilterRecord = handler;
        if (FFiltered) First();
    } else {
        FOnFilterRecord = handler;
    }
}

} // namespace plat
