// The dimension map dialog, driven through its tree (drags, double clicks, keys), its property
// controls and its buttons inside its modal loop.

#include "DialogsFixture.h"
#include "grid/kvDimMap.h"
#include "grid/kvDimValues.h"

using namespace dialogtest;

namespace {

// Each test gets a fresh dialog cube (city in the rows, product in the columns, qty in the pages),
// a new dimension map dialog and a recorder for the cube's own notifications. The members are
// built in declaration order, so the cube exists before the dialog, and the dialog is destroyed
// before the cube.
struct DimMap : FormFixture {
    TDialogCube data;
    std::unique_ptr<TfmDimMap> dialog = std::make_unique<TfmDimMap>(nullptr);
    cubetest::TRecordingControl cubeEvents;

    // The recorder is linked only after the cube is active, and both logs are emptied here. Each
    // test therefore counts only what its own dialog run causes, not what setting up the cube
    // produced.
    void SetUp() override {
        FormFixture::SetUp();
        data.cube.AddLinkedControl(&cubeEvents);
        data.Posted();
        cubeEvents.Messages.clear();
    }
    // The script runs inside ShowDimMap's modal loop, and the value returned is the dialog's modal
    // result. RunModal cancels the dialog if the script leaves it open.
    Integer Run(const std::function<void(TfmDimMap&)>& script) {
        return RunModal(
            *dialog, [&] { script(*dialog); }, [&] { return dialog->ShowDimMap(data.view); });
    }
    // The tree as "group: dims" lines.
    static String Layout(TfmDimMap& d) {
        // One line per top-level group node, each child as text/image index. In the tests the
        // index follows the group: 0 for rows, 1 for columns, 2 for pages. So product dropped into
        // the pages shows as product/2.
        String s;
        for (Integer g = 0; g < d.tvDimMap->Items()->TopLevelCount(); ++g) {
            TTreeNode* group = d.tvDimMap->Items()->TopLevelItem(g);
            s += group->Text() + ":";
            for (Integer i = 0; i < group->Count(); ++i)
                s += " " + group->Item(i)->Text() + "/" + IntToStr(group->Item(i)->ImageIndex());
            s += "\n";
        }
        return s;
    }
    static std::vector<Integer> Ids(const TIntegerArray* list) { return cubetest::Ints(list); }
    // Counts keFactTableChanged messages. The tests read it as the sign that the dialog made the
    // cube rebuild a dimension, which they expect only after a range change.
    Integer FactTableEvents() const {
        return static_cast<Integer>(
            std::count_if(cubeEvents.Messages.begin(), cubeEvents.Messages.end(),
                          [](auto& m) { return m.Event == TQuarlexEvent::keFactTableChanged; }));
    }
};

} // namespace

TEST_F(DimMap, DropsMoveDimensionsAndOkPlacesThem) {
    const Integer city = data.DimID("city"), product = data.DimID("product"), qty = data.DimID("qty");
    EXPECT_EQ(Run([&](TfmDimMap& d) {
                  // The starting layout mirrors the cube's definitions: city in the rows, product
                  // in the columns, qty in the pages.
                  EXPECT_EQ(Layout(d),
                            "Row dimensions: city/0\nColumn dimensions: product/1\nPage dimensions: qty/2\n");
                  // The first focus selects the first node.
                  ASSERT_NE(d.CurrentNode(), nullptr);
                  EXPECT_EQ(d.CurrentNode()->Text(), "Row dimensions");
                  EXPECT_TRUE(d.pnNoProps->Visible());
                  TTreeNode* pages = FindNode(d.tvDimMap, "Page dimensions");
                  // A drop onto a group node appends the dimension at the end of that group, after
                  // qty.
                  DragNode(d.tvDimMap, FindNode(d.tvDimMap, "product"), d.tvDimMap, pages);
                  EXPECT_EQ(Layout(d),
                            "Row dimensions: city/0\nColumn dimensions:\nPage dimensions: qty/2 product/2\n");
                  // Onto a dimension node: before it.
                  DragNode(d.tvDimMap, FindNode(d.tvDimMap, "qty"), d.tvDimMap, FindNode(d.tvDimMap, "city"));
                  EXPECT_EQ(Layout(d),
                            "Row dimensions: qty/0 city/0\nColumn dimensions:\nPage dimensions: product/2\n");
                  // A group node, or a node onto itself, goes nowhere.
                  DragNode(d.tvDimMap, FindNode(d.tvDimMap, "Row dimensions"), d.tvDimMap, pages);
                  DragNode(d.tvDimMap, FindNode(d.tvDimMap, "city"), d.tvDimMap,
                           FindNode(d.tvDimMap, "city"));
                  EXPECT_EQ(Layout(d),
                            "Row dimensions: qty/0 city/0\nColumn dimensions:\nPage dimensions: product/2\n");
                  ClickNode(d.tvDimMap, FindNode(d.tvDimMap, "city"));
                  EXPECT_TRUE(d.pnDimensionProps->Visible());
                  // The range box appears only for a range-based dimension. Of the three, only qty
                  // was defined that way (equal ranges, 2 members).
                  EXPECT_FALSE(d.TransformGroupBox->Visible());
                  // The city lookup was defined with one extra field, code, so the combo holds two
                  // items, one of them the default attribute.
                  EXPECT_EQ(d.AttributeCombo->Items()->Count(), 2);
                  // Nothing is applied at this point. Leaving the node stores the text in the
                  // node's record, and OK later writes it to the state, which is why the city's
                  // total appearance is checked after the run.
                  d.TACombo->SetText(TotalAppearance2Str(TTotalAppearance::taInvisible));
                  ClickNode(d.tvDimMap, FindNode(d.tvDimMap, "product"));
                  EXPECT_EQ(d.AttributeCombo->Text(), "Default attribute");
                  Shot(&d, "dimension-map-dialog");
                  Click(d.btnOk);
              }),
              mrOk);
    EXPECT_EQ(Ids(data.view->RowDimIDs()), (std::vector<Integer>{qty, city}));
    EXPECT_TRUE(Ids(data.view->ColDimIDs()).empty());
    EXPECT_EQ(Ids(data.view->PageDimIDs()), (std::vector<Integer>{product}));
    EXPECT_EQ(data.State("product")->DimGroup(), TDimGroup::dgPage);
    EXPECT_EQ(data.State("city")->TotalAppearance(), TTotalAppearance::taInvisible);
    // A pure relayout posts a single gePivot to the grid and causes no fact-table rebuild.
    EXPECT_EQ(data.Posted(), (std::vector<TGridInfoEvent>{TGridInfoEvent::gePivot}));
    EXPECT_EQ(FactTableEvents(), 0);
    // The grand total is the sum of all eight amounts: 10+20+5+7+3+11+13+2 = 71. Moving dimensions
    // between groups must not change it.
    EXPECT_EQ(data.Total(), 71);
}

TEST_F(DimMap, MemberCountsThatAreNoPositiveNumbersAreRefused) {
    // Taken before the dialog opens, so any change the refused edits leak into the view or the
    // cube would make the final comparison fail.
    const String before = data.Snapshot();
    Run([&](TfmDimMap& d) {
        ClickNode(d.tvDimMap, FindNode(d.tvDimMap, "qty"));
        ASSERT_TRUE(d.TransformGroupBox->Visible());
        Shot(&d, "dimension-map-dialog-range");
        EXPECT_EQ(d.scMemberCountEdit->Text(), "2");
        EXPECT_TRUE(d.EqualRangeRB->Checked());
        // Both a non-number and zero must be refused.
        for (const char* text : {"abc", "0"}) {
            d.scMemberCountEdit->SetText(text);
            d.EqualDensityRB->SetChecked(true);
            // The refusal is reported as a handled application exception, so the counter's growth
            // is how the test sees the error box.
            const int handled = Application()->HandledExceptionCount();
            // Leaving the node: the error shows, the edit has the focus, the record is unchanged.
            ClickNode(d.tvDimMap, FindNode(d.tvDimMap, "city"));
            EXPECT_EQ(Application()->HandledExceptionCount(), handled + 1) << text;
            EXPECT_EQ(d.CurrentNode()->Text(), "city");
            // Although equal density was ticked, the qty node's stored record still holds 2
            // members and equal ranges: the invalid page of properties was not written.
            const TDimStateData* qty = TfmDimMap::DataOf(FindNode(d.tvDimMap, "qty"));
            EXPECT_EQ(qty->RangeMemberCount, 2);
            EXPECT_EQ(qty->RangeTransformMethod, TTransformMethod::tmEqualRange);
            // Confirming with it: nothing applied, the dialog stays.
            ClickNode(d.tvDimMap, FindNode(d.tvDimMap, "qty"));
            d.scMemberCountEdit->SetText(text);
            // OK with the bad count raises a second handled error and leaves the modal result at
            // mrNone, so the dialog stays open.
            Click(d.btnOk);
            EXPECT_EQ(Application()->HandledExceptionCount(), handled + 2) << text;
            EXPECT_TRUE(d.scMemberCountEdit->Focused()) << text;
            EXPECT_EQ(d.ModalResult(), mrNone);
        }
        Click(d.btnCancel);
    });
    EXPECT_EQ(data.Snapshot(), before);
    EXPECT_EQ(FactTableEvents(), 0);
}

// Four ranges of the quantity: one fact-table notification, and the four sums add up to the
// total the sqlite3 shell computes over the fact file.
TEST_F(DimMap, ARangeChangeRecomputesTheDimensionOnce) {
    Run([&](TfmDimMap& d) {
        ClickNode(d.tvDimMap, FindNode(d.tvDimMap, "qty"));
        d.scMemberCountEdit->SetFocus();
        d.scMemberCountEdit->SelectAll();
        // The edit's text is selected first so that typing replaces the 2 rather than appending to
        // it, giving 4.
        Type(d.scMemberCountEdit, "4");
        Click(d.EqualDensityRB);
        // In-place captions are not used.
        FindNode(d.tvDimMap, "city")->EditText();
        Type(d.tvDimMap, "Town");
        Key(d.tvDimMap, Qt::Key_Return);
        EXPECT_EQ(FindNode(d.tvDimMap, "Town")->Text(), "Town");
        ClickNode(d.tvDimMap, FindNode(d.tvDimMap, "qty"));
        Click(d.btnOk);
    });
    // The count and the method both changed, yet the cube reports a single fact-table change.
    EXPECT_EQ(FactTableEvents(), 1);
    const TDimension* qty = data.cube.Dimensions()->Items(data.DimID("qty"));
    EXPECT_EQ(qty->RangeMemberCount(), 4);
    EXPECT_EQ(qty->RangeTransformMethod(), TTransformMethod::tmEqualDensity);
    EXPECT_EQ(data.State("city")->DisplayName(), "city");
    const TDimensionState* ranges = data.State("qty");
    ASSERT_EQ(ranges->Dimension()->MemberCount(), 4);
    // The ranges as page members: the amount under each, through the page filter.
    Double sum = 0;
    // Shows one range at a time by hiding every other non-group member of the qty page dimension,
    // then reads the grand total. If each fact row falls in exactly one range, the four partial
    // totals add up to 71.
    for (Integer m = 0; m < 4; ++m) {
        TDimensionState* state = data.State("qty");
        for (Integer k = 0; k < state->MemberCount(); ++k)
            if (!state->GetIsGroup(k)) state->SetVisible(k, state->Member(k)->MemberIndex() == m);
        sum += data.Total();
    }
    // An independent figure: the sqlite3 shell reads the fact file read-only, and its single
    // output line is the sum.
    const std::vector<String> total = data.Sqlite3("SELECT SUM(amount) FROM f");
    ASSERT_EQ(total.size(), 1u);
    EXPECT_EQ(sum, StrToFloat(total[0]));

    // Nothing range-related changed: no notification.
    cubeEvents.Messages.clear();
    // A closed dialog is not reused. The used one moves into fresh, and the second run starts from
    // a new form.
    auto fresh = std::make_unique<TfmDimMap>(nullptr);
    dialog.swap(fresh);
    Run([&](TfmDimMap& d) {
        ClickNode(d.tvDimMap, FindNode(d.tvDimMap, "qty"));
        // A sort-only change on the range dimension is written to the state but must not rebuild
        // the dimension.
        d.SortCombo->SetText(DimSortType2Str(TDimSortType::dsNameDesc));
        Click(d.btnOk);
    });
    EXPECT_EQ(FactTableEvents(), 0);
    EXPECT_EQ(data.State("qty")->SortType(), TDimSortType::dsNameDesc);
}

TEST_F(DimMap, CancelKeepsWhatTheMembersDialogWroteButNothingElse) {
    EXPECT_EQ(Run([&](TfmDimMap& d) {
                  DragNode(d.tvDimMap, FindNode(d.tvDimMap, "product"), d.tvDimMap,
                           FindNode(d.tvDimMap, "Page dimensions"));
                  // Registered before the double click that opens the members dialog. It polls
                  // every 10 ms for that modal form, then renames the dimension, unchecks Asia and
                  // confirms.
                  WhenShown<TDimValuesFRM>([](TDimValuesFRM& members) {
                      members.DisplayNameEdit->SetText("Town");
                      ClickMark(members.Tr, FindNode(members.Tr, "Asia"));
                      Click(members.btnOk);
                  });
                  const QPoint p = CentreOf(FindNode(d.tvDimMap, "city"));
                  // A double click on a dimension node opens the members dialog from inside the
                  // map's own modal loop.
                  QTest::mouseDClick(WindowOf(d.tvDimMap), Qt::LeftButton, {}, InWindow(d.tvDimMap, p));
                  QApplication::processEvents();
                  // The node takes the new display name at once and stays selected.
                  EXPECT_EQ(d.CurrentNode()->Text(), "Town");
                  EXPECT_EQ(d.tvDimMap->Selected(), d.CurrentNode());
                  Click(d.btnCancel);
              }),
              mrCancel);
    // Cancelling the map keeps the name and the hidden member that the members dialog already
    // wrote. The drag of product into the pages is not applied, so product is still a column
    // dimension.
    EXPECT_EQ(data.State("city")->DisplayName(), "Town");
    EXPECT_FALSE(data.Member("city", "Asia")->Visible());
    EXPECT_EQ(data.State("product")->DimGroup(), TDimGroup::dgCol);
    EXPECT_EQ(Ids(data.view->ColDimIDs()), (std::vector<Integer>{data.DimID("product")}));
}

TEST_F(DimMap, CancelEscapeAndTheCloseBoxChangeNothing) {
    const String before = data.Snapshot();
    // Three ways out of the dialog, each expected to end with mrCancel and leave everything as it
    // was.
    const std::vector<std::pair<const char*, std::function<void(TfmDimMap&)>>> exits = {
        {"cancel", [](TfmDimMap& d) { Click(d.btnCancel); }},
        {"escape",
         [](TfmDimMap& d) {
             d.tvDimMap->SetFocus();
             Key(d.tvDimMap, Qt::Key_Escape);
         }},
        {"close box", [](TfmDimMap& d) { d.Close(); }},
    };
    for (const auto& [name, leave] : exits) {
        // Every exit gets a new dialog, because the previous run closed the old one.
        auto fresh = std::make_unique<TfmDimMap>(nullptr);
        dialog.swap(fresh);
        EXPECT_EQ(Run([&](TfmDimMap& d) {
                      // Covers every kind of pending change: a move, a range count, a total
                      // appearance and an attribute.
                      DragNode(d.tvDimMap, FindNode(d.tvDimMap, "qty"), d.tvDimMap,
                               FindNode(d.tvDimMap, "city"));
                      ClickNode(d.tvDimMap, FindNode(d.tvDimMap, "qty"));
                      d.scMemberCountEdit->SetText("3");
                      d.TACombo->SetText(TotalAppearance2Str(TTotalAppearance::taInvisible));
                      ClickNode(d.tvDimMap, FindNode(d.tvDimMap, "city"));
                      d.AttributeCombo->SetText("code");
                      leave(d);
                  }),
                  mrCancel)
            << name;
        // Nothing reaches the view, the grid or the cube: the snapshot is unchanged, no events are
        // posted and no fact-table rebuild happens.
        EXPECT_EQ(data.Snapshot(), before) << name;
        EXPECT_TRUE(data.Posted().empty()) << name;
        EXPECT_EQ(FactTableEvents(), 0) << name;
    }
}

// Thirty-two dimensions in the rows: a page dimension may not join them, and stays where it is.
using DimMapCapacity = FormFixture;
TEST_F(DimMapCapacity, APageDimensionBeyondThirtyTwoActiveOnesStaysInThePages) {
    TCubeDb db;
    String columns, values;
    // Thirty-three text columns, d0 to d32, and a single fact row.
    for (int i = 0; i < 33; ++i) {
        columns += "d" + IntToStr(i) + " TEXT, ";
        values += "'a', ";
    }
    db.Exec("CREATE TABLE w (" + columns + "amount REAL)");
    db.Exec("INSERT INTO w VALUES (" + values + "1)");
    TQuarlex cube(nullptr);
    cube.Options()->SetShowProgressBar(false);
    // The first 32 go to the rows and d32 to the pages, which fills the rows to the limit under
    // test.
    for (int i = 0; i < 33; ++i)
        AddDim(cube, "d" + IntToStr(i), TFieldType::ftString)
            ->SetDimGroup(i < 32 ? TDimGroup::dgRow : TDimGroup::dgPage);
    AddSum(cube, "amount");
    cube.SetDataSet(db.Query("select * from w"));
    TRecordingGrid grid;
    auto* view = new TGridInfo(&grid);
    view->SetCube(&cube);
    cube.AddLinkedControl(view);
    cube.SetActive(true);
    Application()->ProcessMessages();
    ASSERT_EQ(view->RowDimIDs()->Count(), 32);
    TfmDimMap dialog(nullptr);
    // Tall enough for every node at once.
    dialog.SetBounds(0, 0, 546, 900);
    RunModal(
        dialog,
        [&] {
            const int handled = Application()->HandledExceptionCount();
            // The refused drop raises one handled error, and d32 stays under the page group.
            DragNode(dialog.tvDimMap, FindNode(dialog.tvDimMap, "d32"), dialog.tvDimMap,
                     FindNode(dialog.tvDimMap, "d0"));
            EXPECT_EQ(Application()->HandledExceptionCount(), handled + 1);
            EXPECT_EQ(FindNode(dialog.tvDimMap, "d32")->Parent()->Text(), "Page dimensions");
            // Within the rows, and towards the pages, nothing is checked.
            DragNode(dialog.tvDimMap, FindNode(dialog.tvDimMap, "d5"), dialog.tvDimMap,
                     FindNode(dialog.tvDimMap, "d0"));
            EXPECT_EQ(FindNode(dialog.tvDimMap, "Row dimensions")->Item(0)->Text(), "d5");
            EXPECT_EQ(Application()->HandledExceptionCount(), handled + 1);
            Click(dialog.btnOk);
        },
        [&] { return dialog.ShowDimMap(view); });
    // The test takes d5's ID to be 5, so OK wrote the reordered row list.
    EXPECT_EQ(view->RowDimIDs()->GetItem(0), 5);
    EXPECT_EQ(view->PageDimIDs()->Count(), 1);
}

TEST_F(DimMap, AnErrorWhileTheStatesAreWrittenStillClosesTheViewsChange) {
    // A custom order whose comparison fails: the error comes while OK writes the states.
    data.view->OnCompareDimensionMembers = [](TDimensionState*, Integer, Integer) -> Integer {
        throw Exception("No order today");
    };
    // Kept so the test can check that the dialog puts the cursor back after the failure.
    const TCursor cursor = ScreenCursor();
    String raised;
    Run([&](TfmDimMap& d) {
        ClickNode(d.tvDimMap, FindNode(d.tvDimMap, "city"));
        d.SortCombo->SetText(DimSortType2Str(TDimSortType::dsCustom));
        try {
            // Called directly rather than clicked, so the exception reaches this catch instead of
            // the application's handler.
            d.btnOkClick(d.btnOk);
        } catch (const Exception& e) {
            raised = e.Message();
        }
        // A failed OK leaves the dialog open.
        EXPECT_EQ(d.ModalResult(), mrNone);
        Click(d.btnCancel);
    });
    EXPECT_EQ(raised, "No order today");
    EXPECT_EQ(ScreenCursor(), cursor);
    // The view's change was closed: the next one reaches the grid again.
    data.Posted();
    data.view->OnCompareDimensionMembers = nullptr;
    data.view->BeginChange();
    data.view->EndChange(TGridInfoEvent::gePivot);
    EXPECT_FALSE(data.Posted().empty());
}

// In a font wider than the one the dialog was laid out for, every property label ends a gap
// before its box and the boxes show their widest items whole (with room for the arrow).
TEST_F(DimMap, PropertyLabelsAndItemsFitInTheFontInUse) {
    // A larger font than the dialog's design, to force the property row layout to adapt.
    dialog->Font()->SetSize(13);
    Run([&](TfmDimMap& d) {
        d.tvDimMap->SetSelected(FindNode(d.tvDimMap, "city"));
        ASSERT_TRUE(d.pnDimensionProps->Visible());
        // A scratch canvas measures text widths in the label's font and then in the combo's font.
        TBitmap scratch;
        const std::pair<TLabel*, TComboBox*> rows[] = {{d.lbTotalAppearance, d.TACombo},
                                                       {d.lbSortMethod, d.SortCombo},
                                                       {d.lbAttribute, d.AttributeCombo}};
        for (const auto& [label, combo] : rows) {
            scratch.Canvas()->Font()->Assign(label->Font());
            // Each label must end at least 6 pixels before its combo box.
            EXPECT_GE(combo->Left() - (label->Left() + scratch.Canvas()->TextWidth(label->Caption())), 6)
                << label->Caption();
            scratch.Canvas()->Font()->Assign(combo->Font());
            for (Integer i = 0; i < combo->Items()->Count(); ++i)
                EXPECT_LE(scratch.Canvas()->TextWidth(combo->Items()->Strings(i)) + 20, combo->Width())
                    << combo->Items()->Strings(i);
            EXPECT_LE(combo->Left() + combo->Width(), d.pnDimensionProps->Width()) << label->Caption();
        }
        // Closes the dialog directly. No changes were made, so cancelling discards nothing.
        d.SetModalResult(mrCancel);
    });
}
