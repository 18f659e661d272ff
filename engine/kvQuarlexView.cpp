// The view model as a whole: construction and ownership, binding to a cube, the cube's
// notifications, the change bracket with its rebuilds and posted notifications, and setting up
// the structures derived from the cube.
#include <algorithm>

#include "engine/kvQuarlex.h"
#include "foundation/kvDataSet.h"
#include "foundation/kvResStr.h"

namespace kv {

// ================================================================ construction
TGridInfo::TGridInfo(TComponent* owner) : TWinControl(owner) {
    // The helpers are made with this view before the owner check, so a failing cast at the next
    // step still frees them and the event args through their unique_ptrs.
    FPivotEventArgs = std::make_unique<TPivotEventArgs>();
    FSummaryHelpers = std::make_unique<TSummaryHelpers>(this);
    FOwnerControl = dynamic_cast<TWinControl*>(owner);
    // A nil owner is accepted and leaves FOwnerControl nil, so OwnerDesigning and OwnerDestroying
    // are false and NotifyLinkedControls posts only to linked controls; a non-nil owner that is
    // not a windowed control raises EInvalidCast.
    if (owner != nullptr && FOwnerControl == nullptr) throw EInvalidCast("Invalid class typecast");
    FSummarySettings = std::make_unique<TSummarySettings>(this);
    FValueSortData = std::make_unique<TValueSortData>();
    FPivotStates = std::make_unique<TPivotStates>(this);
    FLowestSubLevelNode = TSubLevelNodeType::ltSubFunction;
    FFunctionDefs = std::make_unique<TFunctionDefs>(this);
    // The definitions are filled at once, so a view has its functions before any cube is bound.
    FFunctionDefs->InitFunctions();

    // Takes out the handler already registered for CM_QUARLEX and installs one that runs
    // CMQuarlexMessage first, then hands the message to that earlier handler or, when there was
    // none, to DefaultHandler.
    THandler inherited = SetMessageHandler(CM_QUARLEX, nullptr);
    SetMessageHandler(CM_QUARLEX, [this, inherited](TMessage& message) {
        CMQuarlexMessage(message);
        if (inherited)
            inherited(message);
        else
            DefaultHandler(message);
    });
}

TGridInfo::~TGridInfo() {
    // NilAllArrays runs while FSummarySettings still exists, because it clears each setting's link
    // to a summary state; resetting the settings first would skip that step.
    NilAllArrays();
    FDrillRows.reset();
    FDrillDataSet.reset();
    FSummarySettings.reset();
    FValueSortData.reset();
    FPivotStates.reset();
    FLinkedControls.clear();
    FFunctionDefs.reset();
    FPivotEventArgs.reset();
    // The cube must not go on sending to a view that is gone.
    if (FCube != nullptr) {
        FCube->RemoveLinkedControl(this);
        FCube->RemoveFreeNotification(this);
        FCube = nullptr;
    }
}

// ================================================================ state
bool TGridInfo::GetActive() const {
    // A bound cube alone is not enough; every name and value getter below gives its empty result
    // while the cube is inactive.
    return FCube != nullptr && FCube->Active();
}

bool TGridInfo::IsLoading() const {
    // Both streaming states count, so SetCube and Notification post nothing while the view is
    // being loaded or read.
    return ComponentState().Contains(TComponentStateItem::csLoading) ||
           ComponentState().Contains(TComponentStateItem::csReading);
}

bool TGridInfo::OwnerDesigning() const {
    return FOwnerControl != nullptr &&
           FOwnerControl->ComponentState().Contains(TComponentStateItem::csDesigning);
}

bool TGridInfo::OwnerDestroying() const {
    return FOwnerControl != nullptr &&
           FOwnerControl->ComponentState().Contains(TComponentStateItem::csDestroying);
}

TDimensionState* TGridInfo::DimState(Integer dimID) const {
    // Nil before the first SetupData and after NilAllArrays, as well as for an unknown ID.
    return FDimensionStates ? FDimensionStates->FindDimID(dimID) : nullptr;
}

// ================================================================ binding
void TGridInfo::SetCube(TCustomQuarlex* value) {
    // Binding the same cube again posts nothing and keeps the derived structures.
    if (value == FCube) return;
    if (FCube != nullptr) {
        // What was derived refers to the old cube's dimensions and summaries, which that cube
        // may free without telling a view it no longer notifies.
        FCube->RemoveLinkedControl(this);
        FCube->RemoveFreeNotification(this);
        NilAllArrays();
    }
    FCube = value;
    // FreeNotification makes the cube's removal reach Notification, which then unbinds it.
    if (FCube != nullptr) FCube->FreeNotification(this);
    // No rebuild happens here; after a new binding the derived structures stay nil until SetupData
    // runs, and the event is posted directly rather than through a bracket.
    if (!IsLoading()) NotifyLinkedControls(TGridInfoEvent::geQuarlexChanged);
}

void TGridInfo::Notification(TComponent* component, TOperation operation) {
    TWinControl::Notification(component, operation);
    // Only removals matter; a freed component leaves the linked list, and if it was the cube, the
    // view unbinds without calling back into it.
    if (operation != TOperation::opRemove || component == nullptr) return;
    auto it = std::find(FLinkedControls.begin(), FLinkedControls.end(), component);
    if (it != FLinkedControls.end()) FLinkedControls.erase(it);
    if (component == FCube) {
        FCube = nullptr;
        NilAllArrays();
        if (!IsLoading()) NotifyLinkedControls(TGridInfoEvent::geQuarlexChanged);
    }
}

// ================================================================ linked controls
void TGridInfo::AddLinkedControl(TWinControl* control) {
    // A nil control is ignored.
    if (control == nullptr) return;
    // A control already registered is not added twice, but it still gets the message below.
    if (std::find(FLinkedControls.begin(), FLinkedControls.end(), control) == FLinkedControls.end()) {
        FLinkedControls.push_back(control);
        control->FreeNotification(this);
    }
    // SendMessage delivers synchronously with LParam 0, whereas NotifyLinkedControls posts with
    // the view as LParam.
    SendMessage(control, CM_GRIDINFO, static_cast<WPARAM>(TGridInfoEvent::geSourceChange), 0);
}

void TGridInfo::RemoveLinkedControl(TWinControl* control) {
    auto it = std::find(FLinkedControls.begin(), FLinkedControls.end(), control);
    if (it == FLinkedControls.end()) return;
    FLinkedControls.erase(it);
    control->RemoveFreeNotification(this);
}

void TGridInfo::NotifyLinkedControls(TGridInfoEvent event) {
    // Nothing is posted while the owner control is being destroyed.
    if (OwnerDestroying()) return;
    const auto wParam = static_cast<WPARAM>(event);
    // The view's address goes in LParam so a receiver can tell which view posted.
    const auto lParam = reinterpret_cast<LPARAM>(this);
    // Posting queues the messages, so they are handled after the caller returns: owner first, then
    // each linked control in registration order.
    if (FOwnerControl != nullptr) PostMessage(FOwnerControl, CM_GRIDINFO, wParam, lParam);
    for (TWinControl* control : FLinkedControls)
        PostMessage(control, CM_GRIDINFO, wParam, lParam);
}

// ================================================================ the cube's notifications
void TGridInfo::CMQuarlexMessage(TMessage& message) {
    // A message without a sender (Quarlex nil) passes the filter below like one from the bound
    // cube.
    const TCMQuarlexMessage q = TCMQuarlexMessage::From(message);
    // A cube the view was bound to before may still hold it in its list; only the bound cube
    // speaks to it.
    if (q.Quarlex != nullptr && q.Quarlex != FCube) return;
    switch (q.Event) {
    case TQuarlexEvent::keDimensionMapChanged:
    case TQuarlexEvent::keSourceChange:
        // The settings are brought in line with the cube before SetupData, which matches them to
        // summaries by field name.
        SyncSummaries();
        SetupData();
        break;
    case TQuarlexEvent::keReadFromStream:
        // A cube read from a stream syncs the settings from its summaries instead; the rebuild is
        // the same.
        SyncSummaries2();
        SetupData();
        break;
    case TQuarlexEvent::keFactTableChanged: {
        // Unlike a source change, the dimension states are kept and only refilled; the bracket
        // gives one rebuild and one geSourceChange post, or none if a step raises.
        TGridInfoChange change(*this);
        // Freed so that the geSourceChange rebuild at the end runs RebuildActiveDimIDs from
        // scratch.
        FreeActiveDimIDs();
        if (FSummaryStates)
            for (Integer i = 0; i < FSummaryStates->Count(); ++i)
                if (TSummaryState* state = FSummaryStates->Items(i)) {
                    // Every summary state drops its fact iterator and scale, so both are made
                    // again when next needed.
                    state->FreeFactIterator();
                    state->ForgetScale();
                }
        if (FSummaryHelpers) FSummaryHelpers->Clear();
        // The member lists are numbered anew: expanded nodes are kept by member identity.
        SaveOpenLabelNodes();
        RebuildDimStates();
        // In EndChange geSourceChange rebuilds the active dimensions and then the lookups,
        // restoring the saved open nodes.
        change.End(TGridInfoEvent::geSourceChange);
        break;
    }
    case TQuarlexEvent::keFactValuesChanged:
        // Only the values changed, so layout, expansions, filters and sorts are left alone.
        FactValuesChanged();
        break;
    case TQuarlexEvent::keStateChanged:
        // keStateChanged needs nothing from the view.
        break;
    }
}

// ================================================================ change bracket
void TGridInfo::BeginChange() {
    // Only the outermost BeginChange saves the cursor and shows the hourglass, and not when the
    // owner is in design mode.
    if (FChangeCount == 0 && !OwnerDesigning()) {
        FSavedCursor = ScreenCursor();
        SetScreenCursor(crHourGlass);
    }
    ++FChangeCount;
}

void TGridInfo::AbandonChange() noexcept {
    // An inner abandon only unwinds one level; the outer bracket still rebuilds and posts.
    if (FChangeCount > 1) {
        --FChangeCount;
        return;
    }
    // At the outermost level, or with an unbalanced count of 0 or less, the count is forced to 0
    // and the saved cursor is restored.
    FChangeCount = 0;
    if (!OwnerDesigning()) SetScreenCursor(FSavedCursor);
}

void TGridInfo::EndChange(TGridInfoEvent event) {
    // Inner ends only decrement, and their event is dropped; for example Begin, Begin,
    // End(geRowsSort), End(geSourceChange) rebuilds only for geSourceChange.
    if (FChangeCount > 1) {
        --FChangeCount;
        return;
    }
    // The destructor of close runs on normal exit and when a rebuild raises, so the count returns
    // to 0 and the cursor comes back either way; on a raise the post at the end is never reached.
    struct TClose {
        TGridInfo& View;
        ~TClose() {
            View.FChangeCount = 0;
            if (!View.OwnerDesigning()) SetScreenCursor(View.FSavedCursor);
        }
    } close{*this};
    // Each event runs only the rebuild it needs; a layout-only change renumbers the visible nodes
    // and keeps the trees.
    switch (event) {
    case TGridInfoEvent::geNewGridLayout:
        RebuildVisibleNodes();
        break;
    case TGridInfoEvent::geToggleDimValue:
    case TGridInfoEvent::geAggregateChanged:
        SortLookups(true, true);
        break;
    case TGridInfoEvent::geRowsSort:
        SortLookups(true, false);
        break;
    case TGridInfoEvent::geColsSort:
        SortLookups(false, true);
        break;
    case TGridInfoEvent::gePageChanged:
    case TGridInfoEvent::geTotalAppearanceChanged:
        // A page or total-appearance change rebuilds the header trees from their roots, not just
        // their order.
        RebuildLookups();
        break;
    case TGridInfoEvent::geSubLevelNodeChanged:
        RebuildGridSummaryArray();
        RebuildColSubLevelNodes();
        break;
    case TGridInfoEvent::geSourceChange:
    case TGridInfoEvent::gePivot:
    case TGridInfoEvent::gePivotStateChange:
    case TGridInfoEvent::geQuarlexChanged:
        // The active dimensions are made first, then the trees and their sort.
        RebuildActiveDimIDs();
        RebuildLookups();
        break;
    }
    NotifyLinkedControls(event);
}

// ================================================================ settings
void TGridInfo::SetWordWrap(bool value) {
    // Setting the same value opens no bracket, so nothing is rebuilt or posted.
    if (value == FWordWrap) return;
    TGridInfoChange change(*this);
    FWordWrap = value;
    change.End(TGridInfoEvent::geNewGridLayout);
}

void TGridInfo::SetLowestSubLevelNode(TSubLevelNodeType value) {
    if (value == FLowestSubLevelNode) return;
    TGridInfoChange change(*this);
    FLowestSubLevelNode = value;
    change.End(TGridInfoEvent::geSubLevelNodeChanged);
}

// ================================================================ derived structures
void TGridInfo::FreeActiveDimIDs() {
    FActiveDimIDs.reset();
}

void TGridInfo::NilAllArrays() {
    // The generation is increased on every call, even when nothing was built, so a control holding
    // a node from before always sees a change.
    ++FTreeGeneration;
    FRowDimIDs.reset();
    FColDimIDs.reset();
    FPageDimIDs.reset();
    FActiveDimIDs.reset();
    FActiveIndexOfDim.reset();
    // The four scratch sum-index buffers go too; InitSumIndexes has to fill them again before cell
    // codes are read.
    for (auto& buffer : FSumIndexes)
        buffer.reset();
    FVisibleRowDimIDs.reset();
    FVisibleColDimIDs.reset();
    FColoredCells.reset();
    FGridSummaryArray.reset();
    FRowCaptionNodes.reset();
    FColCaptionNodes.reset();
    // Data columns and visible nodes only point into the trees, so they go first.
    FDataColumns.reset();
    FVisibleRowNodes.reset();
    FVisibleColNodes.reset();
    FColSubLevelNodes.reset();
    FRowLabelNodes.reset();
    FColLabelNodes.reset();
    // Empty trees still count one root per axis, the same value RebuildLookups sets without an
    // active cube.
    FRowRootCount = 1;
    FColRootCount = 1;
    // The settings outlive the states; none may keep pointing at a freed one.
    if (FSummarySettings)
        for (int i = 0; i < FSummarySettings->Count(); ++i)
            FSummarySettings->Items(i)->SetSummaryState(nullptr);
    FSummaryStates.reset();
    // The deferred batches name summary IDs of the states just freed.
    FDeferredBatches.clear();
    FDimensionStates.reset();
    if (FSummaryHelpers) FSummaryHelpers->Clear();
    FSavedRowOpenNodes.reset();
    FSavedColOpenNodes.reset();
    // The saved open nodes are gone, so no RebuildLabelNodes may wait for them.
    FOpenNodesPending = false;
}

void TGridInfo::RebuildLookups() {
    // Without an active cube or without row and column lists, the trees are left as they are and
    // only the root counts are reset.
    if (GetActive() && FRowDimIDs && FColDimIDs) {
        RebuildLabelNodes();
        SortLookups(true, true);
    } else {
        FRowRootCount = 1;
        FColRootCount = 1;
    }
}

void TGridInfo::RebuildDimStates() {
    if (!FDimensionStates) return;
    // Each state with a dimension refills its members from that dimension and attribute, then its
    // groups, then its member list; states without a dimension are passed over.
    for (Integer i = FDimensionStates->Count() - 1; i >= 0; --i) {
        TDimensionState* state = FDimensionStates->Items(i);
        if (state == nullptr || state->Dimension() == nullptr) continue;
        state->Members()->InitFromTDimension(*state->Dimension(), state->Attribute());
        state->InitGroups();
        state->RebuildMembers(false);
    }
}

void TGridInfo::SetupData() {
    // The old states stay alive until the bracket is closed: the old header trees point at them
    // until the rebuild replaces the trees.
    std::unique_ptr<TDimensionStates> oldStates;
    TGridInfoChange change(*this);
    try {
        // An inactive cube gives nil here and takes the same empty path as a cube without
        // dimensions or summaries.
        TDimensions* dims = GetActive() ? FCube->Dimensions() : nullptr;
        TSummaries* sums = GetActive() ? FCube->Summaries() : nullptr;
        if (dims == nullptr || sums == nullptr || dims->Count() == 0 || sums->Count() == 0) {
            NilAllArrays();
            FPivotStates->Clear();
            for (int i = 0; i < FSummarySettings->Count(); ++i)
                FSummarySettings->Items(i)->SetSummaryState(nullptr);
        } else {
            FRowDimIDs = std::make_unique<TIntegerArray>();
            FColDimIDs = std::make_unique<TIntegerArray>();
            FPageDimIDs = std::make_unique<TIntegerArray>();
            // Expanded nodes are kept by member identity while the old states still match them.
            SaveOpenLabelNodes();
            // Slot i of the new list corresponds to cube dimension i, so a dimension's ID is its
            // position in the cube.
            oldStates = std::move(FDimensionStates);
            FDimensionStates = std::make_unique<TDimensionStates>(this);
            FDimensionStates->SetCount(dims->Count());
            std::vector<Integer> rows, cols, pages;
            for (Integer i = 0; i < dims->Count(); ++i) {
                TDimension* dimension = dims->Items(i);
                auto state = std::make_unique<TDimensionState>(this);
                state->InitFromDimension(i, dimension);
                // The list takes the state; if InitFromDimension raises first, the unique_ptr
                // still frees it.
                FDimensionStates->PutItem(i, state.release());
                // A dgNone dimension gets a state but is in none of the three lists.
                switch (dimension->DimGroup()) {
                case TDimGroup::dgRow:
                    rows.push_back(i);
                    break;
                case TDimGroup::dgCol:
                    cols.push_back(i);
                    break;
                case TDimGroup::dgPage:
                    pages.push_back(i);
                    break;
                case TDimGroup::dgNone:
                    break;
                }
            }
            // Ascending dimension-map index; equal indexes keep their order.
            auto byMapIndex = [dims](Integer a, Integer b) {
                return dims->Items(a)->ID() < dims->Items(b)->ID();
            };
            const std::pair<std::vector<Integer>*, TIntegerArray*> lists[] = {
                {&rows, FRowDimIDs.get()}, {&cols, FColDimIDs.get()}, {&pages, FPageDimIDs.get()}};
            for (auto [ids, list] : lists) {
                // Sorting the positions by map ID orders each list; for example, row dimensions 0
                // and 2 with map IDs 5 and 1 become [2, 0].
                std::stable_sort(ids->begin(), ids->end(), byMapIndex);
                for (Integer id : *ids)
                    list->Add(id);
            }

            // Each setting is linked again below; one left without a state lost its summary.
            for (int i = 0; i < FSummarySettings->Count(); ++i)
                FSummarySettings->Items(i)->SetSummaryState(nullptr);
            FSummaryStates = std::make_unique<TSummaryStates>(this, sums->Count());
            FDeferredBatches.clear();
            // A fresh helper set replaces the old one, which is freed here.
            FSummaryHelpers = std::make_unique<TSummaryHelpers>(this);
            for (Integer j = 0; j < sums->Count(); ++j) {
                TSummary* summary = sums->Items(j);
                auto* state = new TSummaryState(summary, this, j);
                FSummaryStates->PutItem(j, state);
                // A setting is matched by field name and keeps its own display settings; a new one
                // takes the summary's names and format, and its position becomes its settings
                // index.
                TSummaryInfo* item = FSummarySettings->FindFieldName(summary->FieldName());
                if (item == nullptr) {
                    item = FSummarySettings->Add();
                    item->SetFieldName(summary->FieldName());
                    item->SetDisplayName(summary->DisplayName());
                    item->SetDefaultFormat(summary->DefaultFormat());
                    item->SetSettingsIndex(item->Index());
                    item->InitAllChilds();
                }
                // Setting and state point at each other, and the setting takes the summary's ID as
                // its dimension-map index.
                item->SetSummaryState(state);
                state->SetSummaryInfo(item);
                item->SetGridInfo(this);
                item->SetDimensionMapIndex(summary->ID());
            }
            // Walking backward keeps the positions still to visit unshifted when an item is
            // deleted; a setting that is not calculated and matched no summary is deleted, while
            // calculated ones stay without a state.
            for (int i = FSummarySettings->Count() - 1; i >= 0; --i) {
                TSummaryInfo* item = FSummarySettings->Items(i);
                if (!item->GetCalculated() && item->SummaryState() == nullptr) delete item;
            }
            // Freed so the geSourceChange rebuild at the end makes the active dimensions anew.
            FreeActiveDimIDs();
        }
    } catch (...) {
        // A half-built set of structures must not be read; the view is left empty instead.
        NilAllArrays();
        // The bracket opened above is closed by the destructor of change, without rebuilding or
        // posting.
        throw;
    }
    // Both branches post geSourceChange, so linked controls also learn when the view has become
    // empty.
    change.End(TGridInfoEvent::geSourceChange);
}

// ================================================================ names
String TGridInfo::GetDimensionName(Integer dimID) const {
    // An inactive view or an unknown ID gives an empty string.
    TDimensionState* state = GetActive() ? DimState(dimID) : nullptr;
    return state != nullptr ? state->GetFieldName() : String();
}

String TGridInfo::GetDimensionDisplayName(Integer dimID) const {
    TDimensionState* state = GetActive() ? DimState(dimID) : nullptr;
    return state != nullptr ? state->DisplayName() : String();
}

String TGridInfo::GetDimensionMemberAsString(Integer dimID, Integer memberIndex) const {
    TDimensionState* state = GetActive() ? DimState(dimID) : nullptr;
    // A member index outside 0..MemberCount-1 gives an empty string instead of reaching the state.
    if (state == nullptr || memberIndex < 0 || memberIndex >= state->MemberCount()) return String();
    return state->GetMemberAsString(memberIndex);
}

namespace {

// sumID is compared with each setting's SettingsIndex, not its position; the first match wins.
TSummaryInfo* FindSumID(const TSummarySettings& settings, Integer sumID) {
    for (int i = 0; i < settings.Count(); ++i)
        if (settings.Items(i)->SettingsIndex() == sumID) return settings.Items(i);
    return nullptr;
}

} // namespace

String TGridInfo::GetSummaryName(Integer sumID) const {
    // GetActive is checked before the settings are searched.
    TSummaryInfo* item = GetActive() ? FindSumID(*FSummarySettings, sumID) : nullptr;
    return item != nullptr ? item->FieldName() : String();
}

String TGridInfo::GetSummaryDisplayName(Integer sumID) const {
    TSummaryInfo* item = GetActive() ? FindSumID(*FSummarySettings, sumID) : nullptr;
    return item != nullptr ? item->DisplayName() : String();
}

// ================================================================ values
bool TGridInfo::GetDataAsDouble(TLabelNode* rowNode, TLabelNode* colNode, Integer sumIndex, TFunction func,
                                TSubFunction subFunc, Double& value) {
    // Without a summary array, which exists only after the grid summary array is rebuilt, no cell
    // has a value.
    if (!GetActive() || !FGridSummaryArray) return false;
    return FGridSummaryArray->GetData(rowNode, colNode, sumIndex, func, subFunc, value);
}

bool TGridInfo::GetDataAsDouble(TLabelNode* rowNode, Integer col, Double& value) {
    // A column without a sub-level node gives false before Col2SumFun is asked for its summary and
    // functions.
    if (!GetActive() || Col2SubLevelNode(col) == nullptr) return false;
    Integer sumIndex;
    TFunction func;
    TSubFunction subFunc;
    // The column decides the summary, function and sub-function; its label node is the column side
    // of the cell.
    Col2SumFun(col, sumIndex, func, subFunc);
    return GetDataAsDouble(rowNode, Col2LabelNode(col), sumIndex, func, subFunc, value);
}

bool TGridInfo::GetDataAsDouble(Integer row, Integer col, Double& value) {
    // Outside the visible rows there is no cell: the nil node would read the first row's.
    if (!GetActive() || row < 0 || row >= GetVisibleDataRows()) return false;
    return GetDataAsDouble(Row2LabelNode(row), col, value);
}

} // namespace kv
