// TDataSource and TDataLink: how controls follow a dataset.
#include <algorithm>

#include "platform/data/DBConsts.h"
#include "platform/data/DataSet.h"

namespace plat {

// ---------------------------------------------------------------- TDataSource
TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
    // Destroying sets csDestroying, so SetState skips the source's own handlers during teardown.
    // Links are then removed from the back, each seeing itself detached.
    Destroying();
    OnStateChange = nullptr;
    SetDataSet(nullptr);
    while (!FDataLinks.empty())
        RemoveDataLink(FDataLinks.back());
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    // Assigns nothing itself: detaching and attaching go through the dataset's RemoveDataSource
    // and AddDataSource.
    if (dataSet == FDataSet) return;
    if (FDataSet) FDataSet->RemoveDataSource(this);
    if (dataSet) dataSet->AddDataSource(this);
}

void TDataSource::SetEnabled(bool value) {
    FEnabled = value;
    UpdateState();
}

void TDataSource::Edit() {
    // Only an AutoEdit source in browse state puts its dataset into edit.
    if (FAutoEdit && FState == TDataSetState::dsBrowse && FDataSet) FDataSet->Edit();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
    return dataSet && dataSet == FDataSet;
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
}

void TDataSource::UpdateState() {
    // A disabled source, or one with no dataset, reports dsInactive to its links.
    SetState(FEnabled && FDataSet ? FDataSet->State() : TDataSetState::dsInactive);
}

void TDataSource::SetState(TDataSetState value) {
    if (FState == value) return;
    TDataSetState prior = FState;
    FState = value;
    // Iterates a copy, because a link's handler may add or remove links.
    std::vector<TDataLink*> links = FDataLinks;
    for (TDataLink* link : links)
        link->DataEvent(TDataEvent::deUpdateState, 0);
    if (ComponentState().Contains(TComponentStateItem::csDestroying)) return;
    if (OnStateChange) OnStateChange(this);
    // Leaving dsInactive also fires OnDataChange with no field.
    if (prior == TDataSetState::dsInactive && OnDataChange) OnDataChange(this, nullptr);
}

// deUpdateState recomputes the source's state. Other events are dropped while inactive, then go to
// the links newest first, over a copy, skipping any link an earlier handler removed. For field and
// record changes, info carries the TField*.
void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
    if (event == TDataEvent::deUpdateState) {
        UpdateState();
        return;
    }
    if (FState == TDataSetState::dsInactive) return;
    std::vector<TDataLink*> links = FDataLinks;
    for (auto it = links.rbegin(); it != links.rend(); ++it)
        if (std::find(FDataLinks.begin(), FDataLinks.end(), *it) != FDataLinks.end())
            (*it)->DataEvent(event, info);
    switch (event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
        if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(info));
        break;
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
        if (OnDataChange) OnDataChange(this, nullptr);
        break;
    case TDataEvent::deUpdateRecord:
        if (OnUpdateData) OnUpdateData(this);
        break;
    default:
        break;
    }
}

void TDataSource::AddDataLink(TDataLink* link) {
    FDataLinks.push_back(link);
    link->FDataSource = this;
    // The set of links decides how many buffers the dataset keeps, so each add or remove resizes
    // them.
    if (FDataSet) FDataSet->UpdateBufferCount();
    link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
    // FDataSource is cleared first, so the link's UpdateState sees dsInactive and deactivates.
    link->FDataSource = nullptr;
    FDataLinks.erase(std::remove(FDataLinks.begin(), FDataLinks.end(), link), FDataLinks.end());
    link->UpdateState();
    if (FDataSet) FDataSet->UpdateBufferCount();
}

// ---------------------------------------------------------------- TDataLink
TDataLink::TDataLink() = default;

TDataLink::~TDataLink() {
    // No notification of a half-destroyed link: its overrides are gone.
    FActive = false;
    FEditing = false;
    if (FDataSource) FDataSource->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* dataSource) {
    if (dataSource == FDataSource) return;
    if (FDataSource) FDataSource->RemoveDataLink(this);
    if (dataSource) dataSource->AddDataLink(this);
}

void TDataLink::SetReadOnly(bool value) {
    if (FReadOnly == value) return;
    FReadOnly = value;
    UpdateState();
}

void TDataLink::SetBufferCount(Integer value) {
    // Values below 1 become 1. While active, the range is clamped both before and after the
    // dataset resizes its buffers, since the resize can move FActiveRecord.
    if (value < 1) value = 1;
    if (FBufferCount == value) return;
    FBufferCount = value;
    if (FActive) {
        UpdateRange();
        if (TDataSet* ds = DataSet()) ds->UpdateBufferCount();
        UpdateRange();
    }
}

Integer TDataLink::ActiveRecord() const {
    TDataSet* ds = DataSet();
    if (!ds || FDataSource->State() == TDataSetState::dsSetKey) return 0;
    // The active record's position inside this link's window; it is 0 in dsSetKey.
    return ds->FActiveRecord - FFirstRecord;
}

void TDataLink::SetActiveRecord(Integer value) {
    TDataSet* ds = DataSet();
    if (!ds || FDataSource->State() == TDataSetState::dsSetKey) return;
    Integer index = value + FFirstRecord;
    // Out-of-range values are ignored. With FFirstRecord 2, value 1 selects dataset buffer 3 if it
    // exists.
    if (index < 0 || index >= std::max(ds->FRecordCount, 1)) return;
    ds->FActiveRecord = index;
}

Integer TDataLink::RecordCount() const {
    TDataSet* ds = DataSet();
    if (!ds) return 0;
    if (FDataSource->State() == TDataSetState::dsSetKey) return 1;
    // In dsSetKey the link shows exactly one record; otherwise it shows at most its own buffer
    // count.
    return std::min(ds->FRecordCount, FBufferCount);
}

bool TDataLink::Edit() {
    if (!FReadOnly && FDataSource) FDataSource->Edit();
    return FEditing;
}

void TDataLink::UpdateRecord() {
    // FUpdating stays true while UpdateData runs and is reset on any exit, so field changes made
    // by UpdateData do not come back as RecordChanged.
    FUpdating = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FUpdating};
    UpdateData();
}

void TDataLink::UpdateState() {
    TDataSetState state = FDataSource ? FDataSource->State() : TDataSetState::dsInactive;
    SetActive(state != TDataSetState::dsInactive);
    // A read-only link never counts as editing.
    SetEditing((state == TDataSetState::dsEdit || state == TDataSetState::dsInsert ||
                state == TDataSetState::dsSetKey) &&
               !FReadOnly);
}

void TDataLink::SetActive(bool value) {
    if (FActive == value) return;
    FActive = value;
    if (value)
        UpdateRange();
    else
        FFirstRecord = 0;
    ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
    if (FEditing == value) return;
    FEditing = value;
    EditingChanged();
}

// Clamps FFirstRecord so the window holds the active record and fits the dataset's buffers. With
// 10 dataset buffers, a link of 4 and active record 7: min is 4 and max is 6, so a first record of
// 2 becomes 4.
void TDataLink::UpdateRange() {
    TDataSet* ds = DataSet();
    if (!ds) return;
    Integer min = std::max(ds->FActiveRecord - FBufferCount + 1, 0);
    Integer max = std::max(ds->FBufferCount - FBufferCount, 0);
    if (max > ds->FActiveRecord) max = ds->FActiveRecord;
    if (FFirstRecord < min) FFirstRecord = min;
    if (FFirstRecord > max) FFirstRecord = max;
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
    if (event == TDataEvent::deUpdateState) {
        UpdateState();
        return;
    }
    if (!FActive || !FDataSource) return;
    switch (event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
        if (!FUpdating) RecordChanged(reinterpret_cast<TField*>(info));
        break;
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange: {
        Integer count = 0;
        TDataSet* ds = DataSet();
        if (ds && FDataSource->State() != TDataSetState::dsSetKey) {
            Integer active = ds->FActiveRecord;
            // A scroll first shifts the window by info, then moves it only as far as needed to
            // keep the active record inside; count is that move. With first 0, 5 buffers and
            // active 7: last is 4, count is 3 and FFirstRecord becomes 3.
            Integer first =
                FFirstRecord + (event == TDataEvent::deDataSetScroll ? static_cast<Integer>(info) : 0);
            Integer last = first + FBufferCount - 1;
            if (active > last)
                count = active - last;
            else if (active < first)
                count = active - first;
            FFirstRecord = first + count;
        }
        if (event == TDataEvent::deDataSetChange)
            DataSetChanged();
        else if (event == TDataEvent::deDataSetScroll)
            DataSetScrolled(count);
        else
            LayoutChanged();
        break;
    }
    case TDataEvent::deUpdateRecord:
        UpdateRecord();
        break;
    case TDataEvent::deCheckBrowseMode:
        CheckBrowseMode();
        break;
    case TDataEvent::deFocusControl:
        FocusControl(reinterpret_cast<TField*>(info));
        break;
    default:
        break;
    }
}

} // namespace plat
