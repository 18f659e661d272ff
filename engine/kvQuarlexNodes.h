#pragma once
// The header trees of a view: label nodes (one per row or column header label, a total where the
// member index is -1), the caption areas of the visible dimensions, the summary, function and
// sub-function levels under the column leaves, and the expanded nodes kept while a tree is
// rebuilt. The nodes carry plain integer rectangles that the cell grid fills when it lays them out.
//
// Included by kvQuarlex.h; code includes that header.

#include <memory>
#include <vector>

#include "foundation/kvArrays.h"
#include "foundation/kvConsts.h"

namespace kv {

class TDimensionState;
class TLabelNode;
class TLabelNodes;
class TSubLevelNode;
class TSubLevelNodes;
class TSummaryInfo;

// The drill or hierarchy button of a label node.
class TGridButton : public TObject {
public:
    explicit TGridButton(TObject* owner) : FOwnerObject(owner) {}
    TObject* OwnerObject() const { return FOwnerObject; }
    Integer Left = 0, Top = 0, Right = 0, Bottom = 0;
    Integer Hot = 0;

private:
    TObject* FOwnerObject;
};

// ================================================================ TLabelNode
class TLabelNode : public TObject {
public:
    // Level 1; a root when parent is nil. The parent does not take the node: see AddChild.
    explicit TLabelNode(TLabelNode* parent = nullptr);
    ~TLabelNode() override;
    TLabelNode(const TLabelNode&) = delete;
    TLabelNode& operator=(const TLabelNode&) = delete;

    // A new node with this one as parent, appended to Children (created on the first call).
    TLabelNode* AddChild();
    // A new summary-level node owned by this column leaf.
    TSubLevelNode* AddSubLevelNode();

    Integer MemberIndex = -1;
    Integer DimID = -1;
    TDimensionState* DimensionState = nullptr;
    TLabelNode* Parent() const { return FParent; }
    TLabelNodes* Children() const { return FChildren.get(); }
    bool DrillExpanded = false;
    // Summary-level nodes of a column leaf; nil until the first one.
    TSubLevelNodes* SubLevelNodes() const { return FSubLevelNodes.get(); }
    Integer Level = 1;
    Integer Offset = 0;
    std::unique_ptr<TGridButton> ChildrenButton;
    std::unique_ptr<TGridButton> DrillButton;
    bool ChildrenExpanded = false;
    Integer VisibleIndex = -1;
    Integer NodeID = 0;
    Integer IndexInParent = 0;
    TLabelNodes* OwnerList = nullptr;
    Integer Left = 0, Top = 0, Right = 0, Bottom = 0;
    Integer CellLeft = 0, CellTop = 0, CellRight = 0, CellBottom = 0;

    bool IsTotal() const { return MemberIndex == -1; }

private:
    TLabelNode* FParent;
    std::unique_ptr<TLabelNodes> FChildren;
    std::unique_ptr<TSubLevelNodes> FSubLevelNodes;
};

// Owns its nodes.
class TLabelNodes : public TObjectArray {
public:
    TLabelNode* Items(Integer index) const { return static_cast<TLabelNode*>(GetItem(index)); }
    TLabelNode* operator[](Integer index) const { return Items(index); }
    // Takes the node over; it learns its list and position.
    Integer Add(TLabelNode* node);
    // Visits every node of the trees below this list in preorder, without recursing over the
    // trees' depth.
    template <typename F> void ForEach(F&& visit) const;
    // The nodes numbered by the last rebuild of the visible nodes.
    Integer NodeCount = 0;
};

// ================================================================ TCaptionNode
// The header area of one visible row or column dimension.
class TCaptionNode : public TObject {
public:
    Integer DimID = -1;
    TDimensionState* DimensionState = nullptr;
    Integer LevelSpan = 1;
    Integer FirstLevel = 0;
    Integer Left = 0, Top = 0, Right = 0, Bottom = 0;
    Integer ExportLeft = 0, ExportTop = 0, ExportRight = 0, ExportBottom = 0;
};

class TCaptionNodes : public TObjectArray {
public:
    TCaptionNode* Items(Integer index) const { return static_cast<TCaptionNode*>(GetItem(index)); }
};

// ================================================================ TSubLevelNode
enum class TSubLevelNodeType : Byte { ltSummary, ltFunction, ltSubFunction };

class TSubLevelNode : public TObject {
public:
    explicit TSubLevelNode(TSubLevelNode* parent = nullptr) : FParent(parent) {}
    ~TSubLevelNode() override;
    TSubLevelNode(const TSubLevelNode&) = delete;
    TSubLevelNode& operator=(const TSubLevelNode&) = delete;

    TSubLevelNode* AddChild();

    TSubLevelNode* Parent() const { return FParent; }
    TSubLevelNodes* Children() const { return FChildren.get(); }
    TLabelNode* LabelNode = nullptr;
    TSubLevelNodeType NodeType = TSubLevelNodeType::ltSummary;
    Integer SummaryIndex = 0;
    TSummaryInfo* SummaryInfo = nullptr;
    TFunction Function = TFunction::stSum;
    TSubFunction SubFunction = TSubFunction::sstValue;
    Integer Left = 0, Top = 0, Right = 0, Bottom = 0;
    Integer ExportLeft = 0, ExportTop = 0, ExportRight = 0, ExportBottom = 0;

private:
    TSubLevelNode* FParent;
    std::unique_ptr<TSubLevelNodes> FChildren;
};

class TSubLevelNodes : public TObjectArray {
public:
    TSubLevelNode* Items(Integer index) const { return static_cast<TSubLevelNode*>(GetItem(index)); }
};

// ================================================================ TOpenDimNodes
// The expanded nodes of a tree, kept while the tree is rebuilt so that they can be opened again.
class TOpenDimNodes : public TObjectArray {};

// ---------------------------------------------------------------- inline
template <typename F> void TLabelNodes::ForEach(F&& visit) const {
    std::vector<const TLabelNodes*> lists{this};
    std::vector<Integer> positions{0};
    while (!lists.empty()) {
        const TLabelNodes* list = lists.back();
        Integer& pos = positions.back();
        if (pos >= list->Count()) {
            lists.pop_back();
            positions.pop_back();
            continue;
        }
        TLabelNode* node = list->Items(pos++);
        visit(node);
        if (node->Children() != nullptr && node->Children()->Count() > 0) {
            lists.push_back(node->Children());
            positions.push_back(0);
        }
    }
}

} // namespace kv
