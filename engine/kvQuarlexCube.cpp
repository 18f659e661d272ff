// The cube component: lifecycle, activation and deactivation, the fact dataset connection and
// the linked controls.
#include <algorithm>

#include "engine/kvQuarlex.h"
#include "foundation/kvResStr.h"

namespace kv {

namespace {

// A function-local static is constructed on its first call, so the runner slot exists whenever
// SetQuarlexBuildRunner or QuarlexBuildRunner first reaches it, whatever the order of static
// initialisation.
TQuarlexBuildRunner& BuildRunnerSlot() {
    static TQuarlexBuildRunner runner;
    return runner;
}

// Empty until the design package installs a hook. UpdateDesigner tests it before calling, so
// without a hook a designer update does nothing.
std::function<void(TComponent*)>& DesignerHookSlot() {
    static std::function<void(TComponent*)> hook;
    return hook;
}

// The screen cursor shown for a scope and restored afterwards, also on failure.
class TCursorScope {
public:
    // The cursor in force is saved before the new one is shown. The destructor restores it during
    // stack unwinding as well, so an UpdateCache that raises still gets the old cursor back.
    // Copying is deleted, so the saved cursor is restored exactly once.
    explicit TCursorScope(TCursor cursor) : FSaved(ScreenCursor()) { SetScreenCursor(cursor); }
    ~TCursorScope() { SetScreenCursor(FSaved); }
    TCursorScope(const TCursorScope&) = delete;
    TCursorScope& operator=(const TCursorScope&) = delete;

private:
    TCursor FSaved;
};

// Whatever ended a build, as the cube's error with its message (empty when it carried none)
// and the cause it named.
ECubeError FailureError(const std::exception_ptr& failure) {
    // Rethrowing is how an exception_ptr's type is tested. The engine's Exception is caught first,
    // so its message and detail both survive. A std::exception keeps only what(), and anything
    // else becomes an ECubeError with an empty message.
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        ECubeError error(e.Message());
        error.SetDetail(e.Detail());
        return error;
    } catch (const std::exception& e) {
        return ECubeError(e.what());
    } catch (...) {
        return ECubeError(String());
    }
}

} // namespace

// The old runner is moved out before the new one is installed and is then returned. A caller can
// install a runner for a while and later restore the previous one.
TQuarlexBuildRunner SetQuarlexBuildRunner(TQuarlexBuildRunner runner) {
    TQuarlexBuildRunner old = std::move(BuildRunnerSlot());
    BuildRunnerSlot() = std::move(runner);
    return old;
}

// Returns the slot itself; an empty function means no runner is installed, which DoUpdateCache
// tests.
const TQuarlexBuildRunner& QuarlexBuildRunner() {
    return BuildRunnerSlot();
}

void SetDesignerModifiedHook(std::function<void(TComponent*)> hook) {
    DesignerHookSlot() = std::move(hook);
}

// Nothing happens for null, for a component outside design mode, or for one being updated. The
// hook runs only when installed.
void UpdateDesigner(TComponent* component) {
    if (component == nullptr) return;
    const TComponentState& state = component->ComponentState();
    if (!state.Contains(TComponentStateItem::csDesigning) || state.Contains(TComponentStateItem::csUpdating))
        return;
    if (DesignerHookSlot()) DesignerHookSlot()(component);
}

// With no arguments the resource text is thrown as it stands and is never passed through Format.
void RaiseCubeError(const TResStringRec& text, FormatArgs args) {
    throw ECubeError(args.size() == 0 ? LoadResString(text) : Format(LoadResString(text), args));
}

// ErrorCodeStrings is indexed by the code; as above, Format runs only when arguments are given.
void RaiseCubeError(TErrorLocalCode code, FormatArgs args) {
    const String& text = ErrorCodeStrings[code];
    throw ECubeError(args.size() == 0 ? text : Format(text, args));
}

// ================================================================ construction
TCustomQuarlex::TCustomQuarlex(TComponent* owner)
    : TComponent(owner), FOptions(std::make_unique<TQuarlexOptions>(this)),
      FSourceFields(std::make_unique<TSourceFields>()), FDimensionMap(std::make_unique<TDimSums>(this)),
      FVersions(std::make_unique<TIntegerArray>()) {
    // Sorted with dupIgnore, so adding a version that is already present leaves a single entry.
    FVersions->SetSorted(true);
    FVersions->SetDuplicates(TDuplicates::dupIgnore);
    // From 400 to 420 inclusive this adds 21 versions.
    for (Integer v = QuarlexOldestDataVersion; v <= QuarlexDataVersion; ++v)
        FVersions->Add(v);
}

// The destructor closes the fact dataset and then empties the linked-control list.
TCustomQuarlex::~TCustomQuarlex() {
    // Views and datasets hear of the end while the cube is still whole.
    BeforeDestruction();
    // Disconnect closes the fact dataset when one is assigned.
    try {
        Disconnect();
    } catch (...) {
        // A dataset that fails to close must not stop the cube from going.
    }
    FLinkedControls.clear();
}

// Assign copies the contents into the cube's own map. The map object is never replaced, so a
// pointer taken from DimensionMap stays valid.
void TCustomQuarlex::SetDimensionMap(const TDimSums* value) {
    FDimensionMap->Assign(value);
}

// As with the map, the options object is kept and only its contents are copied.
void TCustomQuarlex::SetOptions(const TQuarlexOptions* value) {
    FOptions->Assign(value);
}

// With 420 the digits are "420", which splits into "4" and "20" and gives "4.20".
String TCustomQuarlex::GetVersion() {
    const String digits = IntToStr(QuarlexDataVersion);
    return digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
}

// ================================================================ state
void TCustomQuarlex::SetDataSet(TDataSet* value) {
    // FreeNotification is registered only on a change of dataset; it lets Notification drop the
    // reference when the dataset is freed.
    if (value != FDataSet) {
        if (value != nullptr) value->FreeNotification(this);
        FDataSet = value;
    }
    // While a form is read, its reference to the dataset may be set after Active: the Active
    // read from the form stands.
    if (!IsLoading()) SetActive(false);
}

// While loading, the requested state is only stored in FStreamedActive, and Loaded applies it.
void TCustomQuarlex::SetActive(bool value) {
    if (IsLoading()) {
        FStreamedActive = value;
        return;
    }
    // A build in progress lets the application handle messages; what those handlers ask of
    // the cube waits until the build is over.
    if (FBuilding || value == FActive) return;
    // A request for the state the cube already has does nothing.
    if (value)
        Activate();
    else
        Deactivate();
}

// BeforeOpen runs before anything is allocated, so a handler that raises leaves the cube
// untouched. When OpenCache fails, the partial objects are freed and the error passes on without
// AfterOpen, StateChanged or a message.
void TCustomQuarlex::Activate() {
    DoBeforeOpen();
    try {
        OpenCache();
    } catch (...) {
        FActive = false;
        Clear();
        throw;
    }
    DoAfterOpen();
    StateChanged();
    NotifyLinkedControls(TQuarlexEvent::keSourceChange);
}

// While the cube is being destroyed, the close handlers are skipped. NotifyLinkedControls then
// returns at once, so no linked control hears anything.
void TCustomQuarlex::Deactivate() {
    const bool destroying = IsDestroying();
    if (!destroying) DoBeforeClose();
    FActive = false;
    Clear();
    if (!destroying) DoAfterClose();
    StateChanged();
    NotifyLinkedControls(TQuarlexEvent::keSourceChange);
}

// FLookupFields is not freed here, so the lookup fields outlive deactivation.
void TCustomQuarlex::Clear() {
    FDimensions.reset();
    FSummaries.reset();
    FKeySet.reset();
    FFactTable.reset();
}

void TCustomQuarlex::DoBeforeOpen() {
    if (BeforeOpen) BeforeOpen(this);
}

void TCustomQuarlex::DoAfterOpen() {
    if (AfterOpen) AfterOpen(this);
}

void TCustomQuarlex::DoBeforeClose() {
    if (BeforeClose) BeforeClose(this);
}

void TCustomQuarlex::DoAfterClose() {
    if (AfterClose) AfterClose(this);
}

// FActive becomes true only after DoUpdateCache returns, so a failed build leaves the cube
// inactive.
void TCustomQuarlex::OpenCache() {
    if (FActive) return;
    FDimensions = std::make_unique<TDimensions>();
    FSummaries = std::make_unique<TSummaries>();
    DoUpdateCache();
    FActive = true;
}

// FBuilding is set for the whole build and reset by the scope's destructor even on failure. While
// it is set, SetActive and RefreshFactTable return without doing anything.
void TCustomQuarlex::DoUpdateCache() {
    struct TBuildingScope {
        bool& Flag;
        explicit TBuildingScope(bool& flag) : Flag(flag) { Flag = true; }
        ~TBuildingScope() { Flag = false; }
    } building(FBuilding);

    const TQuarlexBuildRunner& runner = QuarlexBuildRunner();
    // The cube builds directly under the hourglass when ShowProgressBar is off or no runner is
    // installed.
    if (!FOptions->ShowProgressBar() || !runner) {
        TCursorScope cursor(crHourGlass);
        UpdateCache();
        return;
    }
    // finished is set only when UpdateCache returns normally inside the callback, so a runner that
    // never calls it leads to the cancel error.
    bool finished = false;
    const std::exception_ptr failure =
        runner(*this, LoadResString(_kvBuildingCube), [this, &finished](IBuildProgress& progress) {
            // FProgress points at the display only while the callback runs, so StartProgress and
            // StepProgress reach it. It goes back to nullptr even when UpdateCache raises.
            struct TProgressScope {
                IBuildProgress*& Slot;
                TProgressScope(IBuildProgress*& slot, IBuildProgress* p) : Slot(slot) { Slot = p; }
                ~TProgressScope() { Slot = nullptr; }
            } scope(FProgress, &progress);
            UpdateCache();
            finished = true;
        });
    // Whatever ended the build is a failure, even one without a message.
    if (failure) throw FailureError(failure);
    // A display that closed without running the build built nothing.
    if (!finished) RaiseCubeError(_kvUserCanceledError);
}

void TCustomQuarlex::UpdateCache() {
    InitCubeMetadata();
}

// InitInternalData creates the dimension and summary objects that the lookup reads and the fact
// table pass then fill. The member limit is checked last, once the members exist.
void TCustomQuarlex::InitCubeMetadata() {
    InitInternalData();
    InitLookupDimensions();
    FLookupFields = InitLookupFields();
    InitFactTable();
    CheckMemberCounts();
}

// An empty map, a map without dimensions or one without summaries each raises before any object is
// created.
void TCustomQuarlex::InitInternalData() {
    const TDimSums& map = *FDimensionMap;
    if (map.Count() == 0) RaiseCubeError(TErrorLocalCode::ecDimMapIsntDefined);
    if (map.GetDimCount() == 0) RaiseCubeError(TErrorLocalCode::ecNoDimensionsDefined);
    if (map.GetSumCount() == 0) RaiseCubeError(TErrorLocalCode::ecNoSummariesDefined);
    // Each object's ID is its item's position in the map, so skipped items leave gaps. If item 1
    // is dsUnknown, the objects from items 0 and 2 get IDs 0 and 2.
    for (int i = 0; i < map.Count(); ++i) {
        const TDimSum* item = map.Items(i);
        if (item->DimSumType() == TDimSumType::dsUnknown) continue;
        // A composite item that names no composed fields yields no object.
        if (item->Composite() && item->ComposedFields().empty()) continue;
        TDimensionOrSummary* target = nullptr;
        if (item->IsDimension()) {
            auto dim = std::make_unique<TDimension>();
            // Only the string-like field types listed mark a dimension as having string keys.
            switch (item->BaseFieldType()) {
            case TFieldType::ftString:
            case TFieldType::ftMemo:
            case TFieldType::ftFmtMemo:
            case TFieldType::ftFixedChar:
            case TFieldType::ftWideString:
                dim->SetHasStringKeys(true);
                break;
            default:
                break;
            }
            dim->SetDimGroup(item->DimGroup());
            dim->SetTotalAppearance(item->TotalAppearance());
            dim->SetDefaultAttribute(item->DefaultAttribute());
            dim->SetSortType(item->SortType());
            dim->SetRangeBased(item->RangeBased());
            dim->SetRangeMemberCount(item->RangeMemberCount());
            dim->SetRangeTransformMethod(item->RangeTransformMethod());
            const TDimCollection* parts = item->DimCollection();
            // Components are built only for a composite item with at least one collection part.
            if (item->Composite() && parts->Count() > 0) {
                auto components = std::make_unique<TDimComponents>();
                for (int j = 0; j < parts->Count(); ++j) {
                    const TDimCollectionItem* part = parts->Items(j);
                    auto component = std::make_unique<TDimComponent>();
                    component->SetID_Field(part->ID_Field());
                    component->SetName_Field(part->Name_Field());
                    component->SetLookupDataSet(part->LookupDataSet());
                    component->SetFormatString(part->FormatString());
                    component->SetFieldName(part->FieldName());
                    components->Add(std::move(component));
                }
                dim->SetComponents(std::move(components));
            }
            // The raw pointer is taken before ownership moves into the list, so the common
            // settings below can still reach the object.
            target = dim.get();
            FDimensions->Add(std::move(dim));
        } else {
            auto sum = std::make_unique<TSummary>();
            sum->SetDefaultFormat(item->DefaultFormat());
            target = sum.get();
            FSummaries->Add(std::move(sum));
        }
        target->SetID(i);
        target->SetFieldName(item->BaseFieldName());
        target->SetDisplayName(item->DisplayName());
        target->SetComposite(item->Composite());
        target->SetComposedFields(item->ComposedFields());
    }
}

// A full read, not an append.
void TCustomQuarlex::InitFactTable() {
    DoReadFactTable(false);
}

// A dimension's count is the larger of its MemberIDs and StringKeys counts. With the limit 0x40000
// (262144), a count of 262145 raises with the display name and that count.
void TCustomQuarlex::CheckMemberCounts() const {
    for (Integer i = 0; i < FDimensions->Count(); ++i) {
        const TDimension* dim = FDimensions->Items(i);
        // Every kind of dimension numbers its members through MemberIDs; the other lists only
        // run parallel to them.
        Integer count = dim->MemberIDs() ? dim->MemberIDs()->Count() : 0;
        if (dim->StringKeys()) count = std::max(count, dim->StringKeys()->Count());
        if (count > MaxDimensionMembers)
            RaiseCubeError(_kvTooLongDimensionError, {dim->DisplayName(), count});
    }
}

// Ignored while a build runs, since the build reads the fact table itself.
void TCustomQuarlex::RefreshFactTable(bool append) {
    if (FBuilding) return;
    try {
        DoReadFactTable(append);
    } catch (...) {
        // A read that stopped half way leaves members and records that do not match; views
        // must not go on reading them.
        if (FActive) Deactivate();
        throw;
    }
    NotifyLinkedControls(TQuarlexEvent::keFactTableChanged);
}

// Does nothing outside a build shown by a progress display.
void TCustomQuarlex::StartProgress(const String& caption) {
    if (FProgress == nullptr) return;
    FProgress->Init();
    FProgress->SetProgressFormat(LoadResString(_kvRowsReadFormatStr));
    FProgress->SetCaption(caption);
}

// UpdateProgress returns -1 after a cancel. The error raised unwinds the reader, and the runner
// hands it back to DoUpdateCache as the build's failure.
void TCustomQuarlex::StepProgress() {
    if (FProgress != nullptr && FProgress->UpdateProgress() == -1) RaiseCubeError(_kvUserCanceledError);
}

// ================================================================ connection
void TCustomQuarlex::Connect() {
    // The dataset is opened only when it is not already active.
    if (FDataSet == nullptr) RaiseCubeError(TErrorLocalCode::ecDataSetNotAssigned);
    if (!FDataSet->Active()) {
        try {
            // A std::exception from Open becomes an ECubeError with the source-open text in front;
            // other exception types pass unchanged.
            FDataSet->Open();
        } catch (const std::exception& e) {
            throw ECubeError(LoadResString(_kvSourceOpenError) + e.what());
        }
    }
    // An Open that returns without making the dataset active raises as well.
    if (!FDataSet->Active()) RaiseCubeError(TErrorLocalCode::ecCouldntConnectToDB);
}

void TCustomQuarlex::Disconnect() {
    if (FDataSet != nullptr) FDataSet->Close();
}

bool TCustomQuarlex::GetConnected() const {
    return FDataSet != nullptr && FDataSet->Active();
}

// Setting the current state does nothing.
void TCustomQuarlex::SetConnected(bool value) {
    if (value == GetConnected()) return;
    if (value)
        Connect();
    else
        Disconnect();
}

// ================================================================ linked controls
namespace {

// Only controls that are message receivers get the message; any other control is skipped.
void SendQuarlexMessage(TComponent* control, TQuarlexEvent event, TCustomQuarlex* cube) {
    if (auto* receiver = dynamic_cast<TMessageReceiver*>(control))
        SendMessage(receiver, CM_QUARLEX, static_cast<WPARAM>(event), reinterpret_cast<LPARAM>(cube));
}

} // namespace

// A control already registered is not added again, but it still receives the zero-cube
// keSourceChange message on each call.
void TCustomQuarlex::AddLinkedControl(TComponent* control) {
    if (control == nullptr) return;
    if (std::find(FLinkedControls.begin(), FLinkedControls.end(), control) == FLinkedControls.end()) {
        FLinkedControls.push_back(control);
        control->FreeNotification(this);
    }
    SendQuarlexMessage(control, TQuarlexEvent::keSourceChange, nullptr);
}

// Removing a control that is not registered does nothing.
void TCustomQuarlex::RemoveLinkedControl(TComponent* control) {
    // The free notification stays: the control may be watching the cube for its own reasons.
    auto it = std::find(FLinkedControls.begin(), FLinkedControls.end(), control);
    if (it != FLinkedControls.end()) FLinkedControls.erase(it);
}

// A copy of the list is walked, so handlers that change the list do not disturb the loop. The weak
// token shows whether the cube itself was freed, and controls unregistered during the loop are
// skipped.
void TCustomQuarlex::NotifyLinkedControls(TQuarlexEvent event) {
    if (IsDestroying()) return;
    // A control's handler may free controls, unregister them or free the cube itself.
    const std::weak_ptr<void> alive = LifeToken();
    const std::vector<TComponent*> controls = FLinkedControls;
    for (TComponent* control : controls) {
        if (alive.expired() || IsDestroying()) return;
        if (std::find(FLinkedControls.begin(), FLinkedControls.end(), control) == FLinkedControls.end())
            continue;
        SendQuarlexMessage(control, event, this);
    }
}

// ================================================================ form and free notification
void TCustomQuarlex::Loaded() {
    // The flag is cleared before activating, so it is not applied a second time. In design mode an
    // activation error goes to the application's handler and does not stop the form from loading;
    // at run time it is rethrown.
    TComponent::Loaded();
    if (!FStreamedActive) return;
    FStreamedActive = false;
    try {
        SetActive(true);
    } catch (...) {
        if (!ComponentState().Contains(TComponentStateItem::csDesigning)) throw;
        Application()->HandleException(std::current_exception());
    }
}

// Only removals are handled, whether of a linked control, a lookup dataset or the fact dataset.
void TCustomQuarlex::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != TOperation::opRemove || component == nullptr) return;
    RemoveLinkedControl(component);
    ClearLookupReferences(component);
    // Composite parts that use the removed component lose their lookup dataset.
    if (FDimensions) {
        for (Integer i = 0; i < FDimensions->Count(); ++i) {
            const TDimComponents* parts = FDimensions->Items(i)->Components();
            if (parts == nullptr) continue;
            for (Integer j = 0; j < parts->Count(); ++j)
                if (parts->Items(j)->UsesLookup(component)) parts->Items(j)->SetLookupDataSet(nullptr);
        }
    }
    // A freed fact dataset deactivates the cube. While the cube itself is being destroyed, only
    // the reference is cleared.
    if (component == FDataSet && !IsDestroying()) {
        FDataSet = nullptr;
        SetActive(false);
    } else if (component == FDataSet) {
        FDataSet = nullptr;
    }
}

} // namespace kv
