// Tree nodes and the node collection of a tree view.
//
// Every node owns its children; the collection owns the top-level nodes. Each node knows its
// position among its siblings, so walking the tree is linear, and the collection keeps the node
// last reached by absolute index, so that reading Item(0), Item(1), ... in turn is linear too.

#include <algorithm>

#include "platform/runtime/SortKeys.h"
#include "platform/ui/qt/ComCtrls.h"

namespace plat {

// ---------------------------------------------------------------- TTreeNodeList
void TTreeNodeList::Renumber(size_t fromSlot) {
    // Brings each node from fromSlot to the end back in step with its vector position. Callers
    // pass a slot at or after the front, where every slot holds a node.
    TSlots& items = *FSlots;
    for (size_t s = fromSlot; s < items.size(); ++s)
        items[s]->FSlot = static_cast<TSlot>(s);
}

// Places node so that it ends up at list position index, counted from the front, and takes
// ownership of it. Slots before the front are empty ones left by earlier removals. An insert in
// the first half reuses one of them, so only the nodes before the new one move.
void TTreeNodeList::Insert(size_t index, std::unique_ptr<TTreeNode> node) {
    TSlots& items = *FSlots;
    TSlot& front = *FFront;
    const size_t count = size();
    // An index past the end appends, so callers may pass the current size or more.
    index = std::min(index, count);
    // Appending shifts nothing and renumbers nothing: the new slot is the vector's end.
    if (index == count) {
        node->FSlot = static_cast<TSlot>(items.size());
        items.push_back(std::move(node));
        return;
    }
    // Taking a free front slot moves index nodes instead of count - index. Example: front 2, six
    // nodes, index 1. The front becomes 1, the old first node moves from slot 2 to slot 1, and the
    // new node takes slot 2, which is list position 1.
    if (front > 0 && index < count / 2) {
        // The nodes before the new one move one slot towards the front.
        --front;
        for (size_t s = front; s < front + index; ++s) {
            items[s] = std::move(items[s + 1]);
            items[s]->FSlot = static_cast<TSlot>(s);
        }
        node->FSlot = static_cast<TSlot>(front + index);
        items[front + index] = std::move(node);
        return;
    }
    // Otherwise the vector insert shifts every later node one slot back, so they are renumbered
    // from the new slot on.
    const size_t slot = front + index;
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(slot), std::move(node));
    Renumber(slot);
}

// Takes the node at list position index out and gives its ownership to the caller; index is not
// checked here. The smaller side moves. For a node in the first half, its predecessors shift back
// by one and the front grows; otherwise the vector is erased at that slot.
std::unique_ptr<TTreeNode> TTreeNodeList::Remove(size_t index) {
    TSlots& items = *FSlots;
    TSlot& front = *FFront;
    const size_t slot = front + index;
    std::unique_ptr<TTreeNode> node = std::move(items[slot]);
    // Example: front 0, nodes a, b, c, d, e, index 1. Node a moves from slot 0 to slot 1 and the
    // front becomes 1, so the list reads a, c, d, e from slot 1 on.
    if (index < size() / 2) {
        // The nodes before it move one slot towards the back.
        for (size_t s = slot; s > front; --s) {
            items[s] = std::move(items[s - 1]);
            items[s]->FSlot = static_cast<TSlot>(s);
        }
        ++front;
        // Once only empty slots are left, the vector is cleared, so the front never points past a
        // vector without nodes.
        if (front == items.size()) {
            items.clear();
            front = 0;
        } else if (front >= 64 && front >= size()) {
            // Empty items never outnumber the nodes by much, whatever the order they leave in.
            Compacted();
        }
    } else {
        // Erasing shifts the later nodes one slot towards the front, so they are renumbered.
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(slot));
        Renumber(slot);
        // An empty list may still hold empty front slots; clearing drops them and resets the
        // front.
        if (empty()) {
            items.clear();
            front = 0;
        }
    }
    return node;
}

// Drops the empty front slots so that vector position and list position coincide, and renumbers
// every node. Returns the vector itself: SortList sorts that vector in place, which needs exactly
// the siblings in it.
TTreeNodeList::TSlots& TTreeNodeList::Compacted() {
    TSlots& items = *FSlots;
    if (*FFront > 0) {
        items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(*FFront));
        *FFront = 0;
        Renumber(0);
    }
    return items;
}

// ---------------------------------------------------------------- TTreeNode
TTreeNode::TTreeNode(TTreeNodes* owner) : FOwner(owner) {}

TTreeNode::~TTreeNode() = default;

// Copies the caption, data pointer, the four image indices and the has-children flag from another
// node. It does not copy children, parent or expanded state; any other source goes to the base
// class. The caption goes through SetText, so a text-sorted view re-sorts.
void TTreeNode::Assign(const TPersistent* source) {
    if (auto* n = dynamic_cast<const TTreeNode*>(source)) {
        SetText(n->FText);
        FData = n->FData;
        FImageIndex = n->FImageIndex;
        FSelectedIndex = n->FSelectedIndex;
        FStateIndex = n->FStateIndex;
        FOverlayIndex = n->FOverlayIndex;
        FHasChildren = n->FHasChildren;
        // The remaining fields are set directly, so one repaint covers them all.
        if (TCustomTreeView* tv = TreeView()) tv->Invalidate();
        return;
    }
    TPersistent::Assign(source);
}

// Null when the node has no collection or the collection has no view, as after the view's
// destructor nulls the collection's owner.
TCustomTreeView* TTreeNode::TreeView() const {
    return FOwner ? FOwner->Owner() : nullptr;
}

// A new caption can move the node among its siblings when the view sorts by text, so the parent's
// child list is re-sorted before the repaint.
void TTreeNode::SetText(const String& value) {
    if (value == FText) return;
    FText = value;
    if (TCustomTreeView* tv = TreeView()) {
        tv->SortAfterChange(FParent);
        tv->Invalidate();
    }
}

// Equal values return early, so no repaint is queued.
void TTreeNode::SetImageIndex(Integer value) {
    if (value == FImageIndex) return;
    FImageIndex = value;
    // Inside an update bracket the whole tree is invalidated when it closes.
    if (FOwner && FOwner->Updating()) return;
    if (TCustomTreeView* tv = TreeView()) tv->Invalidate();
}

void TTreeNode::SetSelectedIndex(Integer value) {
    if (value == FSelectedIndex) return;
    FSelectedIndex = value;
    // Inside an update bracket the whole tree is invalidated when it closes.
    if (FOwner && FOwner->Updating()) return;
    if (TCustomTreeView* tv = TreeView()) tv->Invalidate();
}

// Unlike the image indices, the state index repaints even inside an update bracket.
void TTreeNode::SetStateIndex(Integer value) {
    if (value == FStateIndex) return;
    FStateIndex = value;
    if (TCustomTreeView* tv = TreeView()) tv->Invalidate();
}

// Counts ancestors: a top-level node is at level 0 and its children at 1.
Integer TTreeNode::Level() const {
    Integer level = 0;
    for (const TTreeNode* p = FParent; p; p = p->FParent)
        ++level;
    return level;
}

// index is the position among the children; out of range throws EListError carrying the index.
TTreeNode* TTreeNode::Item(Integer index) const {
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds (%d)", {index});
    return FChildSlots[FChildFront + static_cast<size_t>(index)].get();
}

// FSlot counts from the start of the sibling vector, which may begin with empty slots, so the
// list's front is subtracted. Example: front 3 and FSlot 5 give index 2.
Integer TTreeNode::Index() const {
    return static_cast<Integer>(FSlot - (FParent ? FParent->FChildFront : FOwner->FRootFront));
}

// Returns -1 for null and for a node whose parent is another node.
Integer TTreeNode::IndexOf(const TTreeNode* child) const {
    if (!child || child->FParent != this) return -1;
    return child->Index();
}

// Steps back through GetPrev until it runs out, counting from -1, so the tree's first node yields
// 0. The cost grows with the position, and nodes under collapsed parents count too.
Integer TTreeNode::AbsoluteIndex() const {
    Integer result = -1;
    for (const TTreeNode* n = this; n; n = n->GetPrev())
        ++result;
    return result;
}

// Checks strict ancestors only: a node is not its own parent here, and null never is one.
bool TTreeNode::HasAsParent(const TTreeNode* node) const {
    if (!node) return false;
    for (const TTreeNode* p = FParent; p; p = p->FParent)
        if (p == node) return true;
    return false;
}

void TTreeNode::SetHasChildren(bool value) {
    if (value == FHasChildren) return;
    FHasChildren = value;
    if (TCustomTreeView* tv = TreeView()) tv->Invalidate();
}

// Empty slots only come before the front, so the slot after this node holds the next sibling
// unless it is past the end.
TTreeNode* TTreeNode::GetNextSibling() const {
    const TTreeNodeList::TSlots& siblings = FParent ? FParent->FChildSlots : FOwner->FRootSlots;
    const size_t next = static_cast<size_t>(FSlot) + 1;
    return next < siblings.size() ? siblings[next].get() : nullptr;
}

// A node at the front slot is the first sibling.
TTreeNode* TTreeNode::GetPrevSibling() const {
    const TTreeNodeList::TSlot front = FParent ? FParent->FChildFront : FOwner->FRootFront;
    if (FSlot <= front) return nullptr;
    return (FParent ? FParent->FChildSlots : FOwner->FRootSlots)[FSlot - 1].get();
}

// Null unless child really belongs to this node.
TTreeNode* TTreeNode::GetNextChild(const TTreeNode* child) const {
    return child && child->FParent == this ? child->GetNextSibling() : nullptr;
}

TTreeNode* TTreeNode::GetPrevChild(const TTreeNode* child) const {
    return child && child->FParent == this ? child->GetPrevSibling() : nullptr;
}

// Pre-order successor over the whole tree, ignoring expansion. It gives the first child; failing
// that, the next sibling of this node or of the nearest ancestor that has one. Null after the last
// node.
TTreeNode* TTreeNode::GetNext() const {
    if (Count() > 0) return GetFirstChild();
    for (const TTreeNode* n = this; n; n = n->FParent)
        if (TTreeNode* s = n->GetNextSibling()) return s;
    return nullptr;
}

// Pre-order predecessor: the deepest last descendant of the previous sibling, or the parent when
// there is no previous sibling.
TTreeNode* TTreeNode::GetPrev() const {
    TTreeNode* prev = GetPrevSibling();
    if (!prev) return FParent;
    while (prev->Count() > 0)
        prev = prev->GetLastChild();
    return prev;
}

// Same walk as GetNext, but it only descends into expanded nodes; BuildRows chains it from the
// first node to list the rows.
TTreeNode* TTreeNode::GetNextVisible() const {
    if (Expanded() && Count() > 0) return GetFirstChild();
    for (const TTreeNode* n = this; n; n = n->FParent)
        if (TTreeNode* s = n->GetNextSibling()) return s;
    return nullptr;
}

// Mirror of GetPrev that does not descend into collapsed nodes.
TTreeNode* TTreeNode::GetPrevVisible() const {
    TTreeNode* prev = GetPrevSibling();
    if (!prev) return FParent;
    while (prev->Expanded() && prev->Count() > 0)
        prev = prev->GetLastChild();
    return prev;
}

// True when every ancestor is expanded; it says nothing about scrolling.
bool TTreeNode::IsVisible() const {
    for (const TTreeNode* p = FParent; p; p = p->FParent)
        if (!p->Expanded()) return false;
    return true;
}

bool TTreeNode::Selected() const {
    TCustomTreeView* tv = TreeView();
    return tv && tv->Selected() == this;
}

// Clearing the flag clears the view's selection only when this node holds it. Both paths go
// through the view, so OnChanging and OnChange fire.
void TTreeNode::SetSelected(bool value) {
    TCustomTreeView* tv = TreeView();
    if (!tv) return;
    if (value)
        tv->SetSelected(this);
    else if (tv->Selected() == this)
        tv->SetSelected(nullptr);
}

bool TTreeNode::DropTarget() const {
    TCustomTreeView* tv = TreeView();
    return tv && tv->FDropTarget == this;
}

// Same pattern as SetSelected, for the drag highlight.
void TTreeNode::SetDropTarget(bool value) {
    TCustomTreeView* tv = TreeView();
    if (!tv) return;
    if (value)
        tv->SetDropTarget(this);
    else if (tv->FDropTarget == this)
        tv->SetDropTarget(nullptr);
}

void TTreeNode::SetExpanded(bool value) {
    if (value)
        Expand(false);
    else
        Collapse(false);
}

// Expands only when there is something to show, the node is not already open, and OnExpanding
// allows it. With recurse the children are visited either way, so a vetoed or already open node
// still has its descendants expanded.
void TTreeNode::Expand(bool recurse) {
    TCustomTreeView* tv = TreeView();
    if (HasChildren() && !FExpanded && (!tv || tv->CanExpand(this))) {
        FExpanded = true;
        if (tv) {
            // The rows are marked stale before OnExpanded, so a handler that asks for rows or
            // rects gets them rebuilt with the new children.
            tv->RowsChanged();
            tv->Expand(this);
        }
    }
    if (recurse)
        for (Integer i = 0; i < Count(); ++i)
            Item(i)->Expand(true);
}

void TTreeNode::Collapse(bool recurse) {
    TCustomTreeView* tv = TreeView();
    // Only an expanded node collapses, and OnCollapsing may veto.
    if (FExpanded && (!tv || tv->CanCollapse(this))) {
        FExpanded = false;
        if (tv) {
            tv->RowsChanged();
            // A hidden selection moves up to the collapsed node.
            if (tv->Selected() && tv->Selected()->HasAsParent(this)) tv->SelectByUser(this);
            tv->Collapse(this);
        }
    }
    if (recurse)
        for (Integer i = 0; i < Count(); ++i)
            Item(i)->Collapse(true);
}

// Unlinks the node from its sibling list and gives the caller ownership of it and its subtree.
// FOwner and the node count are left as they are for callers to adjust. A parent left without
// children is marked collapsed, so it is not left open with nothing under it.
std::unique_ptr<TTreeNode> TTreeNode::Detach() {
    std::unique_ptr<TTreeNode> self = FOwner->SiblingsOf(FParent).Remove(static_cast<size_t>(Index()));
    if (FParent && FParent->Count() == 0) FParent->FExpanded = false;
    FParent = nullptr;
    return self;
}

void TTreeNode::MoveTo(TTreeNode* destination, TNodeAttachMode mode) {
    // Moving a node onto itself or into its own subtree would make a cycle, so it is ignored.
    if (destination == this || (destination && destination->HasAsParent(this))) return;
    // A destination in another collection goes through MoveAcross, which also moves ownership and
    // counts.
    if (destination && destination->FOwner != FOwner) {
        MoveToTree(destination, mode);
        return;
    }
    TCustomTreeView* tv = TreeView();
    // The parent is taken from destination before detaching. The index is worked out afterwards,
    // because detaching this node can shift destination's position among shared siblings.
    TTreeNode* parent = nullptr;
    size_t index = 0;
    switch (mode) {
    case TNodeAttachMode::naAdd:
    case TNodeAttachMode::naAddFirst:
        parent = destination ? destination->FParent : nullptr;
        break;
    case TNodeAttachMode::naAddChild:
    case TNodeAttachMode::naAddChildFirst:
        parent = destination;
        break;
    case TNodeAttachMode::naInsert:
        parent = destination ? destination->FParent : nullptr;
        break;
    }
    std::unique_ptr<TTreeNode> self = Detach();
    const auto& siblings = FOwner->SiblingsOf(parent);
    // Example: siblings A, B, C, with A moved by naInsert at C. Once A is out, C is at 1, so A
    // lands there, giving B, A, C.
    switch (mode) {
    case TNodeAttachMode::naAddFirst:
    case TNodeAttachMode::naAddChildFirst:
        index = 0;
        break;
    case TNodeAttachMode::naInsert:
        index = destination ? static_cast<size_t>(destination->Index()) : siblings.size();
        break;
    default:
        index = siblings.size();
        break;
    }
    // Place also forgets the absolute-index cache; within one collection the count does not
    // change.
    FOwner->Place(std::move(self), parent, index);
    if (tv) {
        tv->SortAfterChange(parent);
        tv->RowsChanged();
    }
}

// parent takes precedence. Without it, the node goes last at the top level of nodes, across
// collections if nodes is another one. A null nodes with no parent does nothing.
void TTreeNode::MoveToLast(TTreeNodes* nodes, TTreeNode* parent) {
    if (parent) {
        MoveTo(parent, TNodeAttachMode::naAddChild);
    } else if (nodes == FOwner) {
        MoveTo(nullptr, TNodeAttachMode::naAdd);
    } else if (nodes) {
        MoveAcross(nodes, nullptr, TNodeAttachMode::naAdd);
    }
}

void TTreeNode::MoveToTree(TTreeNode* destination, TNodeAttachMode mode) {
    MoveAcross(destination->FOwner, destination, mode);
}

// Moves this node with its whole subtree into collection to. The old view first drops every
// reference to the subtree; then the nodes are detached, counted out of from, re-owned and placed.
void TTreeNode::MoveAcross(TTreeNodes* to, TTreeNode* destination, TNodeAttachMode mode) {
    TTreeNodes* from = FOwner;
    // A node without children, the usual case, is moved without gathering a subtree.
    TTreeNode* alone[1] = {this};
    std::vector<TTreeNode*> subtree;
    TTreeNode** first = alone;
    size_t count = 1;
    // Gathers the subtree breadth first: each node is appended after its parent, so the vector
    // lists parents before children.
    if (Count() > 0) {
        subtree.push_back(this);
        for (size_t i = 0; i < subtree.size(); ++i)
            for (const auto& child : subtree[i]->Children())
                subtree.push_back(child.get());
        first = subtree.data();
        count = subtree.size();
    }
    // Applies an action to the gathered nodes, whichever of the two arrays holds them.
    auto each = [&](auto&& action) {
        for (size_t i = 0; i < count; ++i)
            action(first[i]);
    };
    // The old view lets go of the whole subtree as if it were deleted (the selection moves
    // outside it), but the nodes live on, so no OnDeletion.
    if (TCustomTreeView* tv = from->Owner()) {
        // When NodeLeaving moves the selection, it climbs past ancestors marked deleting. Marking
        // the whole subtree therefore makes the selection land outside it.
        each([](TTreeNode* n) { n->FDeleting = true; });
        try {
            // Reverse order visits children before their parents.
            for (size_t i = count; i-- > 0;)
                tv->NodeLeaving(first[i]);
        } catch (...) {
            // On failure the marks are undone, so the nodes stay usable where they are.
            each([](TTreeNode* n) { n->FDeleting = false; });
            throw;
        }
        each([](TTreeNode* n) { n->FDeleting = false; });
    }
    // Nil stands for the top level of the other tree.
    TTreeNode* parent = mode == TNodeAttachMode::naAddChild || mode == TNodeAttachMode::naAddChildFirst
                            ? destination
                            : (destination ? destination->FParent : nullptr);
    // Same attach rules as MoveTo: the end of the list, the front for the First modes, or
    // destination's place for naInsert. The node is not in to yet, so detaching it does not shift
    // these positions.
    size_t index = to->SiblingsOf(parent).size();
    if (mode == TNodeAttachMode::naAddFirst || mode == TNodeAttachMode::naAddChildFirst) index = 0;
    if (mode == TNodeAttachMode::naInsert && destination) index = static_cast<size_t>(destination->Index());
    std::unique_ptr<TTreeNode> moved = Detach();
    // Counts cover nodes at every level, so the whole subtree moves out of one count and into the
    // other.
    from->FCount -= static_cast<Integer>(count);
    from->ForgetCache();
    // Every node's owner is switched before Place, so TreeView() on any node in the subtree
    // already answers with the new view.
    each([to](TTreeNode* n) { n->FOwner = to; });
    to->Place(std::move(moved), parent, index);
    to->FCount += static_cast<Integer>(count);
    if (TCustomTreeView* tv = from->Owner()) tv->RowsChanged();
    if (TCustomTreeView* tv = to->Owner()) {
        tv->SortAfterChange(parent);
        tv->RowsChanged();
    }
}

// True only when the view has an editor open on this node. CanEdit, ReadOnly or an editor already
// open on another node leave it false.
bool TTreeNode::EditText() {
    TCustomTreeView* tv = TreeView();
    if (!tv) return false;
    tv->StartEdit(this);
    return tv->FEditNode == this;
}

// Does nothing unless this node is the one being edited.
void TTreeNode::EndEdit(bool cancel) {
    TCustomTreeView* tv = TreeView();
    if (tv && tv->FEditNode == this) tv->FinishEdit(cancel);
}

void TTreeNode::MakeVisible() {
    if (TCustomTreeView* tv = TreeView()) tv->MakeNodeVisible(this);
}

// Gives an empty rect when there is no view or the node has no row because an ancestor is
// collapsed. The rect is in client coordinates relative to the top row, so it may lie outside the
// client area when scrolled away.
TRect TTreeNode::DisplayRect(bool textOnly) const {
    TCustomTreeView* tv = TreeView();
    if (!tv || tv->RowOf(this) < 0) return TRect();
    const TCustomTreeView::TNodeLayout l = tv->LayoutOf(this);
    return textOnly ? l.Label : l.Row;
}

void TTreeNode::Delete() {
    FOwner->Delete(this);
}

// Deleting from the last child keeps each removal at the back of the list, where nothing shifts.
// The update bracket gives one Changed at the end. The has-children flag is cleared only when
// every deletion succeeded.
void TTreeNode::DeleteChildren() {
    if (TCustomTreeView* tv = TreeView()) tv->Items()->BeginUpdate();
    try {
        while (Count() > 0)
            FOwner->Delete(GetLastChild());
    } catch (...) {
        if (TCustomTreeView* tv = TreeView()) tv->Items()->EndUpdate();
        throw;
    }
    if (TCustomTreeView* tv = TreeView()) tv->Items()->EndUpdate();
    FHasChildren = false;
}

bool TTreeNode::AlphaSort(bool recurse) {
    return CustomSort(nullptr, 0, recurse);
}

// Sorts only this node's children, and with recurse their descendants too.
bool TTreeNode::CustomSort(const TTVSortProc& sortProc, Int64 data, bool recurse) {
    return FOwner->SortList(Children(), sortProc, data, recurse);
}

// ---------------------------------------------------------------- TTreeNodes
TTreeNodes::TTreeNodes(TCustomTreeView* owner) : FOwner(owner) {}

TTreeNodes::~TTreeNodes() {
    // The tree view is going: its nodes go without events.
    Roots().Clear();
}

// Gives a list over one sibling vector: the children of parent, or the top level for null.
TTreeNodeList TTreeNodes::SiblingsOf(TTreeNode* parent) {
    return parent ? parent->Children() : Roots();
}

// The parent link is set before inserting, so Index() and sibling walks work on the right list at
// once. Any insert shifts the absolute indices after it, so the cache is dropped.
void TTreeNodes::Place(std::unique_ptr<TTreeNode> node, TTreeNode* parent, size_t index) {
    node->FParent = parent;
    SiblingsOf(parent).Insert(index, std::move(node));
    ForgetCache();
}

// Creates and links one node without children. before wins over first; otherwise first puts it at
// the front and neither puts it at the end. OnAddition runs before the list is re-sorted, so the
// handler sees the node where it was inserted.
TTreeNode* TTreeNodes::InternalAdd(TTreeNode* parent, TTreeNode* before, bool first, String s, void* data) {
    // With a view, the node comes from CreateNode; its owner is set below either way.
    std::unique_ptr<TTreeNode> node(FOwner ? FOwner->CreateNode() : new TTreeNode(this));
    node->FOwner = this;
    node->FText = std::move(s);
    node->FData = data;
    TTreeNode* result = node.get();
    const TTreeNodeList siblings = SiblingsOf(parent);
    const size_t index = before ? static_cast<size_t>(before->Index()) : (first ? 0 : siblings.size());
    Place(std::move(node), parent, index);
    // FCount counts nodes at every level, not only the top level.
    ++FCount;
    if (FOwner) {
        FOwner->Added(result);
        FOwner->SortAfterChange(parent);
        FOwner->RowsChanged();
    }
    return result;
}

// Adds at the end of sibling's parent's child list; a null sibling means the top level.
TTreeNode* TTreeNodes::AddObject(TTreeNode* sibling, const String& s, void* data) {
    return InternalAdd(sibling ? sibling->FParent : nullptr, nullptr, false, s, data);
}

TTreeNode* TTreeNodes::AddObjectFirst(TTreeNode* sibling, const String& s, void* data) {
    return InternalAdd(sibling ? sibling->FParent : nullptr, nullptr, true, s, data);
}

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* parent, const String& s, void* data) {
    return InternalAdd(parent, nullptr, false, s, data);
}

TTreeNode* TTreeNodes::AddChildObjectFirst(TTreeNode* parent, const String& s, void* data) {
    return InternalAdd(parent, nullptr, true, s, data);
}

// Inserts right before sibling; without one, the node is appended at the top level.
TTreeNode* TTreeNodes::InsertObject(TTreeNode* sibling, const String& s, void* data) {
    if (!sibling) return InternalAdd(nullptr, nullptr, false, s, data);
    return InternalAdd(sibling->FParent, sibling, false, s, data);
}

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* parent, String&& s, void* data) {
    return InternalAdd(parent, nullptr, false, std::move(s), data);
}

TTreeNode* TTreeNodes::InsertObject(TTreeNode* sibling, String&& s, void* data) {
    if (!sibling) return InternalAdd(nullptr, nullptr, false, std::move(s), data);
    return InternalAdd(sibling->FParent, sibling, false, std::move(s), data);
}

// Deletes node and its subtree. The deleting mark turns away a second Delete of the same node from
// a handler. Children go last first, each with its own NodeDeleting; then this node is announced,
// detached and destroyed.
void TTreeNodes::Delete(TTreeNode* node) {
    if (!node || node->FDeleting) return;
    // Children first, each announced before it goes; then the node.
    node->FDeleting = true;
    BeginUpdate();
    try {
        // Example: for P with children A and B, B is deleted, then A, and then P's own OnDeletion
        // fires.
        while (node->Count() > 0)
            Delete(node->GetLastChild());
        if (FOwner) FOwner->NodeDeleting(node);
    } catch (...) {
        node->FDeleting = false;
        EndUpdate();
        throw;
    }
    std::unique_ptr<TTreeNode> gone = node->Detach();
    --FCount;
    ForgetCache();
    // The node is destroyed only once it is unlinked and the count and cache no longer include it.
    gone.reset();
    EndUpdate();
    // Inside an outer update bracket this only marks the rows stale.
    if (FOwner) FOwner->RowsChanged();
}

// FClearing tells NodeLeaving not to move the selection or fire OnChange for each node. An open
// edit is cancelled first; then top-level nodes are deleted from the last one.
void TTreeNodes::Clear() {
    if (TopLevelCount() == 0) return;
    BeginUpdate();
    FClearing = true;
    try {
        if (FOwner) FOwner->FinishEdit(true);
        while (TopLevelCount() > 0)
            Delete(Roots().back());
    } catch (...) {
        FClearing = false;
        EndUpdate();
        throw;
    }
    FClearing = false;
    EndUpdate();
}

void TTreeNodes::BeginUpdate() {
    ++FUpdateCount;
}

// Unmatched calls are ignored; only the call that closes the outermost bracket reports the change.
void TTreeNodes::EndUpdate() {
    if (FUpdateCount == 0) return;
    if (--FUpdateCount == 0) Changed();
}

void TTreeNodes::Changed() {
    if (FOwner) FOwner->NodesChanged();
}

// Bounds-checked; throws EListError on a bad index.
TTreeNode* TTreeNodes::TopLevelItem(Integer index) const {
    if (index < 0 || index >= TopLevelCount()) throw EListError("List index out of bounds (%d)", {index});
    return Roots()[static_cast<size_t>(index)];
}

// Uses the absolute index in pre-order over all nodes, collapsed ones included. Reading forward
// from the last answer costs one GetNext per step. After Item(5), Item(6) takes one step, while
// Item(3) restarts from the first node.
TTreeNode* TTreeNodes::Item(Integer index) const {
    if (index < 0 || index >= FCount) throw EListError("List index out of bounds (%d)", {index});
    TTreeNode* node;
    Integer at;
    // Walk from the cached node when the wanted one lies after it, else from the start.
    if (FCacheIndex >= 0 && FCacheIndex <= index) {
        node = FCacheNode;
        at = FCacheIndex;
    } else {
        node = GetFirstNode();
        at = 0;
    }
    while (at < index && node) {
        node = node->GetNext();
        ++at;
    }
    // The cache is written even from this const method. Place, Delete, MoveAcross and sorting
    // forget it, since they move absolute indices.
    FCacheIndex = at;
    FCacheNode = node;
    return node;
}

bool TTreeNodes::AlphaSort(bool recurse) {
    return CustomSort(nullptr, 0, recurse);
}

bool TTreeNodes::CustomSort(const TTVSortProc& sortProc, Int64 data, bool recurse) {
    return SortList(Roots(), sortProc, data, recurse);
}

// Sorts one sibling list, and with recurse every list below it. The comparison is sortProc if
// given, else the view's OnCompare, else the caption through AnsiCompareStrFast. Always returns
// true.
bool TTreeNodes::SortList(TTreeNodeList list, const TTVSortProc& sortProc, Int64 data, bool recurse) {
    TCustomTreeView* tv = FOwner;
    auto cmp = [&](TTreeNode* a, TTreeNode* b) -> Integer {
        if (sortProc) return sortProc(a, b, data);
        if (tv && tv->OnCompare) {
            Integer c = 0;
            tv->OnCompare(tv, a, b, data, c);
            return c;
        }
        return AnsiCompareStrFast(a->Text(), b->Text());
    };
    // By caption alone, each caption's collation key is made once per sibling list instead of
    // comparing through the collator at every step; the order is the same.
    const bool byCaption = !sortProc && !(tv && tv->OnCompare);
    TAnsiSortKeys keys;
    std::vector<std::size_t> order;
    std::vector<std::unique_ptr<TTreeNode>> sorted;
    auto sortByCaption = [&](std::vector<std::unique_ptr<TTreeNode>>& siblings) {
        keys.Clear();
        keys.Reserve(siblings.size());
        for (const auto& node : siblings)
            keys.Add(node->FText);
        // A list is often sorted already, or sorted up to the nodes just added: only the rest is
        // sorted and then merged in, which gives the order of a stable sort of the whole list.
        const auto before = [&](std::size_t a, std::size_t b) { return keys.Compare(a, b) < 0; };
        // Length of the leading run that is already in order; equal neighbours do not break it.
        std::size_t sortedPart = 1;
        while (sortedPart < siblings.size() && !before(sortedPart, sortedPart - 1))
            ++sortedPart;
        // A list already in order, including one of zero or one nodes, is left untouched.
        if (sortedPart >= siblings.size()) return;
        // Example: captions A, C, D, B give a run of 3. The tail [3] is sorted, and merging [0, 1,
        // 2] with [3] gives 0, 3, 1, 2, which is A, B, C, D. The merge keeps equal captions from
        // the run ahead of those from the tail.
        order.resize(siblings.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        const auto middle = order.begin() + static_cast<std::ptrdiff_t>(sortedPart);
        std::stable_sort(middle, order.end(), before);
        std::inplace_merge(order.begin(), middle, order.end(), before);
        sorted.clear();
        sorted.reserve(siblings.size());
        // The nodes are moved into a second vector in the new order and swapped back, so no node
        // is destroyed.
        for (std::size_t i : order)
            sorted.push_back(std::move(siblings[i]));
        siblings.swap(sorted);
    };
    std::function<void(TTreeNodeList)> sort = [&](TTreeNodeList nodes) {
        // Compacting first makes the vector hold just the siblings, so sorting it sorts the list.
        std::vector<std::unique_ptr<TTreeNode>>& siblings = nodes.Compacted();
        if (byCaption)
            sortByCaption(siblings);
        else
            std::stable_sort(siblings.begin(), siblings.end(),
                             [&](const std::unique_ptr<TTreeNode>& a, const std::unique_ptr<TTreeNode>& b) {
                                 return cmp(a.get(), b.get()) < 0;
                             });
        // Sorting moved the nodes between slots, so each FSlot is rewritten before recursing.
        for (size_t i = 0; i < siblings.size(); ++i) {
            siblings[i]->FSlot = static_cast<TTreeNodeList::TSlot>(i);
            if (recurse) sort(siblings[i]->Children());
        }
    };
    sort(list);
    // Absolute indices have moved, so the cache is dropped and the rows are rebuilt on next use.
    ForgetCache();
    if (tv) tv->RowsChanged();
    return true;
}

// Replaces this collection's nodes with copies of another's, keeping shape and order. Each node is
// added under its copied parent and then given the other node's fields. The update bracket also
// stops SortAfterChange from re-sorting during the copy.
void TTreeNodes::Assign(const TPersistent* source) {
    auto* other = dynamic_cast<const TTreeNodes*>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    // Self-assignment would clear the source before copying it.
    if (other == this) return;
    BeginUpdate();
    try {
        Clear();
        std::function<void(const TTreeNode*, TTreeNode*)> copy = [&](const TTreeNode* from,
                                                                     TTreeNode* parent) {
            TTreeNode* n = AddChildObject(parent, from->Text(), from->Data());
            n->Assign(from);
            for (Integer i = 0; i < from->Count(); ++i)
                copy(from->Item(i), n);
        };
        for (Integer i = 0; i < other->TopLevelCount(); ++i)
            copy(other->TopLevelItem(i), nullptr);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

} // namespace plat
