#pragma once
// The dimension members dialog: which members of one dimension the view shows (check marks in
// a member tree), which members form named groups (a second tree, filled by dragging members
// over), the captions of members and groups, the dimension's display name, the attribute that
// captions the members and their sort order. Everything is edited on private copies of the
// members; OK writes them back into the dimension state in one batch of state changes.

#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/kvQuarlex.h"
#include "foundation/ui/kvComponents.h"
#include "grid/kvDialogParts.h"
#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/ImgList.h"
#include "platform/ui/qt/StdCtrls.h"

namespace kv {

class TDimValuesFRM : public TForm {
public:
    explicit TDimValuesFRM(TComponent* AOwner);
    ~TDimValuesFRM() override;

    TPanel* TopPanel = nullptr;
    TPanel* pnDimSettings = nullptr;
    TLabel* lbDisplayName = nullptr;
    TEdit* DisplayNameEdit = nullptr;
    TLabel* lbAttributeToDisplay = nullptr;
    TComboBox* AttributeCombo = nullptr;
    TPanel* LeftPanel = nullptr;
    TPanel* pnDimMembers = nullptr;
    TToolBar* ToolBar1 = nullptr;
    TToolButton* tbSelectAll = nullptr;
    TToolButton* tbSelectNone = nullptr;
    TToolButton* tbInverse = nullptr;
    TComboBox* SortCombo = nullptr;
    TXPCheckTreeView* Tr = nullptr;
    TSplitter* Splitter1 = nullptr;
    TPanel* RightPanel = nullptr;
    TPanel* pnGroups = nullptr;
    TToolBar* ToolBar2 = nullptr;
    TToolButton* tbSelectAll2 = nullptr;
    TToolButton* tbSelectNone2 = nullptr;
    TToolButton* tbInverse2 = nullptr;
    TToolButton* tbNewGroup = nullptr;
    TToolButton* tbDeleteItem = nullptr;
    TXPCheckTreeView* GroupTree = nullptr;
    TImageList* GroupImages = nullptr;
    TImageList* ToolImages = nullptr;
    TPanel* BottomPanel = nullptr;
    TKVButton* btnOk = nullptr;
    TKVButton* btnCancel = nullptr;

    // Copies the state's members into the two trees; the state and the view are kept for OK.
    void FillForm(TDimensionState* DimState, TGridInfo* GridInfo);
    // Sorts every level of the member tree.
    void SortTR(TDimSortType SortType);
    // Recaptions the member nodes of tree (cube members only) with the attribute's values.
    void ChangeAttribute(TXPCheckTreeView* Tree, const String& AttributeName);
    // Moves the leaves under Node (of the member tree) into Group (a top-level node of the
    // group tree), keeping each leaf's path of parents and merging it with paths already there.
    void DoDropNode(TTreeNode* Node, TTreeNode* Group);
    // Moves the leaves under Node (of the group tree) back into the member tree; the emptied
    // group goes too when DeleteGroup is set.
    void DoDeleteNode(TTreeNode* Node, bool DeleteGroup);
    void DoNewGroup(TXPCheckTreeView* Tree);

    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void SortComboChange(TObject* Sender);
    void AttributeComboChange(TObject* Sender);
    void DisplayNameEditChange(TObject* Sender);
    void tbSelectAllClick(TObject* Sender);
    void tbSelectNoneClick(TObject* Sender);
    void tbInverseClick(TObject* Sender);
    void tbNewGroupClick(TObject* Sender);
    void tbDeleteItemClick(TObject* Sender);
    void TreeDragOver(TObject* Sender, TObject* Source, Integer X, Integer Y, TDragState State, bool& Accept);
    void GroupTreeDragDrop(TObject* Sender, TObject* Source, Integer X, Integer Y);
    void TrDragDrop(TObject* Sender, TObject* Source, Integer X, Integer Y);
    void GroupTreeEditing(TObject* Sender, TTreeNode* Node, bool& AllowEdit);
    // A group's caption edited: a name refused by GroupNameError leaves the old one, says why and
    // opens the editor again on what was typed.
    void GroupTreeEdited(TObject* Sender, TTreeNode* Node, String& S);
    // Why the group of the top-level node Node may not be named Name: empty once the blanks are
    // gone, or another group's name in any letter case; an empty text when it may.
    String GroupNameError(const TTreeNode* Node, const String& Name) const;
    void GroupTreeGetImageIndex(TObject* Sender, TTreeNode* Node);
    void TreeKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
    void btnOkClick(TObject* Sender);
    void btnCancelClick(TObject* Sender);

    TDimensionState* DimState() const { return FDimState; }
    TGridInfo* GridInfo() const { return FGridInfo; }
    // The member copy a node stands for.
    static TDimMember* MemberOf(const TTreeNode* Node) { return static_cast<TDimMember*>(Node->Data()); }

private:
    // Per parent node (nil: the top level of a tree) its children by cube member index, built
    // when a parent is first searched; drops and deletions of many members stay linear.
    class TChildIndex {
    public:
        explicit TChildIndex(TTreeNodes* nodes) : FNodes(nodes) {}
        TTreeNode* Find(TTreeNode* parent, Integer memberIndex);
        // Kept up to date by the tree's addition and deletion events.
        void Added(TTreeNode* child);
        void Removed(TTreeNode* node);
        void Clear() { FByParent.clear(); }

    private:
        std::unordered_map<Integer, TTreeNode*>& Of(TTreeNode* parent);
        TTreeNodes* FNodes;
        std::unordered_map<TTreeNode*, std::unordered_map<Integer, TTreeNode*>> FByParent;
    };

    // A leaf on its way into the other tree.
    struct TTakenLeaf {
        TTreeNode* Leaf;
        // Its parent before it went.
        TTreeNode* From;
        // How many of its ancestors it is the first leaf of: only after the last of their leaves
        // has gone (they go last to first) may they be emptied.
        Integer FirstOf;
        // The node itself went over; otherwise it stays until pruned.
        bool Moved;
    };
    static std::vector<TTakenLeaf> TakeLeaves(TTreeNode* node);
    // The node made or found for the member at the end of chain, below start (nil: the top level).
    TTreeNode* PlaceChain(TXPCheckTreeView* tree, TChildIndex& index, TTreeNode* start,
                          const std::vector<TTreeNode*>& chain, std::vector<TTreeNode*>& added);
    // The leaf's node in tree, below parent: the node found there for its member, which takes
    // the leaf's mark, else the leaf itself, moved over with its member copy (the same copy a
    // new node would hold; without a search when alwaysNew).
    TTreeNode* PlaceLeaf(TTakenLeaf& leaf, TChildIndex& fromIndex, TXPCheckTreeView* tree, TChildIndex& index,
                         TTreeNode* parent, bool alwaysNew, std::vector<TTreeNode*>& added);
    // Deletes the leaf if it stayed, and every ancestor it leaves without children, up to stopAt
    // (excluded).
    void PruneLeaf(const TTakenLeaf& leaf, TTreeNode* stopAt);
    // The ancestors of the marked nodes worked out from their children, as marking each node in
    // a check tree would leave them; a parent that only gained children takes their marks
    // without a scan of the ones it had.
    void FinishMarks(const std::vector<TTreeNode*>& marked, const std::vector<TTreeNode*>& added);
    void FlushMembers(TTreeNodes* nodes, TDimMembers* target, TDimMembers* groups);
    // Raises, with the first refused group selected, when a group's name is refused.
    void CheckGroupNames();
    // Says why a typed group name was refused and lets the user mend it (posted by
    // GroupTreeEdited, so that the editor that ended has gone and the pointer or focus change
    // that ended it has been handled).
    void RefusedGroupName();
    void SelectAll(TXPCheckTreeView* tree, TCheckBoxState state);
    void Inverse(TXPCheckTreeView* tree);

    TDimensionState* FDimState = nullptr;
    TGridInfo* FGridInfo = nullptr;
    std::unique_ptr<TChildIndex> FMemberIndex;
    std::unique_ptr<TChildIndex> FGroupIndex;
    // Parents that lost a child since their mark was last worked out: their mark may not be
    // what their children give any more, so they are scanned.
    std::unordered_map<TTreeNode*, bool> FStaleParents;
    // The group whose typed name was refused, what was typed and why, until RefusedGroupName.
    struct TRefusal {
        TTreeNode* Node = nullptr;
        String Typed;
        String Error;
    } FRefusal;
};

} // namespace kv
