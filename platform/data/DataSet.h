#pragma once
// TDataSet: the cursor over a set of records that every data-aware part of the system reads,
// with its record-buffer protocol; TDataSource and TDataLink, through which controls follow it.
//
// A descendant keeps the records; the dataset keeps a ring of record buffers that hold copies
// of the records around the cursor (as many as the largest data link asks for, plus one
// temporary buffer). The descendant decides the layout of a buffer: usually the record's data,
// then the calculated-fields area (CalcFieldsSize bytes: per calculated or lookup field a flag
// byte at the field's Offset and its data after it), then the bookmark and bookmark flag. It
// fills buffers in GetRecord, moves its own cursor in InternalFirst / InternalLast /
// InternalGotoBookmark / InternalSetToRecord, and reads and writes field values in
// GetFieldData / SetFieldData from the buffer GetActiveRecBuf names for the current state.
//
// A descendant closes the dataset in its own destructor (Destroying(); Close();): the buffers
// and the cursor are its own, and its overrides are gone once this class's destructor runs.
//
// State machine: dsInactive -(Open)-> dsBrowse; Edit -> dsEdit, Insert/Append -> dsInsert;
// Post and Cancel return to dsBrowse; Close -> dsInactive. dsCalcFields, dsFilter, dsNewValue,
// dsOldValue, dsCurValue and dsInternalCalc are temporary states entered with SetTempState and
// left with RestoreState while a buffer other than the active one is being read or written.

#include <functional>
#include <memory>
#include <vector>

#include "platform/data/Fields.h"

namespace plat {

class TDataSource;
class TDataLink;
class TDataSetDesigner;

enum class TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsInternalCalc,
    dsOpening,
};
using TDataSetStates = Set<TDataSetState, 16>;

// What a dataset tells its data sources and links. The Info argument of deFieldChange,
// deRecordChange and deFocusControl carries a field (TField*), of deDataSetScroll the number of
// buffers the ring moved.
enum class TDataEvent {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    dePropertyChange,
    deFieldListChange,
    deFocusControl,
    deParentScroll,
    deConnectChange,
    deReconcileError,
    deDisabledStateChange,
};

enum class TGetMode { gmCurrent, gmNext, gmPrior };
enum class TGetResult { grOK, grBOF, grEOF, grError };
enum class TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };
enum class TResyncModeItem { rmExact, rmCenter };
using TResyncMode = Set<TResyncModeItem, 8>;
enum class TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = Set<TLocateOption, 8>;
enum class TDataAction { daFail, daAbort, daRetry };

// One record buffer; its layout belongs to the dataset that allocated it.
using TRecordBuffer = Byte*;
// A copy of a record's bookmark bytes; empty means no bookmark.
using TBookmark = std::vector<Byte>;

using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet* dataSet, EDatabaseError& e, TDataAction& action)>;
using TFilterRecordEvent = std::function<void(TDataSet* dataSet, bool& accept)>;

class TDataSet : public TComponent {
public:
    explicit TDataSet(TComponent* owner);
    // Closes the dataset, detaches its data sources and frees its fields.
    ~TDataSet() override;

    // ------------------------------------------------------------ Opening and closing
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    bool Active() const { return FState != TDataSetState::dsInactive && FState != TDataSetState::dsOpening; }
    // While the component is being loaded, only records the wish; Loaded opens it.
    void SetActive(bool value);
    TDataSetState State() const { return FState; }

    // ------------------------------------------------------------ Navigation
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior();
    // Moves by up to distance records; returns how many it moved (negative backwards).
    Integer MoveBy(Integer distance);
    bool Eof() const { return FEOF; }
    bool Bof() const { return FBOF; }
    bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
    // The buffer of the current record while browsing one, in which fields read the values
    // the dataset keeps in place (TField::ValueOffset); nullptr in any other state.
    const Byte* BrowseRecord() const {
        return FState == TDataSetState::dsBrowse && FActiveRecord < FRecordCount
                   ? FBuffers[static_cast<std::size_t>(FActiveRecord)]
                   : nullptr;
    }
    // 1-based number of the current record; -1 where the dataset cannot tell.
    Integer RecNo() { return GetRecNo(); }
    void SetRecNo(Integer value) { SetRecNoValue(value); }
    // -1 where the dataset cannot tell without reading everything.
    Integer RecordCount() { return GetRecordCount(); }
    // Whether RecNo and RecordCount describe positions in the whole record set.
    virtual bool IsSequenced() { return false; }
    bool IsUniDirectional() const { return FIsUniDirectional; }
    // Re-reads the records around the cursor.
    virtual void Resync(TResyncMode mode);
    void Refresh();

    // ------------------------------------------------------------ Editing
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    // Insert or Append, then each value into the field of the same position (Empty skips a
    // field, Null clears it), then Post.
    void InsertRecord(const std::vector<Variant>& values);
    void AppendRecord(const std::vector<Variant>& values);
    // Posts or cancels a pending edit.
    void CheckBrowseMode();
    // Asks the links to write their pending edits into the fields.
    void UpdateRecord();
    virtual bool CanModify() const { return !FIsUniDirectional; }
    bool Modified() const { return FModified; }

    // ------------------------------------------------------------ Bookmarks
    TBookmark GetBookmark();
    void GotoBookmark(const TBookmark& bookmark);
    void FreeBookmark(TBookmark& bookmark) { bookmark.clear(); }
    TBookmark Bookmark() { return GetBookmark(); }
    void SetBookmark(const TBookmark& bookmark) { GotoBookmark(bookmark); }
    virtual bool BookmarkValid(const TBookmark& bookmark);
    // Negative, 0 or positive; an empty bookmark orders before any other.
    virtual Integer CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2);
    bool BookmarkAvailable();

    // ------------------------------------------------------------ Fields
    TFields& Fields() const { return *FFields; }
    TFieldDefs& FieldDefs() const { return *FFieldDefs; }
    Integer FieldCount() const { return FFields->Count(); }
    TField* FieldByName(const String& fieldName) const { return FFields->FieldByName(fieldName); }
    TField* FindField(const String& fieldName) const { return FFields->FindField(fieldName); }
    TField* FieldByNumber(Integer fieldNo) const { return FFields->FieldByNumber(fieldNo); }
    // The fields of a ";"-list of names; an unknown name raises the field-not-found error.
    void GetFieldList(std::vector<TField*>& list, const String& fieldNames) const;
    void GetFieldNames(TStrings& list);
    // One field's value, or an array of the values of several ";"-separated fields.
    Variant FieldValues(const String& fieldNames) const;
    void SetFieldValues(const String& fieldNames, const Variant& value);
    // Whether the fields were created on opening (and are destroyed on closing).
    bool DefaultFields() const { return FDefaultFields; }
    bool AutoCalcFields() const { return FAutoCalcFields; }
    void SetAutoCalcFields(bool value) { FAutoCalcFields = value; }
    // Definitions from the persistent data fields, when there are none yet.
    virtual void InitFieldDefsFromFields();

    // ------------------------------------------------------------ Searching
    // Moves to the first record whose key fields hold the key values (one value, or an array
    // with one element per field); false and no move when there is none.
    virtual bool Locate(const String& keyFields, const Variant& keyValues, TLocateOptions options);
    // The result fields' value (an array for several) of the first matching record, without
    // moving the cursor; Null when none matches.
    virtual Variant Lookup(const String& keyFields, const Variant& keyValues, const String& resultFields);

    // ------------------------------------------------------------ Filtering
    bool Filtered() const { return FFiltered; }
    virtual void SetFiltered(bool value);
    const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
    virtual void SetOnFilterRecord(const TFilterRecordEvent& handler);

    // ------------------------------------------------------------ Controls
    // Nesting bracket; while it is open the links hear nothing, and EnableControls sends one
    // catch-up notification.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount != 0; }
    // Ring size of the record buffers currently filled.
    Integer BufferCount() const { return FBufferCount; }

    // ------------------------------------------------------------ Events
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;
    TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

    // ------------------------------------------------------------ Design time
    // The designer that edits the dataset in a form designer: it hears every data event and is
    // freed with the dataset. Setting another frees the one there was.
    TDataSetDesigner* Designer() const { return FDesigner.get(); }
    void SetDesigner(std::unique_ptr<TDataSetDesigner> designer);

    // ------------------------------------------------------------ Checks
    void CheckActive() const;
    void CheckInactive() const;
    // Raises the unidirectional-dataset error in forward-only mode.
    void CheckBiDirectional() const;

protected:
    // ------------------------------------------------------------ Record-buffer protocol
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
    // Clears a buffer for a new record.
    virtual void InternalInitRecord(TRecordBuffer buffer) {}
    // InternalInitRecord, ClearCalcFields, then the bookmark flag of an inserted record.
    virtual void InitRecord(TRecordBuffer buffer);
    virtual Word GetRecordSize() { return 0; }
    // Fetches the record at the cursor (gmCurrent), after it (gmNext) or before it (gmPrior)
    // into buffer and moves the cursor there. With doCheck an error raises instead of returning
    // grError. A filtered descendant skips records the filter rejects.
    virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) = 0;
    // See the field-buffer encodings in Fields.h. False when the field is null.
    virtual bool GetFieldData(TField* field, void* buffer) = 0;
    virtual void SetFieldData(TField* field, const void* buffer);
    // The text of a string, wide-string or blob field without a cut to its size; the default
    // reads the field's buffer encoding through GetFieldData.
    virtual bool GetFieldString(TField* field, String& value);
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() const = 0;
    // Reads the field definitions from the cursor.
    virtual void InternalInitFieldDefs() = 0;
    // infoQuery opens only far enough to read the field definitions.
    virtual void OpenCursor(bool infoQuery = false);
    virtual void CloseCursor();
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    // The default checks the required fields.
    virtual void InternalPost();
    virtual void InternalAddRecord(TRecordBuffer buffer, bool append);
    virtual void InternalDelete();
    virtual void InternalCancel() {}
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalRefresh() {}
    // Called with the exception of a handler that runs where it may not raise.
    virtual void InternalHandleException();
    virtual Integer GetRecNo() { return -1; }
    virtual void SetRecNoValue(Integer value) {}
    virtual Integer GetRecordCount() { return -1; }
    // Copies the record at the cursor into buffer; false when there is none.
    virtual bool GetCurrentRecord(TRecordBuffer buffer) { return false; }
    // The buffer field values are read from and written to in the current state: the active
    // buffer in browse (none when empty), edit and insert; the calculation buffer while
    // calculating; the temporary buffer while filtering; none otherwise.
    virtual TRecordBuffer GetActiveRecBuf();

    // --- bookmarks
    Integer BookmarkSize() const { return FBookmarkSize; }
    void SetBookmarkSize(Integer size) { FBookmarkSize = size; }
    virtual void GetBookmarkData(TRecordBuffer buffer, void* data) {}
    virtual void SetBookmarkData(TRecordBuffer buffer, const void* data) {}
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) { return TBookmarkFlag::bfCurrent; }
    virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {}
    virtual void InternalGotoBookmark(const void* bookmark) {}
    virtual void InternalSetToRecord(TRecordBuffer buffer) {}

    // --- calculated fields
    Integer CalcFieldsSize() const { return FCalcFieldsSize; }
    // Sets the calculation buffer, clears its calculated area, computes the lookup fields and
    // runs OnCalcFields, in the dsCalcFields state.
    virtual void CalculateFields(TRecordBuffer buffer);
    virtual void ClearCalcFields(TRecordBuffer buffer) {}
    // CalculateFields when there are calculated or lookup fields; descendants call it after
    // filling a buffer in GetRecord.
    void GetCalcFields(TRecordBuffer buffer);
    virtual void DoOnCalcFields();

    // --- the buffer ring
    TRecordBuffer ActiveBuffer() const { return FBuffers[FActiveRecord]; }
    TRecordBuffer TempBuffer() const { return FBuffers[FBufferCount]; }
    TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
    TRecordBuffer Buffers(Integer index) const { return FBuffers[index]; }
    Integer ActiveRecord() const { return FActiveRecord; }
    Integer CurrentRecord() const { return FCurrentRecord; }
    Integer BufferRecordCount() const { return FRecordCount; }
    // Resizes the ring to value buffers plus the temporary one, allocating and freeing buffers.
    virtual void SetBufListSize(Integer value);
    void SetBufferCount(Integer value);
    void UpdateBufferCount();
    void ClearBuffers();
    void ActivateBuffers();
    void MoveBuffer(Integer curIndex, Integer newIndex);
    bool GetNextRecord();
    bool GetPriorRecord();
    Integer GetNextRecords();
    Integer GetPriorRecords();
    void SetCurrentRecord(Integer index);
    // Moves the descendant's cursor to the active record.
    void UpdateCursorPos();
    // The descendant's cursor no longer matches any buffer.
    void CursorPosChanged() { FCurrentRecord = -1; }

    // --- states and notifications
    void SetState(TDataSetState value);
    TDataSetState SetTempState(TDataSetState value);
    void RestoreState(TDataSetState value);
    void SetModified(bool value) { FModified = value; }
    void SetUniDirectional(bool value);
    virtual void DataEvent(TDataEvent event, intptr_t info);
    void CheckCanModify() const;
    void CheckRequiredFields();
    // Runs the operation, offering a failure to the error event (retry, abort or fail).
    void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent);

    // --- fields
    // Default fields for every definition with a type.
    virtual void CreateFields();
    virtual void DestroyFields();
    // Gives each data field its definition number and each calculated or lookup field its place
    // in the calculated area (binding) or unbinds them.
    virtual void BindFields(bool binding);
    // Raises when a persistent field cannot show its definition's column: a different type,
    // or a different size where the size decides the buffer.
    virtual void CheckFieldCompatibility(TField* field, const TFieldDef* def);
    // Reads the field definitions, opening the cursor for information when it is closed.
    virtual void InitFieldDefs();
    // Publishes where a bound field's value lies in every record buffer (see TField's
    // TFastValueKind); only for a dataset whose GetActiveRecBuf gives the active buffer while
    // browsing and the calculation buffer while calculating. BindFields withdraws it.
    void SetFieldFastValue(TField* field, Integer offset, TField::TFastValueKind kind);
    void SetDefaultFields(bool value) { FDefaultFields = value; }

    // --- lifecycle
    // In a form, the persistent fields that belong to the form are written inside the dataset.
    void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) override;
    virtual void DoInternalOpen();
    void OpenCursorComplete();
    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;

    // --- event helpers
    virtual void DoBeforeOpen() { Fire(BeforeOpen); }
    virtual void DoAfterOpen() { Fire(AfterOpen); }
    virtual void DoBeforeClose() { Fire(BeforeClose); }
    virtual void DoAfterClose() { Fire(AfterClose); }
    virtual void DoBeforeInsert() { Fire(BeforeInsert); }
    virtual void DoAfterInsert() { Fire(AfterInsert); }
    virtual void DoBeforeEdit() { Fire(BeforeEdit); }
    virtual void DoAfterEdit() { Fire(AfterEdit); }
    virtual void DoBeforePost() { Fire(BeforePost); }
    virtual void DoAfterPost() { Fire(AfterPost); }
    virtual void DoBeforeCancel() { Fire(BeforeCancel); }
    virtual void DoAfterCancel() { Fire(AfterCancel); }
    virtual void DoBeforeDelete() { Fire(BeforeDelete); }
    virtual void DoAfterDelete() { Fire(AfterDelete); }
    virtual void DoBeforeScroll() { Fire(BeforeScroll); }
    virtual void DoAfterScroll() { Fire(AfterScroll); }
    virtual void DoOnNewRecord() { Fire(OnNewRecord); }

    // Runs the filter handler on the record in buffer, in the dsFilter state. An exception in
    // the handler goes to InternalHandleException; the record then counts as accepted unless
    // the handler had already rejected it.
    bool FilterAccepts(TRecordBuffer filterBuffer);
    TRecordBuffer FilterBuffer() const { return FFilterBuffer; }

private:
    friend class TField;
    friend class TFields;
    friend class TFieldDefs;
    friend class TDataSource;
    friend class TDataLink;

    void Fire(const TDataSetNotifyEvent& event) {
        if (event) event(this);
    }
    void BeginInsertAppend();
    void EndInsertAppend();
    void AddDataSource(TDataSource* dataSource);
    void RemoveDataSource(TDataSource* dataSource);
    void SetFieldsFromValues(const std::vector<Variant>& values);
    bool RecordMatches(const std::vector<TField*>& fields, const Variant& keyValues, TLocateOptions options);
    void FreeFieldBuffers() {}

    std::unique_ptr<TFields> FFields;
    std::unique_ptr<TFieldDefs> FFieldDefs;
    std::vector<TDataSource*> FDataSources;
    std::vector<TRecordBuffer> FBuffers;
    Integer FBufListSize = 0;
    Integer FBufferCount = 0;
    Integer FRecordCount = 0;
    Integer FActiveRecord = 0;
    Integer FCurrentRecord = -1;
    TRecordBuffer FCalcBuffer = nullptr;
    TRecordBuffer FFilterBuffer = nullptr;
    Integer FBookmarkSize = 0;
    Integer FCalcFieldsSize = 0;
    Integer FDisableCount = 0;
    TDataSetState FState = TDataSetState::dsInactive;
    TDataSetState FDisableState = TDataSetState::dsInactive;
    TDataEvent FEnableEvent = TDataEvent::deDataSetChange;
    TFilterRecordEvent FOnFilterRecord;
    bool FBOF = true;
    bool FEOF = true;
    bool FModified = false;
    bool FStreamedActive = false;
    bool FInternalOpenComplete = false;
    bool FDefaultFields = false;
    // CreateFields made one field of every definition, in their order, and the change counts of
    // both lists right after: while they hold, field I is bound to definition I without a search.
    bool FFieldsFromDefs = false;
    std::uint64_t FMadeFieldsChanges = 0;
    std::uint64_t FMadeDefsChanges = 0;
    bool FAutoCalcFields = true;
    bool FFiltered = false;
    bool FIsUniDirectional = false;
    bool FHasLookupOrCalc = false;
    std::unique_ptr<TDataSetDesigner> FDesigner;

    // Making or freeing the dataset's own fields in bulk. While every component the dataset owns
    // is a field that would ignore the news, the owner's round of notifications to them (as long
    // as the list of fields, once per field) is left out; Epoch and Count say what the dataset
    // expects the next announcement to find, and anything else brings the full round back.
    friend class TQuietFieldsScope;
    struct TQuietFields {
        bool Active = false;
        TOperation Operation = TOperation::opInsert;
        // A field of the dataset's own making is about to join (opInsert).
        bool Expecting = false;
        std::uint64_t Epoch = 0;
        int Count = 0;
    } FQuietFields;
    bool SkipsFieldRound(TComponent* component, TOperation operation);
};

// Brackets the dataset making (opInsert) or freeing (opRemove) many fields of its own at once:
// while it lasts, the owner's round of notifications to fields that would ignore them is left
// out (see TDataSet::FQuietFields). Inner brackets change nothing.
class TQuietFieldsScope {
public:
    TQuietFieldsScope(TDataSet* dataSet, TOperation operation);
    TQuietFieldsScope(const TQuietFieldsScope&) = delete;
    TQuietFieldsScope& operator=(const TQuietFieldsScope&) = delete;
    ~TQuietFieldsScope();
    // Before the dataset makes a field inside an opInsert bracket: only the component it makes
    // next is let in without the round.
    void Expect();
    // After it made the field: the bracket holds only while the field is one that ignores its
    // siblings as well.
    void Made(const TField* field);

private:
    TDataSet* FDataSet = nullptr;
};

// What a form designer attaches to a dataset it edits (the fields editor's side of it). It knows
// no window: a descendant in the design layer keeps the editor and closes it when freed.
class TDataSetDesigner : public TObject {
public:
    explicit TDataSetDesigner(TDataSet* dataSet) : FDataSet(dataSet) {}
    TDataSet* DataSet() const { return FDataSet; }
    // Every event the dataset sends its data sources, also while its controls are disabled.
    virtual void DataEvent(TDataEvent event, intptr_t info) {}
    // Whether the dataset keeps aggregate fields and internal calculated fields; the fields
    // editor offers only what the dataset supports.
    virtual bool SupportsAggregates() { return true; }
    virtual bool SupportsInternalCalc() { return true; }

private:
    TDataSet* FDataSet;
};

// The place a field's value was published at, in the buffer the current state reads.
inline const Byte* TField::FastValue() const {
    static constexpr Byte nullValue[9] = {};
    if (FFastOffset < 0 || FValidating) return nullptr;
    const TDataSet* ds = FDataSet;
    switch (ds->FState) {
    case TDataSetState::dsBrowse:
        if (ds->FActiveRecord >= ds->FRecordCount) return nullValue;
        return ds->FBuffers[static_cast<std::size_t>(ds->FActiveRecord)] + FFastOffset;
    case TDataSetState::dsCalcFields:
        return ds->FCalcBuffer ? ds->FCalcBuffer + FFastOffset : nullValue;
    default:
        return nullptr;
    }
}

inline const Byte* TField::ValueInPlace(TFastValueKind& kind) const {
    const Byte* p = FastValue();
    kind = p != nullptr ? FFastKind : TFastValueKind::fvNone;
    return p;
}

// ---------------------------------------------------------------- Data sources and links
using TDataChangeEvent = std::function<void(TObject* sender, TField* field)>;

// The connection point between one dataset and the controls that show it.
class TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent* owner);
    ~TDataSource() override;

    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* dataSet);
    // A disabled source reports dsInactive to its links.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    // Whether a control's edit puts the dataset in edit mode by itself.
    bool AutoEdit() const { return FAutoEdit; }
    void SetAutoEdit(bool value) { FAutoEdit = value; }
    TDataSetState State() const { return FState; }
    // Edit on the dataset when AutoEdit and browsing.
    void Edit();
    bool IsLinkedTo(const TDataSet* dataSet) const;

    TNotifyEvent OnStateChange;
    TDataChangeEvent OnDataChange;
    TNotifyEvent OnUpdateData;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TDataSet;
    friend class TDataLink;
    void DataEvent(TDataEvent event, intptr_t info);
    void UpdateState();
    void SetState(TDataSetState value);
    void AddDataLink(TDataLink* link);
    void RemoveDataLink(TDataLink* link);

    TDataSet* FDataSet = nullptr;
    std::vector<TDataLink*> FDataLinks;
    TDataSetState FState = TDataSetState::dsInactive;
    bool FEnabled = true;
    bool FAutoEdit = true;
};

// A data-aware control's view of a data source: a window of BufferCount records around the
// dataset's cursor and notifications through the virtual methods below.
class TDataLink : public TObject {
public:
    TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;
    // Leaves its data source.
    ~TDataLink() override;

    TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource* dataSource);
    TDataSet* DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }
    bool Active() const { return FActive; }
    bool Editing() const { return FEditing; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    // Records the link shows at once; the dataset keeps at least that many buffers.
    Integer BufferCount() const { return FBufferCount; }
    void SetBufferCount(Integer value);
    // Position of the dataset's current record inside the link's window.
    Integer ActiveRecord() const;
    void SetActiveRecord(Integer value);
    // Records of the window that hold data.
    Integer RecordCount() const;
    // Edit through the data source; returns whether the link is now editing.
    bool Edit();
    // Writes the control's pending edit into its fields (UpdateData) once.
    void UpdateRecord();

protected:
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(Integer distance) { DataSetChanged(); }
    virtual void EditingChanged() {}
    virtual void FocusControl(TField* field) {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField* field) {}
    virtual void UpdateData() {}
    // First buffer of the link's window in the dataset's ring.
    Integer FirstRecord() const { return FFirstRecord; }

private:
    friend class TDataSource;
    friend class TDataSet;
    void DataEvent(TDataEvent event, intptr_t info);
    void UpdateState();
    void SetActive(bool value);
    void SetEditing(bool value);
    void UpdateRange();

    TDataSource* FDataSource = nullptr;
    Integer FFirstRecord = 0;
    Integer FBufferCount = 1;
    bool FActive = false;
    bool FEditing = false;
    bool FReadOnly = false;
    bool FUpdating = false;
};

} // namespace plat
