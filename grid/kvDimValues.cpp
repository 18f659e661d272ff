/*
 * Lets the user edit one dimension's state: its plain members in a checkable member tree, its
 * groups and their members in a checkable group tree, and its display name, shown attribute and
 * sort order. FillForm copies every member into a node that owns the copy, with the node's mark
 * taken from the member's visibility. Drag and drop and the group tool bar move leaves between the
 * trees through TakeLeaves, PlaceChain, PlaceLeaf, FinishMarks and PruneLeaf. Throughout, the
 * per-parent child indexes and the set of stale parents are kept in step with every node added,
 * moved or deleted. OK checks the group names, rebuilds the member list from both trees with
 * FlushMembers and hands it to the state whole. A refused group name is posted as a message and
 * shown only after its editor has closed.
 */
#include "grid/kvDimValues.h"

#include <algorithm>
#include <utility>

#include "foundation/kvResStr.h"
#include "grid/kvDialogParts.h"
#include "platform/runtime/SortKeys.h"
#include "platform/ui/qt/Dialogs.h"

namespace kv {

namespace {

// Tree nodes of both trees' tool bars, in the order of their pictures.
enum : Integer { imgSelectAll, imgSelectNone, imgInverse, imgNewGroup, imgDelete };

// The grid shows a group as a row or column labelled with its name, and the explorer, the
// exports and the group operations know it by that name, found ignoring letter case: each needs
// one of its own.
const char* const EmptyGroupNameError = "The group name must not be empty";
const char* const DuplicateGroupNameError = "Another group is already named \"%s\"";

// The dialog's own message, posted when a typed group name was refused.
constexpr Cardinal WM_REFUSEDGROUPNAME = WM_USER + 1;

// Climbs to the top-level node; in the group tree, that is the group holding node.
TTreeNode* TopOf(TTreeNode* node) {
    while (node->Parent() != nullptr)
        node = node->Parent();
    return node;
}

// The nodes without children under node, in tree order; node itself when it has none.
std::vector<TTreeNode*> LeavesUnder(TTreeNode* node) {
    std::vector<TTreeNode*> leaves;
    // A childless node is its own only leaf, so dropping or deleting a single member goes the same
    // way as dropping or deleting a branch.
    if (node->Count() == 0) {
        leaves.push_back(node);
        return leaves;
    }
    std::vector<TTreeNode*> stack{node};
    while (!stack.empty()) {
        TTreeNode* n = stack.back();
        stack.pop_back();
        if (n->Count() == 0) {
            leaves.push_back(n);
            continue;
        }
        // Children are pushed last to first, so the first child is popped first and the leaves
        // come out in tree order: for a node with children A and B, where A holds a1 and a2, the
        // result is a1, a2, B.
        for (Integer i = n->Count() - 1; i >= 0; --i)
            stack.push_back(n->Item(i));
    }
    return leaves;
}

// The leaf's ancestors, from the first one below stopAt (nil: the top level); the leaf itself
// is not in it.
void AncestorsOf(TTreeNode* leaf, TTreeNode* stopAt, std::vector<TTreeNode*>& chain) {
    chain.clear();
    // The ancestors are gathered leaf-upward and then reversed, so the chain runs top-down, the
    // order in which PlaceChain rebuilds it: for leaf c under b under a with stopAt nil, the chain
    // is [a, b].
    for (TTreeNode* n = leaf->Parent(); n != nullptr && n != stopAt; n = n->Parent())
        chain.push_back(n);
    std::reverse(chain.begin(), chain.end());
}

// Both trees show their changes once, at the end, whatever happens in between.
class TTreesUpdate {
public:
    // BeginUpdate on both trees here and EndUpdate in the destructor, so the trees repaint once
    // even when the scope is left by an exception.
    TTreesUpdate(TCustomTreeView* a, TCustomTreeView* b) : FA(a->Items()), FB(b->Items()) {
        FA->BeginUpdate();
        FB->BeginUpdate();
    }
    ~TTreesUpdate() {
        // The updates end in the reverse of the order they began.
        FB->EndUpdate();
        FA->EndUpdate();
    }
    TTreesUpdate(const TTreesUpdate&) = delete;
    TTreesUpdate& operator=(const TTreesUpdate&) = delete;

private:
    TTreeNodes* FA;
    TTreeNodes* FB;
};

// A new node with a copy of member, as the last child of parent (the last top-level node for nil).
TTreeNode* AddMemberNode(TTreeNodes* nodes, TTreeNode* parent, const String& caption,
                         const TDimMember& member) {
    // The unique_ptr frees the copy if AddChildObject throws; once the node holds it, the node
    // owns it, and the trees' deletion handlers delete it.
    std::unique_ptr<TDimMember> copy = member.Clone();
    TTreeNode* node = nodes->AddChildObject(parent, caption, copy.get());
    copy.release();
    return node;
}

} // namespace

// ================================================================ child index
std::unordered_map<Integer, TTreeNode*>& TDimValuesFRM::TChildIndex::Of(TTreeNode* parent) {
    // Builds, on first use, a map from member index to child for one parent (nil meaning the top
    // level) and keeps it until Removed or Clear drops it.
    auto it = FByParent.find(parent);
    if (it != FByParent.end()) return it->second;
    auto& map = FByParent[parent];
    const Integer count = parent != nullptr ? parent->Count() : FNodes->TopLevelCount();
    map.reserve(static_cast<size_t>(count));
    // A nil parent reads the top-level nodes; any other parent reads its own children.
    for (Integer i = 0; i < count; ++i) {
        TTreeNode* child = parent != nullptr ? parent->Item(i) : FNodes->TopLevelItem(i);
        // The first child of a member index is the one found, as a search in order finds it.
        map.emplace(MemberOf(child)->MemberIndex(), child);
    }
    return map;
}

// Gives nil when no child of parent carries that member index.
TTreeNode* TDimValuesFRM::TChildIndex::Find(TTreeNode* parent, Integer memberIndex) {
    auto& map = Of(parent);
    auto it = map.find(memberIndex);
    return it != map.end() ? it->second : nullptr;
}

void TDimValuesFRM::TChildIndex::Added(TTreeNode* child) {
    // Only parents searched already have a map; the others are read in full when first searched.
    auto it = FByParent.find(child->Parent());
    // A node without a member copy is not filed.
    if (it != FByParent.end() && child->Data() != nullptr)
        it->second.emplace(MemberOf(child)->MemberIndex(), child);
}

void TDimValuesFRM::TChildIndex::Removed(TTreeNode* node) {
    // The removed node can no longer be a parent, so its own map goes with it.
    FByParent.erase(node);
    auto it = FByParent.find(node->Parent());
    if (it == FByParent.end() || node->Data() == nullptr) return;
    auto entry = it->second.find(MemberOf(node)->MemberIndex());
    // Another child of the same member may stand behind it: the parent is read again.
    if (entry != it->second.end() && entry->second == node) FByParent.erase(it);
}

// ================================================================ the form
TDimValuesFRM::TDimValuesFRM(TComponent* AOwner) : TForm(AOwner) {
    // A sizable tool window with fixed design-time sizes; the panels and controls below are placed
    // by pixel.
    SetBorderStyle(TFormBorderStyle::bsSizeToolWin);
    SetPosition(TPosition::poDesigned);
    SetBounds(Left(), Top(), 505, 461);
    Constraints()->SetMinWidth(150);
    SetKeyPreview(false);

    // The glyphs are listed in the order of the img* values, which are their indexes in the list.
    ToolImages =
        MakeGlyphList(this, {TDialogGlyph::dgCheckAll, TDialogGlyph::dgCheckNone,
                             TDialogGlyph::dgCheckInverse, TDialogGlyph::dgNewGroup, TDialogGlyph::dgDelete});
    GroupImages = MakeGlyphList(this, {TDialogGlyph::dgGroupClosed, TDialogGlyph::dgGroupOpen});

    TopPanel = new TPanel(this);
    TopPanel->SetParent(this);
    TopPanel->SetAlign(alTop);
    TopPanel->SetHeight(69);
    TopPanel->SetBevelOuter(TBevelCut::bvNone);
    TopPanel->SetCaption(String());
    pnDimSettings = MakeTitleBar(this, TopPanel, "Dimension settings");

    lbDisplayName = new TLabel(this);
    lbDisplayName->SetParent(TopPanel);
    lbDisplayName->SetBounds(8, 26, 160, 13);
    lbDisplayName->SetShowAccelChar(false);
    lbDisplayName->SetCaption("Display name:");
    DisplayNameEdit = new TEdit(this);
    DisplayNameEdit->SetParent(TopPanel);
    DisplayNameEdit->SetBounds(8, 41, 161, 21);
    DisplayNameEdit->OnChange = [this](TObject* s) { DisplayNameEditChange(s); };

    lbAttributeToDisplay = new TLabel(this);
    lbAttributeToDisplay->SetParent(TopPanel);
    lbAttributeToDisplay->SetBounds(180, 26, 160, 13);
    lbAttributeToDisplay->SetShowAccelChar(false);
    lbAttributeToDisplay->SetCaption("Attribute to display:");
    AttributeCombo = new TComboBox(this);
    AttributeCombo->SetParent(TopPanel);
    AttributeCombo->SetStyle(TComboBoxStyle::csDropDownList);
    static_cast<TControl*>(AttributeCombo)->SetBounds(180, 41, 161, 21);
    AttributeCombo->OnChange = [this](TObject* s) { AttributeComboChange(s); };

    BottomPanel = new TPanel(this);
    BottomPanel->SetParent(this);
    BottomPanel->SetAlign(alBottom);
    BottomPanel->SetHeight(25);
    BottomPanel->SetBevelOuter(TBevelCut::bvNone);
    BottomPanel->SetCaption(String());
    btnOk = new TKVButton(this);
    btnOk->SetParent(BottomPanel);
    btnOk->SetBounds(312, 2, 90, 22);
    btnOk->SetAnchors(TAnchors{TAnchorKind::akRight, TAnchorKind::akBottom});
    btnOk->OnClick = [this](TObject* s) { btnOkClick(s); };
    btnOk->SetDefault(true);
    btnCancel = new TKVButton(this);
    btnCancel->SetParent(BottomPanel);
    btnCancel->SetBounds(407, 2, 90, 22);
    btnCancel->SetAnchors(TAnchors{TAnchorKind::akRight, TAnchorKind::akBottom});
    btnCancel->OnClick = [this](TObject* s) { btnCancelClick(s); };
    btnCancel->SetCancel(true);

    LeftPanel = new TPanel(this);
    LeftPanel->SetParent(this);
    LeftPanel->SetAlign(alLeft);
    LeftPanel->SetWidth(249);
    LeftPanel->SetBevelOuter(TBevelCut::bvNone);
    LeftPanel->SetCaption(String());
    pnDimMembers = MakeTitleBar(this, LeftPanel, "Dimension members");
    // Both tool bars draw from the same image list.
    ToolBar1 = MakeToolBar(this, LeftPanel, ToolImages);
    tbSelectAll =
        AddToolButton(this, ToolBar1, imgSelectAll, String(), [this](TObject* s) { tbSelectAllClick(s); });
    tbSelectNone =
        AddToolButton(this, ToolBar1, imgSelectNone, String(), [this](TObject* s) { tbSelectNoneClick(s); });
    tbInverse =
        AddToolButton(this, ToolBar1, imgInverse, String(), [this](TObject* s) { tbInverseClick(s); });
    SortCombo = new TComboBox(this);
    // After the three buttons: the tool bar lines its controls up by their positions.
    SortCombo->SetLeft(3 * ToolBar1->ButtonWidth() + 1);
    SortCombo->SetParent(ToolBar1);
    SortCombo->SetStyle(TComboBoxStyle::csDropDownList);
    SortCombo->SetWidth(156);
    SortCombo->OnChange = [this](TObject* s) { SortComboChange(s); };
    Tr = new TXPCheckTreeView(this);
    Tr->SetParent(LeftPanel);
    Tr->SetAlign(alClient);
    Tr->SetDragMode(dmAutomatic);
    Tr->SetHideSelection(false);
    Tr->OnDragOver = [this](TObject* s, TObject* src, Integer x, Integer y, TDragState st, bool& a) {
        TreeDragOver(s, src, x, y, st, a);
    };
    Tr->OnDragDrop = [this](TObject* s, TObject* src, Integer x, Integer y) { TrDragDrop(s, src, x, y); };
    Tr->OnKeyDown = [this](TObject* s, Word& k, TShiftState sh) { TreeKeyDown(s, k, sh); };
    // The index must exist before OnAddition is set, since every node added to Tr is reported to
    // it.
    FMemberIndex = std::make_unique<TChildIndex>(Tr->Items());
    Tr->OnAddition = [this](TObject*, TTreeNode* node) { FMemberIndex->Added(node); };
    // Deleting a node removes it from the index, marks its parent stale so FinishMarks reads all
    // of that parent's children again, forgets any stale mark of the node itself, and frees the
    // member copy the node owned.
    Tr->OnDeletion = [this](TObject*, TTreeNode* node) {
        FMemberIndex->Removed(node);
        if (node->Parent() != nullptr) FStaleParents[node->Parent()] = true;
        FStaleParents.erase(node);
        delete MemberOf(node);
    };

    Splitter1 = new TSplitter(this);
    Splitter1->SetParent(this);
    Splitter1->SetLeft(250);
    Splitter1->SetAlign(alLeft);

    RightPanel = new TPanel(this);
    RightPanel->SetParent(this);
    RightPanel->SetAlign(alClient);
    RightPanel->SetBevelOuter(TBevelCut::bvNone);
    RightPanel->SetCaption(String());
    pnGroups = MakeTitleBar(this, RightPanel, "Groups");
    ToolBar2 = MakeToolBar(this, RightPanel, ToolImages);
    tbSelectAll2 =
        AddToolButton(this, ToolBar2, imgSelectAll, String(), [this](TObject* s) { tbSelectAllClick(s); });
    tbSelectNone2 =
        AddToolButton(this, ToolBar2, imgSelectNone, String(), [this](TObject* s) { tbSelectNoneClick(s); });
    tbInverse2 =
        AddToolButton(this, ToolBar2, imgInverse, String(), [this](TObject* s) { tbInverseClick(s); });
    AddToolSeparator(this, ToolBar2);
    tbNewGroup =
        AddToolButton(this, ToolBar2, imgNewGroup, String(), [this](TObject* s) { tbNewGroupClick(s); });
    tbDeleteItem =
        AddToolButton(this, ToolBar2, imgDelete, String(), [this](TObject* s) { tbDeleteItemClick(s); });
    // Only the group tree gets pictures; GroupTreeGetImageIndex picks them per node.
    GroupTree = new TXPCheckTreeView(this);
    GroupTree->SetParent(RightPanel);
    GroupTree->SetAlign(alClient);
    GroupTree->SetDragMode(dmAutomatic);
    GroupTree->SetHideSelection(false);
    GroupTree->SetImages(GroupImages);
    GroupTree->OnDragOver = [this](TObject* s, TObject* src, Integer x, Integer y, TDragState st, bool& a) {
        TreeDragOver(s, src, x, y, st, a);
    };
    GroupTree->OnDragDrop = [this](TObject* s, TObject* src, Integer x, Integer y) {
        GroupTreeDragDrop(s, src, x, y);
    };
    GroupTree->OnEditing = [this](TObject* s, TTreeNode* n, bool& allow) { GroupTreeEditing(s, n, allow); };
    GroupTree->OnEdited = [this](TObject* s, TTreeNode* n, String& text) { GroupTreeEdited(s, n, text); };
    // The posted message lets a refused name be reported after the tree has finished its edit.
    SetMessageHandler(WM_REFUSEDGROUPNAME, [this](TMessage&) { RefusedGroupName(); });
    GroupTree->OnGetImageIndex = [this](TObject* s, TTreeNode* n) { GroupTreeGetImageIndex(s, n); };
    GroupTree->OnGetSelectedIndex = [this](TObject* s, TTreeNode* n) { GroupTreeGetImageIndex(s, n); };
    GroupTree->OnKeyDown = [this](TObject* s, Word& k, TShiftState sh) { TreeKeyDown(s, k, sh); };
    // Kept in step with the group tree the same way FMemberIndex is kept in step with Tr.
    FGroupIndex = std::make_unique<TChildIndex>(GroupTree->Items());
    GroupTree->OnAddition = [this](TObject*, TTreeNode* node) { FGroupIndex->Added(node); };
    GroupTree->OnDeletion = [this](TObject*, TTreeNode* node) {
        FGroupIndex->Removed(node);
        if (node->Parent() != nullptr) FStaleParents[node->Parent()] = true;
        FStaleParents.erase(node);
        delete MemberOf(node);
    };

    // OK and Cancel come last in the Tab order, after what they confirm.
    BottomPanel->SetTabOrder(ControlCount());

    OnKeyUp = [this](TObject* s, Word& k, TShiftState sh) { TreeKeyDown(s, k, sh); };
    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnShow = [this](TObject* s) { FormShow(s); };
    AfterConstruction();
}

TDimValuesFRM::~TDimValuesFRM() {
    // The copies hang on the nodes; clearing the trees frees them before the controls go.
    Tr->Items()->Clear();
    GroupTree->Items()->Clear();
}

// Hints and button captions come from the resource strings.
void TDimValuesFRM::FormCreate(TObject* Sender) {
    SetCaption(LoadResString(_kvDimensionEditorCaption));
    tbSelectAll->SetHint(LoadResString(_kvSelectAll));
    tbSelectAll2->SetHint(LoadResString(_kvSelectAll));
    tbSelectNone->SetHint(LoadResString(_kvSelectNone));
    tbSelectNone2->SetHint(LoadResString(_kvSelectNone));
    tbInverse->SetHint(LoadResString(_kvInverse));
    tbInverse2->SetHint(LoadResString(_kvInverse));
    tbNewGroup->SetHint(LoadResString(_kvCreateNewGroup));
    tbDeleteItem->SetHint(LoadResString(_kvDeleteItem));
    btnOk->SetCaption(LoadResString(_kvOK));
    btnCancel->SetCaption(LoadResString(_kvCancel));
}

// The panel titles and labels are loaded again from the resources each time the dialog is shown.
void TDimValuesFRM::FormShow(TObject* Sender) {
    pnDimSettings->SetCaption(LoadResString(_kvDimensionSettings));
    pnDimMembers->SetCaption(LoadResString(_kvDimensionMembers));
    pnGroups->SetCaption(LoadResString(_kvGroups));
    lbDisplayName->SetCaption(LoadResString(_kvDisplayName));
    lbAttributeToDisplay->SetCaption(LoadResString(_kvAttributeToDisplay));
}

void TDimValuesFRM::FillForm(TDimensionState* DimState, TGridInfo* GridInfo) {
    // The hourglass stays for the whole fill and goes when the scope ends.
    TScreenCursorScope cursor(crHourGlass);
    FDimState = DimState;
    FGridInfo = GridInfo;

    SortCombo->Items()->Clear();
    for (TDimSortType t : {TDimSortType::dsDatabase, TDimSortType::dsNameAsc, TDimSortType::dsNameDesc,
                           TDimSortType::dsCustom})
        SortCombo->Items()->Add(DimSortType2Str(t));
    // The items are added in the order of the sort type's values, so the value cast to an index
    // picks its item; SortComboChange and btnOkClick cast the index back the same way.
    SortCombo->SetItemIndex(static_cast<Integer>(DimState->SortType()));
    // The sort methods whole in the font in use: the list and its panel widen when they need to.
    SortCombo->SetWidth(ComboWidthForItems(SortCombo));
    // The panel keeps a 4-pixel margin right of the list.
    const Integer sortRight = SortCombo->Left() + SortCombo->Width() + 4;
    if (LeftPanel->Width() < sortRight) LeftPanel->SetWidth(sortRight);

    {
        TTreesUpdate update(Tr, GroupTree);
        Tr->Items()->Clear();
        GroupTree->Items()->Clear();
        // The indexes and the stale set are emptied after the trees, so nothing from the old nodes
        // remains.
        FMemberIndex->Clear();
        FGroupIndex->Clear();
        FStaleParents.clear();
        // The marks are the members' own flags first; the parents then take what their
        // children give them, as marking each node in turn would leave them.
        const TTreeCheckMode memberMode = Tr->CheckMode(), groupMode = GroupTree->CheckMode();
        // With cmSingle each SetNodeMark touches only its own node; both modes are put back on the
        // normal path and on the failing one.
        Tr->SetCheckMode(cmSingle);
        GroupTree->SetCheckMode(cmSingle);
        struct TPending {
            TDimMember* Member;
            TTreeNode* Parent;
            TTreeNodes* Nodes;
        };
        std::vector<TPending> work;
        const TDimMembers* members = DimState->Members();
        // Pushing from last to first and popping from the back adds the members in list order,
        // depth first, each child after its parent's node exists: members [X, Y], where X has
        // child x, go in as X, x, Y.
        for (Integer i = members != nullptr ? members->Count() - 1 : -1; i >= 0; --i) {
            TDimMember* m = members->Items(i);
            // A group goes with all its descendants into the group tree; any other member goes
            // into the member tree.
            work.push_back({m, nullptr, m->IsGroup() ? GroupTree->Items() : Tr->Items()});
        }
        try {
            while (!work.empty()) {
                const TPending p = work.back();
                work.pop_back();
                TTreeNode* node = AddMemberNode(p.Nodes, p.Parent, p.Member->Caption(), *p.Member);
                SetNodeMark(node,
                            p.Member->Visible() ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked);
                if (const TDimMembers* children = p.Member->Children())
                    for (Integer c = children->Count() - 1; c >= 0; --c)
                        work.push_back({children->Items(c), node, p.Nodes});
            }
        } catch (...) {
            Tr->SetCheckMode(memberMode);
            GroupTree->SetCheckMode(groupMode);
            throw;
        }
        Tr->SetCheckMode(memberMode);
        GroupTree->SetCheckMode(groupMode);
        // With the modes restored, the parents' marks are worked out from their children.
        Tr->MakeChecksConsistent();
        GroupTree->MakeChecksConsistent();
        // Sorted inside the update scope, so the filled tree is shown once, already in order.
        SortTR(DimState->SortType());
    }

    DisplayNameEdit->SetText(DimState->DisplayName());

    AttributeCombo->Items()->Clear();
    const TAttributeList* attributes =
        DimState->Dimension() != nullptr ? DimState->Dimension()->AttributeList() : nullptr;
    // With no attributes there is a single default entry, already selected.
    if (attributes == nullptr || attributes->Count() == 0) {
        AttributeCombo->Items()->Add(LoadResString(_kvDefaultAttributeName));
        AttributeCombo->SetItemIndex(0);
    } else {
        Integer selected = -1;
        for (Integer i = 0; i < attributes->Count(); ++i) {
            AttributeCombo->Items()->Add(attributes->GetItem(i));
            // The first attribute matching the state's, ignoring letter case, is selected; when
            // none matches, the index stays -1 and nothing is selected.
            if (selected < 0 && AnsiSameText(attributes->GetItem(i), DimState->Attribute())) selected = i;
        }
        AttributeCombo->SetItemIndex(selected);
    }
}

void TDimValuesFRM::SortComboChange(TObject* Sender) {
    // A negative index means nothing is chosen, and the tree is left as it is.
    if (SortCombo->ItemIndex() >= 0) SortTR(static_cast<TDimSortType>(SortCombo->ItemIndex()));
}

// Builds a comparison for the chosen sort and applies it to the member tree only.
void TDimValuesFRM::SortTR(TDimSortType SortType) {
    TTVSortProc compare;
    switch (SortType) {
    case TDimSortType::dsDatabase:
        compare = [](TTreeNode* a, TTreeNode* b, Int64) -> Integer {
            const Integer ra = MemberOf(a)->DatabaseRank(), rb = MemberOf(b)->DatabaseRank();
            return ra < rb ? -1 : ra > rb ? 1 : 0;
        };
        break;
    case TDimSortType::dsNameAsc:
        // Uses the nodes' displayed texts, so the order follows the attribute currently shown.
        compare = [](TTreeNode* a, TTreeNode* b, Int64) { return AnsiCompareStrFast(a->Text(), b->Text()); };
        break;
    case TDimSortType::dsNameDesc:
        // The arguments are swapped to give the descending order.
        compare = [](TTreeNode* a, TTreeNode* b, Int64) { return AnsiCompareStrFast(b->Text(), a->Text()); };
        break;
    case TDimSortType::dsCustom: {
        // Without a compare handler or a state, a custom sort leaves the tree unchanged.
        if (FGridInfo == nullptr || !FGridInfo->OnCompareDimensionMembers || FDimState == nullptr) return;
        // Held by the comparison itself, so that sorts of several dialogs never share it.
        TDimensionState* state = FDimState;
        const TOnCompareDimensionMembers handler = FGridInfo->OnCompareDimensionMembers;
        compare = [state, handler](TTreeNode* a, TTreeNode* b, Int64) -> Integer {
            const Integer ia = MemberOf(a)->MemberIndex(), ib = MemberOf(b)->MemberIndex();
            // Members with a negative index, such as groups made here with -1, come before every
            // cube member and tie among themselves: ia = -1 and ib = 3 gives -1.
            if (ia < 0 || ib < 0) return ia < 0 && ib < 0 ? 0 : ia < 0 ? -1 : 1;
            const TIntegerArray* stateSlots = state->StateIndexOfCubeMember();
            // The member indexes are mapped through the state's slot table before the handler sees
            // them.
            return handler(state, stateSlots->GetItem(ia), stateSlots->GetItem(ib));
        };
        break;
    }
    }
    Tr->CustomSort(compare, 0, true);
}

void TDimValuesFRM::AttributeComboChange(TObject* Sender) {
    ChangeAttribute(Tr, AttributeCombo->Text());
}

void TDimValuesFRM::ChangeAttribute(TXPCheckTreeView* Tree, const String& AttributeName) {
    // Nothing changes until a state with a dimension is set, or when the dimension has no
    // attribute of that name.
    if (FDimState == nullptr || FDimState->Dimension() == nullptr) return;
    const TAttributeList* attributes = FDimState->Dimension()->AttributeList();
    const TStringArray* captions = attributes != nullptr ? attributes->FindCaptions(AttributeName) : nullptr;
    if (captions == nullptr) return;
    const TSortType sorting = Tree->SortType();
    // Automatic sorting is off while the captions change and is restored afterwards, on the
    // failing path as well.
    Tree->SetSortType(TSortType::stNone);
    TTreeNodes* nodes = Tree->Items();
    nodes->BeginUpdate();
    try {
        for (TTreeNode* node = nodes->GetFirstNode(); node != nullptr; node = node->GetNext()) {
            TDimMember* member = MemberOf(node);
            const Integer index = member->MemberIndex();
            // Nodes without a caption at their index, such as groups with -1, keep their text.
            if (index < 0 || index >= captions->Count()) continue;
            // Both the member copy and the node's text take the new caption.
            member->SetCaption(captions->GetItem(index));
            node->SetText(member->Caption());
        }
    } catch (...) {
        nodes->EndUpdate();
        Tree->SetSortType(sorting);
        throw;
    }
    nodes->EndUpdate();
    Tree->SetSortType(sorting);
}

void TDimValuesFRM::DisplayNameEditChange(TObject* Sender) {
    // The display name is appended directly to the resource caption.
    SetCaption(LoadResString(_kvDimensionEditorCaption) + DisplayNameEdit->Text());
}

// ---------------------------------------------------------------- marks
void TDimValuesFRM::SelectAll(TXPCheckTreeView* tree, TCheckBoxState state) {
    // Every node gets the state, parents included, so no parent is left with an older mark.
    TTreeNodes* nodes = tree->Items();
    nodes->BeginUpdate();
    for (TTreeNode* node = nodes->GetFirstNode(); node != nullptr; node = node->GetNext())
        SetNodeMark(node, state);
    nodes->EndUpdate();
}

void TDimValuesFRM::Inverse(TXPCheckTreeView* tree) {
    TTreeNodes* nodes = tree->Items();
    nodes->BeginUpdate();
    // Only leaves are flipped, and anything not checked becomes checked; the parents are then
    // worked out from them, so a parent with one checked and one unchecked leaf stays grayed.
    for (TTreeNode* node = nodes->GetFirstNode(); node != nullptr; node = node->GetNext())
        if (node->Count() == 0)
            SetNodeMark(node, NodeMark(node) == TCheckBoxState::cbChecked ? TCheckBoxState::cbUnchecked
                                                                          : TCheckBoxState::cbChecked);
    tree->MakeChecksConsistent();
    nodes->EndUpdate();
}

void TDimValuesFRM::tbSelectAllClick(TObject* Sender) {
    // One handler serves both tool bars; the sender picks the tree.
    SelectAll(Sender == tbSelectAll2 ? GroupTree : Tr, TCheckBoxState::cbChecked);
}

void TDimValuesFRM::tbSelectNoneClick(TObject* Sender) {
    SelectAll(Sender == tbSelectNone2 ? GroupTree : Tr, TCheckBoxState::cbUnchecked);
}

void TDimValuesFRM::tbInverseClick(TObject* Sender) {
    Inverse(Sender == tbInverse2 ? GroupTree : Tr);
}

// ---------------------------------------------------------------- groups
void TDimValuesFRM::DoNewGroup(TXPCheckTreeView* Tree) {
    // A member index of -1 marks a member that does not come from the cube.
    auto group = std::make_unique<TDimMember>(LoadResString(_kvNewGroupCaption));
    group->SetIsGroup(true);
    group->SetMemberIndex(-1);
    // The node owns the group from here on, so the unique_ptr gives it up.
    TTreeNode* node = Tree->Items()->AddChildObject(nullptr, group->Caption(), group.get());
    group.release();
    SetNodeMark(node, TCheckBoxState::cbChecked);
    Tree->SetSelected(node);
    FocusIfShowing(Tree);
    // Renaming starts at once when the tree is on screen.
    if (Tree->Showing()) node->EditText();
}

void TDimValuesFRM::tbNewGroupClick(TObject* Sender) {
    DoNewGroup(GroupTree);
}

void TDimValuesFRM::tbDeleteItemClick(TObject* Sender) {
    TTreeNode* node = GroupTree->Selected();
    if (node == nullptr) return;
    // The group itself may go only when the selected node is top-level and its member index is not
    // -2; otherwise an emptied group stays.
    DoDeleteNode(node, node->Parent() == nullptr && MemberOf(node)->MemberIndex() != -2);
}

// For each leaf, FirstOf counts how many levels up it stands at index 0: a leaf first under b, b
// first under a, and a top-level gives 2. Pruned last leaf first, only that leaf removes those
// emptied ancestors.
std::vector<TDimValuesFRM::TTakenLeaf> TDimValuesFRM::TakeLeaves(TTreeNode* node) {
    const std::vector<TTreeNode*> leaves = LeavesUnder(node);
    std::vector<TTakenLeaf> taken;
    taken.reserve(leaves.size());
    for (TTreeNode* leaf : leaves) {
        Integer firstOf = 0;
        for (TTreeNode* n = leaf; n->Parent() != nullptr && n->Index() == 0; n = n->Parent())
            ++firstOf;
        taken.push_back({leaf, leaf->Parent(), firstOf, false});
    }
    return taken;
}

TTreeNode* TDimValuesFRM::PlaceChain(TXPCheckTreeView* tree, TChildIndex& index, TTreeNode* start,
                                     const std::vector<TTreeNode*>& chain, std::vector<TTreeNode*>& added) {
    // Walks the chain top-down, reusing a child with the same member index under the current node
    // or adding a copy with the link's caption; each node it adds is recorded in added for
    // FinishMarks.
    TTreeNode* current = start;
    for (TTreeNode* link : chain) {
        const TDimMember* member = MemberOf(link);
        TTreeNode* found = index.Find(current, member->MemberIndex());
        if (found == nullptr) {
            found = AddMemberNode(tree->Items(), current, link->Text(), *member);
            added.push_back(found);
        }
        current = found;
    }
    return current;
}

TTreeNode* TDimValuesFRM::PlaceLeaf(TTakenLeaf& leaf, TChildIndex& fromIndex, TXPCheckTreeView* tree,
                                    TChildIndex& index, TTreeNode* parent, bool alwaysNew,
                                    std::vector<TTreeNode*>& added) {
    // When the target parent already has a node for this member, that node takes the leaf's mark
    // and the leaf stays where it is, to be deleted by PruneLeaf.
    TTreeNode* node = leaf.Leaf;
    if (!alwaysNew) {
        if (TTreeNode* found = index.Find(parent, MemberOf(node)->MemberIndex())) {
            SetNodeMark(found, NodeMark(node));
            return found;
        }
    }
    // Moving the node instead of copying it and deleting it spares two allocations and two
    // frees per member. What the deletion and addition events would do for the two nodes is
    // done here: the moved node is announced to neither tree.
    fromIndex.Removed(node);
    // The old parent has lost a child, so its mark must be read again in full.
    if (leaf.From != nullptr) FStaleParents[leaf.From] = true;
    FStaleParents.erase(node);
    // The node moves with its own member copy, so no copy is made and none is freed.
    node->MoveToLast(tree->Items(), parent);
    // The pictures a new node starts with (the group tree sets them as it paints).
    node->SetImageIndex(0);
    node->SetSelectedIndex(0);
    node->SetOverlayIndex(-1);
    // Filed after the move, so it goes under its new parent's map.
    index.Added(node);
    leaf.Moved = true;
    added.push_back(node);
    return node;
}

void TDimValuesFRM::PruneLeaf(const TTakenLeaf& leaf, TTreeNode* stopAt) {
    // A moved leaf has already left its tree; only a merged one is deleted.
    if (!leaf.Moved) leaf.Leaf->Delete();
    TTreeNode* parent = leaf.From;
    // Climbs at most FirstOf levels, stopping at stopAt or at the first ancestor that still has
    // children; each deletion goes through the tree's deletion handler.
    for (Integer level = 0;
         level < leaf.FirstOf && parent != nullptr && parent != stopAt && parent->Count() == 0; ++level) {
        TTreeNode* up = parent->Parent();
        parent->Delete();
        parent = up;
    }
}

void TDimValuesFRM::FinishMarks(const std::vector<TTreeNode*>& marked, const std::vector<TTreeNode*>& added) {
    // The nodes made or moved here, whose marks did not come from their old children.
    std::unordered_map<TTreeNode*, bool> fresh;
    for (TTreeNode* node : added)
        fresh.emplace(node, true);
    // Each parent once, deepest first, from children whose marks are final.
    std::vector<TTreeNode*> parents;
    std::unordered_map<TTreeNode*, bool> seen;
    // For each parent, the children whose marks changed.
    std::unordered_map<TTreeNode*, std::vector<TTreeNode*>> changed;
    for (TTreeNode* node : marked) {
        if (node->Parent() != nullptr) changed[node->Parent()].push_back(node);
        // The climb stops at an ancestor seen before, whose own ancestors are already listed.
        for (TTreeNode* p = node->Parent(); p != nullptr && seen.emplace(p, true).second; p = p->Parent()) {
            parents.push_back(p);
            if (p->Parent() != nullptr) changed[p->Parent()].push_back(p);
        }
    }
    // Deepest first, so each parent is worked out after its children; every parent has at least
    // the child that led to it.
    std::stable_sort(parents.begin(), parents.end(),
                     [](TTreeNode* a, TTreeNode* b) { return a->Level() > b->Level(); });
    for (TTreeNode* p : parents) {
        const std::vector<TTreeNode*>& kids = changed[p];
        // A parent whose mark was worked out from its old children, none of which changed, only
        // meets its new children; any other is read in full.
        bool onlyGained =
            !fresh.count(p) && !FStaleParents.count(p) && static_cast<Integer>(kids.size()) < p->Count();
        for (size_t i = 0; i < kids.size() && onlyGained; ++i)
            onlyGained = fresh.count(kids[i]) > 0;
        TCheckBoxState common;
        if (onlyGained) {
            common = NodeMark(p);
            for (TTreeNode* child : kids)
                if (NodeMark(child) != common) common = TCheckBoxState::cbGrayed;
        } else {
            const Integer count = p->Count();
            // The full scan stops as soon as the mark is grayed.
            common = NodeMark(p->Item(0));
            for (Integer i = 1; i < count && common != TCheckBoxState::cbGrayed; ++i)
                if (NodeMark(p->Item(i)) != common) common = TCheckBoxState::cbGrayed;
        }
        SetNodeMark(p, common);
        // Its mark is now current.
        FStaleParents.erase(p);
    }
}

void TDimValuesFRM::DoDropNode(TTreeNode* Node, TTreeNode* Group) {
    // Copies the ancestor chains of all leaves under Node into Group, then moves or merges the
    // leaves there.
    if (Node == nullptr || Group == nullptr) return;
    {
        TTreesUpdate update(Tr, GroupTree);
        std::vector<TTakenLeaf> leaves = TakeLeaves(Node);
        std::vector<TTreeNode*> marked, added, chain;
        for (TTakenLeaf& leaf : leaves) {
            // A nil stop keeps the leaf's whole ancestry, from the top-level member down.
            AncestorsOf(leaf.Leaf, nullptr, chain);
            TTreeNode* parent = PlaceChain(GroupTree, *FGroupIndex, Group, chain, added);
            marked.push_back(PlaceLeaf(leaf, *FMemberIndex, GroupTree, *FGroupIndex, parent, false, added));
        }
        // Parents are worked out only when the group tree ties its marks to its children.
        if (GroupTree->CheckMode() == cmTree) FinishMarks(marked, added);
        // Last leaf first: the same parents go as when every leaf was deleted in that order.
        for (auto leaf = leaves.rbegin(); leaf != leaves.rend(); ++leaf)
            PruneLeaf(*leaf, nullptr);
    }
    FocusIfShowing(GroupTree);
}

// Returns the leaves under Node from the group tree to the member tree, with their ancestors below
// the group rebuilt there.
void TDimValuesFRM::DoDeleteNode(TTreeNode* Node, bool DeleteGroup) {
    if (Node == nullptr) return;
    {
        TTreesUpdate update(Tr, GroupTree);
        TTreeNode* group = TopOf(Node);
        // An empty group has no leaves to return; it is deleted only when DeleteGroup allows it.
        if (Node == group && Node->Count() == 0) {
            if (DeleteGroup) Node->Delete();
        } else {
            std::vector<TTakenLeaf> leaves = TakeLeaves(Node);
            std::vector<TTreeNode*> marked, added, chain;
            for (TTakenLeaf& leaf : leaves) {
                // The chain stops below the group, so the group itself is never copied into the
                // member tree.
                AncestorsOf(leaf.Leaf, group, chain);
                // A member straight below its group always becomes a new top-level member.
                TTreeNode* parent =
                    chain.empty() ? nullptr : PlaceChain(Tr, *FMemberIndex, nullptr, chain, added);
                marked.push_back(
                    PlaceLeaf(leaf, *FGroupIndex, Tr, *FMemberIndex, parent, chain.empty(), added));
            }
            if (Tr->CheckMode() == cmTree) FinishMarks(marked, added);
            // One stable sort by caption at the end orders the tree as a sort after every leaf
            // would: each such sort keeps equal captions in the order they came.
            // The member tree has no compare handler, so its alphabetic sort is this one.
            if (!leaves.empty()) Tr->AlphaSort(true);
            for (auto leaf = leaves.rbegin(); leaf != leaves.rend(); ++leaf)
                PruneLeaf(*leaf, DeleteGroup ? nullptr : group);
        }
    }
    FocusIfShowing(Tr);
}

// ---------------------------------------------------------------- dragging
void TDimValuesFRM::TreeDragOver(TObject* Sender, TObject* Source, Integer X, Integer Y, TDragState State,
                                 bool& Accept) {
    // Only a drag from the other check tree is accepted.
    Accept = dynamic_cast<TXPCheckTreeView*>(Source) != nullptr && Source != Sender;
}

void TDimValuesFRM::GroupTreeDragDrop(TObject* Sender, TObject* Source, Integer X, Integer Y) {
    auto* source = dynamic_cast<TXPCheckTreeView*>(Source);
    if (source == nullptr || source->Selected() == nullptr) return;
    TTreeNode* target = GroupTree->GetNodeAt(X, Y);
    if (target == nullptr) return;
    // Dropping anywhere inside a group adds to its top-level group; a drop on empty space does
    // nothing.
    DoDropNode(source->Selected(), TopOf(target));
}

void TDimValuesFRM::TrDragDrop(TObject* Sender, TObject* Source, Integer X, Integer Y) {
    // The group tree's selected node is returned, whatever was dragged; a top-level group is not
    // moved back this way.
    TTreeNode* node = GroupTree->Selected();
    if (node == nullptr || node->Parent() == nullptr) return;
    DoDeleteNode(node, false);
}

void TDimValuesFRM::GroupTreeEditing(TObject* Sender, TTreeNode* Node, bool& AllowEdit) {
    // Every node of the group tree may be renamed.
    AllowEdit = true;
}

String TDimValuesFRM::GroupNameError(const TTreeNode* Node, const String& Name) const {
    // Names are compared trimmed and ignoring letter case: "  Sales " clashes with "sales".
    const String name = Trim(Name);
    if (name.empty()) return EmptyGroupNameError;
    TTreeNodes* groups = GroupTree->Items();
    for (Integer i = 0; i < groups->TopLevelCount(); ++i) {
        const TTreeNode* other = groups->TopLevelItem(i);
        if (other != Node && AnsiSameText(Trim(other->Text()), name))
            return Format(DuplicateGroupNameError, {name});
    }
    // An empty result means the name is accepted.
    return String();
}

void TDimValuesFRM::GroupTreeEdited(TObject* Sender, TTreeNode* Node, String& S) {
    // Only the groups' names are the grid's labels of their own; members keep their captions.
    if (Node == nullptr || Node->Parent() != nullptr) return;
    const String error = GroupNameError(Node, S);
    if (error.empty()) return;
    // The refusal is stored, the node keeps its old text through S, and the message is posted so
    // the error shows once the edit has finished.
    FRefusal = TRefusal{Node, S, error};
    S = Node->Text();
    PostMessage(this, WM_REFUSEDGROUPNAME);
}

void TDimValuesFRM::RefusedGroupName() {
    // The pending refusal is taken and cleared, so it is reported at most once.
    const TRefusal refusal = std::exchange(FRefusal, TRefusal());
    // Nothing is shown while the dialog is closing or hidden, or while another edit is under way.
    if (refusal.Node == nullptr || ModalResult() != mrNone || !Showing() || GroupTree->IsEditing()) return;
    // The group may have gone meanwhile (deleted, or the dialog refilled).
    TTreeNodes* groups = GroupTree->Items();
    bool present = false;
    for (Integer i = 0; i < groups->TopLevelCount() && !present; ++i)
        present = groups->TopLevelItem(i) == refusal.Node;
    if (!present) return;
    MessageDlg(refusal.Error, mtError, {mbOK});
    if (ModalResult() != mrNone || !Showing()) return;
    GroupTree->SetSelected(refusal.Node);
    FocusIfShowing(GroupTree);
    // When an editor opens, it gets the refused text, all selected, ready to be corrected.
    if (!refusal.Node->EditText()) return;
    if (TCustomEdit* editor = GroupTree->EditControl()) {
        editor->SetText(refusal.Typed);
        editor->SelectAll();
    }
}

// Stops at the first unacceptable group, selects it and throws; btnOkClick calls this before
// anything is written.
void TDimValuesFRM::CheckGroupNames() {
    TTreeNodes* groups = GroupTree->Items();
    for (Integer i = 0; i < groups->TopLevelCount(); ++i) {
        TTreeNode* node = groups->TopLevelItem(i);
        const String error = GroupNameError(node, node->Text());
        if (error.empty()) continue;
        // The refused name is shown where it can be mended (F2).
        GroupTree->SetSelected(node);
        FocusIfShowing(GroupTree);
        throw ECubeError(error);
    }
}

void TDimValuesFRM::GroupTreeGetImageIndex(TObject* Sender, TTreeNode* Node) {
    // Only top-level groups get a picture, open (1) when expanded and closed (0) otherwise, the
    // order of GroupImages; members below them get -1 for none.
    const Integer image = Node->Parent() != nullptr ? -1 : Node->Expanded() ? 1 : 0;
    Node->SetImageIndex(image);
    Node->SetSelectedIndex(image);
}

void TDimValuesFRM::TreeKeyDown(TObject* Sender, Word& Key, TShiftState Shift) {
    auto* tree = dynamic_cast<TXPCheckTreeView*>(Sender);
    // Keys from any control other than the two trees are ignored.
    if (tree != Tr && tree != GroupTree) return;
    switch (Key) {
    case VK_F2:
        // F2 renames the selected node unless an edit is already open.
        if (!tree->IsEditing() && tree->Selected() != nullptr) tree->Selected()->EditText();
        break;
    case VK_ESCAPE:
        SetModalResult(mrCancel);
        break;
    case VK_RETURN:
        // Return confirms the dialog as the OK button would.
        btnOkClick(Sender);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- confirming
void TDimValuesFRM::FlushMembers(TTreeNodes* nodes, TDimMembers* target, TDimMembers* groups) {
    struct TPending {
        TTreeNode* Node;
        TDimMember* Parent;
    };
    // Top-level nodes are pushed last to first and children likewise, so members are rebuilt in
    // tree order, each one before its children.
    std::vector<TPending> work;
    for (Integer i = nodes->TopLevelCount() - 1; i >= 0; --i)
        work.push_back({nodes->TopLevelItem(i), nullptr});
    while (!work.empty()) {
        const TPending p = work.back();
        work.pop_back();
        std::unique_ptr<TDimMember> copy = MemberOf(p.Node)->Clone();
        // The node's text and mark win over the copy's: unchecked gives an invisible member,
        // checked or grayed a visible one.
        copy->SetCaption(p.Node->Text());
        copy->SetVisible(NodeMark(p.Node) != TCheckBoxState::cbUnchecked);
        TDimMember* member = copy.get();
        if (p.Parent != nullptr) {
            p.Parent->AppendChild(std::move(copy));
        } else {
            target->Add(std::move(copy));
            // member still points at the copy target now holds, so a top-level group is listed in
            // both.
            if (groups != nullptr && member->IsGroup()) groups->Add(member);
        }
        for (Integer c = p.Node->Count() - 1; c >= 0; --c)
            work.push_back({p.Node->Item(c), member});
    }
}

void TDimValuesFRM::btnOkClick(TObject* Sender) {
    // Until FillForm has set a state, OK only closes the dialog.
    if (FDimState == nullptr) {
        SetModalResult(mrOk);
        return;
    }
    // Before anything is written: a refused name leaves the dialog open and the state untouched.
    // A group name still in its editor counts with what it holds, and one refused on the way here
    // (the editor ended as OK took the focus) is said first.
    if (GroupTree->IsEditing() && GroupTree->Selected() != nullptr) GroupTree->Selected()->EndEdit(false);
    // A refusal made by ending the editor, just above or as OK took the focus, is shown now;
    // RefusedGroupName clears it, so the posted message later finds nothing.
    if (FRefusal.Node != nullptr) {
        RefusedGroupName();
        return;
    }
    // A name refused here throws, leaving the dialog open and the state untouched.
    CheckGroupNames();
    // Once the result is set, a refusal still queued is no longer shown.
    SetModalResult(mrOk);
    // The new tree is built apart and handed over whole, so a failure on the way leaves the
    // state as it was.
    auto members = std::make_unique<TDimMembers>();
    members->SetCaseSensitive(FDimState->CaseSensitive());
    auto groups = std::make_unique<TDimMembers>(false);
    groups->SetCaseSensitive(FDimState->CaseSensitive());
    FlushMembers(Tr->Items(), members.get(), nullptr);
    FlushMembers(GroupTree->Items(), members.get(), groups.get());
    // When no groups remain, the state gets no group list at all.
    if (groups->Count() == 0) groups.reset();
    FDimState->ReplaceMembers(std::move(members), std::move(groups));
    FDimState->RebuildMembers(true);

    TDimensionStates* states = FDimState->States();
    // The state changes go out as one update of the states, which is ended on the failing path as
    // well.
    if (states != nullptr) states->BeginUpdate();
    try {
        FDimState->SetDisplayName(DisplayNameEdit->Text());
        FDimState->ChangeAttribute(AttributeCombo->Text(), false);
        if (SortCombo->ItemIndex() >= 0) FDimState->Sort(static_cast<TDimSortType>(SortCombo->ItemIndex()));
        FDimState->FullRebuild();
    } catch (...) {
        if (states != nullptr) states->EndUpdate();
        throw;
    }
    if (states != nullptr) states->EndUpdate();
}

void TDimValuesFRM::btnCancelClick(TObject* Sender) {
    // Nothing is written back; the trees' copies are freed with the dialog.
    SetModalResult(mrCancel);
}

} // namespace kv
