// The dimension map editor over a small fact table: its tree, real drags between the areas, the
// property panels, renaming and deleting, and what Accept and Cancel leave in the cube.

#include "DesignFixture.h"
#include "design/kvCheckListBoxForm.h"
#include "design/kvDimensionMapEditor.h"
#include "grid/kvDialogParts.h"

using namespace designtest;

namespace {

// Adds a dimension map editor over the fixture's cube; tests call Open themselves, so some can
// change the cube first or build the editor by hand.
struct DimMapEditor : DesignFixture {
    std::unique_ptr<TDimensionMapEditor> editor;

    // Init must succeed before the window shows, and processEvents lets pending events run before
    // a test reads the tree or its panels.
    void Open() {
        editor = std::make_unique<TDimensionMapEditor>(nullptr);
        ASSERT_TRUE(editor->Init(designer.get(), cube));
        editor->Show();
        QApplication::processEvents();
    }
    // The editor is freed before the form, so it never outlives the cube and designer it was
    // given.
    void TearDown() override {
        editor.reset();
        DesignFixture::TearDown();
    }
    TTreeView* Tree() const { return editor->Tree; }
    TTreeNode* RootOf(TMapArea area) const { return editor->Root(area); }
    // The field node of that base field name in an area (nullptr when there is none).
    TTreeNode* In(TMapArea area, const String& field) const {
        for (TTreeNode* n = RootOf(area)->GetFirstChild(); n != nullptr; n = n->GetNextSibling()) {
            const TFieldData* data = TDimensionMapEditor::FieldDataOf(n);
            // A node with field data matches by base field name, so a renamed node is still found;
            // a node without data matches by its text.
            if ((data != nullptr && data->BaseFieldName == field) || (data == nullptr && n->Text() == field))
                return n;
        }
        return nullptr;
    }
    // Joins a string list with |, so the combo items qrFact and qrCities give qrFact|qrCities.
    static String Lines(const TStrings* list) {
        String out;
        for (int i = 0; i < list->Count(); ++i)
            out += (i ? "|" : "") + list->Strings(i);
        return out;
    }
    // The texts of an area's children, joined by "|".
    String Children(TTreeNode* node) const {
        String out;
        for (TTreeNode* n = node->GetFirstChild(); n != nullptr; n = n->GetNextSibling())
            out += (out.empty() ? "" : "|") + n->Text();
        return out;
    }
    // Expands every node so both ends are reachable, then drags node onto target within the same
    // tree.
    void Drag(TTreeNode* node, TTreeNode* target) {
        Tree()->FullExpand();
        DragNode(Tree(), node, Tree(), target);
    }
    // Focuses the tree when it is showing, then selects the node and runs pending events so the
    // property panels follow the selection.
    void Select(TTreeNode* node) {
        FocusIfShowing(Tree());
        Tree()->SetSelected(node);
        QApplication::processEvents();
    }
};

} // namespace

TEST_F(DimMapEditor, TheTreeShowsEachRoleInItsAreaAndEveryFieldUndefinedInTheFactTable) {
    Open();
    // Six roots, one per area: rows, columns, pages, summaries, key fields and fact-table fields.
    EXPECT_EQ(Tree()->Items()->TopLevelCount(), 6);
    EXPECT_EQ(RootOf(TMapArea::maRows)->Text(), "Row dimensions");
    EXPECT_EQ(RootOf(TMapArea::maFactTable)->Text(), "Fact table fields");
    // A role node reads as its display name, followed in braces by its base field and type.
    EXPECT_EQ(Children(RootOf(TMapArea::maRows)), "region {Field: \"region\"; String}");
    EXPECT_EQ(Children(RootOf(TMapArea::maColumns)), "product {Field: \"product\"; String}");
    EXPECT_EQ(Children(RootOf(TMapArea::maSummaries)), "amount {Field: \"amount\"; Float}");
    EXPECT_EQ(Children(RootOf(TMapArea::maKeyFields)), "id");
    // A defined field shows twice: in its role and, undefined, among the fact-table fields.
    EXPECT_EQ(RootOf(TMapArea::maFactTable)->Count(), 6);
    EXPECT_EQ(TDimensionMapEditor::FieldDataOf(In(TMapArea::maFactTable, "region"))->DimSumType,
              TDimSumType::dsUnknown);
    EXPECT_FALSE(RootOf(TMapArea::maFactTable)->Expanded());
    EXPECT_TRUE(RootOf(TMapArea::maRows)->Expanded());
    // Opening an unchanged map does not count as a change to the form.
    EXPECT_EQ(designer->ModifiedCount, 0);
    Shot(editor.get(), "dimension-map-editor");
}

TEST_F(DimMapEditor, DraggingAFactFieldToRowsCopiesItAndDraggingTheCopyBackDeletesIt) {
    Open();
    TTreeNode* city = In(TMapArea::maFactTable, "city");
    // A fact field dropped on an area root is copied: a new row dimension appears and the
    // fact-table node stays where it was.
    Drag(city, RootOf(TMapArea::maRows));
    TTreeNode* row = In(TMapArea::maRows, "city");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(In(TMapArea::maFactTable, "city"), city);
    EXPECT_EQ(TDimensionMapEditor::FieldDataOf(row)->DimSumType, TDimSumType::dsDimension);
    EXPECT_EQ(TDimensionMapEditor::FieldDataOf(row)->DimGroup, TDimGroup::dgRow);
    EXPECT_EQ(Tree()->Selected(), row);
    // A second drag finds the existing dimension and selects it.
    Drag(city, RootOf(TMapArea::maColumns));
    // The columns root stays empty because city is already a dimension, and the row node is
    // selected instead.
    EXPECT_EQ(RootOf(TMapArea::maColumns)->Count(), 1);
    EXPECT_EQ(Tree()->Selected(), row);

    // Dragging the copy back onto the fact table deletes that dimension, and the fact area still
    // counts six because its node never moved.
    Drag(row, RootOf(TMapArea::maFactTable));
    EXPECT_EQ(In(TMapArea::maRows, "city"), nullptr);
    EXPECT_EQ(RootOf(TMapArea::maFactTable)->Count(), 6);
}

TEST_F(DimMapEditor, ARoleFieldMovesBetweenAreasTakingTheRoleOfItsNewArea) {
    Open();
    TTreeNode* product = In(TMapArea::maColumns, "product");
    // Dropped on a node in another area, product moves into that area ahead of the target, so rows
    // list product before region and its group becomes row.
    Drag(product, In(TMapArea::maRows, "region"));
    EXPECT_EQ(Children(RootOf(TMapArea::maRows)),
              "product {Field: \"product\"; String}|region {Field: \"region\"; String}");
    EXPECT_EQ(TDimensionMapEditor::FieldDataOf(product)->DimGroup, TDimGroup::dgRow);
    // Moving into summaries turns it into a summary, and its icon becomes the summaries root's
    // image.
    Drag(product, RootOf(TMapArea::maSummaries));
    EXPECT_EQ(TDimensionMapEditor::FieldDataOf(product)->DimSumType, TDimSumType::dsSummary);
    EXPECT_EQ(product->ImageIndex(), RootOf(TMapArea::maSummaries)->ImageIndex());
}

TEST_F(DimMapEditor, FieldsDroppedOnACompositeBecomeItsPartsAndAPartDroppedOutsideIsDeleted) {
    Open();
    TTreeNode* composite = editor->NewComposite(RootOf(TMapArea::maRows));
    ASSERT_NE(composite, nullptr);
    // NewComposite may leave the new node's name open for editing; that edit is ended so the
    // default caption is kept.
    if (Tree()->IsEditing()) composite->EndEdit(true);
    // An empty composite shows an empty field list, and each added part joins that list with ;, as
    // in region; city.
    EXPECT_EQ(composite->Text(), "--- New composite dimension --- {Field: \"\"; String}");
    Drag(In(TMapArea::maFactTable, "region"), composite);
    Drag(In(TMapArea::maFactTable, "city"), composite);
    EXPECT_EQ(Children(composite), "region|city");
    EXPECT_EQ(composite->Text(), "--- New composite dimension --- {Field: \"region; city\"; String}");
    // The same field again selects its part; onto a part inserts before it.
    Drag(In(TMapArea::maFactTable, "region"), composite);
    EXPECT_EQ(Children(composite), "region|city");
    Drag(In(TMapArea::maFactTable, "product"), composite->GetFirstChild());
    EXPECT_EQ(Children(composite), "product|region|city");
    // A part onto a sibling moves before it, onto its composite to the end, elsewhere away.
    Drag(composite->GetLastChild(), composite->GetFirstChild());
    EXPECT_EQ(Children(composite), "city|product|region");
    // The first part dropped on its own composite goes to the end, giving product|region|city.
    Drag(composite->GetFirstChild(), composite);
    EXPECT_EQ(Children(composite), "product|region|city");
    // Dropped on another area, the part leaves the composite, and the composed list shrinks to
    // region; city.
    Drag(composite->GetFirstChild(), RootOf(TMapArea::maSummaries));
    EXPECT_EQ(Children(composite), "region|city");
    EXPECT_EQ(TDimensionMapEditor::FieldDataOf(composite)->ComposedFields, "region; city");
    // A composite dimension moves among the dimension areas only.
    Drag(composite, RootOf(TMapArea::maPages));
    EXPECT_EQ(composite->Parent(), RootOf(TMapArea::maPages));
    EXPECT_EQ(TDimensionMapEditor::FieldDataOf(composite)->DimGroup, TDimGroup::dgPage);
    // Summaries are not a dimension area, so the drop does nothing and the composite stays among
    // the pages.
    Drag(composite, RootOf(TMapArea::maSummaries));
    EXPECT_EQ(composite->Parent(), RootOf(TMapArea::maPages));
}

TEST_F(DimMapEditor, KeyFieldsAreAddedByDropsReorderedAmongThemselvesAndDeletedElsewhere) {
    Open();
    TTreeNode* keys = RootOf(TMapArea::maKeyFields);
    // A fact field dropped on the key root is added after id, and region dropped onto the first
    // key goes before it.
    Drag(In(TMapArea::maFactTable, "city"), keys);
    Drag(In(TMapArea::maRows, "region"), keys->GetFirstChild());
    EXPECT_EQ(Children(keys), "region|id|city");
    EXPECT_EQ(keys->GetFirstChild()->ImageIndex(), keys->ImageIndex());
    // A field that is already a key is not added a second time.
    Drag(In(TMapArea::maFactTable, "city"), keys);
    EXPECT_EQ(Children(keys), "region|id|city");
    // A key dropped on the key root moves to the end, and the last key dropped on the first moves
    // before it.
    Drag(keys->GetFirstChild(), keys);
    EXPECT_EQ(Children(keys), "id|city|region");
    Drag(keys->GetLastChild(), keys->GetFirstChild());
    EXPECT_EQ(Children(keys), "region|id|city");
    // A key dropped outside its area is deleted, and the dimension it came from stays in place.
    Drag(keys->GetFirstChild(), RootOf(TMapArea::maRows));
    EXPECT_EQ(Children(keys), "id|city");
    // The region dimension was not touched by any of it.
    EXPECT_NE(In(TMapArea::maRows, "region"), nullptr);
}

// The drop rules by the dragged node's kind, apart from any tree.
TEST(DimMapDropRules, EachKindFollowsItsOwnRules) {
    using K = TMapNodeKind;
    using A = TMapArea;
    using D = TDropAction;
    // One situation: the dragged and target kinds and areas, whether the target is a sibling,
    // whether it is the part's own composite, whether the target area already holds the field, and
    // the action expected from DecideDrop.
    struct TCase {
        K dragged;
        A draggedArea;
        K target;
        A targetArea;
        bool sibling, ownComposite, holds;
        D expected;
    };
    // For example, a fact field on the columns root gives daCopy, or daSelectExisting when columns
    // already hold it; a part on a composite gives daMoveToEnd only when it is its own composite,
    // else daDelete.
    const TCase cases[] = {
        {K::nkField, A::maRows, K::nkComposite, A::maRows, false, false, false, D::daAddAsPart},
        {K::nkField, A::maRows, K::nkPart, A::maColumns, false, false, false, D::daAddAsPart},
        {K::nkField, A::maRows, K::nkRoot, A::maKeyFields, false, false, false, D::daAddAsKeyField},
        {K::nkField, A::maRows, K::nkKeyField, A::maKeyFields, false, false, false, D::daAddAsKeyField},
        {K::nkField, A::maRows, K::nkRoot, A::maFactTable, false, false, true, D::daDiscard},
        {K::nkField, A::maRows, K::nkFactField, A::maFactTable, false, false, false, D::daMove},
        {K::nkField, A::maRows, K::nkField, A::maSummaries, false, false, false, D::daMove},
        {K::nkFactField, A::maFactTable, K::nkComposite, A::maPages, false, false, false, D::daAddAsPart},
        {K::nkFactField, A::maFactTable, K::nkRoot, A::maKeyFields, false, false, false, D::daAddAsKeyField},
        {K::nkFactField, A::maFactTable, K::nkFactField, A::maFactTable, true, false, true, D::daReorder},
        {K::nkFactField, A::maFactTable, K::nkRoot, A::maColumns, false, false, false, D::daCopy},
        {K::nkFactField, A::maFactTable, K::nkRoot, A::maColumns, false, false, true, D::daSelectExisting},
        {K::nkFactField, A::maFactTable, K::nkField, A::maSummaries, false, false, false, D::daCopy},
        {K::nkFactField, A::maFactTable, K::nkField, A::maSummaries, false, false, true, D::daSelectExisting},
        {K::nkComposite, A::maRows, K::nkRoot, A::maPages, false, false, false, D::daMove},
        {K::nkComposite, A::maRows, K::nkPart, A::maRows, false, false, false, D::daNone},
        {K::nkComposite, A::maRows, K::nkRoot, A::maSummaries, false, false, false, D::daNone},
        {K::nkCompositeSummary, A::maSummaries, K::nkField, A::maSummaries, false, false, false, D::daMove},
        {K::nkCompositeSummary, A::maSummaries, K::nkRoot, A::maRows, false, false, false, D::daNone},
        {K::nkPart, A::maRows, K::nkPart, A::maRows, true, false, false, D::daMoveBefore},
        {K::nkPart, A::maRows, K::nkComposite, A::maRows, false, true, false, D::daMoveToEnd},
        {K::nkPart, A::maRows, K::nkComposite, A::maRows, false, false, false, D::daDelete},
        {K::nkPart, A::maRows, K::nkRoot, A::maFactTable, false, false, false, D::daDelete},
        {K::nkKeyField, A::maKeyFields, K::nkKeyField, A::maKeyFields, true, false, false, D::daMoveBefore},
        {K::nkKeyField, A::maKeyFields, K::nkRoot, A::maKeyFields, false, false, false, D::daMoveToEnd},
        {K::nkKeyField, A::maKeyFields, K::nkField, A::maRows, false, false, false, D::daDelete},
    };
    for (const TCase& c : cases) {
        TDropSituation s;
        s.Dragged = c.dragged;
        s.DraggedArea = c.draggedArea;
        s.Target = c.target;
        s.TargetArea = c.targetArea;
        s.TargetIsSibling = c.sibling;
        s.TargetIsOwnComposite = c.ownComposite;
        s.TargetAreaHoldsField = c.holds;
        // A failing case prints its kinds and target area as numbers, so it can be told apart from
        // the others.
        EXPECT_EQ(DecideDrop(s), c.expected)
            << "dragged " << int(c.dragged) << " onto " << int(c.target) << " in area " << int(c.targetArea);
    }
}

TEST_F(DimMapEditor, RootsAndFactFieldsCannotBeDeletedAndDelRemovesOtherNodes) {
    Open();
    // Neither an area root nor a fact-table field can be deleted: Delete leaves a node selected,
    // and CanDelete refuses.
    for (TTreeNode* n : {RootOf(TMapArea::maRows), In(TMapArea::maFactTable, "city")}) {
        Select(n);
        Key(Tree(), Qt::Key_Delete);
        EXPECT_NE(Tree()->Selected(), nullptr);
        EXPECT_FALSE(editor->CanDelete(n));
    }
    EXPECT_EQ(Tree()->Items()->TopLevelCount(), 6);
    EXPECT_EQ(RootOf(TMapArea::maFactTable)->Count(), 6);
    // A role node can be deleted, so after Delete on product the columns root is empty.
    Select(In(TMapArea::maColumns, "product"));
    Key(Tree(), Qt::Key_Delete);
    EXPECT_EQ(RootOf(TMapArea::maColumns)->Count(), 0);
    // The quick menu offers what the node allows.
    ASSERT_TRUE(editor->FillQuickMenu(In(TMapArea::maRows, "region")));
    // A role field gets three entries and a fact field only the rename entry; an area root gets no
    // menu, so FillQuickMenu returns false.
    EXPECT_EQ(editor->QuickMenu->Items()->Count(), 3);
    ASSERT_TRUE(editor->FillQuickMenu(In(TMapArea::maFactTable, "city")));
    EXPECT_EQ(editor->QuickMenu->Items()->Count(), 1);
    EXPECT_EQ(editor->QuickMenu->Items()->Items(0)->Caption(), "Change display name (F2)");
    EXPECT_FALSE(editor->FillQuickMenu(RootOf(TMapArea::maSummaries)));
}

TEST_F(DimMapEditor, F2RenamesAFieldNodeAndAnEmptyNameKeepsTheOldOne) {
    Open();
    TTreeNode* region = In(TMapArea::maRows, "region");
    Select(region);
    Key(Tree(), Qt::Key_F2);
    ASSERT_TRUE(Tree()->IsEditing());
    // The edit box starts from the bare display name, without the braces part.
    EXPECT_EQ(Tree()->EditControl()->Text(), "region");
    Tree()->EditControl()->SetText("Area");
    // EndEdit(false) applies the typed name while the braces part is kept.
    region->EndEdit(false);
    EXPECT_EQ(region->Text(), "Area {Field: \"region\"; String}");
    Key(Tree(), Qt::Key_F2);
    // A name of only spaces is refused, so Area stays.
    Tree()->EditControl()->SetText("  ");
    region->EndEdit(false);
    EXPECT_EQ(region->Text(), "Area {Field: \"region\"; String}");
    // Editing is allowed only through renaming.
    EXPECT_FALSE(RootOf(TMapArea::maRows)->EditText());
}

TEST_F(DimMapEditor, TheRangeGroupShowsForNumericFieldsAndIsSavedWhenTheNodeIsLeft) {
    // qty becomes a page dimension split into four equal ranges, so the range group has settings
    // to show.
    cube->DefineFieldAsDimension("qty", TDimGroup::dgPage, TTransformMethod::tmEqualRange, 4);
    Open();
    Select(In(TMapArea::maRows, "region"));
    // For the text field region, the panel is titled Dimension and the range group stays hidden.
    EXPECT_EQ(editor->pnItemProp->Caption(), "Dimension");
    EXPECT_FALSE(editor->TransformGroupBox->Visible());
    TTreeNode* qty = In(TMapArea::maPages, "qty");
    Select(qty);
    // For the numeric qty, the group shows the stored settings, and the lookup dataset combo is
    // disabled while ranges are on.
    EXPECT_TRUE(editor->TransformGroupBox->Visible());
    EXPECT_TRUE(editor->EnableTransformationCB->Checked());
    EXPECT_EQ(editor->scMemberCountEdit->Text(), "4");
    EXPECT_TRUE(editor->EqualRangeRB->Checked());
    EXPECT_FALSE(editor->DataSetCombo->Enabled());
    Shot(editor.get(), "dimension-map-editor-range");

    // Changes reach the node's data only when the selection leaves it, here for region: the count
    // 7 and equal density.
    editor->scMemberCountEdit->SetText("7");
    editor->EqualDensityRB->SetChecked(true);
    Select(In(TMapArea::maRows, "region"));
    const TFieldData* data = TDimensionMapEditor::FieldDataOf(qty);
    EXPECT_TRUE(data->RangeBased);
    EXPECT_EQ(data->RangeMemberCount, 7);
    EXPECT_EQ(data->RangeTransformMethod, TTransformMethod::tmEqualDensity);

    Select(qty);
    // Unchecking ranges turns the lookup combo on and the count box off, and leaving the node
    // writes RangeBased as false.
    Click(editor->EnableTransformationCB);
    EXPECT_TRUE(editor->DataSetCombo->Enabled());
    EXPECT_FALSE(editor->scMemberCountEdit->Enabled());
    Select(In(TMapArea::maRows, "region"));
    EXPECT_FALSE(data->RangeBased);
}

// The range group's controls lie inside its frame, below its caption, one under the other, each
// as wide as its caption needs, and the member count's box a gap right of its label, in the font
// in use and in a larger one.
TEST_F(DimMapEditor, TheRangeGroupsControlsSitInsideItsFrameInTheFontInUse) {
    cube->DefineFieldAsDimension("qty", TDimGroup::dgPage, TTransformMethod::tmEqualRange, 4);
    // Size 0 keeps the editor's own font, and 14 sets a larger size before Init.
    for (Integer size : {0, 14}) {
        SCOPED_TRACE(size);
        // Each round builds a fresh editor after freeing the one before.
        editor.reset();
        editor = std::make_unique<TDimensionMapEditor>(nullptr);
        if (size > 0) editor->Font()->SetSize(size);
        ASSERT_TRUE(editor->Init(designer.get(), cube));
        editor->Show();
        QApplication::processEvents();
        Select(In(TMapArea::maPages, "qty"));
        TGroupBox* group = editor->TransformGroupBox;
        ASSERT_TRUE(group->Visible());
        // A scratch bitmap's canvas measures text in the group's font; Wg spans both ascender and
        // descender, so its height marks where the controls may begin.
        TBitmap scratch;
        scratch.Canvas()->Font()->Assign(group->Font());
        const Integer caption = scratch.Canvas()->TextHeight("Wg");
        const TControl* controls[] = {editor->EnableTransformationCB, editor->scMemberCountEdit,
                                      editor->EqualRangeRB, editor->EqualDensityRB};
        // below starts at the caption height and then moves to each control's bottom, so the four
        // controls must stack in this order without overlapping, each inside the frame.
        Integer below = caption;
        for (const TControl* c : controls) {
            EXPECT_GE(c->Top(), below) << c->Name();
            EXPECT_LE(c->Left() + c->Width(), group->Width()) << c->Name();
            EXPECT_LE(c->Top() + c->Height(), group->Height()) << c->Name();
            below = c->Top() + c->Height();
        }
        for (const TButtonControl* b : {static_cast<TButtonControl*>(editor->EnableTransformationCB),
                                        static_cast<TButtonControl*>(editor->EqualRangeRB),
                                        static_cast<TButtonControl*>(editor->EqualDensityRB)}) {
            scratch.Canvas()->Font()->Assign(b->Font());
            // Each button must be at least its caption's text width plus 17 pixels, so a caption
            // 80 pixels wide needs a width of 97.
            EXPECT_GE(b->Width(), scratch.Canvas()->TextWidth(b->Caption()) + 17) << b->Caption();
        }
        for (int i = 0; i < group->ControlCount(); ++i)
            if (auto* label = dynamic_cast<TLabel*>(group->Controls(i))) {
                scratch.Canvas()->Font()->Assign(label->Font());
                EXPECT_GE(editor->scMemberCountEdit->Left() -
                              (label->Left() + scratch.Canvas()->TextWidth(label->Caption())),
                          4);
            }
        Shot(editor.get(),
             size > 0 ? "dimension-map-editor-range-large" : "dimension-map-editor-range-group");
    }
}

TEST_F(DimMapEditor, LookupSettingsComeFromTheDesignersDatasetsAndTheAttributePicker) {
    Open();
    // The combo lists both queries of the form, the fact query and the lookup query.
    EXPECT_EQ(Lines(editor->DataSetCombo->Items()), "qrFact|qrCities");
    Select(In(TMapArea::maRows, "region"));
    // Choosing a dataset fills the ID and parent ID lists with its four fields: code, parent, name
    // and pop.
    editor->DataSetCombo->SetText("qrCities");
    EXPECT_EQ(Lines(editor->IDCombo->Items()), "code|parent|name|pop");
    EXPECT_EQ(editor->ParentIDCombo->Items()->Count(), 4);
    // Loading the fields opened the lookup for a moment and closed it again.
    EXPECT_FALSE(lookup->Active());
    editor->IDCombo->SetText("code");
    editor->ParentIDCombo->SetText("parent");
    // The picker checks pop (index 3) before name (index 2), yet the result lists name; pop in
    // field order.
    WhenShown<TCheckListBoxForm>([](TCheckListBoxForm& picker) {
        picker.CheckListBox->SetChecked(3, true);
        picker.CheckListBox->SetChecked(2, true);
        picker.SetModalResult(mrOk);
    });
    Click(editor->AttrSelectBTN);
    EXPECT_EQ(editor->AttrEdit->Text(), "name; pop");
    EXPECT_EQ(Lines(editor->DefaultAttrCombo->Items()), "name|pop");
    // Index 1 makes pop the default attribute.
    editor->DefaultAttrCombo->SetItemIndex(1);
    // OK writes the lookup settings into the cube's region entry, which is then read back.
    Click(editor->OkBTN);
    EXPECT_EQ(editor->ModalResult(), mrOk);
    const TDimSum* region = cube->DimensionMap()->FindItem("region", TDimSumType::dsUnknown);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->LookupDataSet(), lookup);
    EXPECT_EQ(region->ID_Field(), "code");
    EXPECT_EQ(region->ParentID_Field(), "parent");
    EXPECT_EQ(region->DefaultAttribute(), "pop");
}

// The property panels of an editor that is never shown are made when a node is first shown.
TEST_F(DimMapEditor, AnEditorNeverShownStillShowsSavesAndWritesTheSelectedNodesProperties) {
    editor = std::make_unique<TDimensionMapEditor>(nullptr);
    ASSERT_TRUE(editor->Init(designer.get(), cube));
    // Init runs twice before any panel exists, and the dataset lists must still hold each query
    // only once.
    ASSERT_TRUE(editor->Init(designer.get(), cube));
    // Selecting without showing the window or running events still creates and shows the dimension
    // panel.
    Tree()->SetSelected(In(TMapArea::maRows, "region"));
    ASSERT_NE(editor->DimensionPanel, nullptr);
    EXPECT_TRUE(editor->DimensionPanel->Visible());
    EXPECT_FALSE(editor->NoPropPanel->Visible());
    EXPECT_EQ(Lines(editor->DataSetCombo->Items()), "qrFact|qrCities");
    EXPECT_EQ(Lines(editor->dcDataSetCombo->Items()), "qrFact|qrCities");
    editor->DataSetCombo->SetText("qrCities");
    EXPECT_EQ(editor->IDCombo->Items()->Count(), 4);
    editor->IDCombo->SetText("code");
    Tree()->SetSelected(In(TMapArea::maSummaries, "amount"));
    EXPECT_TRUE(editor->SummaryPanel->Visible());
    editor->SummaryFormatEdit->SetText("#,##0.00");
    // Accept is called directly, not through the OK button.
    editor->Accept();
    EXPECT_EQ(editor->ModalResult(), mrOk);
    // Each line gives type, group, base name and display name: region and product show 1, amount
    // 2, and the fields with no role 0; region now carries the lookup qrCities.code.
    EXPECT_EQ(MapText(), "1 0 region 'region' lookup qrCities.code\n"
                         "1 1 product 'product'\n"
                         "2 0 amount 'amount'\n"
                         "0 0 id 'id'\n"
                         "0 0 qty 'qty'\n"
                         "0 0 city 'city'\n"
                         "keys id\n");
    EXPECT_EQ(cube->DimensionMap()->FindItem("amount", TDimSumType::dsUnknown)->DefaultFormat(), "#,##0.00");
    // Init again once the panels are made: the lists are not doubled.
    ASSERT_TRUE(editor->Init(designer.get(), cube));
    EXPECT_EQ(Lines(editor->DataSetCombo->Items()), "qrFact|qrCities");
}

TEST_F(DimMapEditor, AcceptWritesDimensionsThenSummariesThenUndefinedFieldsAndTellsTheDesigner) {
    // qty starts as a page dimension, and dragging it to summaries adds a summary beside it, so
    // qty appears twice in the map.
    cube->DefineFieldAsDimension("qty", TDimGroup::dgPage);
    Open();
    Drag(In(TMapArea::maFactTable, "city"), RootOf(TMapArea::maColumns));
    Drag(In(TMapArea::maFactTable, "qty"), RootOf(TMapArea::maSummaries));
    // A recording control linked to the cube collects notifications, and its list is cleared so
    // only what OK sends is counted.
    auto control = std::make_unique<cubetest::TRecordingControl>();
    cube->AddLinkedControl(control.get());
    control->Messages.clear();
    Click(editor->OkBTN);
    EXPECT_EQ(editor->ModalResult(), mrOk);
    // The order is dimensions by row, column and page, then summaries, then the fields with no
    // role; 1 2 qty is qty kept as a page dimension.
    EXPECT_EQ(MapText(), "1 0 region 'region'\n"
                         "1 1 product 'product'\n"
                         "1 1 city 'city'\n"
                         "1 2 qty 'qty'\n"
                         "2 0 amount 'amount'\n"
                         "2 0 qty 'qty'\n"
                         "0 0 id 'id'\n"
                         "keys id\n");
    // OK tells the designer once and sends the linked control a single map-changed message.
    EXPECT_EQ(designer->ModifiedCount, 1);
    ASSERT_EQ(control->Messages.size(), 1u);
    EXPECT_EQ(control->Messages[0].Event, TQuarlexEvent::keDimensionMapChanged);
    cube->RemoveLinkedControl(control.get());
}

TEST_F(DimMapEditor, CancelLeavesTheMapTheKeyFieldsAndTheDesignerAlone) {
    // The map text is taken before opening, so it can be compared after a cancel that follows an
    // added dimension, an added key and a deletion.
    const String before = MapText();
    Open();
    Drag(In(TMapArea::maFactTable, "city"), RootOf(TMapArea::maRows));
    Drag(In(TMapArea::maFactTable, "city"), RootOf(TMapArea::maKeyFields));
    Select(In(TMapArea::maColumns, "product"));
    Key(Tree(), Qt::Key_Delete);
    Click(editor->CancelBTN);
    EXPECT_EQ(editor->ModalResult(), mrCancel);
    EXPECT_EQ(MapText(), before);
    EXPECT_EQ(designer->ModifiedCount, 0);
}

TEST_F(DimMapEditor, ACubeWithoutDataSourceIsRefusedBeforeAnyWindowShows) {
    // With no dataset, Init throws before the editor is shown.
    cube->SetDataSet(nullptr);
    editor = std::make_unique<TDimensionMapEditor>(nullptr);
    try {
        editor->Init(designer.get(), cube);
        FAIL() << "no error";
    } catch (const ECubeDesignError& e) {
        EXPECT_STREQ(e.what(), "Data source is not defined");
    }
    // ShowDimensionMapEditor with no designer or no cube returns without throwing.
    EXPECT_NO_THROW(ShowDimensionMapEditor(nullptr, cube));
    EXPECT_NO_THROW(ShowDimensionMapEditor(designer.get(), nullptr));
}

// ---------------------------------------------------------------- mended faults
TEST_F(DimMapEditor, AnUnknownDatasetNameIsTreatedAsNoDataset) {
    Open();
    Select(In(TMapArea::maRows, "region"));
    editor->DataSetCombo->SetText("qrCities");
    ASSERT_EQ(editor->IDCombo->Items()->Count(), 4);
    // A name that no dataset has clears the ID list and its text.
    editor->DataSetCombo->SetText("qrGone");
    EXPECT_EQ(editor->IDCombo->Items()->Count(), 0);
    EXPECT_EQ(editor->IDCombo->Text(), "");
    // Leaving region stores no lookup dataset for the unknown name.
    Select(In(TMapArea::maColumns, "product"));
    EXPECT_EQ(TDimensionMapEditor::FieldDataOf(In(TMapArea::maRows, "region"))->LookupDataSet, nullptr);
    // A dataset freed while its name is still shown is no dataset either.
    Select(In(TMapArea::maRows, "region"));
    editor->DataSetCombo->SetText("qrCities");
    // The lookup query is freed while its name is still in the combo, and the pointer is cleared
    // too.
    delete lookup;
    lookup = nullptr;
    EXPECT_NO_THROW(Select(In(TMapArea::maColumns, "product")));
    EXPECT_EQ(TDimensionMapEditor::FieldDataOf(In(TMapArea::maRows, "region"))->LookupDataSet, nullptr);
}

TEST_F(DimMapEditor, EachPanelKeepsTheFieldListOfItsOwnDataset) {
    // A row composite Place with one part, city, looked up in qrCities by code with name shown;
    // the part is the first child of the last rows node.
    auto* composite = cube->DefineCompositeDimension("Place", TDimGroup::dgRow);
    cube->DefineCompositeMember(composite, "city", lookup, "code", "name");
    Open();
    TTreeNode* part = RootOf(TMapArea::maRows)->GetLastChild()->GetFirstChild();
    ASSERT_EQ(editor->NodeKind(part), TMapNodeKind::nkPart);
    // The dimension panel loads the lookup into its lists first...
    Select(In(TMapArea::maRows, "region"));
    editor->DataSetCombo->SetText("qrCities");
    EXPECT_EQ(editor->IDCombo->Items()->Count(), 4);
    // ...and the part over the same dataset still gets its own lists.
    Select(part);
    EXPECT_EQ(editor->dcDataSetCombo->Text(), "qrCities");
    EXPECT_EQ(editor->dcIDCombo->Items()->Count(), 4);
    EXPECT_EQ(editor->dcIDCombo->Text(), "code");
    EXPECT_EQ(editor->dcNameCombo->Text(), "name");
    // Switching the part to qrFact gives six fields; region still shows its own four lookup fields
    // when selected, and the part keeps its six.
    editor->dcDataSetCombo->SetText("qrFact");
    EXPECT_EQ(editor->dcIDCombo->Items()->Count(), 6);
    Select(In(TMapArea::maRows, "region"));
    EXPECT_EQ(Lines(editor->IDCombo->Items()), "code|parent|name|pop");
    Select(part);
    EXPECT_EQ(editor->dcIDCombo->Items()->Count(), 6);
}

TEST_F(DimMapEditor, AMemberCountBelowOneOrNoNumberIsRefusedAndAFailedAcceptWritesNothing) {
    cube->DefineFieldAsDimension("qty", TDimGroup::dgPage, TTransformMethod::tmEqualRange, 4);
    const String before = MapText();
    Open();
    TTreeNode* qty = In(TMapArea::maPages, "qty");
    Select(qty);
    // As the count is typed.
    EXPECT_THROW(editor->scMemberCountEdit->SetText("0"), ECubeDesignError);
    EXPECT_NO_THROW(editor->scMemberCountEdit->SetText(""));
    // On leaving: the total appearance is kept, the range settings stay, the selection moves.
    editor->TACombo->SetItemIndex(0);
    editor->scMemberCountEdit->SetText("x");
    TTreeNode* region = In(TMapArea::maRows, "region");
    EXPECT_THROW(Tree()->SetSelected(region), ECubeDesignError);
    EXPECT_EQ(Tree()->Selected(), region);
    const TFieldData* data = TDimensionMapEditor::FieldDataOf(qty);
    EXPECT_EQ(data->TotalAppearance, TTotalAppearance::taFirst);
    EXPECT_EQ(data->RangeMemberCount, 4);
    // On Accept: the editor stays open and the map is untouched.
    Select(qty);
    editor->scMemberCountEdit->SetText("-");
    // Accept fails on the bad count, so the modal result stays none and neither the map nor the
    // designer changes; a valid 3 then succeeds.
    EXPECT_THROW(editor->Accept(), ECubeDesignError);
    EXPECT_EQ(editor->ModalResult(), mrNone);
    EXPECT_EQ(MapText(), before);
    EXPECT_EQ(designer->ModifiedCount, 0);
    editor->scMemberCountEdit->SetText("3");
    editor->Accept();
    EXPECT_EQ(editor->ModalResult(), mrOk);
    EXPECT_NE(MapText().find("qty 'qty' range 3"), String::npos) << MapText();
}

TEST_F(DimMapEditor, InitTellsTheDesignerWhenReadingTheFieldsChangedTheMap) {
    Open();
    EXPECT_EQ(designer->ModifiedCount, 0);
    editor.reset();
    // The fact query now yields four columns, so reading its fields at Init changes the map, the
    // designer is told once and the fact-table area lists four fields.
    fact->SQL().SetText("select id, region, product, amount from f");
    Open();
    EXPECT_EQ(designer->ModifiedCount, 1);
    EXPECT_EQ(RootOf(TMapArea::maFactTable)->Count(), 4);
}
