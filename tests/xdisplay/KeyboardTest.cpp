// The demo used with the keyboard alone, as the desktop's own controls are: the first focus on
// the grid and back there after menu commands, Space in the check trees of the members and
// summaries dialogs, the menu key and Shift+F10 in the grid, and Tab through every control of the
// visual settings dialog.

#include <QApplication>
#include <QMenu>

#include <string>
#include <vector>

#include "DemoFixture.h"
#include "XServer.h"
#include "demo/SettingsFRM.h"
#include "foundation/kvResStr.h"
#include "foundation/ui/kvComponents.h"
#include "grid/kvAggregates.h"
#include "grid/kvDimValues.h"
#include "grid/kvInternalGrid.h"

using namespace plat;
using namespace kv;
using namespace vxdemo;
using namespace xdisplay;

namespace {

class XDisplayKeys : public XDisplayDemo {
protected:
    TInternalGrid* Cells() {
        return OnGui([] { return MainFRM->Grid->InternalGrid(); });
    }
    TPoint Current() {
        return OnGui([] {
            return TPoint(MainFRM->Grid->InternalGrid()->Col(), MainFRM->Grid->InternalGrid()->Row());
        });
    }
    // F10, Right to the bar's item, Down into its pop-up, Down to the item, Return.
    void MenuByKeys(int barSteps, int itemSteps) {
        Key("F10");
        for (int i = 0; i < barSteps; ++i)
            Key("Right");
        if (itemSteps < 0) {
            // An item without sub-items runs from the bar.
            Key("Return");
            return;
        }
        Key("Down");
        ASSERT_TRUE(WaitForPopup());
        for (int i = 0; i < itemSteps; ++i)
            Key("Down");
        Key("Return");
        ASSERT_TRUE(WaitForNoPopup());
    }
    // Tab until control has the focus, as a user does; false after a round without it.
    bool TabTo(TWinControl* control, const std::source_location& where = std::source_location::current()) {
        for (int i = 0; i < 24; ++i) {
            if (OnGui([&] { return control->Focused(); })) return true;
            Key("Tab", {}, where);
            SettleGui();
        }
        return OnGui([&] { return control->Focused(); });
    }
};

TCheckBoxState StateOf(TTreeNode* node) {
    return static_cast<TXPCheckTreeNode*>(node)->Checked();
}

// The main window gives its first focus to the grid, not to the page tabs: the arrow keys move in
// the grid from the start. Commands of the menu bar, chosen with the keys or the mouse, hand the
// focus back where it was, on the grid or on the tabs.
TEST_F(XDisplayKeys, theFirstFocusIsOnTheGridAndMenuCommandsGiveItBack) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        TInternalGrid* cells = Cells();
        ASSERT_TRUE(WaitUntil([&] { return cells->Focused(); }, "the first focus on the grid"));
        // "Working with Cube" > "Fetch from database".
        MenuByKeys(0, 0);
        ASSERT_TRUE(WaitUntil([] { return MainFRM->Quarlex1->Active(); }, "the cube to open"));
        ASSERT_TRUE(WaitUntil([&] { return cells->Focused() && cells->LayoutBuilt(); },
                              "the grid's focus after Fetch"));
        const TPoint start = Current();
        Key("Right");
        EXPECT_TRUE(WaitUntil([&] { return cells->Col() == start.X + 1; }, "Right to move in the grid"));
        EXPECT_EQ(OnGui([] { return MainFRM->PageControl1->ActivePage(); }), MainFRM->TabSheet1);
        // "Settings..." (the fourth item of the bar) opens its dialog; Escape closes it.
        MenuByKeys(3, -1);
        ASSERT_TRUE(WaitForWindow(SettingsFRM));
        Key("Escape");
        ASSERT_TRUE(WaitForNoModal());
        ASSERT_TRUE(WaitForWindow(MainFRM));
        EXPECT_TRUE(WaitUntil([&] { return cells->Focused(); }, "the grid's focus after the dialog"));
        Key("Down");
        EXPECT_TRUE(WaitUntil([&] { return cells->Row() == start.Y + 1; }, "Down to move in the grid"));
        // From the tabs, a command chosen with the mouse gives the focus back to the tabs.
        Key("Tab", {"Shift"});
        ASSERT_TRUE(WaitUntil([] { return MainFRM->PageControl1->Focused(); }, "Shift+Tab to the tabs"));
        ChooseFromMenuBar("Working with Cube", "Fetch from database");
        SettleGui();
        EXPECT_TRUE(
            WaitUntil([] { return MainFRM->PageControl1->Focused(); }, "the tabs' focus after Fetch"));
        Key("Tab");
        EXPECT_TRUE(WaitUntil([&] { return cells->Focused(); }, "Tab back to the grid"));
    });
}

// Space in the members dialog's tree ticks and unticks the selected member as a click on its box
// does: the parent's box follows (grey for some children ticked), and OK keeps the change. The
// tree, reached with Tab, marks a member at once.
TEST_F(XDisplayKeys, spaceTicksAndUnticksAMemberOfTheMembersTree) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        ASSERT_TRUE(WaitUntil([&] { return RowButton("Customers") != nullptr; }, "the dimension buttons"));
        Click(CenterOf(OnGui([&] { return RowButton("Customers")->StateButton(); })));
        ASSERT_TRUE(WaitForModal());
        auto* dialog = ModalForm<TDimValuesFRM>();
        ASSERT_NE(dialog, nullptr);
        TXPCheckTreeView* tree = dialog->Tr;
        ASSERT_TRUE(TabTo(tree)) << "Tab never reached the members' tree";
        EXPECT_TRUE(
            WaitUntil([&] { return tree->Selected() != nullptr && tree->Selected() == tree->TopItem(); },
                      "the first member marked"));
        // Down to the first member with members below it, Right opens it, Down to its first child.
        for (int i = 0; i < 40 && !OnGui([&] { return tree->Selected()->HasChildren(); }); ++i) {
            Key("Down");
            SettleGui();
        }
        TTreeNode* parent = OnGui([&] { return tree->Selected(); });
        ASSERT_TRUE(OnGui([&] { return parent->HasChildren(); })) << "no member with members below it";
        ASSERT_GE(OnGui([&] { return parent->Count(); }), 2);
        Key("Right");
        Key("Down");
        TTreeNode* child = OnGui([&] { return parent->GetFirstChild(); });
        ASSERT_TRUE(WaitUntil([&] { return tree->Selected() == child; }, "the first child selected"));
        GrabWindow(dialog, "xdisplay_keys_members_tree");
        Key("space");
        EXPECT_TRUE(WaitUntil(
            [&] {
                return StateOf(child) == TCheckBoxState::cbUnchecked &&
                       StateOf(parent) == TCheckBoxState::cbGrayed;
            },
            "Space to untick the member and grey its parent's box"));
        Key("space");
        EXPECT_TRUE(WaitUntil(
            [&] {
                return StateOf(child) == TCheckBoxState::cbChecked &&
                       StateOf(parent) == TCheckBoxState::cbChecked;
            },
            "Space to tick it again"));
        Key("space");
        ASSERT_TRUE(
            WaitUntil([&] { return StateOf(child) == TCheckBoxState::cbUnchecked; }, "Space to untick it"));
        const String caption = OnGui([&] { return child->Text(); });
        Key("Return");
        ASSERT_TRUE(WaitForNoModal());
        // The member is hidden in the dimension's state.
        EXPECT_TRUE(OnGui([&] {
            TGridInfo* view = MainFRM->Grid->GridInfo();
            for (Integer d = 0; d < view->DimensionStates()->Count(); ++d) {
                TDimensionState* state = view->DimensionStates()->Items(d);
                if (state->DisplayName() != "Customers") continue;
                std::vector<TDimMembers*> work{state->Members()};
                while (!work.empty()) {
                    TDimMembers* members = work.back();
                    work.pop_back();
                    for (Integer i = 0; members != nullptr && i < members->Count(); ++i) {
                        TDimMember* m = members->Items(i);
                        if (m->Caption() == caption) return !m->Visible();
                        if (m->Children() != nullptr) work.push_back(m->Children());
                    }
                }
            }
            return false;
        })) << caption
            << " is not hidden";
    });
}

// The summaries dialog opens with the focus on its tree and the first summary marked, and Tab
// goes round the controls that show; Space hides that summary as a click on its box does, and
// Enter keeps it.
TEST_F(XDisplayKeys, spaceUnticksASummaryInTheSummariesTree) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        Click(CenterOf(OnGui([] { return MainFRM->Grid->AggPanel()->SummariesButton(); })));
        ASSERT_TRUE(WaitForModal());
        auto* dialog = ModalForm<TfmAggregates>();
        ASSERT_NE(dialog, nullptr);
        TXPCheckTreeView* tree = dialog->tv;
        ASSERT_TRUE(WaitUntil([&] { return tree->Focused(); }, "the first focus on the summaries' tree"));
        TTreeNode* first = OnGui([&] { return tree->Items()->GetFirstNode(); });
        ASSERT_TRUE(WaitUntil([&] { return tree->Selected() == first; }, "the first summary marked"));
        const String name = OnGui([&] { return first->Text(); });
        ASSERT_EQ(OnGui([&] { return StateOf(first); }), TCheckBoxState::cbChecked);
        GrabWindow(dialog, "xdisplay_keys_summaries_tree");
        // Tab goes round the controls that show: the format box, OK, Cancel and back to the tree,
        // not to the page tabs, which the dialog hides.
        Key("Tab");
        EXPECT_TRUE(
            WaitUntil([&] { return dialog->cbFormat1->ContainsControl(TWinControl::FocusedControl()); },
                      "Tab to the format box"));
        Key("Tab");
        EXPECT_TRUE(WaitUntil([&] { return dialog->btnOk->Focused(); }, "Tab to OK"));
        Key("Tab");
        EXPECT_TRUE(WaitUntil([&] { return dialog->btnCancel->Focused(); }, "Tab to Cancel"));
        Key("Tab");
        ASSERT_TRUE(WaitUntil([&] { return tree->Focused(); }, "Tab round to the tree"));
        Key("space");
        ASSERT_TRUE(
            WaitUntil([&] { return StateOf(first) == TCheckBoxState::cbUnchecked; }, "Space to untick"));
        Key("Return");
        ASSERT_TRUE(WaitForNoModal());
        EXPECT_TRUE(OnGui([&] {
            TSummarySettings* settings = MainFRM->Grid->GridInfo()->SummarySettings();
            TSummaryInfo* info = settings->FindDisplayName(name);
            return info != nullptr && !info->Visible();
        })) << name
            << " is still shown";
    });
}

// The menu key and Shift+F10 open the grid's quick menu for the current cell, below it: the menu
// of the member its row belongs to, as a right click on that member's label opens; a line chosen
// there acts on that member.
TEST_F(XDisplayKeys, theMenuKeyAndShiftF10OpenTheQuickMenuAtTheCurrentCell) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        TInternalGrid* cells = Cells();
        ASSERT_TRUE(WaitUntil([&] { return cells->Focused() && cells->LayoutBuilt(); }, "the grid's focus"));
        const auto rowNode = [&] {
            return OnGui(
                [&] { return MainFRM->Grid->GridInfo()->Row2LabelNode(cells->Row() - cells->FixedRows()); });
        };
        // Down to the first member's row below the totals.
        Key("Down");
        for (int i = 0; i < 20 && OnGui([&] { return rowNode()->MemberIndex < 0; }); ++i)
            Key("Down");
        SettleGui();
        ASSERT_GE(OnGui([&] { return rowNode()->MemberIndex; }), 0) << "no member's row";
        const TPoint cell = Current();
        const QRect at = ScreenRectOf(cells, OnGui([&] { return cells->CellRect(cell.X, cell.Y); }));
        const String hide = OnGui([] { return LoadResString(_kvHideThisMember); });
        const auto menuShown = [&] {
            auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (m == nullptr || !m->isVisible()) return false;
            for (QAction* a : m->actions())
                if (a->text().toStdString() == hide) return true;
            return false;
        };
        for (const char* how : {"Menu", "Shift+F10"}) {
            SCOPED_TRACE(how);
            if (std::string(how) == "Menu")
                Key("Menu");
            else
                Key("F10", {"Shift"});
            ASSERT_TRUE(WaitForPopup());
            ASSERT_TRUE(WaitUntil(menuShown, "the member's quick menu"));
            const QRect menu = OnGui([] {
                QWidget* m = QApplication::activePopupWidget();
                return QRect(m->mapToGlobal(QPoint(0, 0)), m->size());
            });
            const QPoint corner = ToServer(menu.topLeft());
            // Below the cell, at its left edge (the screen's edges may push it a little).
            EXPECT_LE(std::abs(corner.x() - at.left()), at.width()) << "the menu at x " << corner.x();
            EXPECT_LE(std::abs(corner.y() - at.bottom()), at.height()) << "the menu at y " << corner.y();
            GrabScreen(std::string("xdisplay_keys_quick_menu_") + (how[0] == 'M' ? "menu" : "shift_f10"),
                       at.adjusted(-200, -60, 300, 300));
            Key("Escape");
            ASSERT_TRUE(WaitForNoPopup());
        }
        // The member of the current row goes when its line is chosen with the keys: Down reaches
        // "Hide this dimension member", the last of the member's own lines.
        TLabelNode* node = rowNode();
        const Integer member = OnGui([&] { return node->MemberIndex; });
        TDimensionState* state = OnGui([&] { return node->DimensionState; });
        const Integer rows = OnGui([&] { return cells->RowCount(); });
        Key("Menu");
        ASSERT_TRUE(WaitForPopup());
        const auto onHide = [&] {
            auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return m != nullptr && m->activeAction() != nullptr &&
                   m->activeAction()->text().toStdString() == hide;
        };
        for (int i = 0; i < 12 && !OnGui(onHide); ++i) {
            Key("Down");
            SettleGui();
        }
        ASSERT_TRUE(WaitUntil(onHide, "Down to the member's line"));
        Key("Return");
        ASSERT_TRUE(WaitForNoPopup());
        EXPECT_TRUE(WaitUntil([&] { return cells->RowCount() == rows - 1; }, "the member to be hidden"));
        EXPECT_FALSE(OnGui([&] {
            TGridInfo* view = MainFRM->Grid->GridInfo();
            for (Integer r = 0; r < cells->RowCount() - cells->FixedRows(); ++r)
                if (TLabelNode* n = view->Row2LabelNode(r);
                    n != nullptr && n->DimensionState == state && n->MemberIndex == member)
                    return true;
            return false;
        })) << "the member is still in the grid";
        EXPECT_TRUE(OnGui([&] { return cells->Focused(); })) << "the focus left the grid";
    });
}

// Tab reaches every control of the visual settings dialog in reading order, the colour and font
// boxes among them; a focused box shows a mark, and Space or Enter opens its dialog as a click
// does (Enter there is the box's, not the OK button's).
TEST_F(XDisplayKeys, tabReachesEveryControlOfTheSettingsDialogAndTheKeysUseTheBoxes) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        ClickMenuBarItem("Settings...");
        ASSERT_TRUE(WaitForWindow(SettingsFRM));
        TSettingsFRM* d = SettingsFRM;
        const std::vector<TWinControl*> expected = {d->rbNormal,
                                                    d->rbXP,
                                                    d->rbHighestIsHot,
                                                    d->rbHighestIsCold,
                                                    d->CaptionColorPanel,
                                                    d->LabelColorPanel,
                                                    d->DataColorPanel,
                                                    d->DimPanelColorPanel,
                                                    d->BackgroundColorPanel,
                                                    d->LabelSumColorPanel,
                                                    d->GridLineColorPanel,
                                                    d->CaptionFontPanel,
                                                    d->LabelFontPanel,
                                                    d->DataFontPanel,
                                                    d->DimPanelFontPanel,
                                                    d->WordWrapCB,
                                                    d->OkBTN,
                                                    d->CancelBTN};
        ASSERT_TRUE(
            WaitUntil([&] { return TWinControl::FocusedControl() == d->rbNormal; }, "the first focus"));
        std::vector<String> order, wanted;
        for (TWinControl* c : expected)
            wanted.push_back(OnGui([c] { return c->Name(); }));
        for (size_t i = 0; i < expected.size(); ++i) {
            order.push_back(OnGui([] {
                TWinControl* f = TWinControl::FocusedControl();
                return f != nullptr ? f->Name() : String("(none)");
            }));
            Key("Tab");
            SettleGui();
        }
        EXPECT_EQ(order, wanted);
        EXPECT_TRUE(WaitUntil([&] { return d->rbNormal->Focused(); }, "Tab round to the first control"));

        // The mark of a focused box: its pixels change as the focus comes, whatever its colour.
        TPanel* box = d->DataColorPanel;
        const QRect r = ScreenRectOf(box);
        const std::vector<uint32_t> before = xserver::Pixels(r.x(), r.y(), r.width(), r.height());
        ASSERT_TRUE(TabTo(box));
        SettleGui();
        int changed = 0;
        for (int round = 0; round < 50 && changed < r.width(); ++round) {
            const std::vector<uint32_t> after = xserver::Pixels(r.x(), r.y(), r.width(), r.height());
            changed = 0;
            for (size_t i = 0; i < before.size() && i < after.size(); ++i)
                if ((before[i] & 0xFFFFFF) != (after[i] & 0xFFFFFF)) ++changed;
            SettleGui();
        }
        EXPECT_GE(changed, r.width()) << "no focus mark on the colour box";
        GrabWindow(d, "xdisplay_keys_settings_focused_box");

        // Space and Enter open the box's dialog; Escape there leaves the box as it was.
        const TColor color = OnGui([&] { return box->Color(); });
        for (const char* key : {"space", "Return"}) {
            SCOPED_TRACE(key);
            Key(key);
            ASSERT_TRUE(WaitForQtModal("QColorDialog"));
            Key("Escape");
            // Active again at the window system too, where the next key goes.
            ASSERT_TRUE(WaitForWindow(d));
            EXPECT_TRUE(WaitUntil([&] { return box->Focused(); }, "the box's focus again"));
        }
        EXPECT_EQ(OnGui([&] { return box->Color(); }), color);
        ASSERT_TRUE(TabTo(d->LabelFontPanel));
        Key("Return");
        ASSERT_TRUE(WaitForQtModal("QFontDialog"));
        Key("Escape");
        ASSERT_TRUE(WaitForWindow(d));
        Key("Escape");
        ASSERT_TRUE(WaitForNoModal());
    });
}

} // namespace
