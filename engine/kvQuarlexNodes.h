#pragma once
// The header trees of a view: label nodes (one per row or column header label, a total where the
// member index is -1), the caption areas of the visible dimensions, the summary, function and
// sub-function levels under the column leaves, and the expanded nodes kept while a tree is
// rebuilt. The nodes carry plain integer rectangles that the cell grid fills when it lays them out.
//
// Numbering: after the view's RebuildVisibleNodes every node of a tree has NodeID, its position
// in the preorder of the whole tree (from 0), and the root list's NodeCount counts them; NodeID
// is the node's data position in the value blocks. VisibleIndex numbers the shown leaves.
//
// Included by kvQuarlex.h; code includes that header.

#include <cstddef>
#include <functional>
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
    // Buttons come and go with their nodes, a thousand at a time: see TLabelNode.
    static void* operator new(std::size_t size);
    static void operator delete(void* button, std::size_t size) noexcept;
    TObject* OwnerObject() const { return FOwnerObject; }
    // Bounds inclusive.
    bool ContainsXY(Integer x, Integer y) const { return x >= Left && x <= Right && y >= Top && y <= Bottom; }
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
    // Every layout frees the trees and builds them again: the nodes come from blocks of their
    // own with a free list per thread, not from the heap one by one.
    static void* operator new(std::size_t size);
    static void operator delete(void* node, std::size_t size) noexcept;

    // A new node with this one as parent, appended to Children (created on the first call).
    TLabelNode* AddChild();
    // Frees the children list with everything below it; the tree's preorder list forgets them.
    void FreeChildren();
    // A new summary-level node owned by this column leaf.
    TSubLevelNode* AddSubLevelNode();
    void FreeSubLevelNodes();

    // Hit tests on the pixel rectangle and the buttons; bounds inclusive.
    bool ContainsXY(Integer x, Integer y) const { return x >= Left && x <= Right && y >= Top && y <= Bottom; }
    // The drill button when the point is on it, else the hierarchy button, else nil.
    TGridButton* MouseOverButton(Integer x, Integer y) const;
    // Names and values of the dimension's attributes for a member node of a dimension with more
    // than one attribute (not a group); both nil otherwise.
    void BuildAttributes(std::unique_ptr<TStringArray>& names, std::unique_ptr<TStringArray>& values) const;

    Integer MemberIndex = -1;
    Integer DimID = -1;
    TDimensionState* DimensionState = nullptr;
    TLabelNode* Parent() const { return FParent; }
    // Nil until the first child.
    TLabelNodes* Children() const { return FChildren.get(); }
    bool DrillExpanded = false;
    // Summary-level nodes of a column leaf; nil until the first one.
    TSubLevelNodes* SubLevelNodes() const { return FSubLevelNodes.get(); }
    Integer Level = 1;
    Integer Offset = 0;
    // Present while the member's children can be shown.
    std::unique_ptr<TGridButton> ChildrenButton;
    // Present while the node can be expanded into the next dimension.
    std::unique_ptr<TGridButton> DrillButton;
    bool ChildrenExpanded = false;
    // Position among the shown leaves; -1 for an expanded node.
    Integer VisibleIndex = -1;
    // Preorder position in the whole tree, from 0.
    Integer NodeID = 0;
    Integer IndexInParent = 0;
    TLabelNodes* OwnerList = nullptr;
    // Pixel rectangle, filled by the cell grid.
    Integer Left = 0, Top = 0, Right = 0, Bottom = 0;
    // Grid cells spanned (first column, first row, last column, last row), for the export.
    Integer CellLeft = 0, CellTop = 0, CellRight = 0, CellBottom = 0;

    // ---------------------------------------------------------------- properties
    // "Total" for a total, else the member's caption.
    String GetLabelText() const;
    String LabelText() const { return GetLabelText(); }
    bool Expandable() const { return ChildrenButton != nullptr || DrillButton != nullptr; }
    bool Expanded() const { return DrillExpanded || ChildrenExpanded; }
    bool IsSubTotal() const { return MemberIndex == -1; }
    bool IsTotal() const { return MemberIndex == -1; }
    bool IsGroup() const;
    // The node or one of its ancestors is a group.
    bool BelongsToGroup() const;
    // -1 for a total.
    Integer DatabaseRank() const;
    Integer SortRank() const;
    // The member's key; -1 for a total.
    Integer DimValue() const;
    TDimGroup DimGroup() const;
    TLabelNode* GrandParent() const { return FParent != nullptr ? FParent->FParent : nullptr; }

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

    // Visits every node of the trees below this list in preorder (each node before its
    // children), without recursing over the trees' depth.
    template <typename F> void ForEach(F&& visit) const;
    // Calls proc for every node in preorder; returns the number of calls.
    Integer ForEachNode(const std::function<void(TLabelNode* node, void* data)>& proc, void* data) const;

    // The first node (in preorder, children searched only below expanded nodes) whose rectangle
    // holds the point; a parent wins over its children. button := the button under the point.
    TLabelNode* FindNodeXY(Integer x, Integer y, TGridButton*& button) const;
    // The node numbered id by the last RebuildVisibleNodes, nil when none.
    TLabelNode* FindNodeID(Integer id) const;

    // Numbers the tree below this root list (NodeID, IndexInParent, VisibleIndex, NodeCount,
    // the preorder list) and returns its shown leaves in order.
    std::unique_ptr<TPointerArray> RebuildVisibleNodes();

    // The nodes numbered by the last RebuildVisibleNodes.
    Integer NodeCount = 0;
    // The node of each NodeID, as numbered by the last RebuildVisibleNodes of this root list; nil
    // for every ID once a node of the tree was freed (a collapse), until the next numbering.
    TLabelNode* NodeByID(Integer id) const {
        return id >= 0 && static_cast<std::size_t>(id) < FPreorder.size() ? FPreorder[static_cast<std::size_t>(id)]
                                                                           : nullptr;
    }
    const std::vector<TLabelNode*>& Preorder() const { return FPreorder; }
    // Drops the preorder list; nodes below the list are about to be freed.
    void ForgetNumbering() { FPreorder.clear(); }

private:
    std::vector<TLabelNode*> FPreorder;
};

// ================================================================ TCaptionNode
// The header area of one visible row or column dimension.
class TCaptionNode : public TObject {
public:
    bool ContainsXY(Integer x, Integer y) const { return x >= Left && x <= Right && y >= Top && y <= Bottom; }
    Integer DimID = -1;
    TDimensionState* DimensionState = nullptr;
    // The dimension's header levels, and the levels of the dimensions before it.
    Integer LevelSpan = 1;
    Integer FirstLevel = 0;
    Integer Left = 0, Top = 0, Right = 0, Bottom = 0;
    Integer ExportLeft = 0, ExportTop = 0, ExportRight = 0, ExportBottom = 0;
};

class TCaptionNodes : public TObjectArray {
public:
    TCaptionNode* Items(Integer index) const { return static_cast<TCaptionNode*>(GetItem(index)); }
    TCaptionNode* operator[](Integer index) const { return Items(index); }
    // The first caption whose rectangle holds the point; captions have no buttons (button :=
    // nil).
    TCaptionNode* FindNodeXY(Integer x, Integer y, TGridButton*& button) const;
};

// ================================================================ TSubLevelNode
enum class TSubLevelNodeType : Byte { ltSummary, ltFunction, ltSubFunction };

class TSubLevelNode : public TObject {
public:
    explicit TSubLevelNode(TSubLevelNode* parent = nullptr) : FParent(parent) {}
    ~TSubLevelNode() override;
    TSubLevelNode(const TSubLevelNode&) = delete;
    TSubLevelNode& operator=(const TSubLevelNode&) = delete;
    // Made again for every column leaf on each layout: see TLabelNode.
    static void* operator new(std::size_t size);
    static void operator delete(void* node, std::size_t size) noexcept;

    TSubLevelNode* AddChild();
    // The summary's display name, the function definition's display name, or the sub-function's
    // display text, by NodeType.
    String GetText() const;
    bool ContainsXY(Integer x, Integer y) const { return x >= Left && x <= Right && y >= Top && y <= Bottom; }

    TSubLevelNode* Parent() const { return FParent; }
    TSubLevelNodes* Children() const { return FChildren.get(); }
    // The column leaf; nil without column dimensions.
    TLabelNode* LabelNode = nullptr;
    TSubLevelNodeType NodeType = TSubLevelNodeType::ltSummary;
    // Position of the summary in the view's summary settings.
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

// Owns its nodes unless made with ownsNodes false (a list of nodes that live elsewhere).
class TSubLevelNodes : public TObjectArray {
public:
    explicit TSubLevelNodes(bool ownsNodes = true) : FOwnsNodes(ownsNodes) {}
    ~TSubLevelNodes() override;
    void Clear() override;
    bool OwnsNodes() const { return FOwnsNodes; }
    TSubLevelNode* Items(Integer index) const { return static_cast<TSubLevelNode*>(GetItem(index)); }
    TSubLevelNode* operator[](Integer index) const { return Items(index); }
    // The first node, each before its children, whose rectangle holds the point; nil when none.
    TSubLevelNode* FindNodeXY(Integer x, Integer y) const;

private:
    bool FOwnsNodes;
};

// ================================================================ TOpenDimNodes
// One expanded node of a tree, kept while the tree is rebuilt (and in pivot states) so that it
// can be opened again.
class TOpenDimNodes;
class TOpenDimNode : public TStreamedObject {
public:
    explicit TOpenDimNode(TOpenDimNode* parent = nullptr) : FParent(parent) {}
    ~TOpenDimNode() override;
    TOpenDimNode(const TOpenDimNode&) = delete;
    TOpenDimNode& operator=(const TOpenDimNode&) = delete;

    // A new node below this one, appended to Children (created on the first call).
    TOpenDimNode* AddChild();
    TOpenDimNode* Parent() const { return FParent; }
    TOpenDimNodes* Children() const { return FChildren.get(); }
    std::unique_ptr<TOpenDimNodes>& ChildrenSlot() { return FChildren; }

    // Expansions deeper than MaxStreamedDepth (a root node is at depth 1) are not written: a
    // reader refuses records nested beyond the stream's cap, and a saved state must load.
    void WriteStream(TStream& stream) const override;
    // Fields not in the record read back as 0 and false (a member index of 0, not a total).
    void ReadStream(TStream& stream) override;
    Integer StreamSize() const override;
    static constexpr Integer MaxStreamedDepth = 31;

    Integer MemberIndex = -1;
    // The node's Offset + 1; recorded, not used when restoring.
    Integer HeaderLevel = 0;
    Integer DimID = 0;
    // Expanded by hierarchy rather than into the next dimension.
    bool ChildrenExpanded = false;
    // The member's ID path when it was saved from a live tree (empty for a total, and for nodes
    // read from a pivot state): restoring finds the member by it, as a rebuilt member tree may
    // have numbered the members otherwise. Never streamed.
    String MemberPath;
    bool HasMemberPath = false;

private:
    friend class TOpenDimNodes;
    void WriteAt(TStream& stream, Integer depth) const;
    Int64 SizeAt(Integer depth) const;

    TOpenDimNode* FParent;
    std::unique_ptr<TOpenDimNodes> FChildren;
};

class TOpenDimNodes : public TStreamedObjectArray {
public:
    TOpenDimNode* Items(Integer index) const { return static_cast<TOpenDimNode*>(TObjectArray::GetItem(index)); }
    TOpenDimNode* operator[](Integer index) const { return Items(index); }
    // The expanded nodes of the sibling list with their expanded descendants (parent: the open
    // node the list's nodes hang under; nil for a root list). Collapsed nodes are left out.
    void SaveLabelNodes(const TLabelNodes* nodes, TOpenDimNode* parent = nullptr);
    // A deep copy, member paths included (parent: the node the copies hang under).
    std::unique_ptr<TOpenDimNodes> Clone(TOpenDimNode* parent = nullptr) const;

    void WriteStream(TStream& stream) const override;
    void ReadStream(TStream& stream) override;
    Integer StreamSize() const override;

private:
    friend class TOpenDimNode;
    void WriteAt(TStream& stream, Integer depth) const;
    Int64 SizeAt(Integer depth) const;
};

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
