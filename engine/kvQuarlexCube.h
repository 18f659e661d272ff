#pragma once
// The cube component: given a fact dataset and a dimension map, setting Active builds the
// dimensions, members, summaries, fact table and key set in memory. Views register with it as
// linked controls and hear of every change through the message CM_QUARLEX (0x8800).
//
// Included by kvQuarlex.h; code includes that header.

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "engine/kvQuarlexData.h"
#include "engine/kvQuarlexDimMap.h"
#include "engine/kvQuarlexStream.h"
#include "engine/kvSrcFlds.h"
#include "platform/runtime/Filer.h"
#include "platform/runtime/Messages.h"
#include "platform/runtime/ResStrings.h"

namespace kv {

class TCustomQuarlex;

// The exception class of the cube engine.
class ECubeError : public Exception {
public:
    using Exception::Exception;
};

// What a cube tells its linked controls. The cube never sends keStateChanged.
enum class TQuarlexEvent : Byte {
    keStateChanged,
    keDimensionMapChanged,
    keSourceChange,
    keReadFromStream,
    keFactTableChanged,
    // Summary values of fact rows changed in place (members, keys and dimensions did not):
    // views recompute their totals and keep their layout.
    keFactValuesChanged
};

// The message a cube sends (synchronously) to its linked controls: the event in the low byte of
// WParam, the cube in LParam (0 when sent by AddLinkedControl).
inline constexpr Cardinal CM_QUARLEX = 0x8800;

// The fields of the message, read from the record a control receives.
struct TCMQuarlexMessage {
    Cardinal Msg = 0;
    TQuarlexEvent Event = TQuarlexEvent::keStateChanged;
    TCustomQuarlex* Quarlex = nullptr;
    LRESULT Result = 0;

    static TCMQuarlexMessage From(const TMessage& message) {
        TCMQuarlexMessage m;
        m.Msg = message.Msg;
        m.Event = static_cast<TQuarlexEvent>(message.WParam & 0xFF);
        m.Quarlex = reinterpret_cast<TCustomQuarlex*>(message.LParam);
        m.Result = message.Result;
        return m;
    }
};

// The data version written with cube data, and the oldest version read.
inline constexpr Integer QuarlexDataVersion = 420;
inline constexpr Integer QuarlexOldestDataVersion = 400;
// The most members a dimension may have.
inline constexpr Integer MaxDimensionMembers = 0x40000;

// ================================================================ build progress
// The build progress display as the cube's readers see it (the progress dialog of the grid
// package implements it).
class IBuildProgress {
public:
    virtual ~IBuildProgress() = default;
    // Counters back to 0 before a pass over a dataset.
    virtual void Init() = 0;
    // The format of the shown count ("Rows read: %.0n"); empty shows the plain number.
    virtual void SetProgressFormat(const String& format) = 0;
    virtual void SetCaption(const String& caption) = 0;
    // One more row; -1 once the user has cancelled, else 0.
    virtual Integer UpdateProgress() = 0;
};

// Runs a build under a progress display: shows it with caption, calls build with it (the
// display processes messages now and then, so Cancel is heard) and returns the exception that
// ended the build, or null when it succeeded. It must not let an exception escape.
using TQuarlexBuildRunner = std::function<std::exception_ptr(
    TCustomQuarlex& cube, const String& caption, const std::function<void(IBuildProgress&)>& build)>;

// The runner a cube with ShowProgressBar uses; the grid package installs its progress dialog
// here. Without one the cube builds directly with the hourglass cursor. Returns the runner it
// replaces.
TQuarlexBuildRunner SetQuarlexBuildRunner(TQuarlexBuildRunner runner);
const TQuarlexBuildRunner& QuarlexBuildRunner();

// ================================================================ lookup fields
// The lookup of one part of a composite dimension: key text to caption. Either its own lookup
// table (read into keys and captions) or another dimension of the cube whose lookup serves.
class TLookupField : public TObject {
public:
    TLookupField();
    ~TLookupField() override;

    // Both lists replaced by new empty ones.
    void Init();
    // The caption of key, or an empty text.
    String GetName(std::string_view key);
    // Keys sorted (as text, ignoring case) and the caption of each key at the same position.
    TStringArray* Keys() const { return FKeys.get(); }
    TStringArray* Captions() const { return FCaptions.get(); }
    // Adds a key with its caption; a key already there keeps its first caption. Keys added this
    // way are sorted by Finish.
    void AddKey(std::string_view key, std::string_view caption);
    void Finish();

    // The dimension whose lookup serves, named by its field name and resolved through the cube at
    // each use, so the lookup field never outlives the dimensions it was made for.
    const String& DimensionName() const { return FDimensionName; }
    void SetDimension(TCustomQuarlex* cube, const String& fieldName) {
        FCube = cube;
        FDimensionName = fieldName;
    }
    TDimension* Dimension() const;

private:
    std::unique_ptr<TStringArray> FKeys;
    std::unique_ptr<TStringArray> FCaptions;
    struct TIndex;
    std::unique_ptr<TIndex> FIndex;
    TCustomQuarlex* FCube = nullptr;
    String FDimensionName;
};

// Part field name to lookup field, sorted by name ignoring case; owns the lookup fields.
class TLookupFields : public TObject {
public:
    // The lookup field under name, nil when none.
    TLookupField* Find(std::string_view name) const;
    // Adds the lookup field under name; a name already there keeps its first lookup field and
    // nil is returned (the new one is freed).
    TLookupField* Add(const String& name, std::unique_ptr<TLookupField> field);
    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    const String& Names(Integer index) const { return FItems.at(static_cast<std::size_t>(index)).first; }
    TLookupField* Objects(Integer index) const {
        return FItems.at(static_cast<std::size_t>(index)).second.get();
    }

private:
    std::vector<std::pair<String, std::unique_ptr<TLookupField>>> FItems;
};

// ================================================================ events
using TBeforeReadFactTableEvent =
    std::function<void(TObject* sender, TDataSet* dataset, Integer& eventFrequency)>;
using TReadFactTableEvent = std::function<void(TObject* sender, Integer processedRecords)>;

class TFactTableReader;

// ================================================================ TCustomQuarlex
class TCustomQuarlex : public TComponent {
public:
    explicit TCustomQuarlex(TComponent* owner);
    ~TCustomQuarlex() override;

    // ---------------------------------------------------------------- the dimension map
    TDimSums* DimensionMap() const { return FDimensionMap.get(); }
    void SetDimensionMap(const TDimSums* value);
    TQuarlexOptions* Options() const { return FOptions.get(); }
    // Copies the value into the cube's own options.
    void SetOptions(const TQuarlexOptions* value);

    // Key fields: a ";"-list of fact-table fields whose values are kept per fact row, and one
    // character per key field whose code is that field's TFieldType. Both are extra form
    // properties, stored as they are read.
    const String& KeyFields() const { return FKeyFields; }
    void SetKeyFields(const String& value) { FKeyFields = value; }
    const String& KeyFieldTypes() const { return FKeyFieldTypes; }
    void SetKeyFieldTypes(const String& value) { FKeyFieldTypes = value; }
    // KeyFields := the names joined by "; ", then KeyFieldTypes recomputed.
    void DefineKeyFields(const std::vector<String>& names);
    void UpdateKeyFieldTypes();
    // Per word of keyFields, the BaseFieldType of its plain map item, or character 0 when none.
    String BuildKeyFieldTypes(const String& keyFields) const;
    // The type of key field index (0-based) from KeyFieldTypes. A types string shorter than the
    // key fields (a hand-edited form) and a code that is no field type give ftUnknown.
    TFieldType KeyFieldType(int index) const;

    // ---------------------------------------------------------------- state
    // The fact dataset. Assigning it (even the same object again after it was freed) leaves
    // the cube inactive, except while a form is read (the Active stored with the form stands).
    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* value);
    bool Active() const { return FActive; }
    // While the cube is loaded from a form only records the wish; Loaded activates it.
    void SetActive(bool value);
    // The fact dataset's own open state.
    void Connect();
    void Disconnect();
    bool GetConnected() const;
    void SetConnected(bool value);
    // Frees the dimensions, summaries, key set and fact table (the state of an inactive cube).
    void Clear();
    // "4.20": the data version with a point before its last two digits.
    static String GetVersion();
    // The cube-data versions a reader accepts, sorted: 400 to 420.
    const TIntegerArray* ReadableVersions() const { return FVersions.get(); }

    // The run-time objects of an active cube, nil while inactive (the lookup fields survive).
    TDimensions* Dimensions() const { return FDimensions.get(); }
    TSummaries* Summaries() const { return FSummaries.get(); }
    TFactTable* FactTable() const { return FFactTable.get(); }
    TKeySet* KeySet() const { return FKeySet.get(); }
    TLookupFields* LookupFields() const { return FLookupFields.get(); }
    TSourceFields* SourceFields() const { return FSourceFields.get(); }
    // The progress display of the build that runs now, nil when there is none.
    IBuildProgress* Progress() const { return FProgress; }

    // ---------------------------------------------------------------- linked controls
    // Registers a control (once) and at once sends it CM_QUARLEX with keSourceChange and a zero
    // cube parameter. A control that is freed leaves the list by itself.
    void AddLinkedControl(TComponent* control);
    // The control hears nothing more from the cube.
    void RemoveLinkedControl(TComponent* control);
    Integer LinkedControlCount() const { return static_cast<Integer>(FLinkedControls.size()); }
    TComponent* LinkedControls(Integer index) const {
        return FLinkedControls.at(static_cast<std::size_t>(index));
    }
    // Sends CM_QUARLEX with the event and the cube to every linked control, in registration
    // order, unless the cube is being destroyed.
    void NotifyLinkedControls(TQuarlexEvent event);
    void DimensionMapChanged() { NotifyLinkedControls(TQuarlexEvent::keDimensionMapChanged); }
    void FactTableChanged() { NotifyLinkedControls(TQuarlexEvent::keFactTableChanged); }

    // ---------------------------------------------------------------- reading
    // Reads the fact dataset again (all of it, or appending its rows to what is there), then
    // tells the linked controls. For an active cube; a failure leaves the cube inactive.
    void RefreshFactTable(bool append);
    void UpdateFactTable() { RefreshFactTable(true); }
    // The one pass over the fact dataset.
    void DoReadFactTable(bool append);
    // Lookup tables: of one dimension, of every dimension, of the parts of composite dimensions.
    void ReadLookupTable(TDimension* dimension);
    void InitLookupDimensions();
    std::unique_ptr<TLookupFields> InitLookupFields();
    void ReadLookupDataset(TLookupField& lookupField, const TDimComponent& component);

    // ---------------------------------------------------------------- range-based dimensions
    void CalculateRangeBasedDimensions();
    void CalculateRangeBasedDimension(Integer index);
    // True when something changed (the dimension is then recomputed and the linked controls
    // hear keFactTableChanged). False for an inactive cube, a dimension that is not range-based,
    // unchanged settings, or a cube loaded from a stream (it has no values to cut).
    bool ChangeRangeBasedDimension(Integer index, Integer memberCount, TTransformMethod method);
    bool ChangeRangeBasedDimension(Integer index, Integer memberCount);
    bool ChangeRangeBasedDimension(Integer index, TTransformMethod method);
    bool ChangeRangeBasedDimension(const String& name, Integer memberCount, TTransformMethod method);
    bool ChangeRangeBasedDimension(const String& name, Integer memberCount);
    bool ChangeRangeBasedDimension(const String& name, TTransformMethod method);

    // ---------------------------------------------------------------- definition API
    bool ReadSourceFields();
    // The map brought in line with the fields of the dataset: items of vanished fields dropped
    // (composite items kept), new fields added undefined.
    bool BuildDimensionMap();
    TDimSum* DefineFieldAsDimension(const String& fieldName, TDimGroup dimGroup);
    TDimSum* DefineFieldAsDimension(const String& fieldName, const String& displayName, TDimGroup dimGroup);
    // Range-based; a field that is not numeric raises ECubeError and stays a plain dimension.
    TDimSum* DefineFieldAsDimension(const String& fieldName, TDimGroup dimGroup,
                                    TTransformMethod transformMethod, Integer memberCount);
    TDimSum* DefineFieldAsDimension(const String& fieldName, const String& displayName, TDimGroup dimGroup,
                                    TTransformMethod transformMethod, Integer memberCount);
    // With a lookup table.
    TDimSum* DefineFieldAsDimension(const String& fieldName, TDimGroup dimGroup, const String& idField,
                                    const String& parentIdField, const String& nameField,
                                    TDataSet* lookupDataSet, const std::vector<String>& attributes);
    TDimSum* DefineFieldAsDimension(const String& fieldName, const String& displayName, TDimGroup dimGroup,
                                    const String& idField, const String& parentIdField,
                                    const String& nameField, TDataSet* lookupDataSet,
                                    const std::vector<String>& attributes);
    TDimSum* DefineFieldAsSummary(const String& fieldName);
    void UndefineField(TDimSum* item);
    void UndefineField(const String& fieldName);
    void SetDimensionLookup(TDimSum* item, TDataSet* lookupDataSet, const String& idField,
                            const String& nameField, const String& parentIdField);
    TDimSum* DefineCompositeDimension(const String& name, TDimGroup dimGroup);
    TDimCollectionItem* DefineCompositeMember(TDimSum* item, const String& fieldName);
    TDimCollectionItem* DefineCompositeMember(const String& compositeName, const String& fieldName);
    TDimCollectionItem* DefineCompositeMember(TDimSum* item, const String& fieldName, TDataSet* lookupDataSet,
                                              const String& idField, const String& nameField);
    TDimCollectionItem* DefineCompositeMember(const String& compositeName, const String& fieldName,
                                              TDataSet* lookupDataSet, const String& idField,
                                              const String& nameField);

    // ---------------------------------------------------------------- saved data
    // The formats are in kvQuarlexStream.h; kvQuarlexSave.cpp does the work.

    // The cube data record: its exact size, and the record of an active cube (an inactive one
    // raises ECubeError "Cannot save inactive cube").
    Integer StreamSize() const;
    void WriteStream(TStream& Stream) const;

    // The compressed container with the cube data and, when Data is given with Len > 0, the
    // caller's user block. An inactive cube raises before anything is written.
    void SaveToStream(TStream& Stream, const void* Data = nullptr, Integer Len = 0) const;
    void SaveCompressToStream(TStream& Stream, const void* Data = nullptr, Integer Len = 0) const {
        SaveToStream(Stream, Data, Len);
    }
    // The same into a file, which is replaced only once the whole file has been written.
    void SaveToFile(const String& FileName, const void* Data = nullptr, Integer Len = 0) const;

    // Loading cube data is a way into the active state besides SetActive: an active cube closes
    // first, BeforeOpen is called, the loaded dimensions, summaries and fact table take the place
    // of the cube's (the map and the datasets are neither used nor changed; there is no key
    // set), and after the container's end the cube is active, AfterOpen is called and linked
    // controls hear keReadFromStream. Any failure leaves the cube inactive and cleared. While
    // the cube is being built (a handler run by the progress display) a load is refused with
    // the silent EAbort. The user block goes to UserData (see TUserDataTarget); the forms with a
    // buffer return the length of the block copied (0 when the container held none) and refuse a
    // block larger than Capacity; the forms with a vector take the block whole (an empty vector
    // when there was none).
    void LoadFromStream(TStream& Stream, TUserDataTarget& UserData);
    void LoadFromStream(TStream& Stream);
    Integer LoadFromStream(TStream& Stream, void* Data, Integer Capacity);
    void LoadFromStream(TStream& Stream, std::vector<Byte>& Data);
    void LoadCompressFromStream(TStream& Stream, TUserDataTarget& UserData) {
        LoadFromStream(Stream, UserData);
    }
    void LoadFromFile(const String& FileName, TUserDataTarget& UserData);
    void LoadFromFile(const String& FileName);
    Integer LoadFromFile(const String& FileName, void* Data, Integer Capacity);
    void LoadFromFile(const String& FileName, std::vector<Byte>& Data);

    // The container uncompressed.
    void WriteCommonStream(TStream& Stream, const void* Data = nullptr, Integer Len = 0) const;
    void ReadCommonStream(TStream& Stream, TUserDataTarget& UserData);

    // What a view builds its own container on: WithCubeData adds the cube data (an inactive cube
    // then raises), Entries writes the view's entries; on reading, Entries is handed the entries
    // the cube does not know.
    void WriteContainer(TStream& Stream, bool WithCubeData, const TContainerEntriesWriter& Entries,
                        const void* Data, Integer Len) const;
    void ReadContainer(TStream& Stream, const TContainerEntryReader& Entries, TUserDataTarget& UserData);
    // Opens the cube with cube data read and checked beforehand, as reading it from a container
    // does: an active cube closes, pending messages are handled, BeforeOpen, the objects take
    // their places, then the cube is active, AfterOpen and linked controls hear
    // keReadFromStream. A failure (a handler that raises) leaves the cube inactive and cleared.
    void OpenWithCubeData(TCubeData Data);

    // Only the user block of a saved container: true when one was found and copied. The forms
    // with a buffer refuse a block larger than Capacity and set *Length to the stored length.
    static bool LoadUserDataFromStream(TStream& Stream, void* Data, Integer Capacity,
                                       Integer* Length = nullptr);
    static bool LoadUserDataFromStream(TStream& Stream, std::vector<Byte>& Data);
    static bool LoadUserDataFromFile(const String& FileName, void* Data, Integer Capacity,
                                     Integer* Length = nullptr);
    static bool LoadUserDataFromFile(const String& FileName, std::vector<Byte>& Data);

    // ---------------------------------------------------------------- events
    TNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TBeforeReadFactTableEvent BeforeReadFactTable;
    // OnReadFactTable comes while the rows read before it are still being turned into members
    // on another thread: it may show progress or raise to stop the read, but must leave the
    // cube's dimensions alone until AfterReadFactTable.
    TReadFactTableEvent OnReadFactTable, AfterReadFactTable;

protected:
    // Activation steps, in call order.
    virtual void DoBeforeOpen();
    virtual void OpenCache();
    virtual void DoUpdateCache();
    virtual void UpdateCache();
    virtual void InitCubeMetadata();
    virtual void InitInternalData();
    virtual void InitFactTable();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoAfterClose();
    virtual void StateChanged() {}
    // Applies the member limit.
    void CheckMemberCounts() const;
    // Reads a cube data record and puts its objects in place of the cube's (closing an active
    // cube first); does not activate the cube.
    void ReadStream(TStream& Stream);

    void Loaded() override;
    // A freed dataset leaves no reference behind; a freed control leaves the linked controls.
    void Notification(TComponent* component, TOperation operation) override;
    // Clears the lookup references of the map items and composite parts to that component.
    void ClearLookupReferences(const TComponent* component);
    // Writes and reads KeyFields and KeyFieldTypes (only when KeyFields is not empty).
    void DefineProperties(TFiler& filer) override;

    bool FActive = false;
    // The run-time objects; whoever replaces them (loading cube data) keeps them consistent.
    std::unique_ptr<TDimensions> FDimensions;
    std::unique_ptr<TSummaries> FSummaries;
    std::unique_ptr<TFactTable> FFactTable;
    std::unique_ptr<TKeySet> FKeySet;

private:
    friend class TFactTableReader;
    void Activate();
    void Deactivate();
    bool IsDestroying() const { return ComponentState().Contains(TComponentStateItem::csDestroying); }
    bool IsLoading() const {
        return ComponentState().Contains(TComponentStateItem::csLoading) ||
               ComponentState().Contains(TComponentStateItem::csReading);
    }
    // Runs one row of a reader's progress; raises the cancel error when the user cancelled.
    void StepProgress();
    void StartProgress(const String& caption);
    // After a failed load: inactive and cleared, closing the usual way when the cube was active.
    void AbandonLoad() noexcept;

    std::unique_ptr<TQuarlexOptions> FOptions;
    std::unique_ptr<TSourceFields> FSourceFields;
    std::unique_ptr<TDimSums> FDimensionMap;
    std::unique_ptr<TIntegerArray> FVersions;
    std::unique_ptr<TLookupFields> FLookupFields;
    String FKeyFields;
    String FKeyFieldTypes;
    TDataSet* FDataSet = nullptr;
    bool FStreamedActive = false;
    bool FBuilding = false;
    std::vector<TComponent*> FLinkedControls;
    IBuildProgress* FProgress = nullptr;
};

// The cube as placed on a form: it publishes DataSet, DimensionMap, Options and Active.
class TQuarlex : public TCustomQuarlex {
public:
    using TCustomQuarlex::TCustomQuarlex;
};

// If the component is in design mode and not being updated, tells the designer of its form
// that the form was modified. Without a designer host it does nothing.
void UpdateDesigner(TComponent* component);
// The design package tells the cube engine how to reach a form's designer.
void SetDesignerModifiedHook(std::function<void(TComponent*)> hook);

// ECubeError with a message text formatted with the arguments.
[[noreturn]] void RaiseCubeError(const TResStringRec& text, FormatArgs args = {});
[[noreturn]] void RaiseCubeError(TErrorLocalCode code, FormatArgs args = {});

} // namespace kv
