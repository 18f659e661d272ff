// Every row and every control within reach, at the display, with the mouse and with the keys: the
// fact table editor's scroll bars and wheel, OK and Cancel of the grid's dialogs and of the
// formula editor in the Tab order, the previews' commands and Escape, and the quick menus of
// captions, labels and headers from the menu key.

#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DemoFixture.h"
#include "XServer.h"
#include "demo/PreviewFRM.h"
#include "engine/ui/kvFormula.h"
#include "export/kvPreview.h"
#include "foundation/kvResStr.h"
#include "foundation/ui/kvComponents.h"
#include "grid/kvAggregates.h"
#include "grid/kvDimMap.h"
#include "grid/kvDimValues.h"
#include "grid/kvFactTableEditor.h"
#include "grid/kvInternalGrid.h"
#include "platform/ui/qt/QtGraphics.h"

using namespace plat;
using namespace kv;
using namespace vxdemo;
using namespace xdisplay;

namespace {

class XDisplayReach : public XDisplayDemo {
protected:
    TInternalGrid* Cells() {
        return OnGui([] { return MainFRM->Grid->InternalGrid(); });
    }
    TWinControl* Focused() {
        return OnGui([] { return TWinControl::FocusedControl(); });
    }
    // The controls the focus visits with Tab from where it is, once round; each named by the
    // first of candidates that holds it (a combo box holds its edit).
    std::vector<TWinControl*> TabRound(const std::vector<TWinControl*>& candidates) {
        std::vector<TWinControl*> round;
        auto which = [&](TWinControl* focused) -> TWinControl* {
            return OnGui([&]() -> TWinControl* {
                for (TWinControl* c : candidates)
                    if (c->ContainsControl(focused)) return c;
                return focused;
            });
        };
        TWinControl* start = which(Focused());
        round.push_back(start);
        for (int i = 0; i < 30; ++i) {
            Key("Tab");
            SettleGui();
            TWinControl* now = which(Focused());
            if (now == start) break;
            round.push_back(now);
        }
        return round;
    }
    // The focus goes to control with Tab, as a user moves it; false after a round without it.
    bool TabTo(TWinControl* control, const std::source_location& where = std::source_location::current()) {
        for (int i = 0; i < 30; ++i) {
            if (OnGui([&] { return control->Focused(); })) return true;
            Key("Tab", {}, where);
            SettleGui();
        }
        return OnGui([&] { return control->Focused(); });
    }
    // The pixels of a control as the screen shows them.
    std::vector<uint32_t> PixelsOf(TControl* control) {
        const QRect r = ScreenRectOf(control);
        return xserver::Pixels(r.x(), r.y(), r.width(), r.height());
    }
    // The button shows a mark while it has the focus: its pixels differ from its unfocused ones.
    void ExpectFocusMark(TKVButton* button, const std::vector<uint32_t>& unfocused) {
        int changed = 0;
        for (int round = 0; round < 50 && changed == 0; ++round) {
            SettleGui();
            const std::vector<uint32_t> now = PixelsOf(button);
            changed = 0;
            for (size_t i = 0; i < now.size() && i < unfocused.size(); ++i)
                if ((now[i] & 0xFFFFFF) != (unfocused[i] & 0xFFFFFF)) ++changed;
        }
        EXPECT_GT(changed, 0) << "no focus mark on " << OnGui([&] { return button->Caption(); });
    }
    // OK and Cancel come one after the other, the last of the round, after the dialog's own
    // controls; Tab shows the focus on each.
    void ExpectOkAndCancelLastInTheRound(TKVButton* ok, TKVButton* cancel,
                                         const std::vector<TWinControl*>& others) {
        // The controls the dialog shows now (a list without attributes is disabled, say).
        std::vector<TWinControl*> shown;
        for (TWinControl* c : others)
            if (OnGui([c] { return c->CanFocus(); })) shown.push_back(c);
        std::vector<TWinControl*> candidates = shown;
        candidates.push_back(ok);
        candidates.push_back(cancel);
        const std::vector<uint32_t> okPixels = PixelsOf(ok), cancelPixels = PixelsOf(cancel);
        const std::vector<TWinControl*> round = TabRound(candidates);
        auto at = [&](TWinControl* c) { return std::find(round.begin(), round.end(), c) - round.begin(); };
        for (TWinControl* c : candidates)
            EXPECT_LT(at(c), static_cast<long>(round.size()))
                << OnGui([&] { return String(c->ClassName()); }) << " is not in the Tab order";
        EXPECT_EQ(at(cancel), at(ok) + 1) << "Cancel right after OK";
        for (TWinControl* c : shown)
            EXPECT_LT(at(c), at(ok)) << OnGui([&] { return String(c->ClassName()); }) << " after OK";
        ASSERT_TRUE(TabTo(ok));
        ExpectFocusMark(ok, okPixels);
        Key("Tab");
        ASSERT_TRUE(WaitUntil([&] { return cancel->Focused(); }, "Tab from OK to Cancel"));
        ExpectFocusMark(cancel, cancelPixels);
    }
    // A shown data cell with many fact rows behind it (raw coordinates).
    TPoint CellWithManyFacts() {
        return OnGui([] {
            TInternalGrid* g = MainFRM->Grid->InternalGrid();
            TPoint best(-1, -1);
            Integer most = 40;
            Double v = 0;
            for (Integer r = 0; r < 10; ++r)
                for (Integer c = 0; c < 6; ++c) {
                    if (!g->GetDataAsDouble(r, c, v)) continue;
                    std::unique_ptr<TkvMemoDataSet> facts(MainFRM->Grid->BuildCellDataset(r, c));
                    const Integer n = facts ? facts->RecordCount() : 0;
                    // Enough to scroll, not the whole table.
                    if (n > most && n < 2000) {
                        most = n;
                        best = TPoint(g->DataToRawX(c), g->DataToRawY(r));
                    }
                }
            return best;
        });
    }
    // The window's scroll bar of a control, where the screen shows it.
    QScrollBar* ScrollBarOf(TWinControl* control, Qt::Orientation orientation) {
        return OnGui([&]() -> QScrollBar* {
            for (QScrollBar* b : WidgetOf(control)->findChildren<QScrollBar*>())
                if (b->orientation() == orientation && b->isVisible()) return b;
            return nullptr;
        });
    }
    QRect ServerRect(QWidget* w, const QRect& local) {
        return OnGui([&] {
            const QPoint a = ToServer(w->mapToGlobal(local.topLeft()));
            const QPoint b = ToServer(w->mapToGlobal(local.bottomRight() + QPoint(1, 1)));
            return QRect(a, b - QPoint(1, 1));
        });
    }
    // The bar's thumb on the screen.
    QRect ThumbOf(QScrollBar* bar) {
        const QRect local = OnGui([&] {
            QStyleOptionSlider opt;
            opt.initFrom(bar);
            opt.subControls = QStyle::SC_All;
            opt.orientation = bar->orientation();
            opt.minimum = bar->minimum();
            opt.maximum = bar->maximum();
            opt.sliderPosition = bar->sliderPosition();
            opt.sliderValue = bar->value();
            opt.singleStep = bar->singleStep();
            opt.pageStep = bar->pageStep();
            opt.upsideDown = bar->invertedAppearance();
            if (bar->orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
            return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
        });
        return ServerRect(bar, local);
    }
    QRect BarRect(QScrollBar* bar) {
        return ServerRect(bar, OnGui([&] { return bar->rect(); }));
    }
    // Opens the quick menu with the menu key and waits for it.
    bool MenuKey(const std::source_location& where = std::source_location::current()) {
        Key("Menu", {}, where);
        return WaitForPopup(where);
    }
    static std::vector<std::string> PopupLines() {
        std::vector<std::string> lines;
        if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            for (QAction* a : m->actions())
                if (!a->isSeparator()) lines.push_back(a->text().toStdString());
        return lines;
    }
    // Moves the active line of the open pop-up with Down (or Up) to the line with that text.
    bool KeyToLine(const std::string& text, const char* key = "Down") {
        for (int i = 0; i < 40; ++i) {
            const std::string active = OnGui([] {
                auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return m && m->activeAction() ? m->activeAction()->text().toStdString() : std::string();
            });
            if (active == text) return true;
            Key(key);
            SettleGui();
        }
        ADD_FAILURE() << "no line " << text;
        return false;
    }
    String HideThisMember() {
        return OnGui([] { return LoadResString(_kvHideThisMember); });
    }
    // Whether a row (or column) of the grid shows the member.
    bool Shows(TDimGroup group, TDimensionState* state, Integer member) {
        return OnGui([&] {
            TInternalGrid* g = MainFRM->Grid->InternalGrid();
            TGridInfo* view = MainFRM->Grid->GridInfo();
            const Integer n =
                group == TDimGroup::dgRow ? g->RowCount() - g->FixedRows() : g->ColCount() - g->FixedCols();
            for (Integer i = 0; i < n; ++i) {
                TLabelNode* node =
                    group == TDimGroup::dgRow ? view->Row2LabelNode(i) : view->Col2LabelNode(i);
                for (; node != nullptr; node = node->Parent())
                    if (node->DimensionState == state && node->MemberIndex == member) return true;
            }
            return false;
        });
    }
};

// The fact rows behind a cell that fill more than the editor shows: a vertical and a horizontal
// bar appear; a drag of the vertical bar's thumb to its end shows the last fact row, the wheel
// scrolls back and forth, and the horizontal bar brings the last column into view. Ctrl+Tab then
// leaves the grid for OK and Cancel, which show the focus; Space on Cancel closes the editor.
TEST_F(XDisplayReach, theFactTableEditorScrollsWithItsBarsAndTheWheelAndTabReachesOkAndCancel) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        const TPoint cell = CellWithManyFacts();
        ASSERT_GE(cell.X, 0) << "no data cell with enough fact rows to scroll";
        // Not the current cell, as the user had it.
        DoubleClick(CellCenter(cell.X, cell.Y));
        ASSERT_TRUE(WaitForModal());
        TFactTableEditor* editor = ModalForm<TFactTableEditor>();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(WaitForWindow(editor));
        TDBGrid* grid = editor->Grid;
        const Integer records = OnGui([&] { return editor->Dataset()->RecordCount(); });
        const Integer rows = OnGui([&] { return grid->VisibleRowCount(); });
        ASSERT_GT(records, rows);
        EXPECT_EQ(OnGui([&] { return grid->TopRecNo(); }), 1);
        QScrollBar* vertical = ScrollBarOf(grid, Qt::Vertical);
        QScrollBar* horizontal = ScrollBarOf(grid, Qt::Horizontal);
        ASSERT_NE(vertical, nullptr) << "no vertical scroll bar";
        ASSERT_NE(horizontal, nullptr) << "no horizontal scroll bar";
        GrabWindow(editor, "xdisplay_reach_fact_editor_bars");

        // The thumb dragged to the bar's end: the last fact row shows.
        const QRect thumb = ThumbOf(vertical);
        const QRect bar = BarRect(vertical);
        Drag(thumb.center(), QPoint(thumb.center().x(), bar.bottom() - 2));
        EXPECT_TRUE(WaitUntil([&] { return grid->TopRecNo() + grid->VisibleRowCount() - 1 >= records; },
                              "the last fact row to show"));
        const Integer current = OnGui([&] { return editor->Dataset()->RecNo(); });
        EXPECT_GE(current, OnGui([&] { return grid->TopRecNo(); })) << "the current record out of sight";
        GrabWindow(editor, "xdisplay_reach_fact_editor_last_rows");

        // The wheel: up shows earlier rows, down later ones again.
        Move(CenterOf(grid));
        const Integer bottomTop = OnGui([&] { return grid->TopRecNo(); });
        Wheel(2);
        EXPECT_TRUE(WaitUntil([&] { return grid->TopRecNo() < bottomTop; }, "the wheel to scroll up"));
        const Integer upTop = OnGui([&] { return grid->TopRecNo(); });
        Wheel(-1);
        EXPECT_TRUE(WaitUntil([&] { return grid->TopRecNo() > upTop; }, "the wheel to scroll down"));

        // The horizontal thumb to its end: the last column shows whole.
        const QRect hThumb = ThumbOf(horizontal);
        const QRect hBar = BarRect(horizontal);
        Drag(hThumb.center(), QPoint(hBar.right() - 2, hThumb.center().y()));
        const Integer last = OnGui([&] { return grid->ColumnCount() - 1; });
        EXPECT_TRUE(WaitUntil(
            [&] {
                const TRect r = grid->CellRect(last, 0);
                return grid->LeftCol() > 0 && !r.IsEmpty() && r.Right <= grid->ClientWidth();
            },
            "the last column to show"));
        GrabWindow(editor, "xdisplay_reach_fact_editor_last_column");

        // Ctrl+Tab leaves the grid for OK, Tab goes on to Cancel, Shift+Tab back.
        Click(CenterOf(grid));
        ASSERT_TRUE(
            WaitUntil([&] { return grid->Focused() || grid->ContainsControl(TWinControl::FocusedControl()); },
                      "the grid's focus"));
        const std::vector<uint32_t> okPixels = PixelsOf(editor->btnOk);
        Key("Tab", {"Control"});
        ASSERT_TRUE(WaitUntil([&] { return editor->btnOk->Focused(); }, "Ctrl+Tab to OK"));
        ExpectFocusMark(editor->btnOk, okPixels);
        Key("Tab");
        ASSERT_TRUE(WaitUntil([&] { return editor->btnCancel->Focused(); }, "Tab to Cancel"));
        Key("Tab", {"Shift"});
        Key("Tab", {"Shift"});
        EXPECT_TRUE(WaitUntil([&] { return grid->Focused(); }, "Shift+Tab back to the grid"));
        // In the grid Tab moves between the cells.
        const Integer column = OnGui([&] { return grid->SelectedIndex(); });
        Key("Tab");
        EXPECT_TRUE(WaitUntil([&] { return grid->Focused() && grid->SelectedIndex() != column; },
                              "Tab to the next cell"));
        Key("Tab", {"Control"});
        ASSERT_TRUE(WaitUntil([&] { return editor->btnOk->Focused(); }, "Ctrl+Tab to OK again"));
        Key("Tab");
        ASSERT_TRUE(WaitUntil([&] { return editor->btnCancel->Focused(); }, "Tab to Cancel again"));
        GrabWindow(editor, "xdisplay_reach_fact_editor_cancel_focused");
        Key("space");
        ASSERT_TRUE(WaitForNoModal());
    });
}

// Tab reaches OK and Cancel of the members and summaries dialogs, after every other control they
// show, with a visible focus; Enter on a focused Cancel cancels (the default OK would keep the
// change), and Space on a focused OK confirms.
TEST_F(XDisplayReach, okAndCancelOfTheMembersAndSummariesDialogsAreInTheTabOrder) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        ASSERT_TRUE(WaitUntil([&] { return RowButton("Customers") != nullptr; }, "the dimension buttons"));

        Click(CenterOf(OnGui([&] { return RowButton("Customers")->StateButton(); })));
        ASSERT_TRUE(WaitForModal());
        auto* members = ModalForm<TDimValuesFRM>();
        ASSERT_NE(members, nullptr);
        ASSERT_TRUE(WaitForWindow(members));
        ExpectOkAndCancelLastInTheRound(members->btnOk, members->btnCancel,
                                        {members->DisplayNameEdit, members->AttributeCombo,
                                         members->SortCombo, members->Tr, members->GroupTree});
        GrabWindow(members, "xdisplay_reach_members_cancel_focused");
        Key("Tab", {"Shift"});
        ASSERT_TRUE(WaitUntil([&] { return members->btnOk->Focused(); }, "Shift+Tab back to OK"));
        Key("space");
        ASSERT_TRUE(WaitForNoModal());

        Click(CenterOf(OnGui([] { return MainFRM->Grid->AggPanel()->SummariesButton(); })));
        ASSERT_TRUE(WaitForModal());
        auto* sums = ModalForm<TfmAggregates>();
        ASSERT_NE(sums, nullptr);
        ASSERT_TRUE(WaitForWindow(sums));
        TXPCheckTreeView* tree = sums->tv;
        ASSERT_TRUE(WaitUntil([&] { return tree->Focused(); }, "the first focus on the summaries' tree"));
        TTreeNode* first = OnGui([&] { return tree->Items()->GetFirstNode(); });
        const String name = OnGui([&] { return first->Text(); });
        Key("space");
        ASSERT_TRUE(WaitUntil(
            [&] { return static_cast<TXPCheckTreeNode*>(first)->Checked() == TCheckBoxState::cbUnchecked; },
            "Space to untick the summary"));
        ExpectOkAndCancelLastInTheRound(sums->btnOk, sums->btnCancel, {tree, sums->cbFormat1});
        GrabWindow(sums, "xdisplay_reach_summaries_cancel_focused");
        Key("Return");
        ASSERT_TRUE(WaitForNoModal());
        EXPECT_TRUE(OnGui([&] {
            TSummaryInfo* info = MainFRM->Grid->GridInfo()->SummarySettings()->FindDisplayName(name);
            return info != nullptr && info->Visible();
        })) << "Enter on Cancel hid "
            << name;
    });
}

// The formula editor, reached from a new calculated summary, and the dimension map dialog have
// OK and Cancel last in their Tab order.
TEST_F(XDisplayReach, okAndCancelOfTheFormulaEditorAndTheDimensionMapAreInTheTabOrder) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        Click(CenterOf(OnGui([] { return MainFRM->Grid->AggPanel()->SummariesButton(); })));
        ASSERT_TRUE(WaitForModal());
        auto* sums = ModalForm<TfmAggregates>();
        ASSERT_NE(sums, nullptr);
        ASSERT_TRUE(WaitForWindow(sums));
        Click(CenterOf(sums->tbAddSummary));
        ASSERT_TRUE(WaitForQtModal("QDialog"));
        Key("a", {"Control"});
        Type("Ratio");
        Key("Return");
        ASSERT_TRUE(WaitUntil([&] { return sums->btnFormula->IsControlVisible(); }, "the formula button"));
        ASSERT_TRUE(WaitForWindow(sums));
        Click(CenterOf(sums->btnFormula));
        ASSERT_TRUE(WaitUntil([&] { return ModalForm<TfmFormula>() != nullptr; }, "the formula editor"));
        auto* formula = ModalForm<TfmFormula>();
        ASSERT_TRUE(WaitForWindow(formula));
        ExpectOkAndCancelLastInTheRound(formula->btnOk, formula->btnCancel,
                                        {formula->edFormula, formula->tvSummaries});
        GrabWindow(formula, "xdisplay_reach_formula_cancel_focused");
        Key("space");
        ASSERT_TRUE(WaitUntil([&] { return ModalForm<TfmAggregates>() == sums; }, "back to the summaries"));
        Key("Escape");
        ASSERT_TRUE(WaitForNoModal());

        Click(CenterOf(OnGui([] { return MainFRM->Grid->AggPanel()->DimMapButton(); })));
        ASSERT_TRUE(WaitForModal());
        auto* map = ModalForm<TfmDimMap>();
        ASSERT_NE(map, nullptr);
        ASSERT_TRUE(WaitForWindow(map));
        ExpectOkAndCancelLastInTheRound(map->btnOk, map->btnCancel, {map->tvDimMap});
        Key("space");
        ASSERT_TRUE(WaitForNoModal());
    });
}

// The exporter's preview and the demo's picture preview: Escape closes them, and Tab reaches every
// command of their tool bars, Space or Enter carrying it out (the margins shown or hidden, the
// picture stretched or not).
TEST_F(XDisplayReach, thePreviewsCloseWithEscapeAndTheirCommandsAreReachedByKeys) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        auto showPreview = [this] {
            OnGui([] {
                QMetaObject::invokeMethod(
                    qApp, [] { ShowPreview(MainFRM->PrintExport); }, Qt::QueuedConnection);
            });
        };
        showPreview();
        ASSERT_TRUE(WaitUntil([&] { return ModalForm<TkvPreviewForm>() != nullptr; }, "the preview"));
        auto* preview = ModalForm<TkvPreviewForm>();
        ASSERT_TRUE(WaitForWindow(preview));
        GrabWindow(preview, "xdisplay_reach_preview");
        Key("Escape");
        ASSERT_TRUE(WaitForNoModal());

        showPreview();
        ASSERT_TRUE(WaitUntil([&] { return ModalForm<TkvPreviewForm>() != nullptr; }, "the preview again"));
        preview = ModalForm<TkvPreviewForm>();
        ASSERT_TRUE(WaitForWindow(preview));
        TToolBar* bar = preview->ToolBar;
        ASSERT_TRUE(WaitUntil([&] { return bar->FocusedButton() == preview->bPrint; }, "the focus on Print"));
        std::vector<TToolButton*> visited;
        for (int i = 0; i < 4; ++i) {
            visited.push_back(OnGui([&] { return bar->FocusedButton(); }));
            Key("Tab");
            SettleGui();
        }
        EXPECT_EQ(visited, (std::vector<TToolButton*>{preview->bPrint, preview->bPage, preview->bMargins,
                                                      preview->bClose}));
        EXPECT_TRUE(WaitUntil([&] { return bar->FocusedButton() == preview->bPrint; }, "Tab round to Print"));
        // Margins: Space hides them, Enter shows them again.
        Key("Right");
        Key("Right");
        ASSERT_TRUE(WaitUntil([&] { return bar->FocusedButton() == preview->bMargins; }, "Right to Margins"));
        GrabWindow(preview, "xdisplay_reach_preview_margins_focused");
        Key("space");
        EXPECT_TRUE(
            WaitUntil([&] { return !preview->PreviewPage->ShowMargins(); }, "Space to hide the margins"));
        Key("Return");
        EXPECT_TRUE(WaitUntil([&] { return preview->PreviewPage->ShowMargins(); }, "Enter to show them"));
        // Page opens the page setup dialog; Escape there comes back to the button.
        Key("Left");
        ASSERT_TRUE(WaitUntil([&] { return bar->FocusedButton() == preview->bPage; }, "Left to Page"));
        Key("Return");
        ASSERT_TRUE(WaitUntil([&] { return ModalForm<TForm>() != preview; }, "the page setup dialog"));
        ASSERT_TRUE(WaitForWindow(ModalForm<TForm>()));
        Key("Escape");
        ASSERT_TRUE(WaitUntil([&] { return ModalForm<TkvPreviewForm>() == preview; }, "back to the preview"));
        EXPECT_TRUE(
            WaitUntil([&] { return bar->FocusedButton() == preview->bPage; }, "the focus back on Page"));
        Key("End");
        ASSERT_TRUE(WaitUntil([&] { return bar->FocusedButton() == preview->bClose; }, "End to Close"));
        Key("space");
        ASSERT_TRUE(WaitForNoModal());

        // The picture preview of the metafile export.
        OnGui([] {
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    TPicture picture;
                    TBitmap shown;
                    shown.SetWidth(200);
                    shown.SetHeight(100);
                    picture.SetGraphic(&shown);
                    ShowMetafilePreview(&picture);
                },
                Qt::QueuedConnection);
        });
        ASSERT_TRUE(WaitUntil([&] { return ModalForm<TfmPreview>() != nullptr; }, "the picture preview"));
        auto* pictures = ModalForm<TfmPreview>();
        ASSERT_TRUE(WaitForWindow(pictures));
        TToolBar* tools = pictures->tbPreview;
        ASSERT_TRUE(
            WaitUntil([&] { return tools->FocusedButton() == pictures->bStretch; }, "the focus on Stretch"));
        const bool stretched = OnGui([&] { return pictures->Image->Stretch(); });
        Key("space");
        EXPECT_TRUE(WaitUntil([&] { return pictures->Image->Stretch() != stretched; }, "Space to stretch"));
        Key("Tab");
        Key("Tab");
        EXPECT_TRUE(WaitUntil([&] { return tools->FocusedButton() == pictures->bExit; }, "Tab to Exit"));
        GrabWindow(pictures, "xdisplay_reach_picture_preview_exit_focused");
        Key("Escape");
        ASSERT_TRUE(WaitForNoModal());
    });
}

// The menu key opens the quick menu of what the user last pointed at or moved to: a clicked
// column caption's menu, a clicked row label's menu (whose line acts on that member, not on the
// current cell's), and, after the current cell moved, the cell's menu, from which the column
// member's and the dimensions' menus are one level down.
TEST_F(XDisplayReach, theMenuKeyOpensTheMenuOfWhatWasLastPointedAtOrMovedTo) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        TInternalGrid* cells = Cells();
        ASSERT_TRUE(WaitUntil([&] { return cells->Focused() && cells->LayoutBuilt(); }, "the grid's focus"));
        const Integer colDims = OnGui([&] { return cells->ColDims(); });
        const Integer rowDims = OnGui([&] { return cells->RowDims(); });
        ASSERT_GT(colDims, 0);
        ASSERT_GT(rowDims, 0);
        const String totalFirst = OnGui([] { return TotalAppearance2Str(TTotalAppearance::taFirst); });

        // A column dimension's caption, clicked: the menu key opens its menu below it.
        const TPoint caption(0, colDims - 1);
        Click(CellCenter(caption.X, caption.Y));
        ASSERT_TRUE(MenuKey());
        const std::vector<std::string> captionLines = OnGui(PopupLines);
        EXPECT_NE(std::find(captionLines.begin(), captionLines.end(), totalFirst), captionLines.end())
            << "not the caption's menu";
        const QRect at = ScreenRectOf(cells, OnGui([&] { return cells->CellRect(caption.X, caption.Y); }));
        const QPoint corner =
            OnGui([] { return QApplication::activePopupWidget()->mapToGlobal(QPoint(0, 0)); });
        EXPECT_LE(std::abs(ToServer(corner).y() - at.bottom()), at.height()) << "not below the caption";
        GrabScreen("xdisplay_reach_caption_menu", at.adjusted(-40, -40, 400, 400));
        Key("Escape");
        ASSERT_TRUE(WaitForNoPopup());

        // A row label clicked (a member other than the current row's): its line hides that member.
        const Integer fixedRows = OnGui([&] { return cells->FixedRows(); });
        const Integer fixedCols = OnGui([&] { return cells->FixedCols(); });
        const Integer labelRow = fixedRows + 2;
        TLabelNode* label =
            OnGui([&] { return MainFRM->Grid->GridInfo()->Row2LabelNode(labelRow - fixedRows); });
        ASSERT_NE(label, nullptr);
        TDimensionState* rowState = OnGui([&] { return label->DimensionState; });
        const Integer rowMember = OnGui([&] { return label->MemberIndex; });
        ASSERT_GE(rowMember, 0);
        ASSERT_NE(OnGui([&] { return cells->Row(); }), labelRow);
        // Right of the label's buttons, on its text.
        const QRect labelRect =
            ScreenRectOf(cells, OnGui([&] { return cells->CellRect(fixedCols - 1, labelRow); }));
        Click(QPoint(labelRect.right() - 4, labelRect.center().y()));
        ASSERT_TRUE(MenuKey());
        const std::string hide = HideThisMember();
        ASSERT_TRUE(KeyToLine(hide, "Up"));
        Key("Return");
        ASSERT_TRUE(WaitForNoPopup());
        EXPECT_TRUE(
            WaitUntil([&] { return !Shows(TDimGroup::dgRow, rowState, rowMember); }, "the member to go"));

        // The current cell moved (to a member's column): its own menu, with the column member's
        // one level down.
        auto columnNode = [&] {
            return OnGui([&] { return MainFRM->Grid->GridInfo()->Col2LabelNode(cells->Col() - fixedCols); });
        };
        Key("Right");
        for (int i = 0; i < 10 && OnGui([&] { return columnNode()->MemberIndex < 0; }); ++i)
            Key("Right");
        SettleGui();
        const TPoint current = OnGui([&] { return TPoint(cells->Col(), cells->Row()); });
        TLabelNode* column = columnNode();
        ASSERT_NE(column, nullptr);
        TDimensionState* colState = OnGui([&] { return column->DimensionState; });
        const Integer colMember = OnGui([&] { return column->MemberIndex; });
        const std::string columnTitle = OnGui([&] { return Trim(column->LabelText()); });
        ASSERT_TRUE(MenuKey());
        const std::vector<std::string> lines = OnGui(PopupLines);
        EXPECT_NE(std::find(lines.begin(), lines.end(), hide), lines.end()) << "no row member's lines";
        EXPECT_NE(std::find(lines.begin(), lines.end(), columnTitle), lines.end())
            << "no column member's menu";
        for (TDimensionState* s : {rowState, colState}) {
            const std::string dimension = OnGui([&] { return s->DisplayName(); });
            EXPECT_NE(std::find(lines.begin(), lines.end(), dimension), lines.end())
                << "no menu of the dimension " << dimension;
        }
        const QRect currentRect =
            ScreenRectOf(cells, OnGui([&] { return cells->CellRect(current.X, current.Y); }));
        GrabScreen("xdisplay_reach_cell_menu", currentRect.adjusted(-300, -60, 300, 400));
        ASSERT_GE(colMember, 0) << "no member's column";
        QWidget* top = OnGui([] { return QApplication::activePopupWidget(); });
        ASSERT_TRUE(KeyToLine(columnTitle));
        Key("Right");
        ASSERT_TRUE(WaitUntil(
            [&] {
                QWidget* m = QApplication::activePopupWidget();
                return m != nullptr && m != top && m->isVisible();
            },
            "the column member's menu"));
        ASSERT_TRUE(WaitForPopup());
        GrabScreen("xdisplay_reach_cell_menu_column", currentRect.adjusted(-300, -60, 600, 400));
        ASSERT_TRUE(KeyToLine(hide));
        Key("Return");
        ASSERT_TRUE(WaitForNoPopup());
        EXPECT_TRUE(WaitUntil([&] { return !Shows(TDimGroup::dgCol, colState, colMember); },
                              "the column member to go"));
        EXPECT_TRUE(OnGui([&] { return cells->Focused(); })) << "the focus left the grid";
    });
}

} // namespace
