// The demo at a real display, used with the mouse and the keyboard as a new user would: its
// menus, the chart's tool bar, an export with its file dialog and message, the grid's quick
// menu, a drag of a dimension between the pivot panels and its modal dialogs.

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QScreen>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DemoFixture.h"
#include "XServer.h"
#include "demo/GridHelperFRM.h"
#include "demo/MainFRM.h"
#include "demo/PreviewFRM.h"
#include "demo/SettingsFRM.h"
#include "foundation/kvResStr.h"
#include "grid/kvDimValues.h"
#include "grid/kvFactTableEditor.h"
#include "grid/kvInternalGrid.h"
#include "platform/chart/ChartPreview.h"
#include "platform/report/qrPreview.h"
#include "platform/runtime/SysUtils.h"
#include "platform/ui/qt/QtBackend.h"
#include "ui/PrintTestSupport.h"

using namespace plat;
using namespace kv;
using namespace vxdemo;
using namespace xdisplay;
namespace fs = std::filesystem;

namespace {

TEST_F(XDisplayDemo, theFirstClickAfterFetchFromTheMenuChangesThePage) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        ClickTab(MainFRM->TabSheet2);
        EXPECT_TRUE(WaitForPage(MainFRM->TabSheet2, "the first click on \"Diagram View\" to show the chart"));
        GrabWindow(MainFRM, "xdisplay_demo_chart_after_fetch");
    });
}

// The colour menu of the chart tool bar, left with a choice or with Escape: the next clicks go to
// the page tabs, and the menu does not come back.
TEST_F(XDisplayDemo, theChartToolBarsColourMenuLetsGoOfThePointer) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        ClickTab(MainFRM->TabSheet2);
        ASSERT_TRUE(WaitForPage(MainFRM->TabSheet2, "the chart page"));
        const QRect color = ScreenRectOf(MainFRM->ColorBtn);
        const QPoint arrow(color.right() - 4, color.center().y());

        Click(arrow);
        ASSERT_TRUE(WaitForPopup());
        GrabScreen("xdisplay_demo_colour_menu", color.adjusted(-40, -10, 260, 90));
        ASSERT_TRUE(ChoosePopupItem("Lowest values is hot"));
        ASSERT_TRUE(WaitForNoPopup());
        EXPECT_TRUE(
            WaitUntil([] { return MainFRM->xChart->ColorSchema() == TkvcColorSchema::kvcHighestIsCold; },
                      "the colour schema"));
        ClickTab(MainFRM->TabSheet1);
        EXPECT_TRUE(WaitForPage(MainFRM->TabSheet1, "the first click on \"Grid View\""));
        EXPECT_TRUE(OnGui([] { return QApplication::activePopupWidget() == nullptr; }))
            << "the menu came back";

        ClickTab(MainFRM->TabSheet2);
        ASSERT_TRUE(WaitForPage(MainFRM->TabSheet2, "the chart page again"));
        Click(arrow);
        ASSERT_TRUE(WaitForPopup());
        Key("Escape");
        ASSERT_TRUE(WaitForNoPopup());
        ClickTab(MainFRM->TabSheet1);
        EXPECT_TRUE(WaitForPage(MainFRM->TabSheet1, "the first click on \"Grid View\" after Escape"));
        EXPECT_TRUE(OnGui([] { return QApplication::activePopupWidget() == nullptr; }))
            << "the menu came back";
    });
}

// Export > RTF through the real file dialog (the name typed) and the message that follows; the
// first click afterwards selects a cell of the grid.
TEST_F(XDisplayDemo, anExportEndsWithItsMessageAndTheNextClickSelectsACell) {
    const fs::path dir = fs::current_path() / "xdisplay_work" / ("export-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "grid.rtf";
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        TMenuBar* bar = OnGui([] { return MainFRM->MainMenu1->Bar(); });
        const TRect r = OnGui([&] { return bar->ItemRect(MainFRM->MainMenu1->Items()->Find("Export")); });
        Click(ScreenRectOf(bar, r).center());
        ASSERT_TRUE(WaitForPopup());
        ASSERT_TRUE(ChoosePopupItem("RTF"));
        ASSERT_TRUE(WaitForModal());
        Type(file.string());
        Key("Return");
        ASSERT_TRUE(WaitUntil(
            [] {
                return QApplication::activeModalWidget() != nullptr &&
                       QApplication::activeModalWidget()->inherits("QMessageBox");
            },
            "the message after the export"));
        ASSERT_TRUE(WaitForModal());
        GrabScreen("xdisplay_demo_export_message");
        ASSERT_TRUE(ClickModalButton("OK"));
        ASSERT_TRUE(WaitForNoModal());
        const TPoint before = OnGui([] {
            TInternalGrid* g = MainFRM->Grid->InternalGrid();
            return TPoint(g->Col(), g->Row());
        });
        const TPoint target(before.X + 1, before.Y + 2);
        Click(CellCenter(target.X, target.Y));
        EXPECT_TRUE(WaitUntil(
            [&] {
                TInternalGrid* g = MainFRM->Grid->InternalGrid();
                return g->Col() == target.X && g->Row() == target.Y;
            },
            "the first click to select the cell", 3000));
    });
    std::ifstream in(file, std::ios::binary);
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "{\\rtf") << file;
}

std::string FileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Export > MS Excel > XLS-file, then Export > RTF with Enter: the RTF dialog proposes the name
// with its own extension, so the spreadsheet stays as it was; the spreadsheet's name typed in the
// RTF dialog brings the question whether to replace it, and the file changes only on Yes.
TEST_F(XDisplayDemo, anExportProposesItsOwnExtensionAndReplacesAFileOnlyWhenTheUserSaysSo) {
    const fs::path dir = fs::current_path() / "xdisplay_work" / ("replace-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path xls = dir / "t.xls", rtf = dir / "t.rtf";
    auto fileDialog = [&] { ASSERT_TRUE(WaitForQtModal("QFileDialog")); };
    auto proposed = [&] {
        return OnGui([] {
            auto* edit = QApplication::activeModalWidget()->findChild<QLineEdit*>("fileNameEdit");
            return edit != nullptr ? edit->text().toStdString() : std::string("no name field");
        });
    };
    auto completed = [&] {
        ASSERT_TRUE(WaitUntil(
            [] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                return box != nullptr && box->text() == "Export completed!";
            },
            "the message after the export"));
        ASSERT_TRUE(WaitForModal());
        ASSERT_TRUE(ClickModalButton("OK"));
        ASSERT_TRUE(WaitForNoModal());
    };
    // The question must name the file typed, not another one the dialog's list holds.
    auto replaceQuestion = [&] {
        ASSERT_TRUE(WaitUntil(
            [] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                return box != nullptr && box->text().contains("already exists");
            },
            "the question whether to replace the file"));
        ASSERT_TRUE(WaitForModal());
        EXPECT_TRUE(OnGui([] {
            return qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->text().startsWith("t.xls ");
        })) << OnGui([] {
            return qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->text().toStdString();
        });
    };
    std::string spreadsheet;
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        Click(MenuBarItemRect("Export").center());
        ASSERT_TRUE(WaitForPopup());
        ASSERT_TRUE(ChoosePopupItem("MS Excel"));
        ASSERT_TRUE(WaitUntil([&] { return PopupItemCenter("XLS-file").has_value(); }, "the MS Excel menu"));
        ASSERT_TRUE(ChoosePopupItem("XLS-file"));
        ASSERT_TRUE(WaitForNoPopup());
        fileDialog();
        Type(xls.string());
        Key("Return");
        completed();
        spreadsheet = FileBytes(xls);
        ASSERT_FALSE(spreadsheet.empty());

        ChooseFromMenuBar("Export", "RTF");
        fileDialog();
        EXPECT_EQ(proposed(), "t.rtf");
        Key("Return");
        completed();
        EXPECT_EQ(FileBytes(rtf).substr(0, 5), "{\\rtf");
        EXPECT_EQ(FileBytes(xls), spreadsheet);

        ChooseFromMenuBar("Export", "RTF");
        fileDialog();
        Key("a", {"Control"});
        Type(xls.string());
        Key("Return");
        replaceQuestion();
        GrabScreen("xdisplay_demo_export_replace_question");
        ASSERT_TRUE(ClickModalButton("No"));
        // Back in the file dialog, nothing written.
        fileDialog();
        EXPECT_EQ(FileBytes(xls), spreadsheet);
        Key("Return");
        replaceQuestion();
        ASSERT_TRUE(ClickModalButton("Yes"));
        completed();
    });
    EXPECT_EQ(FileBytes(xls).substr(0, 5), "{\\rtf") << "replaced once the user said so";
    fs::remove_all(dir);
}

// A dimension button dragged from the rows panel onto the columns panel, behind "OrderDate".
TEST_F(XDisplayDemo, aDimensionDraggedFromTheRowsToTheColumnsMovesThere) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        TPanel* rows = OnGui([] { return MainFRM->Grid->RowsPanel()->InnerPanel(); });
        TPanel* columns = OnGui([] { return MainFRM->Grid->ColumnsPanel()->InnerPanel(); });
        ASSERT_TRUE(WaitUntil([&] { return rows->ControlCount() >= 2 && columns->ControlCount() >= 1; },
                              "the dimension buttons"));
        // The second row button ("Customers"), taken away from its state button at the left.
        TControl* customers = OnGui([&]() -> TControl* {
            for (int i = 0; i < rows->ControlCount(); ++i)
                if (auto* b = dynamic_cast<TDimPivotPanel*>(rows->Controls(i));
                    b && b->Caption() == "Customers")
                    return b;
            return nullptr;
        });
        ASSERT_NE(customers, nullptr);
        const int rowChildren = OnGui([&] { return rows->ControlCount(); });
        const int columnChildren = OnGui([&] { return columns->ControlCount(); });
        const QRect from = ScreenRectOf(customers);
        const QRect to = ScreenRectOf(MainFRM->Grid->ColumnsPanel());
        const int buttonWidth = OnGui([&] { return customers->Width(); });
        // Right of the first column button, where index 1 rounds.
        const QPoint drop(to.left() + ToServer(QPoint(buttonWidth + buttonWidth / 4, 0)).x(),
                          to.center().y());
        Drag(from.center() + QPoint(from.width() / 6, 0), drop);
        EXPECT_TRUE(WaitUntil(
            [&] {
                TGridInfo* view = MainFRM->Grid->GridInfo();
                return view->ColDimIDs()->Count() == 2 && view->RowDimIDs()->Count() == 3 &&
                       columns->ControlCount() == columnChildren + 1 &&
                       rows->ControlCount() == rowChildren - 1;
            },
            "the dimension to move to the columns and its button with it"));
        EXPECT_EQ(OnGui([] {
                      TGridInfo* view = MainFRM->Grid->GridInfo();
                      return view->DimensionStates()->Items(view->ColDimIDs()->GetItem(1))->DisplayName();
                  }),
                  "Customers");
        GrabWindow(MainFRM, "xdisplay_demo_after_drag");
        // The buttons are enabled again and take the next click.
        Click(CellCenter(OnGui([] { return MainFRM->Grid->InternalGrid()->FixedCols(); }) + 1,
                         OnGui([] { return MainFRM->Grid->InternalGrid()->FixedRows(); }) + 1));
        EXPECT_TRUE(WaitUntil(
            [] {
                TInternalGrid* g = MainFRM->Grid->InternalGrid();
                return g->Col() == g->FixedCols() + 1 && g->Row() == g->FixedRows() + 1;
            },
            "the click after the drop to select a cell", 3000));
    });
}

// The grid's quick menu on a row label, chosen with the mouse; then a click elsewhere.
TEST_F(XDisplayDemo, theGridsQuickMenuChosenWithTheMouseThenAClickElsewhere) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        const int rowsBefore = OnGui([] { return MainFRM->Grid->InternalGrid()->RowCount(); });
        const int fixedRows = OnGui([] { return MainFRM->Grid->InternalGrid()->FixedRows(); });
        // The label of the first product category, below the total row.
        Click(CellCenter(0, fixedRows + 1), 3);
        ASSERT_TRUE(WaitForPopup());
        GrabScreen("xdisplay_demo_quick_menu");
        ASSERT_TRUE(ChoosePopupItem(OnGui([] { return LoadResString(_kvHideThisMember); })));
        ASSERT_TRUE(WaitForNoPopup());
        EXPECT_TRUE(WaitUntil([&] { return MainFRM->Grid->InternalGrid()->RowCount() == rowsBefore - 1; },
                              "the member to be hidden"));
        ClickTab(MainFRM->TabSheet2);
        EXPECT_TRUE(WaitForPage(MainFRM->TabSheet2, "the first click after the quick menu"));
    });
}

// A double click on a data cell opens the fact table editor, on the current cell (clicked before,
// or just double clicked) as on another; no in-place editor opens over the current cell, as the
// demo keeps no typed value, so neither the shown value nor what is typed vanishes into one.
TEST_F(XDisplayDemo, aDoubleClickOnTheCurrentDataCellAndOnAnotherOpensTheFactTableEditor) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        // Two data cells with facts behind them, in the first shown rows and columns.
        const auto cells = OnGui([] {
            TInternalGrid* g = MainFRM->Grid->InternalGrid();
            std::vector<TPoint> found;
            Double v = 0;
            // One in each row.
            for (Integer r = 1; r < 6 && found.size() < 2; ++r)
                for (Integer c = 1; c < 4; ++c)
                    if (g->GetDataAsDouble(r, c, v)) {
                        found.push_back(TPoint(g->DataToRawX(c), g->DataToRawY(r)));
                        break;
                    }
            return found;
        });
        ASSERT_EQ(cells.size(), 2u);
        auto current = [](TPoint p) {
            TInternalGrid* g = MainFRM->Grid->InternalGrid();
            return g->Col() == p.X && g->Row() == p.Y;
        };
        auto editorShown = [] {
            TInternalGrid* g = MainFRM->Grid->InternalGrid();
            return g->InplaceEditor() != nullptr && g->InplaceEditor()->Visible();
        };
        auto factEditorOpensAndCloses = [&](const char* shot) {
            ASSERT_TRUE(WaitForModal());
            ASSERT_NE(ModalForm<TFactTableEditor>(), nullptr);
            if (*shot) GrabScreen(shot);
            Key("Escape");
            ASSERT_TRUE(WaitForNoModal());
        };
        const QPoint first = CellCenter(cells[0].X, cells[0].Y);
        Click(first);
        ASSERT_TRUE(WaitUntil([&] { return current(cells[0]); }, "the click to make the cell current"));
        Click(first);
        SettleGui();
        EXPECT_FALSE(OnGui(editorShown)) << "an editor over the current cell";
        Type("10");
        Key("Return");
        SettleGui();
        EXPECT_FALSE(OnGui(editorShown)) << "an editor for the typed value";

        DoubleClick(first);
        factEditorOpensAndCloses("xdisplay_demo_fact_editor_current_cell");
        const QPoint second = CellCenter(cells[1].X, cells[1].Y);
        DoubleClick(second);
        factEditorOpensAndCloses("");
        EXPECT_TRUE(OnGui([&] { return current(cells[1]); }));
        DoubleClick(second);
        factEditorOpensAndCloses("");
        EXPECT_FALSE(OnGui(editorShown));
    });
}

// Settings... opens the modal settings dialog: Tab moves the focus within it, Cancel closes it
// with the mouse, and the first click afterwards counts.
TEST_F(XDisplayDemo, theSettingsDialogTakesTheFocusAndClosesWithTheMouse) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        TMenuBar* bar = OnGui([] { return MainFRM->MainMenu1->Bar(); });
        const TRect r =
            OnGui([&] { return bar->ItemRect(MainFRM->MainMenu1->Items()->Find("Settings...")); });
        Click(ScreenRectOf(bar, r).center());
        ASSERT_TRUE(WaitForWindow(SettingsFRM));
        GrabWindow(SettingsFRM, "xdisplay_demo_settings");
        Click(CenterOf(SettingsFRM->WordWrapCB));
        ASSERT_TRUE(WaitUntil([] { return SettingsFRM->WordWrapCB->Focused(); }, "the check box's focus"));
        const bool checked = OnGui([] { return SettingsFRM->WordWrapCB->Checked(); });
        Key("Tab");
        EXPECT_TRUE(WaitUntil(
            [] {
                TWinControl* f = TWinControl::FocusedControl();
                return f != nullptr && f != SettingsFRM->WordWrapCB && GetParentForm(f) == SettingsFRM;
            },
            "Tab to move the focus on"));
        Click(CenterOf(SettingsFRM->CancelBTN));
        ASSERT_TRUE(WaitUntil([] { return !SettingsFRM->Showing(); }, "the dialog to close"));
        EXPECT_EQ(OnGui([] { return MainFRM->Grid->VisualSettings()->WordWrap(); }), true);
        EXPECT_FALSE(checked) << "the click on the box unchecks it";
        ClickTab(MainFRM->TabSheet2);
        EXPECT_TRUE(WaitForPage(MainFRM->TabSheet2, "the first click after the dialog"));
    });
}

// The state button of a dimension button opens the members dialog; a drop-down list in it and
// its OK button are used with the mouse, and the first click afterwards counts.
TEST_F(XDisplayDemo, theMembersDialogOfADimensionButtonOpensAndClosesWithTheMouse) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        TDimPivotPanel* button = nullptr;
        ASSERT_TRUE(WaitUntil(
            [&] {
                TPanel* rows = MainFRM->Grid->RowsPanel()->InnerPanel();
                for (int i = 0; i < rows->ControlCount(); ++i)
                    if (auto* b = dynamic_cast<TDimPivotPanel*>(rows->Controls(i));
                        b && b->Caption() == "Shippers")
                        button = b;
                return button != nullptr && button->StateButton()->Parent() == button;
            },
            "the button of \"Shippers\""));
        Click(CenterOf(OnGui([&] { return button->StateButton(); })));
        ASSERT_TRUE(WaitForModal());
        auto* dialog = OnGui(
            [] { return dynamic_cast<TDimValuesFRM*>(ControlOfWidget(QApplication::activeModalWidget())); });
        ASSERT_NE(dialog, nullptr);
        GrabWindow(dialog, "xdisplay_demo_members_dialog");
        Click(CenterOf(dialog->SortCombo));
        ASSERT_TRUE(WaitForPopup());
        ASSERT_TRUE(ChoosePopupItem(OnGui([&] { return dialog->SortCombo->Items()->Strings(2); })));
        ASSERT_TRUE(WaitForNoPopup());
        EXPECT_TRUE(WaitUntil([&] { return dialog->SortCombo->ItemIndex() == 2; }, "the chosen sort"));
        Click(CenterOf(dialog->btnOk));
        ASSERT_TRUE(WaitForNoModal());
        ClickTab(MainFRM->TabSheet2);
        EXPECT_TRUE(WaitForPage(MainFRM->TabSheet2, "the first click after the members dialog"));
    });
}

// The chart tool bar at a real display: its nine buttons in order on one row inside the bar, each
// drawn; the series button's arrow drops its menu, whose "Line" changes the chart, and the button
// after the last separator opens the chart's print preview.
TEST_F(XDisplayDemo, theChartToolBarHasEveryButtonInOrderAndTheSeriesMenuChangesTheChart) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        ClickTab(MainFRM->TabSheet2);
        ASSERT_TRUE(WaitForPage(MainFRM->TabSheet2, "the chart page"));
        SettleGui();
        const std::vector<String> order = {"DimBtn",      "ToolButton1", "ColorBtn",
                                           "ToolButton2", "SortBtn",     "ToolButton3",
                                           "SeriesBtn",   "ToolButton5", "ToolButton4"};
        const std::vector<String> names = OnGui([] {
            std::vector<String> n;
            TToolBar* bar = MainFRM->ChartToolBar;
            for (Integer i = 0; i < bar->ButtonCount(); ++i) {
                TToolButton* b = bar->Buttons(i);
                const bool inRow = b->Visible() && b->Top() == bar->Buttons(0)->Top() &&
                                   b->Left() + b->Width() <= bar->ClientWidth() &&
                                   (i == 0 || b->Left() >= bar->Buttons(i - 1)->BoundsRect().Right);
                n.push_back(inRow ? b->Name() : b->Name() + " (out of its row)");
            }
            return n;
        });
        EXPECT_EQ(names, order);
        const QRect bar = ScreenRectOf(MainFRM->ChartToolBar);
        GrabScreen("xdisplay_demo_chart_tool_bar", bar.adjusted(-20, -8, 20, 8));
        const QColor face = OnGui([] { return QApplication::palette().color(QPalette::Button); });
        for (TToolButton* b : {MainFRM->DimBtn, MainFRM->ColorBtn, MainFRM->SortBtn, MainFRM->SeriesBtn,
                               MainFRM->ToolButton4}) {
            const QRect r = ScreenRectOf(b);
            int drawn = 0;
            for (uint32_t px : xserver::Pixels(r.x(), r.y(), r.width(), r.height()))
                if ((px & 0xFFFFFF) != (face.rgb() & 0xFFFFFF)) ++drawn;
            EXPECT_GT(drawn, r.width() * r.height() / 20)
                << OnGui([b] { return b->Name(); }) << " is not drawn";
        }

        const QRect series = ScreenRectOf(MainFRM->SeriesBtn);
        Click(QPoint(series.right() - 3, series.center().y()));
        ASSERT_TRUE(WaitForPopup());
        ASSERT_TRUE(ChoosePopupItem("Line"));
        ASSERT_TRUE(WaitForNoPopup());
        EXPECT_TRUE(WaitUntil(
            [] {
                return MainFRM->xChart->DefaultSeries() == TkvSeries::csLine &&
                       MainFRM->SeriesBtn->ImageIndex() == 10;
            },
            "the line series and its picture on the button"));

        Click(CenterOf(MainFRM->ToolButton4));
        ASSERT_TRUE(WaitForModal());
        auto* preview = ModalForm<TChartPreviewForm>();
        ASSERT_NE(preview, nullptr);
        Click(CenterOf(preview->CloseButton));
        ASSERT_TRUE(WaitForNoModal());
    });
}

// "Print to File (PDF)" chosen in the print dialog of "Print to canvas", of the report preview and
// of the chart's preview: each writes the file named there, a PDF the outside tools read, no job
// reaches the print system's queue, and only the print that wrote its file says it is complete.
TEST_F(XDisplayDemo, printToFileInEachPrintDialogWritesThatFileAndNothingReachesTheQueue) {
    const fs::path dir = fs::current_path() / "xdisplay_work" / ("print-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const String canvasTitle = "Canvas " + std::to_string(getpid());
    OnGui([&] { MainFRM->PrintExport->SetTitle(canvasTitle); });
    const int canvasJobs = printtest::JobsTitled(canvasTitle), reportJobs = printtest::JobsTitled(DemoTitle),
              chartJobs = printtest::JobsTitled("Chart");
    std::vector<String> messages;
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        ChooseFromMenuBar("Export", "Print to canvas");
        PrintToFileInTheDialog(dir / "canvas.pdf");
        ASSERT_TRUE(WaitForQtModal("QMessageBox"));
        messages.push_back(OnGui([] {
            return qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->text().toStdString();
        }));
        ASSERT_TRUE(ClickModalButton("OK"));
        ASSERT_TRUE(WaitForNoModal());

        TMenuBar* bar = OnGui([] { return MainFRM->MainMenu1->Bar(); });
        Click(ScreenRectOf(bar,
                           OnGui([&] { return bar->ItemRect(MainFRM->MainMenu1->Items()->Find("Export")); }))
                  .center());
        ASSERT_TRUE(WaitForPopup());
        ASSERT_TRUE(ChoosePopupItem("QuickReport"));
        ASSERT_TRUE(WaitUntil(
            [] {
                auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return m != nullptr && m->title() == "QuickReport" && m->isVisible();
            },
            "the report menu"));
        SettleGui();
        ASSERT_TRUE(ChoosePopupItem("Lines are carried consistently"));
        ASSERT_TRUE(WaitForModal());
        auto* report = ModalForm<TQRPreviewForm>();
        ASSERT_NE(report, nullptr);
        Click(CenterOf(report->PrintButton));
        PrintToFileInTheDialog(dir / "report.pdf");
        ASSERT_TRUE(WaitUntil([&] { return QApplication::activeModalWidget() == WidgetOf(report); },
                              "the report preview again"));
        Click(CenterOf(report->CloseButton));
        ASSERT_TRUE(WaitForNoModal());

        ClickTab(MainFRM->TabSheet2);
        ASSERT_TRUE(WaitForPage(MainFRM->TabSheet2, "the chart page"));
        Click(CenterOf(MainFRM->ToolButton4));
        ASSERT_TRUE(WaitForModal());
        auto* chart = ModalForm<TChartPreviewForm>();
        ASSERT_NE(chart, nullptr);
        Click(CenterOf(chart->PrintButton));
        PrintToFileInTheDialog(dir / "chart.pdf");
        ASSERT_TRUE(WaitUntil([&] { return QApplication::activeModalWidget() == WidgetOf(chart); },
                              "the chart preview again"));
        Click(CenterOf(chart->CloseButton));
        ASSERT_TRUE(WaitForNoModal());
    });
    EXPECT_EQ(messages, std::vector<String>{"Print completed!"});
    struct TPrinted {
        const char* File;
        std::vector<const char*> Texts;
    };
    for (const TPrinted& p : {TPrinted{"canvas.pdf", {"Products", "OrderDate", "Quantity", "1994"}},
                              TPrinted{"report.pdf", {DemoTitle, "Quantity", "Sauces"}},
                              TPrinted{"chart.pdf", {"Amount (Sum)", "Sauces"}}}) {
        const QString pdf = QString::fromStdString((dir / p.File).string());
        ASSERT_TRUE(fs::exists(dir / p.File)) << p.File;
        EXPECT_EQ(printtest::RunTool("qpdf", {"--check", pdf}), 0) << p.File;
        const std::string text = printtest::ToolOutput("pdftotext", {pdf, "-"});
        for (const char* t : p.Texts)
            EXPECT_NE(text.find(t), std::string::npos) << p.File << " lacks " << t;
        printtest::RunTool("pdftoppm",
                           {"-png", "-r", "40", "-f", "1", "-l", "1", "-singlefile", pdf,
                            QDir::current().absoluteFilePath(QStringLiteral("screenshots/xdisplay_printed_") +
                                                             QString(p.File).chopped(4))});
    }
    EXPECT_EQ(printtest::JobsTitled(canvasTitle), canvasJobs);
    EXPECT_EQ(printtest::JobsTitled(DemoTitle), reportJobs);
    EXPECT_EQ(printtest::JobsTitled("Chart"), chartJobs);
}

// The grid explorer, a tool window shown without a place of its own, opens beside the main window
// with its title bar on the screen and in front of the main window; a modal form and a common
// dialog opened later come above it, and afterwards it is in front of the main window again.
TEST_F(XDisplayDemo, theGridExplorerOpensBesideTheMainWindowAndLaterDialogsComeAboveIt) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        ClickMenuBarItem("Grid explorer");
        ASSERT_TRUE(WaitForWindow(fmGridHelper, false));
        SettleGui();
        const QRect area = OnGui([] { return WidgetOf(MainFRM)->screen()->availableGeometry(); });
        const QRect frame = OnGui([] { return WidgetOf(fmGridHelper)->frameGeometry(); });
        const QRect owner = OnGui([] { return WidgetOf(MainFRM)->frameGeometry(); });
        EXPECT_TRUE(area.contains(frame)) << "the explorer at " << frame.x() << "," << frame.y();
        EXPECT_TRUE(frame.intersects(owner.adjusted(-2, -2, 2, 2)))
            << "the explorer at " << frame.x() << "," << frame.y() << " is not by its owner";
        EXPECT_TRUE(EventuallyOnServer([&] { return StackedAbove(fmGridHelper, MainFRM); },
                                       "the explorer in front of the main window"));
        GrabScreen("xdisplay_demo_grid_explorer");

        ClickMenuBarItem("Settings...");
        ASSERT_TRUE(WaitForWindow(SettingsFRM));
        EXPECT_TRUE(EventuallyOnServer([&] { return StackedAbove(SettingsFRM, fmGridHelper); },
                                       "the dialog above the explorer"));
        GrabScreen("xdisplay_demo_settings_over_explorer");
        Click(CenterOf(SettingsFRM->CancelBTN));
        ASSERT_TRUE(WaitForNoModal());
        const unsigned long explorer = WindowId([] { return WidgetOf(fmGridHelper); });
        const unsigned long main = WindowId([] { return WidgetOf(MainFRM); });
        EXPECT_TRUE(EventuallyOnServer([&] { return xserver::StackedAbove(explorer, main); },
                                       "the explorer in front of the main window again"));

        // A common dialog: the file dialog of "Load Cube data from file".
        ChooseFromMenuBar("Working with Cube", "Load Cube data from file");
        ASSERT_TRUE(WaitForQtModal("QFileDialog"));
        const unsigned long files = WindowId([] { return QApplication::activeModalWidget(); });
        EXPECT_TRUE(EventuallyOnServer([&] { return xserver::StackedAbove(files, explorer); },
                                       "the file dialog above the explorer"));
        Key("Escape");
        ASSERT_TRUE(WaitForNoModal());
        EXPECT_TRUE(EventuallyOnServer([&] { return xserver::StackedAbove(explorer, main); },
                                       "the explorer in front of the main window after the file dialog"));
    });
}

} // namespace
