/*
 * A dialog that builds all of its controls in code and edits the view's dimension layout as a
 * tree. FillTree adds one group node per row, column and page list, and a child per dimension
 * carrying a heap TDimStateData that the tree's deletion handler frees. Moving the selection saves
 * the property panel into the previous node's record and loads the new one. A node's image index
 * records its group, so dragging only moves nodes and resets that index, and btnOkClick reads it
 * back. OK then recomputes changed range dimensions and rebuilds the view's lists inside one
 * BeginChange/EndChange.
 */
#include "grid/kvDimMap.h"

#include <algorithm>
#include <exception>

#include "foundation/kvResStr.h"
#include "grid/kvDialogParts.h"
#include "grid/kvDimValues.h"

namespace kv {

namespace {

// These are the indexes into Images, in the order MakeGlyphList receives them, and they also
// identify a node's group. The tests "< imgPages" count on rows and columns coming before pages.
enum : Integer { imgRows, imgColumns, imgPages };

// The message of the EConvertError that SaveProperties raises for a count below 1, so that count
// is refused like text that is no number.
const char* const MemberCountTooSmall = "The member count must be 1 or more";

// Every property box starts at left 112, 170 wide and 21 high; LayoutProperties later moves and
// widens all three to fit the fonts in use.
TComboBox* MakeList(TComponent* owner, TWinControl* parent, Integer top) {
    auto* combo = new TComboBox(owner);
    combo->SetParent(parent);
    combo->SetStyle(TComboBoxStyle::csDropDownList);
    static_cast<TControl*>(combo)->SetBounds(112, top, 170, 21);
    return combo;
}

} // namespace

// A null state is stored, but the other fields keep their values, which are the defaults when
// called from the constructor. The range fields are read only for a range-based dimension and
// otherwise keep what they held.
void TDimStateData::Assign(TDimensionState* State) {
    DimensionState = State;
    if (State == nullptr) return;
    SortType = State->SortType();
    TotalAppearance = State->TotalAppearance();
    Attribute = State->Attribute();
    const TDimension* dimension = State->Dimension();
    RangeBased = dimension != nullptr && dimension->RangeBased();
    if (RangeBased) {
        RangeMemberCount = dimension->RangeMemberCount();
        RangeTransformMethod = dimension->RangeTransformMethod();
    }
}

TfmDimMap::TfmDimMap(TComponent* AOwner) : TForm(AOwner) {
    SetPosition(TPosition::poScreenCenter);
    SetBounds(Left(), Top(), 546, 357);
    // The glyph order must match imgRows, imgColumns and imgPages.
    Images = MakeGlyphList(this, {TDialogGlyph::dgRows, TDialogGlyph::dgColumns, TDialogGlyph::dgPages});

    pnButtons = MakePanel(this, this, alBottom);
    pnButtons->SetHeight(28);
    btnOk = new TKVButton(this);
    btnOk->SetParent(pnButtons);
    // With the form 546 wide, OK sits at 356 and Cancel at 450, each 90 wide with a 4-pixel gap.
    // The right anchors keep them at the right edge as the dialog widens.
    btnOk->SetBounds(Width() - 190, 3, 90, 22);
    btnOk->SetAnchors(TAnchors{TAnchorKind::akRight, TAnchorKind::akBottom});
    btnOk->OnClick = [this](TObject* s) { btnOkClick(s); };
    btnOk->SetDefault(true);
    btnCancel = new TKVButton(this);
    btnCancel->SetParent(pnButtons);
    btnCancel->SetBounds(Width() - 96, 3, 90, 22);
    btnCancel->SetAnchors(TAnchors{TAnchorKind::akRight, TAnchorKind::akBottom});
    btnCancel->OnClick = [this](TObject* s) { btnCancelClick(s); };
    btnCancel->SetCancel(true);

    pnLeft = MakePanel(this, this, alLeft);
    pnLeft->SetWidth(249);
    pnDimensions = MakeTitleBar(this, pnLeft, "Dimension Map");
    tvDimMap = new TTreeView(this);
    tvDimMap->SetParent(pnLeft);
    tvDimMap->SetAlign(alClient);
    tvDimMap->SetDragMode(dmAutomatic);
    tvDimMap->SetHideSelection(false);
    tvDimMap->SetImages(Images);
    tvDimMap->OnChange = [this](TObject* s, TTreeNode* n) { tvDimMapChange(s, n); };
    tvDimMap->OnEnter = [this](TObject* s) { tvDimMapEnter(s); };
    tvDimMap->OnDragOver = [this](TObject* s, TObject* src, Integer x, Integer y, TDragState st, bool& a) {
        tvDimMapDragOver(s, src, x, y, st, a);
    };
    tvDimMap->OnDragDrop = [this](TObject* s, TObject* src, Integer x, Integer y) {
        tvDimMapDragDrop(s, src, x, y);
    };
    tvDimMap->OnDblClick = [this](TObject* s) { tvDimMapDblClick(s); };
    tvDimMap->OnKeyDown = [this](TObject* s, Word& k, TShiftState sh) { tvDimMapKeyDown(s, k, sh); };
    tvDimMap->OnEditing = [this](TObject* s, TTreeNode* n, bool& allow) { tvDimMapEditing(s, n, allow); };
    // Each child node owns its record, and this frees it whenever the node goes, whether cleared
    // or refilled. Group nodes carry null, for which delete does nothing.
    tvDimMap->OnDeletion = [](TObject*, TTreeNode* n) { delete DataOf(n); };
    Splitter1 = new TSplitter(this);
    Splitter1->SetParent(this);
    Splitter1->SetLeft(250);
    Splitter1->SetAlign(alLeft);

    pnRight = MakePanel(this, this, alClient);
    pnItemProp = MakeTitleBar(this, pnRight, "Dimension properties");
    pnNoProps = MakePanel(this, pnRight, alClient);
    pnDimensionProps = MakePanel(this, pnRight, alClient);
    // pnNoProps and pnDimensionProps both fill pnRight; RefreshPanels keeps exactly one of them
    // visible.
    pnDimensionProps->SetVisible(false);
    lbTotalAppearance = MakeLabel(this, pnDimensionProps, 8, 11, "Total appearance:");
    TACombo = MakeList(this, pnDimensionProps, 8);
    lbSortMethod = MakeLabel(this, pnDimensionProps, 8, 35, "Sort method:");
    SortCombo = MakeList(this, pnDimensionProps, 32);
    lbAttribute = MakeLabel(this, pnDimensionProps, 8, 59, "Attribute:");
    AttributeCombo = MakeList(this, pnDimensionProps, 56);
    AttributeCombo->SetDropDownCount(15);
    TransformGroupBox = new TGroupBox(this);
    TransformGroupBox->SetParent(pnDimensionProps);
    TransformGroupBox->SetBounds(8, 84, 273, 98);
    TransformGroupBox->SetCaption(" Range based dimension ");
    TransformGroupBox->SetVisible(false);
    lbMemberCount = MakeLabel(this, TransformGroupBox, 12, 24, "Member Count");
    scMemberCountEdit = new TEdit(this);
    scMemberCountEdit->SetParent(TransformGroupBox);
    scMemberCountEdit->SetBounds(110, 20, 60, 21);
    scMemberCountEdit->SetText("1");
    scMemberCountUpDown = new TUpDown(this);
    scMemberCountUpDown->SetParent(TransformGroupBox);
    // The up-down keeps its own value between 1 and 262144, but the edit still takes typed text,
    // so SaveProperties parses and checks it again.
    scMemberCountUpDown->SetMin(1);
    scMemberCountUpDown->SetMax(262144);
    scMemberCountUpDown->SetThousands(false);
    scMemberCountUpDown->SetAssociate(scMemberCountEdit);
    EqualDensityRB = new TRadioButton(this);
    EqualDensityRB->SetParent(TransformGroupBox);
    EqualDensityRB->SetBounds(12, 48, 255, 17);
    EqualDensityRB->SetCaption("\"Equal density of distribution\" method");
    EqualDensityRB->SetChecked(true);
    EqualRangeRB = new TRadioButton(this);
    EqualRangeRB->SetParent(TransformGroupBox);
    EqualRangeRB->SetBounds(12, 70, 255, 17);
    EqualRangeRB->SetCaption("\"Equal range of distribution\" method");

    // OK and Cancel come last in the Tab order, after what they confirm.
    pnButtons->SetTabOrder(ControlCount());

    OnShow = [this](TObject* s) { FormShow(s); };
    AfterConstruction();
}

TfmDimMap::~TfmDimMap() {
    // The records hang on the nodes: clearing the tree frees them.
    FCurrentNode = nullptr;
    // Unhooked before clearing so that removing nodes cannot run tvDimMapChange, which would save
    // the panel into, or show, records being freed.
    tvDimMap->OnChange = nullptr;
    tvDimMap->Items()->Clear();
}

// GridInfo must not be null: FillTree reads its lists and states at once.
Integer TfmDimMap::ShowDimMap(TGridInfo* GridInfo) {
    FGridInfo = GridInfo;
    FillTree();
    return ShowModal();
}

void TfmDimMap::FillTree() {
    TTreeNodes* nodes = tvDimMap->Items();
    nodes->BeginUpdate();
    try {
        FCurrentNode = nullptr;
        nodes->Clear();
        // Groups are added in the fixed order rows, columns and pages, each with the image that
        // marks its members. A null list gives an empty group.
        const struct {
            const TResStringRec& Resource;
            TIntegerArray* List;
            Integer Image;
        } groups[] = {{_kvRowDimensionsNode, FGridInfo->RowDimIDs(), imgRows},
                      {_kvColDimensionsNode, FGridInfo->ColDimIDs(), imgColumns},
                      {_kvPageDimensionsNode, FGridInfo->PageDimIDs(), imgPages}};
        for (const auto& g : groups) {
            TTreeNode* group = nodes->AddObject(nullptr, LoadResString(g.Resource), nullptr);
            group->SetImageIndex(g.Image);
            group->SetSelectedIndex(g.Image);
            for (Integer i = 0; g.List != nullptr && i < g.List->Count(); ++i) {
                TDimensionState* state = FGridInfo->DimState(g.List->GetItem(i));
                // An id with no state gets no node and so drops out of the view's lists when OK
                // rebuilds them.
                if (state == nullptr) continue;
                // The unique_ptr frees the record if adding the node throws; once the node holds
                // it, release hands ownership to the node and its deletion handler.
                auto data = std::make_unique<TDimStateData>(state);
                TTreeNode* node = nodes->AddChildObject(group, state->DisplayName(), data.get());
                data.release();
                node->SetImageIndex(g.Image);
                node->SetSelectedIndex(g.Image);
            }
        }
    } catch (...) {
        // The update lock is released and the tree expanded on the failing path too, so the tree
        // is never left locked.
        nodes->EndUpdate();
        tvDimMap->FullExpand();
        throw;
    }
    nodes->EndUpdate();
    tvDimMap->FullExpand();
}

// Captions and list items are reloaded on each show. The combo items are added in enum order
// because UpdateProperties and SaveProperties cast directly between an item index and the enum
// value.
void TfmDimMap::FormShow(TObject* Sender) {
    SetCaption(LoadResString(_kvDimMapEditor));
    btnOk->SetCaption(LoadResString(_kvOK));
    btnCancel->SetCaption(LoadResString(_kvCancel));
    tvDimMap->SetHint(LoadResString(_kvDimMapEditorTreeHint));
    tvDimMap->SetShowHint(true);
    pnDimensions->SetCaption(LoadResString(_kvDimensions));
    pnItemProp->SetCaption(LoadResString(_kvDimensionProps));
    pnNoProps->SetCaption(LoadResString(_kvNoPropertiesCaption));
    TACombo->Items()->Clear();
    for (TTotalAppearance t :
         {TTotalAppearance::taFirst, TTotalAppearance::taLast, TTotalAppearance::taInvisible})
        TACombo->Items()->Add(TotalAppearance2Str(t));
    SortCombo->Items()->Clear();
    for (TDimSortType t : {TDimSortType::dsDatabase, TDimSortType::dsNameAsc, TDimSortType::dsNameDesc,
                           TDimSortType::dsCustom})
        SortCombo->Items()->Add(DimSortType2Str(t));
    // This runs after the captions and items are set, because the widths it measures depend on
    // that text.
    LayoutProperties();
    SetActiveControl(tvDimMap);
}

void TfmDimMap::LayoutProperties() {
    // The boxes stand a gap right of their widest label and are wide enough for their widest
    // item, both in the font in use (the desktop's may be wider than the one the dialog was laid
    // out for); the dialog widens when the properties need more room than it has.
    constexpr Integer Gap = 8;
    Integer widest = 0;
    for (TLabel* l : {lbTotalAppearance, lbSortMethod, lbAttribute})
        widest = std::max(widest, CaptionWidth(l));
    // For example, with a widest label of 120, boxLeft is max(112, 8 + 120 + 8) = 136. With boxes
    // 170 wide, need is max(306, 8 + 273) + 14 = 320, and a pnRight 296 wide widens the client by
    // 24. AttributeCombo is not measured because its items are filled per node later.
    const Integer boxLeft = std::max<Integer>(112, 8 + widest + Gap);
    Integer boxWidth = 170;
    for (TComboBox* c : {TACombo, SortCombo})
        boxWidth = std::max(boxWidth, ComboWidthForItems(c));
    for (TComboBox* c : {TACombo, SortCombo, AttributeCombo}) {
        c->SetLeft(boxLeft);
        c->SetWidth(boxWidth);
    }
    const Integer memberBox = std::max<Integer>(110, 12 + CaptionWidth(lbMemberCount) + Gap);
    scMemberCountEdit->SetLeft(memberBox);
    const Integer need =
        std::max(boxLeft + boxWidth, TransformGroupBox->Left() + TransformGroupBox->Width()) + 14;
    if (pnRight->Width() < need) SetClientWidth(ClientWidth() + need - pnRight->Width());
}

void TfmDimMap::tvDimMapEnter(TObject* Sender) {
    // As the platform's tree does on its first focus: so that OK always has a current node.
    if (tvDimMap->Selected() == nullptr)
        if (TTreeNode* first = tvDimMap->Items()->GetFirstNode()) tvDimMap->SetSelected(first);
}

// A refused save does not stop the move. The new node becomes current and its panel is shown, and
// only then is the error raised again. The old record stays as it was, because SaveProperties
// checks the count before writing any field.
void TfmDimMap::tvDimMapChange(TObject* Sender, TTreeNode* Node) {
    if (Node == nullptr || Node == FCurrentNode) return;
    std::exception_ptr failure;
    if (FCurrentNode != nullptr) {
        try {
            SaveProperties(FCurrentNode);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    FCurrentNode = Node;
    RefreshPanels(Node);
    if (failure) std::rethrow_exception(failure);
}

void TfmDimMap::SaveProperties(TTreeNode* Node) {
    TDimStateData* data = Node != nullptr ? DataOf(Node) : nullptr;
    if (data == nullptr) return;
    // The count is parsed and checked before any field is written, so a refused count changes
    // nothing in the record.
    Integer count = 0;
    if (data->RangeBased) {
        try {
            count = StrToInt(Trim(scMemberCountEdit->Text()));
            // A range dimension of no members cannot be cut: refused like a count that is no number.
            if (count < 1) throw EConvertError(MemberCountTooSmall);
        } catch (...) {
            FocusIfShowing(scMemberCountEdit);
            throw;
        }
    }
    // An ItemIndex of -1, meaning nothing is chosen, is stored as the first value (0).
    data->TotalAppearance = static_cast<TTotalAppearance>(std::max<Integer>(0, TACombo->ItemIndex()));
    data->SortType = static_cast<TDimSortType>(std::max<Integer>(0, SortCombo->ItemIndex()));
    data->Attribute = AttributeCombo->Text();
    if (data->RangeBased) {
        data->RangeMemberCount = count;
        data->RangeTransformMethod =
            EqualRangeRB->Checked() ? TTransformMethod::tmEqualRange : TTransformMethod::tmEqualDensity;
    }
}

// Group nodes have no record: they get an empty title and the no-properties panel.
void TfmDimMap::RefreshPanels(TTreeNode* Node) {
    if (Node != nullptr && DataOf(Node) != nullptr) {
        pnItemProp->SetCaption(LoadResString(_kvDimensionProps));
        pnDimensionProps->SetVisible(true);
        pnNoProps->SetVisible(false);
        UpdateProperties(Node);
    } else {
        pnItemProp->SetCaption(String());
        pnDimensionProps->SetVisible(false);
        pnNoProps->SetVisible(true);
    }
}

// The node must carry a record; RefreshPanels checks this. For a dimension that is not
// range-based, the range controls keep stale values but stay hidden, and SaveProperties ignores
// them.
void TfmDimMap::UpdateProperties(TTreeNode* Node) {
    const TDimStateData* data = DataOf(Node);
    TACombo->SetItemIndex(static_cast<Integer>(data->TotalAppearance));
    SortCombo->SetItemIndex(static_cast<Integer>(data->SortType));
    RefreshAttributeCombo(Node);
    TransformGroupBox->SetVisible(data->RangeBased);
    if (data->RangeBased) {
        scMemberCountEdit->SetText(IntToStr(data->RangeMemberCount));
        if (data->RangeTransformMethod == TTransformMethod::tmEqualRange)
            EqualRangeRB->SetChecked(true);
        else
            EqualDensityRB->SetChecked(true);
    }
}

void TfmDimMap::RefreshAttributeCombo(TTreeNode* Node) {
    const TDimStateData* data = DataOf(Node);
    AttributeCombo->Items()->Clear();
    const TDimension* dimension =
        data->DimensionState != nullptr ? data->DimensionState->Dimension() : nullptr;
    const TAttributeList* attributes = dimension != nullptr ? dimension->AttributeList() : nullptr;
    // With no dimension or no attributes, the one default name is offered and selected.
    if (attributes == nullptr || attributes->Count() == 0) {
        AttributeCombo->Items()->Add(LoadResString(_kvDefaultAttributeName));
        AttributeCombo->SetItemIndex(0);
        return;
    }
    Integer selected = -1;
    for (Integer i = 0; i < attributes->Count(); ++i) {
        AttributeCombo->Items()->Add(attributes->GetItem(i));
        // The first attribute whose name matches the stored one, ignoring case, is selected. With
        // no match, the index stays -1 and no item is selected.
        if (selected < 0 && AnsiSameText(attributes->GetItem(i), data->Attribute)) selected = i;
    }
    AttributeCombo->SetItemIndex(selected);
}

// ---------------------------------------------------------------- dragging
void TfmDimMap::tvDimMapDragOver(TObject* Sender, TObject* Source, Integer X, Integer Y, TDragState State,
                                 bool& Accept) {
    // Only dimension nodes (level above 0) of a tree view may be dragged. Pointing above the tree
    // shows the node before the top one, and pointing at a node brings it into view, which scrolls
    // the tree as the drag nears its edges.
    auto* source = dynamic_cast<TCustomTreeView*>(Source);
    Accept = source != nullptr && source->Selected() != nullptr && source->Selected()->Level() > 0;
    if (Y < 0) {
        if (TTreeNode* top = tvDimMap->TopItem())
            if (TTreeNode* before = top->GetPrevVisible()) before->MakeVisible();
    } else if (TTreeNode* under = tvDimMap->GetNodeAt(X, Y)) {
        under->MakeVisible();
    }
}

// The nodes must carry a record with a non-null DimensionState, since both are read without
// checks. Each row and column dimension other than Node is collected, Node's id is appended last,
// and the whole set goes to CheckNewActiveDimensions.
void TfmDimMap::CheckMaxCapacity(TTreeNode* Node) {
    TIntegerArray ids;
    for (TTreeNode* n = tvDimMap->Items()->GetFirstNode(); n != nullptr; n = n->GetNext())
        if (n->Level() > 0 && DataOf(n) != nullptr && n->ImageIndex() < imgPages && n != Node)
            ids.Add(DataOf(n)->DimensionState->DimID());
    ids.Add(DataOf(Node)->DimensionState->DimID());
    FGridInfo->CheckNewActiveDimensions(&ids);
}

void TfmDimMap::tvDimMapDragDrop(TObject* Sender, TObject* Source, Integer X, Integer Y) {
    auto* source = dynamic_cast<TCustomTreeView*>(Source);
    TTreeNode* s = source != nullptr ? source->Selected() : nullptr;
    TTreeNode* t = tvDimMap->GetNodeAt(X, Y);
    if (t == nullptr) t = tvDimMap->DropTarget();
    // A drop is ignored when nothing is dragged, when the item is a group or has no record, when
    // there is no target, or when it lands on itself.
    if (s == nullptr || s->Level() == 0 || DataOf(s) == nullptr || t == nullptr || t == s) return;
    // The target's group is its own image for a group node, or its parent's for a dimension node.
    // For example, a page dimension dropped on a column dimension gives 1 < 2, so the capacity
    // check runs.
    const Integer targetImage = t->Level() == 0 ? t->ImageIndex() : t->Parent()->ImageIndex();
    // Only a page dimension joining the rows or columns adds to the active dimensions.
    if (s->ImageIndex() == imgPages && targetImage < imgPages) CheckMaxCapacity(s);
    // The check comes before the move, so a refusal leaves the tree as it was. Dropping on a group
    // appends the node as its last child; dropping on a dimension puts it at that dimension's
    // place in its group.
    if (t->Level() == 0)
        s->MoveTo(t, naAddChild);
    else
        s->MoveTo(t, naInsert);
    // The node takes its new group's image, which is what btnOkClick reads to choose the list.
    s->SetImageIndex(s->Parent()->ImageIndex());
    s->SetSelectedIndex(s->Parent()->ImageIndex());
    tvDimMap->Invalidate();
}

// ---------------------------------------------------------------- other tree events
void TfmDimMap::tvDimMapDblClick(TObject* Sender) {
    // The node is found from where the mouse is now, not from the selection.
    const TPoint p = tvDimMap->ScreenToClient(Mouse()->CursorPos());
    TTreeNode* node = tvDimMap->GetNodeAt(p.X, p.Y);
    if (node == nullptr || node->Level() == 0 || DataOf(node) == nullptr) return;
    TDimStateData* data = DataOf(node);
    auto members = std::make_unique<TDimValuesFRM>(nullptr);
    members->FillForm(data->DimensionState, FGridInfo);
    if (members->ShowModal() != mrOk) return;
    // After OK in the values dialog, the record is reloaded from the state, which replaces its
    // earlier edits.
    data->Assign(data->DimensionState);
    node->SetText(data->DimensionState->DisplayName());
    FocusIfShowing(tvDimMap);
    // This is set before selecting so that tvDimMapChange returns at once and saves nothing.
    // RefreshPanels then shows the reloaded record.
    FCurrentNode = node;
    tvDimMap->SetSelected(node);
    RefreshPanels(node);
}

// F2 starts renaming the selected node, Escape closes the dialog as Cancel, and Return runs OK
// just as the button does.
void TfmDimMap::tvDimMapKeyDown(TObject* Sender, Word& Key, TShiftState Shift) {
    switch (Key) {
    case VK_F2:
        if (!tvDimMap->IsEditing() && tvDimMap->Selected() != nullptr) tvDimMap->Selected()->EditText();
        break;
    case VK_ESCAPE:
        SetModalResult(mrCancel);
        break;
    case VK_RETURN:
        btnOkClick(Sender);
        break;
    default:
        break;
    }
}

void TfmDimMap::tvDimMapEditing(TObject* Sender, TTreeNode* Node, bool& AllowEdit) {
    // Only dimension nodes that carry a record can be renamed; group nodes have no parent.
    AllowEdit = Node != nullptr && Node->Parent() != nullptr && Node->Data() != nullptr;
}

// ---------------------------------------------------------------- confirming
void TfmDimMap::btnOkClick(TObject* Sender) {
    // Nothing is applied until a node has been current; tvDimMapEnter makes one current as soon as
    // the tree takes the focus.
    if (FCurrentNode == nullptr || FGridInfo == nullptr) return;
    // A refused member count is raised here, before anything reaches the cube or the view, and the
    // dialog stays open.
    SaveProperties(FCurrentNode);

    TCustomQuarlex* cube = FGridInfo->Cube();
    bool recomputed = false;
    for (TTreeNode* n = tvDimMap->Items()->GetFirstNode(); n != nullptr && cube != nullptr;
         n = n->GetNext()) {
        const TDimStateData* data = n->Level() > 0 ? DataOf(n) : nullptr;
        if (data == nullptr || !data->RangeBased || data->DimensionState == nullptr) continue;
        TDimension* dimension = data->DimensionState->Dimension();
        // Only range dimensions whose count or cut method differs from the cube's are recomputed.
        // The fact table is reported once, after all of them.
        if (dimension == nullptr || (dimension->RangeMemberCount() == data->RangeMemberCount &&
                                     dimension->RangeTransformMethod() == data->RangeTransformMethod))
            continue;
        dimension->SetRangeMemberCount(data->RangeMemberCount);
        dimension->SetRangeTransformMethod(data->RangeTransformMethod);
        cube->CalculateRangeBasedDimension(data->DimensionState->DimID());
        recomputed = true;
    }
    if (recomputed) cube->FactTableChanged();

    FGridInfo->BeginChange();
    try {
        FGridInfo->RowDimIDs()->Clear();
        FGridInfo->ColDimIDs()->Clear();
        FGridInfo->PageDimIDs()->Clear();
        // The lists are rebuilt in tree order, so the order shown in each group becomes the view's
        // order. Any image other than rows or columns counts as a page.
        for (TTreeNode* n = tvDimMap->Items()->GetFirstNode(); n != nullptr; n = n->GetNext()) {
            const TDimStateData* data = n->Level() > 0 ? DataOf(n) : nullptr;
            if (data == nullptr || data->DimensionState == nullptr) continue;
            TDimensionState* state = data->DimensionState;
            switch (n->ImageIndex()) {
            case imgRows:
                FGridInfo->RowDimIDs()->Add(state->DimID());
                state->SetDimGroup(TDimGroup::dgRow);
                break;
            case imgColumns:
                FGridInfo->ColDimIDs()->Add(state->DimID());
                state->SetDimGroup(TDimGroup::dgCol);
                break;
            default:
                FGridInfo->PageDimIDs()->Add(state->DimID());
                state->SetDimGroup(TDimGroup::dgPage);
                break;
            }
            state->SetTotalAppearance(data->TotalAppearance);
            // The order is worked out when the view is rebuilt below.
            state->Sort(data->SortType);
            state->ChangeAttribute(data->Attribute, true);
        }
    } catch (...) {
        // The view's change is closed whatever happened, and the first error is the one shown.
        try {
            FGridInfo->FreeActiveDimIDs();
            FGridInfo->EndChange(TGridInfoEvent::gePivot);
        } catch (...) {
        }
        throw;
    }
    // The same close as on the failing path. The modal result is set only after success, so an
    // error leaves the dialog open.
    FGridInfo->FreeActiveDimIDs();
    FGridInfo->EndChange(TGridInfoEvent::gePivot);
    SetModalResult(mrOk);
}

void TfmDimMap::btnCancelClick(TObject* Sender) {
    // Nothing is applied: the records go with the tree when the form is destroyed.
    SetModalResult(mrCancel);
}

} // namespace kv
