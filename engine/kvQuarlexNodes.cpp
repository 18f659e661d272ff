// Label nodes and sub-level nodes: creation and ownership of the header trees.
#include "engine/kvQuarlex.h"

namespace kv {

TLabelNode::TLabelNode(TLabelNode* parent) : FParent(parent) {}

// Trees are only as deep as the row or column dimensions and their hierarchies, so freeing by
// recursion is bounded.
TLabelNode::~TLabelNode() = default;

TLabelNode* TLabelNode::AddChild() {
    if (!FChildren) FChildren = std::make_unique<TLabelNodes>();
    auto* node = new TLabelNode(this);
    FChildren->Add(node);
    return node;
}

TSubLevelNode* TLabelNode::AddSubLevelNode() {
    if (!FSubLevelNodes) FSubLevelNodes = std::make_unique<TSubLevelNodes>();
    auto* node = new TSubLevelNode(nullptr);
    FSubLevelNodes->Add(node);
    return node;
}

Integer TLabelNodes::Add(TLabelNode* node) {
    const Integer index = TObjectArray::Add(node);
    node->OwnerList = this;
    node->IndexInParent = index;
    return index;
}

TSubLevelNode::~TSubLevelNode() = default;

TSubLevelNode* TSubLevelNode::AddChild() {
    if (!FChildren) FChildren = std::make_unique<TSubLevelNodes>();
    auto* node = new TSubLevelNode(this);
    FChildren->Add(node);
    return node;
}

} // namespace kv
