// Label nodes, caption nodes, sub-level nodes and saved open nodes: ownership, numbering, hit
// tests and the properties the grid draws from.
#include <algorithm>

#include "engine/kvQuarlex.h"
#include "engine/kvNodeBlocks.h"
#include "foundation/kvResStr.h"

namespace kv {

// ================================================================ node blocks
namespace {

// Never destroyed: nodes of static trees may be freed after they would be.
template <typename T> TNodeBlocks& BlocksOf() {
    // Each instantiation has its own function-local static, so label nodes, buttons and sub-level
    // nodes draw from separate block pools, each sized to its own type and made on first use.
    static TNodeBlocks* blocks = new TNodeBlocks(sizeof(T));
    return *blocks;
}

template <typename T> void* AllocateNode(std::size_t size) {
    // A derived class that inherits this operator new asks for more than sizeof(T); such requests
    // go to the global heap, so only objects of exactly sizeof(T) use the blocks.
    return size == sizeof(T) ? BlocksOf<T>().Allocate() : ::operator new(size);
}

// The sized delete repeats AllocateNode's size test, so memory goes back to wherever it came from;
// a nil pointer is ignored, as the global delete does.
template <typename T> void ReleaseNode(void* node, std::size_t size) noexcept {
    if (node == nullptr) return;
    if (size == sizeof(T))
        BlocksOf<T>().Release(node);
    else
        ::operator delete(node);
}

} // namespace

void* TLabelNode::operator new(std::size_t size) {
    return AllocateNode<TLabelNode>(size);
}
void TLabelNode::operator delete(void* node, std::size_t size) noexcept {
    ReleaseNode<TLabelNode>(node, size);
}
void* TGridButton::operator new(std::size_t size) {
    return AllocateNode<TGridButton>(size);
}
void TGridButton::operator delete(void* button, std::size_t size) noexcept {
    ReleaseNode<TGridButton>(button, size);
}
void* TSubLevelNode::operator new(std::size_t size) {
    return AllocateNode<TSubLevelNode>(size);
}
void TSubLevelNode::operator delete(void* node, std::size_t size) noexcept {
    ReleaseNode<TSubLevelNode>(node, size);
}

// ================================================================ TLabelNode
TLabelNode::TLabelNode(TLabelNode* parent) : FParent(parent) {}

// Trees are only as deep as the row or column dimensions and their hierarchies, so freeing by
// recursion is bounded.
TLabelNode::~TLabelNode() = default;

// The child gets its OwnerList and IndexInParent from TLabelNodes::Add; its NodeID and
// VisibleIndex stay stale until the next RebuildVisibleNodes.
TLabelNode* TLabelNode::AddChild() {
    if (!FChildren) FChildren = std::make_unique<TLabelNodes>();
    auto* node = new TLabelNode(this);
    FChildren->Add(node);
    return node;
}

void TLabelNode::FreeChildren() {
    if (!FChildren) return;
    // The preorder list lives on the root list, so the walk climbs to the topmost node to reach it
    // through OwnerList.
    const TLabelNode* root = this;
    while (root->FParent != nullptr)
        root = root->FParent;
    // Cleared before the reset so NodeByID can never hand out a pointer to a freed node; a root
    // that was never added to a list has no numbering to drop.
    if (root->OwnerList != nullptr) root->OwnerList->ForgetNumbering();
    FChildren.reset();
}

TSubLevelNode* TLabelNode::AddSubLevelNode() {
    if (!FSubLevelNodes) FSubLevelNodes = std::make_unique<TSubLevelNodes>();
    // Made without a sub-level parent: a top-level summary node links back to its column leaf
    // through LabelNode instead.
    auto* node = new TSubLevelNode(nullptr);
    node->LabelNode = this;
    FSubLevelNodes->Add(node);
    return node;
}

void TLabelNode::FreeSubLevelNodes() {
    FSubLevelNodes.reset();
}

TGridButton* TLabelNode::MouseOverButton(Integer x, Integer y) const {
    // The drill button is tested first, so where the two buttons overlap the drill button wins.
    if (DrillButton && DrillButton->ContainsXY(x, y)) return DrillButton.get();
    if (ChildrenButton && ChildrenButton->ContainsXY(x, y)) return ChildrenButton.get();
    return nullptr;
}

namespace {

// The member of a member node, nil for a total or a node without a state.
TDimMember* MemberOf(const TLabelNode& node) {
    // Totals (-1), other negative indices, nodes without a state and indices past the state's
    // member count all give nil.
    if (node.MemberIndex < 0 || node.DimensionState == nullptr ||
        node.MemberIndex >= node.DimensionState->MemberCount())
        return nullptr;
    return node.DimensionState->Member(node.MemberIndex);
}

} // namespace

String TLabelNode::GetLabelText() const {
    // Only -1 reads as a total; any other index without a member gives an empty caption.
    if (MemberIndex == -1) return LoadResString(_kvTotalCaption);
    const TDimMember* member = MemberOf(*this);
    return member != nullptr ? member->Caption() : String();
}

bool TLabelNode::IsGroup() const {
    const TDimMember* member = MemberOf(*this);
    return member != nullptr && member->IsGroup();
}

bool TLabelNode::BelongsToGroup() const {
    // The walk starts at the node itself, so a group node counts as belonging to a group.
    for (const TLabelNode* node = this; node != nullptr; node = node->FParent)
        if (node->IsGroup()) return true;
    return false;
}

Integer TLabelNode::DatabaseRank() const {
    const TDimMember* member = MemberOf(*this);
    return member != nullptr ? member->DatabaseRank() : -1;
}

Integer TLabelNode::SortRank() const {
    if (MemberIndex < 0 || DimensionState == nullptr) return -1;
    // The state's sort-rank array overrides the member's own rank where it covers the index: with
    // MemberIndex 3 and a two-entry array, the member's SortRank is used.
    const TIntegerArray* ranks = DimensionState->SortRanks();
    if (ranks != nullptr && MemberIndex < ranks->Count()) return ranks->GetItem(MemberIndex);
    const TDimMember* member = MemberOf(*this);
    return member != nullptr ? member->SortRank() : -1;
}

Integer TLabelNode::DimValue() const {
    if (MemberIndex < 0 || DimensionState == nullptr) return -1;
    // Unlike SortRank there is no fallback to the member: no key array, or one too short, gives
    // -1.
    const TIntegerArray* keys = DimensionState->MemberKeys();
    return keys != nullptr && MemberIndex < keys->Count() ? keys->GetItem(MemberIndex) : -1;
}

TDimGroup TLabelNode::DimGroup() const {
    return DimensionState != nullptr ? DimensionState->DimGroup() : TDimGroup::dgNone;
}

void TLabelNode::BuildAttributes(std::unique_ptr<TStringArray>& names, std::unique_ptr<TStringArray>& values) const {
    // Both outputs are cleared first so every early return leaves them nil.
    names.reset();
    values.reset();
    const TDimMember* member = MemberOf(*this);
    const TDimension* dimension = DimensionState != nullptr ? DimensionState->Dimension() : nullptr;
    if (member == nullptr || member->IsGroup() || member->MemberIndex() < 0 || dimension == nullptr) return;
    const TAttributeList* attributes = dimension->AttributeList();
    if (attributes == nullptr || attributes->Count() <= 1) return;
    names = std::make_unique<TStringArray>();
    values = std::make_unique<TStringArray>();
    // The member's own index into the attribute captions, not the node's MemberIndex into the
    // dimension state.
    const Integer cubeIndex = member->MemberIndex();
    // Names and values grow together, so both end with one entry per attribute.
    for (Integer i = 0; i < attributes->Count(); ++i) {
        names->Add(attributes->GetItem(i));
        const TStringArray* captions = attributes->Captions(i);
        if (captions != nullptr && cubeIndex < captions->Count())
            values->Add(captions->GetItem(cubeIndex));
        else
            values->Add(LoadResString(_kvUndefinedAttribute));
    }
}

// ================================================================ TLabelNodes
Integer TLabelNodes::Add(TLabelNode* node) {
    // The index comes from the base array; RebuildVisibleNodes later overwrites IndexInParent with
    // the same position.
    const Integer index = TObjectArray::Add(node);
    node->OwnerList = this;
    node->IndexInParent = index;
    return index;
}

// Visits every node, including those below collapsed nodes, since ForEach ignores expansion; data
// is passed to proc unchanged.
Integer TLabelNodes::ForEachNode(const std::function<void(TLabelNode* node, void* data)>& proc, void* data) const {
    Integer calls = 0;
    ForEach([&](TLabelNode* node) {
        proc(node, data);
        ++calls;
    });
    return calls;
}

TLabelNode* TLabelNodes::FindNodeXY(Integer x, Integer y, TGridButton*& button) const {
    button = nullptr;
    TLabelNode* found = nullptr;
    // Preorder puts a node before its children, so a parent's rectangle wins.
    std::vector<const TLabelNodes*> lists{this};
    std::vector<Integer> positions{0};
    // An explicit stack of lists with a cursor each stands in for recursion; the loop stops at the
    // first hit.
    while (!lists.empty() && found == nullptr) {
        const TLabelNodes* list = lists.back();
        Integer& pos = positions.back();
        if (pos >= list->Count()) {
            lists.pop_back();
            positions.pop_back();
            continue;
        }
        // The cursor is advanced before any push_back, which may reallocate positions and leave
        // the reference dangling.
        TLabelNode* node = list->Items(pos++);
        if (node->ContainsXY(x, y)) {
            found = node;
        } else if (node->Expanded() && node->Children() != nullptr && node->Children()->Count() > 0) {
            lists.push_back(node->Children());
            positions.push_back(0);
        }
    }
    // Buttons are tested only on the node that was hit.
    if (found != nullptr) button = found->MouseOverButton(x, y);
    return found;
}

TLabelNode* TLabelNodes::FindNodeID(Integer id) const {
    // The preorder list may be stale or cleared by FreeChildren, so a hit is kept only if that
    // node still carries the id; otherwise every node is scanned.
    TLabelNode* found = NodeByID(id);
    if (found != nullptr && found->NodeID == id) return found;
    found = nullptr;
    ForEach([&](TLabelNode* node) {
        if (found == nullptr && node->NodeID == id) found = node;
    });
    return found;
}

std::unique_ptr<TPointerArray> TLabelNodes::RebuildVisibleNodes() {
    auto leaves = std::make_unique<TPointerArray>();
    FPreorder.clear();
    // At least the roots are numbered, and shown when none is expanded.
    if (Count() > leaves->Capacity()) leaves->SetCapacity(Count());
    // The last NodeCount is a size hint: a tree relaid out with the same expansions needs no
    // regrowth.
    FPreorder.reserve(static_cast<std::size_t>(std::max<Integer>(Count(), NodeCount)));
    Integer leafNumber = 0;
    std::vector<TLabelNodes*> lists{this};
    std::vector<Integer> positions{0};
    while (!lists.empty()) {
        TLabelNodes* list = lists.back();
        const Integer pos = positions.back();
        if (pos >= list->Count()) {
            lists.pop_back();
            positions.pop_back();
            continue;
        }
        // Advanced in place; pos is a copy, so the push below cannot disturb it.
        ++positions.back();
        TLabelNode* node = list->Items(pos);
        node->NodeID = static_cast<Integer>(FPreorder.size());
        node->IndexInParent = pos;
        FPreorder.push_back(node);
        // An expanded node without a children list is numbered as a leaf. One with an empty list
        // is not a leaf, yet adds nothing below it.
        if (node->Expanded() && node->Children() != nullptr) {
            node->VisibleIndex = -1;
            lists.push_back(node->Children());
            positions.push_back(0);
        } else {
            // Roots A (expanded, children a1, a2) and B (collapsed) get NodeIDs 0, 1, 2, 3; the
            // leaves a1, a2, B get VisibleIndex 0, 1, 2; NodeCount is 4.
            node->VisibleIndex = leafNumber++;
            leaves->Add(node);
        }
    }
    // Nodes below collapsed nodes are not reached, so they are not counted and keep old numbers.
    NodeCount = static_cast<Integer>(FPreorder.size());
    return leaves;
}

// ================================================================ TCaptionNodes
TCaptionNode* TCaptionNodes::FindNodeXY(Integer x, Integer y, TGridButton*& button) const {
    button = nullptr;
    for (Integer i = 0; i < Count(); ++i)
        if (Items(i)->ContainsXY(x, y)) return Items(i);
    return nullptr;
}

// ================================================================ TSubLevelNode
TSubLevelNode::~TSubLevelNode() = default;

// The child's LabelNode stays nil; only nodes from TLabelNode::AddSubLevelNode get one.
TSubLevelNode* TSubLevelNode::AddChild() {
    if (!FChildren) FChildren = std::make_unique<TSubLevelNodes>();
    auto* node = new TSubLevelNode(this);
    FChildren->Add(node);
    return node;
}

String TSubLevelNode::GetText() const {
    switch (NodeType) {
    case TSubLevelNodeType::ltSummary:
        return SummaryInfo != nullptr ? SummaryInfo->DisplayName() : String();
    case TSubLevelNodeType::ltFunction: {
        // Each link in the chain may be missing; any gap yields an empty name.
        const TGridInfo* view = SummaryInfo != nullptr ? SummaryInfo->GridInfo() : nullptr;
        const TFunctionDef* def =
            view != nullptr && view->FunctionDefs() != nullptr ? view->FunctionDefs()->FunctionDef(Function) : nullptr;
        return def != nullptr ? def->DisplayName() : String();
    }
    case TSubLevelNodeType::ltSubFunction:
        return SubFunction2Str(SubFunction);
    }
    // Reached only for a value outside the three listed types.
    return String();
}

TSubLevelNodes::~TSubLevelNodes() {
    // A non-owning list is emptied without freeing its items before the base destructor runs,
    // leaving the nodes to their real owner.
    if (!FOwnsNodes) TPointerArray::Clear();
}

void TSubLevelNodes::Clear() {
    if (FOwnsNodes)
        TObjectArray::Clear();
    else
        TPointerArray::Clear();
}

TSubLevelNode* TSubLevelNodes::FindNodeXY(Integer x, Integer y) const {
    // Depth first and recursive; children are searched whatever their expansion, each after its
    // parent fails.
    for (Integer i = 0; i < Count(); ++i) {
        TSubLevelNode* node = Items(i);
        if (node->ContainsXY(x, y)) return node;
        if (node->Children() != nullptr)
            if (TSubLevelNode* found = node->Children()->FindNodeXY(x, y)) return found;
    }
    return nullptr;
}

// ================================================================ TOpenDimNode
TOpenDimNode::~TOpenDimNode() = default;

TOpenDimNode* TOpenDimNode::AddChild() {
    if (!FChildren) FChildren = std::make_unique<TOpenDimNodes>();
    auto* node = new TOpenDimNode(this);
    FChildren->Add(node);
    return node;
}

void TOpenDimNodes::SaveLabelNodes(const TLabelNodes* nodes, TOpenDimNode* parent) {
    // Cleared first, so each save replaces what the list held.
    Clear();
    if (nodes == nullptr) return;
    for (Integer i = 0; i < nodes->Count(); ++i) {
        const TLabelNode* node = nodes->Items(i);
        // A collapsed node is skipped with its whole subtree, even if nodes below it are still
        // flagged expanded.
        if (!node->Expanded()) continue;
        auto* open = new TOpenDimNode(parent);
        Add(open);
        open->MemberIndex = node->MemberIndex;
        open->HeaderLevel = node->Offset + 1;
        open->DimID = node->DimID;
        open->ChildrenExpanded = node->ChildrenExpanded;
        // Totals and nodes whose member cannot be resolved keep an empty path with HasMemberPath
        // false.
        if (const TDimMember* member = MemberOf(*node)) {
            open->MemberPath = member->MemberID();
            open->HasMemberPath = true;
        }
        if (node->Children() != nullptr && node->Children()->Count() > 0) {
            // The child list is made only when there are children, and filled with open as the
            // parent of its nodes.
            open->ChildrenSlot() = std::make_unique<TOpenDimNodes>();
            open->Children()->SaveLabelNodes(node->Children(), open);
        }
    }
}

} // namespace kv
