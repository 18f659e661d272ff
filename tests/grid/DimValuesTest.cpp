// The dimension members dialog, driven through its trees, tool buttons and keys inside its modal
// loop: moving members into and out of groups, marks, sorting, attributes, and what OK and
// Cancel leave in the view.

#include <cstdio>

#include "DialogsFixture.h"
#include "grid/kvDimValues.h"

using namespace dialogtest;

namespace {

struct DimValues : FormFixture {
    TDialogCube data;
    std::unique_ptr<TDimValuesFRM> dialog = std::make_unique<TDimValuesFRM>(nullptr);

    // Fills the dialog with a dimension and runs script inside its modal loop.
    TModalResult Run(const String& field, const std::function<void(TDimValuesFRM&)>& script) {
        dialog->FillForm(data.State(field), data.view);
        return RunModal(
            *dialog, [&] { script(*dialog); }, [&] { return dialog->ShowModal(); });
    }
    void NewGroup(TDimValuesFRM& d, const char* name) {
        Click(d.tbNewGroup);
        ASSERT_TRUE(d.GroupTree->IsEditing());
        Type(d.GroupTree, name);
        Key(d.GroupTree, Qt::Key_Return);
        ASSERT_FALSE(d.GroupTree->IsEditing());
    }
};

const char* const FilledMembers = "Asia x\n"
                                  "  Japan x\n"
                                  "    Tokyo x\n"
                                  "Europe x\n"
                                  "  Norway x\n"
                                  "    Bergen x\n"
                                  "    Oslo x\n"
                                  "  Sweden x\n"
                                  "    Stockholm x\n";

} // namespace

TEST_F(DimValues, FillsBothTreesFromTheStateAndSortsByName) {
    data.State("city")->SetSortType(TDimSortType::dsNameAsc);
    Run("city", [&](TDimValuesFRM& d) {
        EXPECT_EQ(TreeText(d.Tr), FilledMembers);
        EXPECT_EQ(TreeText(d.GroupTree), "Others x\n");
        EXPECT_EQ(TDimValuesFRM::MemberOf(d.GroupTree->Items()->GetFirstNode())->MemberIndex(), -2);
        EXPECT_EQ(d.DisplayNameEdit->Text(), "city");
        EXPECT_EQ(d.Caption(), "Dimension editor  -  city");
        d.DisplayNameEdit->SetText("Town");
        EXPECT_EQ(d.Caption(), "Dimension editor  -  Town");
        EXPECT_EQ(d.SortCombo->ItemIndex(), 1);
        EXPECT_EQ(d.SortCombo->Items()->Count(), 4);
        EXPECT_EQ(d.btnOk->Caption(), "&OK");
        EXPECT_EQ(d.tbNewGroup->Hint(), "New group");
        EXPECT_EQ(d.pnGroups->Caption(), "Groups");
    });
}

TEST_F(DimValues, MembersDraggedIntoAGroupKeepTheirPathsAndComeBackWhenItIsDeleted) {
    data.State("city")->SetSortType(TDimSortType::dsNameAsc);
    Run("city", [&](TDimValuesFRM& d) {
        NewGroup(d, "Nordic");
        EXPECT_EQ(TreeText(d.GroupTree), "Others x\nNordic x\n");
        DragNode(d.Tr, FindNode(d.Tr, "Stockholm"), d.GroupTree, FindNode(d.GroupTree, "Nordic"));
        // Onto a member of the group: the group under it takes the member, and the two paths
        // share their Europe node.
        DragNode(d.Tr, FindNode(d.Tr, "Oslo"), d.GroupTree, FindNode(d.GroupTree, "Stockholm"));
        EXPECT_EQ(TreeText(d.GroupTree), "Others x\n"
                                         "Nordic x\n"
                                         "  Europe x\n"
                                         "    Sweden x\n"
                                         "      Stockholm x\n"
                                         "    Norway x\n"
                                         "      Oslo x\n");
        // Sweden lost its only child and went with it.
        EXPECT_EQ(TreeText(d.Tr), "Asia x\n  Japan x\n    Tokyo x\nEurope x\n  Norway x\n    Bergen x\n");
        FindNode(d.GroupTree, "Nordic")->Expand(true);
        FindNode(d.Tr, "Asia")->Expand(true);
        Shot(&d, "members-dialog");

        // A group dragged onto the member tree stays; a member of it goes back alone.
        DragNode(d.GroupTree, FindNode(d.GroupTree, "Nordic"), d.Tr, nullptr);
        EXPECT_EQ(d.GroupTree->Items()->Count(), 7);
        ClickMark(d.GroupTree, FindNode(d.GroupTree, "Oslo"));
        DragNode(d.GroupTree, FindNode(d.GroupTree, "Oslo"), d.Tr, nullptr);
        EXPECT_EQ(TreeText(d.Tr),
                  "Asia x\n  Japan x\n    Tokyo x\nEurope ?\n  Norway ?\n    Bergen x\n    Oslo -\n");
        // Marks of parents are not worked out again when a child leaves.
        EXPECT_EQ(TreeText(d.GroupTree), "Others x\nNordic ?\n  Europe ?\n    Sweden x\n      Stockholm x\n");

        // Deleting the group puts its members back, under their own captions.
        d.GroupTree->SetSelected(FindNode(d.GroupTree, "Nordic"));
        Click(d.tbDeleteItem);
        EXPECT_EQ(TreeText(d.GroupTree), "Others x\n");
        EXPECT_EQ(TreeText(d.Tr),
                  "Asia x\n  Japan x\n    Tokyo x\nEurope ?\n  Norway ?\n    Bergen x\n    Oslo -\n"
                  "  Sweden x\n    Stockholm x\n");
    });
}

TEST_F(DimValues, DeletingOthersEmptiesItButKeepsIt) {
    Run("city", [&](TDimValuesFRM& d) {
        DragNode(d.Tr, FindNode(d.Tr, "Japan"), d.GroupTree, FindNode(d.GroupTree, "Others"));
        EXPECT_EQ(TreeText(d.GroupTree), "Others x\n  Asia x\n    Japan x\n      Tokyo x\n");
        d.GroupTree->SetSelected(FindNode(d.GroupTree, "Others"));
        Click(d.tbDeleteItem);
        EXPECT_EQ(TreeText(d.GroupTree), "Others x\n");
        EXPECT_NE(TreeText(d.Tr).find("Asia x\n  Japan x\n    Tokyo x\n"), String::npos);
        // An empty group that is not the default one is simply deleted.
        NewGroup(d, "Empty");
        Click(d.tbDeleteItem);
        EXPECT_EQ(TreeText(d.GroupTree), "Others x\n");
        Click(d.btnOk);
    });
    EXPECT_EQ(data.State("city")->Groups()->Count(), 1);
    EXPECT_EQ(data.State("city")->Groups()->Items(0)->MemberIndex(), -2);
}

// A parent dropped whole, onto a group that holds part of its path already, and the group
// deleted again: the members' nodes cross over and back with their own member copies, marks and
// plain pictures, and the nodes left empty go.
TEST_F(DimValues, AParentDroppedWholeAndItsGroupDeletedBringEveryMemberBack) {
    data.State("city")->SetSortType(TDimSortType::dsNameAsc);
    Run("city", [&](TDimValuesFRM& d) {
        auto members = [](TCustomTreeView* tree) {
            String out;
            for (TTreeNode* n = tree->Items()->GetFirstNode(); n != nullptr; n = n->GetNext())
                out += n->Text() + "=" + IntToStr(TDimValuesFRM::MemberOf(n)->MemberIndex()) + " ";
            return out;
        };
        ClickMark(d.Tr, FindNode(d.Tr, "Bergen"));
        const String before = TreeText(d.Tr), indexes = members(d.Tr);
        NewGroup(d, "G");
        DragNode(d.Tr, FindNode(d.Tr, "Oslo"), d.GroupTree, FindNode(d.GroupTree, "G"));
        DragNode(d.Tr, FindNode(d.Tr, "Europe"), d.GroupTree, FindNode(d.GroupTree, "G"));
        EXPECT_EQ(TreeText(d.GroupTree), "Others x\n"
                                         "G ?\n"
                                         "  Europe ?\n"
                                         "    Norway ?\n"
                                         "      Oslo x\n"
                                         "      Bergen -\n"
                                         "    Sweden x\n"
                                         "      Stockholm x\n");
        EXPECT_EQ(TreeText(d.Tr), "Asia x\n  Japan x\n    Tokyo x\n");
        EXPECT_EQ(d.Tr->Selected(), FindNode(d.Tr, "Asia"));
        EXPECT_EQ(d.Tr->Items()->Count(), 3);
        EXPECT_EQ(d.GroupTree->Items()->Count(), 8);
        // Painted, the group tree gives its members no picture.
        FindNode(d.GroupTree, "G")->Expand(true);
        Shot(&d, "members-dialog-parent-dropped");
        EXPECT_EQ(FindNode(d.GroupTree, "Bergen")->ImageIndex(), -1);

        d.GroupTree->SetSelected(FindNode(d.GroupTree, "G"));
        Click(d.tbDeleteItem);
        EXPECT_EQ(TreeText(d.GroupTree), "Others x\n");
        EXPECT_EQ(d.GroupTree->Selected(), FindNode(d.GroupTree, "Others"));
        EXPECT_EQ(TreeText(d.Tr), before);
        EXPECT_EQ(members(d.Tr), indexes);
        for (TTreeNode* n = d.Tr->Items()->GetFirstNode(); n != nullptr; n = n->GetNext()) {
            EXPECT_EQ(n->ImageIndex(), 0) << n->Text();
            EXPECT_EQ(n->SelectedIndex(), 0) << n->Text();
            EXPECT_EQ(n->TreeView(), d.Tr) << n->Text();
        }
        Click(d.btnOk);
    });
    // What OK writes back comes from the copies that crossed over and back.
    const TDimensionState* state = data.State("city");
    String hidden;
    for (Integer i = 0; i < state->MemberCount(); ++i)
        if (!state->Member(i)->Visible()) hidden += state->Member(i)->Caption() + " ";
    EXPECT_EQ(hidden, "Bergen ");
}

// A group's mark follows what its members bring, also when one left it before.
TEST_F(DimValues, GroupMarksFollowTheMembersDroppedIntoThem) {
    data.State("city")->SetSortType(TDimSortType::dsNameAsc);
    Run("city", [&](TDimValuesFRM& d) {
        NewGroup(d, "G");
        DragNode(d.Tr, FindNode(d.Tr, "Oslo"), d.GroupTree, FindNode(d.GroupTree, "G"));
        ClickMark(d.Tr, FindNode(d.Tr, "Bergen"));
        DragNode(d.Tr, FindNode(d.Tr, "Bergen"), d.GroupTree, FindNode(d.GroupTree, "G"));
        EXPECT_EQ(TreeText(d.GroupTree),
                  "Others x\nG ?\n  Europe ?\n    Norway ?\n      Oslo x\n      Bergen -\n");
        // Bergen back out: the marks stay until a drop below them works them out again, as a
        // check tree does; Norway is no parent of the next one.
        DragNode(d.GroupTree, FindNode(d.GroupTree, "Bergen"), d.Tr, nullptr);
        DragNode(d.Tr, FindNode(d.Tr, "Stockholm"), d.GroupTree, FindNode(d.GroupTree, "G"));
        EXPECT_EQ(TreeText(d.GroupTree),
                  "Others x\nG ?\n  Europe ?\n    Norway ?\n      Oslo x\n    Sweden x\n      Stockholm x\n");
    });
}

TEST_F(DimValues, InverseFlipsTheLeavesAndWorksOutTheParents) {
    data.State("city")->SetSortType(TDimSortType::dsNameAsc);
    Run("city", [&](TDimValuesFRM& d) {
        ClickMark(d.Tr, FindNode(d.Tr, "Oslo"));
        EXPECT_EQ(TreeText(d.Tr),
                  "Asia x\n  Japan x\n    Tokyo x\nEurope ?\n  Norway ?\n    Bergen x\n    Oslo -\n"
                  "  Sweden x\n    Stockholm x\n");
        Click(d.tbInverse);
        EXPECT_EQ(TreeText(d.Tr),
                  "Asia -\n  Japan -\n    Tokyo -\nEurope ?\n  Norway ?\n    Bergen -\n    Oslo x\n"
                  "  Sweden -\n    Stockholm -\n");
        Click(d.tbSelectNone2);
        EXPECT_EQ(TreeText(d.GroupTree), "Others -\n");
        Click(d.btnOk);
    });
    // Grey counts as shown; the unchecked leaves are hidden.
    EXPECT_TRUE(data.Member("city", "Oslo")->Visible());
    EXPECT_TRUE(data.Member("city", "Europe")->Visible());
    EXPECT_FALSE(data.Member("city", "Bergen")->Visible());
    EXPECT_FALSE(data.Member("city", "Asia")->Visible());
    EXPECT_EQ(data.Total(), 30);
}

TEST_F(DimValues, AttributesRecaptionTheMemberTreeOnly) {
    Run("product", [&](TDimValuesFRM& d) {
        ASSERT_EQ(d.AttributeCombo->Items()->Count(), 1);
        EXPECT_EQ(d.AttributeCombo->Text(), "Default attribute");
    });
    data.State("city")->SetSortType(TDimSortType::dsNameAsc);
    Run("city", [&](TDimValuesFRM& d) {
        ASSERT_EQ(d.AttributeCombo->Items()->Count(), 2);
        EXPECT_EQ(d.AttributeCombo->Text(), "name");
        DragNode(d.Tr, FindNode(d.Tr, "Tokyo"), d.GroupTree, FindNode(d.GroupTree, "Others"));
        d.AttributeCombo->SetText("code");
        EXPECT_EQ(TreeText(d.Tr), "E x\n  N x\n    B x\n    O x\n  S x\n    T x\n");
        EXPECT_EQ(TreeText(d.GroupTree), "Others x\n  Asia x\n    Japan x\n      Tokyo x\n");
        Click(d.btnOk);
    });
    EXPECT_EQ(data.State("city")->Attribute(), "code");
    EXPECT_EQ(data.Member("city", "Oslo")->Caption(), "O");
    EXPECT_EQ(data.Member("city", "Tokyo")->Caption(), "Tokyo");
}

TEST_F(DimValues, SortsByRankNameAndTheGridsComparison) {
    Run("city", [&](TDimValuesFRM& d) {
        auto tops = [&] {
            String s;
            for (Integer i = 0; i < d.Tr->Items()->TopLevelCount(); ++i)
                s += d.Tr->Items()->TopLevelItem(i)->Text() + " ";
            return s;
        };
        EXPECT_EQ(tops(), "Europe Asia ");
        d.SortCombo->SetText(DimSortType2Str(TDimSortType::dsNameAsc));
        EXPECT_EQ(tops(), "Asia Europe ");
        d.SortCombo->SetText(DimSortType2Str(TDimSortType::dsNameDesc));
        EXPECT_EQ(tops(), "Europe Asia ");
        EXPECT_EQ(FindNode(d.Tr, "Norway")->Item(0)->Text(), "Oslo");
        // Without a comparison of the grid the order stays.
        d.SortCombo->SetText(DimSortType2Str(TDimSortType::dsCustom));
        EXPECT_EQ(tops(), "Europe Asia ");
        d.SortCombo->SetText(DimSortType2Str(TDimSortType::dsDatabase));
        EXPECT_EQ(tops(), "Europe Asia ");
        std::vector<std::pair<Integer, Integer>> asked;
        data.view->OnCompareDimensionMembers = [&](TDimensionState* state, Integer a, Integer b) {
            EXPECT_EQ(state, data.State("city"));
            asked.emplace_back(a, b);
            return AnsiCompareStr(state->GetCaption(b), state->GetCaption(a));
        };
        d.SortCombo->SetText(DimSortType2Str(TDimSortType::dsNameAsc));
        d.SortCombo->SetText(DimSortType2Str(TDimSortType::dsCustom));
        EXPECT_EQ(tops(), "Europe Asia ");
        EXPECT_EQ(FindNode(d.Tr, "Norway")->Item(0)->Text(), "Oslo");
        EXPECT_FALSE(asked.empty());
        Click(d.btnOk);
    });
    EXPECT_EQ(data.State("city")->SortType(), TDimSortType::dsCustom);
    data.view->OnCompareDimensionMembers = nullptr;
}

TEST_F(DimValues, OkWritesEverythingBackInOneBatch) {
    const String before = data.Snapshot();
    EXPECT_EQ(Run("city", [&](TDimValuesFRM& d) { Click(d.btnOk); }), mrOk);
    EXPECT_EQ(data.Posted().size(), 1u);
    EXPECT_EQ(data.Snapshot(), before);

    EXPECT_EQ(Run("city",
                  [&](TDimValuesFRM& d) {
                      d.DisplayNameEdit->SetText("Town");
                      ClickMark(d.Tr, FindNode(d.Tr, "Asia"));
                      NewGroup(d, "Nordic");
                      DragNode(d.Tr, FindNode(d.Tr, "Oslo"), d.GroupTree, FindNode(d.GroupTree, "Nordic"));
                      FindNode(d.Tr, "Bergen")->EditText();
                      Type(d.Tr, "Bjorgvin");
                      Key(d.Tr, Qt::Key_Return);
                      // Enter on a tree confirms.
                      d.Tr->SetFocus();
                      Key(d.Tr, Qt::Key_Return);
                  }),
              mrOk);
    EXPECT_EQ(data.Posted().size(), 1u);
    const TDimensionState* s = data.State("city");
    EXPECT_EQ(s->DisplayName(), "Town");
    EXPECT_FALSE(data.Member("city", "Tokyo")->Visible());
    EXPECT_EQ(data.Member("city", "Bergen")->Caption(), "Bjorgvin");
    ASSERT_EQ(s->Groups()->Count(), 2);
    EXPECT_EQ(s->Groups()->Items(1)->Caption(), "Nordic");
    EXPECT_EQ(s->GetMemberGroup(data.Member("city", "Oslo")->FlatIndex()), 1);
    EXPECT_EQ(data.Total(), 47);
    EXPECT_EQ(data.Total("Nordic"), 30);
}

// Typical edits, then each way out that is not OK: nothing reaches the view.
TEST_F(DimValues, CancelEscapeAndTheCloseBoxChangeNothing) {
    const String before = data.Snapshot();
    const std::vector<std::pair<const char*, std::function<void(TDimValuesFRM&)>>> exits = {
        {"cancel", [](TDimValuesFRM& d) { Click(d.btnCancel); }},
        {"escape",
         [](TDimValuesFRM& d) {
             d.Tr->SetFocus();
             Key(d.Tr, Qt::Key_Escape);
         }},
        {"close box", [](TDimValuesFRM& d) { d.Close(); }},
    };
    for (const auto& [name, leave] : exits) {
        auto fresh = std::make_unique<TDimValuesFRM>(nullptr);
        dialog.swap(fresh);
        EXPECT_EQ(Run("city",
                      [&](TDimValuesFRM& d) {
                          d.DisplayNameEdit->SetText("Town");
                          ClickMark(d.Tr, FindNode(d.Tr, "Asia"));
                          NewGroup(d, "Nordic");
                          DragNode(d.Tr, FindNode(d.Tr, "Norway"), d.GroupTree,
                                   FindNode(d.GroupTree, "Nordic"));
                          d.AttributeCombo->SetText("code");
                          d.SortCombo->SetText(DimSortType2Str(TDimSortType::dsNameDesc));
                          leave(d);
                      }),
                  mrCancel)
            << name;
        EXPECT_EQ(data.Snapshot(), before) << name;
        EXPECT_TRUE(data.Posted().empty()) << name;
    }
}

// Deleting a group sorts the member tree once at the end; the same as moving its members back
// one at a time, each followed by a sort.
TEST_F(DimValues, ADeletedGroupOrdersTheMembersAsOneLeafAtATimeWould) {
    std::vector<String> results;
    for (bool oneByOne : {false, true}) {
        auto fresh = std::make_unique<TDimValuesFRM>(nullptr);
        dialog.swap(fresh);
        dialog->FillForm(data.State("city"), data.view);
        TDimValuesFRM& d = *dialog;
        d.DoNewGroup(d.GroupTree);
        TTreeNode* group = d.GroupTree->Items()->TopLevelItem(1);
        for (const char* name : {"Stockholm", "Oslo", "Tokyo", "Bergen"})
            d.DoDropNode(FindNode(d.Tr, name), group);
        // Two members of one caption keep their order.
        FindNode(d.GroupTree, "Oslo")->SetText("Bergen");
        if (oneByOne) {
            while (group->Count() > 0) {
                TTreeNode* leaf = group;
                while (leaf->Count() > 0)
                    leaf = leaf->Item(0);
                d.DoDeleteNode(leaf, false);
            }
            d.DoDeleteNode(group, true);
        } else {
            d.DoDeleteNode(group, true);
        }
        String text = TreeText(d.Tr);
        for (TTreeNode* n = d.Tr->Items()->GetFirstNode(); n != nullptr; n = n->GetNext())
            text += IntToStr(TDimValuesFRM::MemberOf(n)->MemberIndex()) + " ";
        results.push_back(text);
        EXPECT_EQ(TreeText(d.GroupTree), "Others x\n");
    }
    EXPECT_EQ(results[0], results[1]);
}

// The group's total and the grand total against the sums the sqlite3 shell computes from the
// fact file, grouping the two members and leaving out the hidden one's rows.
TEST_F(DimValues, GroupAndGrandTotalsMatchSqlite) {
    Run("city", [&](TDimValuesFRM& d) {
        NewGroup(d, "NB");
        DragNode(d.Tr, FindNode(d.Tr, "Oslo"), d.GroupTree, FindNode(d.GroupTree, "NB"));
        DragNode(d.Tr, FindNode(d.Tr, "Bergen"), d.GroupTree, FindNode(d.GroupTree, "NB"));
        ClickMark(d.Tr, FindNode(d.Tr, "Stockholm"));
        Click(d.btnOk);
    });
    const std::vector<String> groups =
        data.Sqlite3("SELECT CASE WHEN city IN ('OS', 'BG') THEN 'NB' ELSE city END AS g, SUM(amount) FROM f "
                     "WHERE city <> 'ST' GROUP BY g ORDER BY g");
    ASSERT_EQ(groups, (std::vector<String>{"NB|37.0", "TK|24.0"}));
    const std::vector<String> total = data.Sqlite3("SELECT SUM(amount) FROM f WHERE city <> 'ST'");
    ASSERT_EQ(total.size(), 1u);
    EXPECT_EQ(data.Total("NB"), StrToFloat(groups[0].substr(3)));
    EXPECT_EQ(data.Total(), StrToFloat(total[0]));
    EXPECT_EQ(data.Total("Tokyo"), 24);
}

// In a font wider than the one the dialog was laid out for, the sort list shows its widest
// method whole, within its panel.
TEST_F(DimValues, TheSortListShowsItsMethodsWholeInTheFontInUse) {
    dialog->Font()->SetSize(13);
    Run("city", [](TDimValuesFRM& d) {
        TBitmap scratch;
        scratch.Canvas()->Font()->Assign(d.SortCombo->Font());
        for (Integer i = 0; i < d.SortCombo->Items()->Count(); ++i)
            EXPECT_LE(scratch.Canvas()->TextWidth(d.SortCombo->Items()->Strings(i)) + 20,
                      d.SortCombo->Width())
                << d.SortCombo->Items()->Strings(i);
        EXPECT_LE(d.SortCombo->Left() + d.SortCombo->Width(), d.LeftPanel->Width());
        d.SetModalResult(mrCancel);
    });
}
