// The view's pivot operations: moving and swapping dimensions, drilling header nodes down and
// up, opening or closing every node of a dimension, and hiding members from a header node.
// Each asks its before-events first, changes the view inside one bracket and raises its
// after-events once the bracket is closed and the notification posted.
#include <algorithm>

#include "engine/kvQuarlex.h"
#include "engine/kvQuarlexPivotPrivate.h"

namespace kv {

namespace {

// Runs body inside one change bracket. The bracket is closed also when body throws (an error
// from closing it then gives way to body's own), so a failed operation never leaves the view
// inside a change.
template <typename F> void InChangeBracket(TGridInfo& view, TGridInfoEvent event, F&& body) {
    view.BeginChange();
    try {
        body();
    } catch (...) {
        try {
            view.EndChange(event);
        } catch (...) {
        }
        throw;
    }
    view.EndChange(event);
}


// Maps a group to the view's own dimension ID list. dgNone and any other value give nullptr, which
// every caller here takes as "no list" and stops.
TIntegerArray* ListOf(TGridInfo& view, TDimGroup group) {
    switch (group) {
    case TDimGroup::dgRow:
        return view.RowDimIDs();
    case TDimGroup::dgCol:
        return view.ColDimIDs();
    case TDimGroup::dgPage:
        return view.PageDimIDs();
    default:
        return nullptr;
    }
}

// The member ID text of a node's member, empty for a total.
String MemberIDOf(const TLabelNode* node) {
    const TDimensionState* state = node->DimensionState;
    // The bounds check sends a negative index and an index past the member count to the same empty
    // result, so no member is read out of range.
    if (state == nullptr || node->MemberIndex < 0 || node->MemberIndex >= state->MemberCount())
        return String();
    return state->Member(node->MemberIndex)->MemberID();
}

// Fills the shared argument object from one node for the drill events. It sets fields only and
// never clears, so callers call Clear and SetAllow(true) first.
void SetNodeFields(TPivotEventArgs* args, TPivotOperation operation, TLabelNode* node) {
    args->SetOperation(operation);
    args->SetLabelNode(node);
    args->SetMemberIndex(node->MemberIndex);
    args->SetMemberID(MemberIDOf(node));
    args->SetDimensionState(node->DimensionState);
}

// A total node stands for its parent (nil for a root total).
TLabelNode* MemberNode(TLabelNode* node) {
    return node != nullptr && node->IsTotal() ? node->Parent() : node;
}

// Closes a dimension-state batch on every path; a failure inside it is the one reported.
template <typename F> void InBatch(TDimensionStates* states, F&& body) {
    states->BeginUpdate();
    try {
        body();
    } catch (...) {
        try {
            states->EndUpdate();
        } catch (...) {
        }
        throw;
    }
    states->EndUpdate();
}

} // namespace

// ================================================================ moving dimensions
void TGridInfo::MoveDim(TDimGroup fromGroup, TDimGroup toGroup, Integer fromIndex, Integer toIndex) {
    // Turns a group and position into a dimension ID. An ID with no dimension state ends the call
    // before any event is raised.
    const Integer dimID = ActiveGroupCubeIndex2DimID(fromGroup, fromIndex);
    if (DimState(dimID) == nullptr) return;
    MoveDim(dimID, toGroup, toIndex);
}

// A null state does nothing. Otherwise the call goes through the ID overload, which does the
// events and the move.
void TGridInfo::MoveDim(TDimensionState* state, TDimGroup toGroup, Integer toIndex) {
    if (state != nullptr) MoveDim(state->DimID(), toGroup, toIndex);
}

void TGridInfo::MoveDim(Integer dimID, TDimGroup toGroup, Integer toIndex) {
    TDimensionState* state = DimState(dimID);
    const TIntegerArray* target = ListOf(*this, toGroup);
    // dgNone has no list to move into.
    if (state == nullptr || target == nullptr) return;
    // A negative target is clamped to 0 here. A target past the end is clamped to the list's count
    // later, in DoMoveDim.
    toIndex = std::max<Integer>(toIndex, 0);
    // Moving a dimension to the slot it already holds in the target list raises no events at all.
    // A dimension that sits in another list gives -1 here, which never equals the clamped index.
    if (target->IndexOf(dimID) == toIndex) return;

    // When this call starts inside a pivot handler, the scope saves the argument object's fields
    // and restores them on every way out of this method.
    TPivotArgsScope scope(this);
    TPivotEventArgs* args = FPivotEventArgs.get();
    // The same field set is written for BeforePivot and again for AfterPivot, so both see the same
    // operation, dimension, group and index.
    auto setFields = [&] {
        args->SetOperation(TPivotOperation::opMoveDim);
        args->SetDimensionState(state);
        args->SetDimGroup(toGroup);
        args->SetIndex(toIndex);
    };
    args->Clear();
    args->SetAllow(true);
    // BeforeMoveDim works on a local copy of the flag, and its answer is written back. BeforePivot
    // then sees that answer in Allow and may change it again.
    if (BeforeMoveDim) {
        bool allow = args->Allow();
        RaiseInsideHandler(this, [&] { BeforeMoveDim(FOwnerControl, dimID, toGroup, toIndex, allow); });
        args->SetAllow(allow);
    }
    if (BeforePivot) {
        setFields();
        RaisePivotEvent(this, BeforePivot);
    }
    // Either before-handler can refuse the move. A refusal returns before the bracket opens, so
    // the layout stays as it was.
    if (!args->Allow()) return;

    // The change is bracketed with gePivot. On both the normal and the throwing path, the change
    // count is then forced to zero and the saved cursor is put back, unless the owner is
    // designing.
    BeginChange();
    try {
        bool changed = false;
        DoMoveDim(dimID, toGroup, changed, toIndex);
        EndChange(TGridInfoEvent::gePivot);
    } catch (...) {
        FChangeCount = 0;
        if (!OwnerDesigning()) SetScreenCursor(FSavedCursor);
        throw;
    }
    FChangeCount = 0;
    if (!OwnerDesigning()) SetScreenCursor(FSavedCursor);

    // The after-events run only once the bracket is closed, so handlers see the finished layout.
    if (AfterMoveDim) RaiseInsideHandler(this, [&] { AfterMoveDim(FOwnerControl, dimID, toGroup, toIndex); });
    if (AfterPivot) {
        // The object is cleared again, so AfterPivot gets fresh fields with Allow true and nothing
        // left over from the before-handlers.
        args->Clear();
        args->SetAllow(true);
        setFields();
        RaisePivotEvent(this, AfterPivot);
    }
}

// Does the move without events. changed reports whether the page list was the source or the
// target.
void TGridInfo::DoMoveDim(Integer dimID, TDimGroup toGroup, bool& changed, Integer toIndex) {
    changed = false;
    TDimensionState* state = DimState(dimID);
    TIntegerArray* target = ListOf(*this, toGroup);
    if (state == nullptr || target == nullptr) return;
    TIntegerArray* source = ListOf(*this, state->DimGroup());
    const Integer from = source != nullptr ? source->IndexOf(dimID) : -1;
    // A dimension that is not in its own group's list is left alone.
    if (from < 0) return;
    toIndex = std::max<Integer>(toIndex, 0);
    // Reordering within one list inserts first and deletes second. For [A,B,C], moving C from 2 to
    // 0 inserts at 0 to give [C,A,B,C], then deletes index 3 to give [C,A,B]. When from < p, the
    // old copy comes before the insert point, so the dimension ends at p-1.
    if (source == target) {
        const Integer p = std::min(toIndex, target->Count());
        target->InsertAt(p, dimID);
        target->Delete(from >= p ? from + 1 : from);
        return;
    }
    // Before anything changes, so a refused dimension leaves the layout as it was.
    if (state->DimGroup() == TDimGroup::dgPage) CheckNewDimension(-1, dimID);
    target->InsertAt(std::min(toIndex, target->Count()), dimID);
    source->Delete(from);
    // changed is true when either the source or the target is the page list.
    changed = source == FPageDimIDs.get() || target == FPageDimIDs.get();
    // The group is updated last, after both lists have changed, so the earlier lookups use the old
    // group.
    state->SetDimGroup(toGroup);
}

// ================================================================ swapping dimensions
void TGridInfo::SwapDims(TDimGroup group1, TDimGroup group2, Integer index1, Integer index2) {
    // Both positions are turned into IDs first. The ID overload ignores an ID that has no
    // dimension state.
    SwapDims(ActiveGroupCubeIndex2DimID(group1, index1), ActiveGroupCubeIndex2DimID(group2, index2));
}

void TGridInfo::SwapDims(Integer dimID1, Integer dimID2) {
    TDimensionState* state1 = DimState(dimID1);
    TDimensionState* state2 = DimState(dimID2);
    if (state1 != nullptr && state2 != nullptr) SwapDims(state1, state2);
}

void TGridInfo::SwapDims(TDimensionState* state1, TDimensionState* state2) {
    // Swapping a dimension with itself is a no-op and raises no events.
    if (state1 == nullptr || state2 == nullptr || state1->DimID() == state2->DimID()) return;
    // The IDs are copied once for the Before/AfterSwapDims handlers, which take IDs rather than
    // states.
    const Integer id1 = state1->DimID(), id2 = state2->DimID();
    TPivotArgsScope scope(this);
    TPivotEventArgs* args = FPivotEventArgs.get();
    auto setFields = [&] {
        args->SetOperation(TPivotOperation::opSwapDims);
        args->SetDimensionState(state1);
        args->SetDimensionState2(state2);
    };
    args->Clear();
    args->SetAllow(true);
    // Same flag handling as in MoveDim: BeforeSwapDims answers through a local copy, and
    // BeforePivot can then change Allow.
    if (BeforeSwapDims) {
        bool allow = args->Allow();
        RaiseInsideHandler(this, [&] { BeforeSwapDims(FOwnerControl, id1, id2, allow); });
        args->SetAllow(allow);
    }
    if (BeforePivot) {
        setFields();
        RaisePivotEvent(this, BeforePivot);
    }
    if (!args->Allow()) return;

    // Same bracket and reset as MoveDim: change count zeroed and cursor restored on both paths.
    BeginChange();
    try {
        bool changed = false;
        DoSwapDimIDs(state1, state2, changed);
        EndChange(TGridInfoEvent::gePivot);
    } catch (...) {
        FChangeCount = 0;
        if (!OwnerDesigning()) SetScreenCursor(FSavedCursor);
        throw;
    }
    FChangeCount = 0;
    if (!OwnerDesigning()) SetScreenCursor(FSavedCursor);

    if (AfterSwapDims) RaiseInsideHandler(this, [&] { AfterSwapDims(FOwnerControl, id1, id2); });
    if (AfterPivot) {
        args->Clear();
        args->SetAllow(true);
        setFields();
        RaisePivotEvent(this, AfterPivot);
    }
}

void TGridInfo::DoSwapDimIDs(TDimensionState* state1, TDimensionState* state2, bool& changed) {
    changed = false;
    if (state1 == nullptr || state2 == nullptr) return;
    TIntegerArray* list1 = ListOf(*this, state1->DimGroup());
    TIntegerArray* list2 = ListOf(*this, state2->DimGroup());
    if (list1 == nullptr || list2 == nullptr) return;
    const Integer id1 = state1->DimID(), id2 = state2->DimID();
    const Integer at1 = list1->IndexOf(id1), at2 = list2->IndexOf(id2);
    // Nothing happens if either dimension is missing from its list, or if both IDs name one slot
    // of one list.
    if (at1 < 0 || at2 < 0 || (list1 == list2 && at1 == at2)) return;
    const bool page1 = state1->DimGroup() == TDimGroup::dgPage;
    const bool page2 = state2->DimGroup() == TDimGroup::dgPage;
    // Two page dimensions leave the active ones as they are; dividing the capacity by one that
    // is not active would be meaningless.
    if (page1 && !page2) CheckNewDimension(id2, id1);
    if (page2 && !page1) CheckNewDimension(id1, id2);
    // The IDs trade slots in place. For rows [A,B], swapping A and B gives at1=0 and at2=1, so the
    // list becomes [B,A]. With two lists, each dimension takes the other's position.
    list1->PutItem(at1, id2);
    list2->PutItem(at2, id1);
    changed = page1 || page2;
    // The first group is kept before it is overwritten, so the two states trade groups.
    const TDimGroup group1 = state1->DimGroup();
    state1->SetDimGroup(state2->DimGroup());
    state2->SetDimGroup(group1);
}

// ================================================================ drilling
void TGridInfo::DrillDown(TLabelNode* node, bool byChildren) {
    // A missing node or an open node returns at once, without events.
    if (node == nullptr || node->Expanded()) return;
    TPivotArgsScope scope(this);
    TPivotEventArgs* args = FPivotEventArgs.get();
    args->Clear();
    args->SetAllow(true);
    if (BeforePivot) {
        // Drilling has no dedicated before-event. BeforePivot alone can refuse the drill.
        SetNodeFields(args, TPivotOperation::opDrillDown, node);
        RaisePivotEvent(this, BeforePivot);
    }
    if (!args->Allow()) return;
    // ID, member, member ID and state are copied before the change. The after-events use these
    // copies rather than reading the node again.
    const Integer dimID = node->DimID, member = node->MemberIndex;
    const String memberID = MemberIDOf(node);
    TDimensionState* state = node->DimensionState;

    InChangeBracket(*this, TGridInfoEvent::geToggleDimValue, [&] {
        // Row nodes open against the row list, and a node of any other group uses the column list.
        const TIntegerArray* ids = node->DimGroup() == TDimGroup::dgRow ? FRowDimIDs.get() : FColDimIDs.get();
        // byChildren picks children expansion over DoExpandLabelNode.
        if (byChildren)
            DoExpandLabelNodeChildren(node, ids);
        else
            DoExpandLabelNode(node, ids);
        // Visible dimension IDs are rebuilt inside the bracket, before EndChange posts
        // geToggleDimValue.
        RebuildVisibleDimIDs();
    });

    // OnExpandDimValue gets true here and false from DrillUp.
    if (OnExpandDimValue)
        RaiseInsideHandler(this, [&] { OnExpandDimValue(FOwnerControl, dimID, member, true); });
    if (AfterPivot) {
        args->Clear();
        args->SetAllow(true);
        args->SetOperation(TPivotOperation::opDrillDown);
        args->SetLabelNode(node);
        args->SetMemberIndex(member);
        args->SetMemberID(memberID);
        args->SetDimensionState(state);
        RaisePivotEvent(this, AfterPivot);
    }
}

void TGridInfo::DrillUp(TLabelNode* node) {
    // Only an expanded node can be drilled up. Any other node returns without events.
    if (node == nullptr || !node->Expanded()) return;
    TPivotArgsScope scope(this);
    TPivotEventArgs* args = FPivotEventArgs.get();
    args->Clear();
    args->SetAllow(true);
    if (BeforePivot) {
        SetNodeFields(args, TPivotOperation::opDrillUp, node);
        RaisePivotEvent(this, BeforePivot);
    }
    if (!args->Allow()) return;
    const Integer dimID = node->DimID, member = node->MemberIndex;
    const String memberID = MemberIDOf(node);
    TDimensionState* state = node->DimensionState;

    InChangeBracket(*this, TGridInfoEvent::geToggleDimValue, [&] {
        const TIntegerArray* ids = node->DimGroup() == TDimGroup::dgRow ? FRowDimIDs.get() : FColDimIDs.get();
        // The node closes against the row list or the column list, chosen the same way as in
        // DrillDown.
        DoCollapseLabelNode(node, ids);
        RebuildVisibleDimIDs();
    });

    if (OnExpandDimValue)
        RaiseInsideHandler(this, [&] { OnExpandDimValue(FOwnerControl, dimID, member, false); });
    if (AfterPivot) {
        args->Clear();
        args->SetAllow(true);
        args->SetOperation(TPivotOperation::opDrillUp);
        args->SetLabelNode(node);
        args->SetMemberIndex(member);
        args->SetMemberID(memberID);
        args->SetDimensionState(state);
        RaisePivotEvent(this, AfterPivot);
    }
}

// ================================================================ all nodes of a dimension
namespace {

// The dimension opens or closes in its list: it lies in it, and either another dimension
// follows or it has levels of its own.
bool CanOpenAll(const TDimensionState* state, const TIntegerArray* dimIDs) {
    if (state == nullptr || dimIDs == nullptr) return false;
    const Integer at = dimIDs->IndexOf(state->DimID());
    // Example: in list [A,B], A at 0 gives true because B follows. B is last, so it gives true
    // only when its level count is not 1.
    return at >= 0 && (at < dimIDs->Count() - 1 || state->LevelCount() != 1);
}

} // namespace

// No events are raised at this level. DoExpandAllNodes raises BeforePivot and AfterPivot per node,
// all inside one bracket that posts geAggregateChanged.
void TGridInfo::ExpandAllNodes(TDimensionState* state) {
    if (state == nullptr) return;
    TPivotArgsScope scope(this);
    // A row dimension works on the row list and row label nodes, and any other group uses the
    // column ones.
    const bool rows = state->DimGroup() == TDimGroup::dgRow;
    InChangeBracket(*this, TGridInfoEvent::geAggregateChanged, [&] {
        DoExpandAllNodes(state, rows ? FRowDimIDs.get() : FColDimIDs.get(),
                         rows ? FRowLabelNodes.get() : FColLabelNodes.get());
        RebuildVisibleDimIDs();
    });
}

void TGridInfo::ExpandAllNodes(const String& displayName) {
    // With no dimension states nothing happens. The overload returns at once if the lookup gives
    // null.
    if (FDimensionStates) ExpandAllNodes(FDimensionStates->FindDisplayName(displayName));
}

// Mirrors ExpandAllNodes, with per-node drill-up events inside one geAggregateChanged bracket.
void TGridInfo::CollapseAllNodes(TDimensionState* state) {
    if (state == nullptr) return;
    TPivotArgsScope scope(this);
    const bool rows = state->DimGroup() == TDimGroup::dgRow;
    InChangeBracket(*this, TGridInfoEvent::geAggregateChanged, [&] {
        DoCollapseAllNodes(state, rows ? FRowDimIDs.get() : FColDimIDs.get(),
                           rows ? FRowLabelNodes.get() : FColLabelNodes.get());
        RebuildVisibleDimIDs();
    });
}

void TGridInfo::CollapseAllNodes(const String& displayName) {
    if (FDimensionStates) CollapseAllNodes(FDimensionStates->FindDisplayName(displayName));
}

void TGridInfo::DoExpandAllNodes(TDimensionState* state, const TIntegerArray* dimIDs, TLabelNodes* nodes) {
    if (nodes == nullptr || !CanOpenAll(state, dimIDs)) return;
    TPivotEventArgs* args = FPivotEventArgs.get();
    const Integer dim = state->DimID();
    // Sibling lists in preorder; a node opened by hierarchy is followed into its new children.
    std::vector<std::pair<TLabelNodes*, Integer>> stack{{nodes, 0}};
    while (!stack.empty()) {
        TLabelNodes* list = stack.back().first;
        // The post-increment moves the entry on before its node is handled, so a push below
        // resumes at the right sibling.
        const Integer at = stack.back().second++;
        if (at >= list->Count()) {
            stack.pop_back();
            continue;
        }
        TLabelNode* node = list->Items(at);
        // Nodes of other dimensions are passed through into their children, so nested nodes of
        // this dimension are still reached.
        if (node->DimID != dim) {
            if (node->Children() != nullptr) stack.emplace_back(node->Children(), 0);
            continue;
        }
        if (node->Expanded()) {
            // Already open: its lower levels still open, and no event for a change that is none.
            if (node->ChildrenExpanded && node->Children() != nullptr)
                stack.emplace_back(node->Children(), 0);
            continue;
        }
        const bool byChildren = node->ChildrenButton != nullptr;
        // A node with a children button opens by children. A node with only a drill button opens
        // by DoExpandLabelNode, and one with neither button is skipped.
        if (!byChildren && node->DrillButton == nullptr) continue;
        args->Clear();
        args->SetAllow(true);
        if (BeforePivot) {
            SetNodeFields(args, TPivotOperation::opDrillDown, node);
            RaisePivotEvent(this, BeforePivot);
        }
        // A refused node is skipped together with its subtree, and the walk goes on with its
        // siblings.
        if (!args->Allow()) continue;
        if (byChildren)
            DoExpandLabelNodeChildren(node, dimIDs);
        else
            DoExpandLabelNode(node, dimIDs);
        if (AfterPivot) {
            args->Clear();
            args->SetAllow(true);
            SetNodeFields(args, TPivotOperation::opDrillDown, node);
            RaisePivotEvent(this, AfterPivot);
        }
        // Only a node opened by children is followed. A node opened through its drill button is
        // not descended into.
        if (byChildren && node->Children() != nullptr) stack.emplace_back(node->Children(), 0);
    }
}

void TGridInfo::DoCollapseAllNodes(TDimensionState* state, const TIntegerArray* dimIDs, TLabelNodes* nodes) {
    if (nodes == nullptr || !CanOpenAll(state, dimIDs)) return;
    TPivotEventArgs* args = FPivotEventArgs.get();
    const Integer dim = state->DimID();
    // Each sibling list from its last node to its first.
    std::vector<std::pair<TLabelNodes*, Integer>> stack{{nodes, nodes->Count() - 1}};
    while (!stack.empty()) {
        TLabelNodes* list = stack.back().first;
        // The post-decrement moves the entry back before its node is handled.
        const Integer at = stack.back().second--;
        if (at < 0) {
            stack.pop_back();
            continue;
        }
        TLabelNode* node = list->Items(at);
        if (node->DimID != dim) {
            if (node->Children() != nullptr)
                stack.emplace_back(node->Children(), node->Children()->Count() - 1);
            continue;
        }
        // A closed node is skipped, and its children are not visited.
        if (!node->Expanded()) continue;
        args->Clear();
        args->SetAllow(true);
        if (BeforePivot) {
            SetNodeFields(args, TPivotOperation::opDrillUp, node);
            RaisePivotEvent(this, BeforePivot);
        }
        if (!args->Allow()) continue;
        // A collapsed node is not descended into afterwards, so its former children get no events.
        DoCollapseLabelNode(node, dimIDs);
        if (AfterPivot) {
            args->Clear();
            args->SetAllow(true);
            SetNodeFields(args, TPivotOperation::opDrillUp, node);
            RaisePivotEvent(this, AfterPivot);
        }
    }
}

// ================================================================ hiding members
void TGridInfo::HideMembersBelow(TLabelNode* node) {
    // A total hides the siblings of its parent member.
    node = MemberNode(node);
    // The node needs a dimension state, a sibling list and a view with dimension states.
    if (node == nullptr || node->DimensionState == nullptr || node->OwnerList == nullptr || !FDimensionStates)
        return;
    TDimensionState* state = node->DimensionState;
    // The members are taken first: the batch's end rebuilds the trees.
    std::vector<Integer> members;
    TLabelNodes* siblings = node->OwnerList;
    Integer at = node->IndexInParent;
    // IndexInParent is used only when it points back at this node. Otherwise the node is searched
    // for in the list.
    if (at < 0 || at >= siblings->Count() || siblings->Items(at) != node) at = siblings->IndexOf(node);
    // Only later siblings are collected, and totals are skipped. For [X, Y, Total, Z], node X
    // hides Y and Z.
    for (Integer i = at + 1; i < siblings->Count(); ++i)
        if (const TLabelNode* sibling = siblings->Items(i); !sibling->IsTotal())
            members.push_back(sibling->MemberIndex);
    TPivotArgsScope scope(this);
    InBatch(FDimensionStates.get(), [&] {
        for (Integer member : members)
            state->DoSetVisible(member, false);
    });
}

void TGridInfo::HideMembersExceptThis(TLabelNode* node) {
    node = MemberNode(node);
    if (node == nullptr || node->DimensionState == nullptr || !FDimensionStates) return;
    TDimensionState* state = node->DimensionState;
    const Integer keep = node->MemberIndex;
    // A node whose member index is out of range, such as a parent reached from a root total,
    // changes nothing.
    if (keep < 0 || keep >= state->MemberCount()) return;
    InBatch(FDimensionStates.get(), [&] {
        // The member's ancestors are hidden with the rest: only its own subtree stays.
        for (Integer i = 0; i < state->MemberCount(); ++i)
            state->Member(i)->SetVisible(i == keep || state->HasAsAncestor(i, keep));
        // The change is registered as page visibility for a page dimension and as visibility for
        // any other group.
        state->RegisterChange(state->DimGroup() == TDimGroup::dgPage ? dcPageVisibility : dcVisibility);
    });
}

void TGridInfo::HideThisMember(TLabelNode* node) {
    node = MemberNode(node);
    if (node == nullptr || node->DimensionState == nullptr || !FDimensionStates) return;
    TDimensionState* state = node->DimensionState;
    const Integer member = node->MemberIndex;
    TPivotArgsScope scope(this);
    // A single member is hidden inside its own batch, so its end rebuilds the trees.
    InBatch(FDimensionStates.get(), [&] { state->DoSetVisible(member, false); });
}

} // namespace kv
