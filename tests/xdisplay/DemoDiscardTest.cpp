// The demo's commands that throw the open cube away, at a real display: the question about fact
// edits and named states before Close Cube and before quitting, answered with the mouse; and
// Export > MS Excel > Using OLE, which saves the workbook where the user says, with nothing of the
// menu left on the screen and no office left running.

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "DemoFixture.h"
#include "XServer.h"
#include "demo/MainFRM.h"
#include "grid/kvFactTableEditor.h"
#include "grid/kvInternalGrid.h"
#include "platform/runtime/SysUtils.h"

using namespace plat;
using namespace kv;
using namespace vxdemo;
using namespace xdisplay;
namespace fs = std::filesystem;

namespace {

fs::path WorkFolder(const std::string& name) {
    const fs::path dir = fs::current_path() / "xdisplay_work" / (name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The grand total of a summary's sum in the grid's view (on the GUI thread).
double GrandTotal(const char* summary) {
    TGridInfo* view = MainFRM->Grid->GridInfo();
    TSummaryInfo* info = view->SummarySettings()->FindDisplayName(summary);
    TIntegerArray* index = view->CreateSumIndex();
    if (info == nullptr || index == nullptr) return -1;
    index->FillWith(-1);
    double value = -1;
    info->GetAggregate(index, TFunction::stSum, value);
    return value;
}

std::string MessageText() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box != nullptr ? box->text().toStdString() : std::string();
}

// The processes below this one (pid, name), read from /proc.
std::map<int, std::string> Descendants() {
    std::map<int, std::pair<int, std::string>> all;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (state == "Z") continue;
        all[std::stoi(name)] = {parent, stat.substr(open + 1, close - open - 1)};
    }
    std::map<int, std::string> out;
    std::set<int> ours{getpid()};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, info] : all)
            if (ours.count(info.first) && !ours.count(pid)) {
                ours.insert(pid);
                out[pid] = info.second;
                grew = true;
            }
    }
    return out;
}

bool Running(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The cells of a spreadsheet file as python3-xlrd reads them, one value a line.
std::string XlsCells(const fs::path& file) {
    const std::string command = "/usr/bin/python3 -c 'import sys, xlrd\n"
                                "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
                                "for r in range(s.nrows):\n"
                                "    for v in s.row_values(r): print(v)' '" +
                                file.string() + "' 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

class XDisplayDemoDiscard : public XDisplayDemo {
protected:
    // A double click on the grid's first cell of Quantity's sum opens the fact table editor; its
    // first row is raised by 5 and Ok is clicked.
    void EditAFact(double& total) {
        const Integer col = OnGui([] {
            TGridInfo* view = MainFRM->Grid->GridInfo();
            for (Integer c = 0; c < view->GetVisibleDataCols(); ++c) {
                Integer summary = -1;
                TFunction function = TFunction::stSum;
                TSubFunction sub = TSubFunction::sstValue;
                view->Col2SumFun(c, summary, function, sub);
                if (summary >= 0 && view->SummarySettings()->Items(summary)->DisplayName() == "Quantity" &&
                    function == TFunction::stSum && sub == TSubFunction::sstValue)
                    return c;
            }
            return Integer(-1);
        });
        ASSERT_GE(col, 0) << "no column of Quantity's sum";
        const QPoint cell = CellCenter(OnGui([&] { return MainFRM->Grid->InternalGrid()->DataToRawX(col); }),
                                       OnGui([] { return MainFRM->Grid->InternalGrid()->DataToRawY(0); }));
        const double before = OnGui([] { return GrandTotal("Quantity"); });
        DoubleClick(cell);
        ASSERT_TRUE(WaitForModal());
        TFactTableEditor* editor = ModalForm<TFactTableEditor>();
        ASSERT_NE(editor, nullptr);
        OnGui([&] {
            TkvMemoDataSet* rows = editor->Dataset();
            rows->First();
            rows->Edit();
            rows->Fields()[0]->SetAsFloat(rows->Fields()[0]->AsFloat() + 5);
        });
        Click(CenterOf(editor->btnOk));
        ASSERT_TRUE(WaitForNoModal());
        ASSERT_TRUE(WaitUntil([&] { return GrandTotal("Quantity") == before + 5; }, "the edit in the total"));
        total = before + 5;
    }
    void ExpectQuestion(const std::string& text, const char* picture) {
        ASSERT_TRUE(WaitUntil([] { return !MessageText().empty(); }, "the question"));
        ASSERT_TRUE(WaitForModal());
        EXPECT_EQ(OnGui(MessageText), text);
        for (const char* answer : {"Save", "Discard", "Cancel"})
            EXPECT_TRUE(ModalButtonCenter(answer).has_value()) << answer;
        if (*picture) GrabScreen(picture);
    }
    void TypeIntoFileDialog(const fs::path& file, const std::string& title) {
        ASSERT_TRUE(WaitForQtModal("QFileDialog"));
        if (!title.empty()) {
            EXPECT_EQ(OnGui([] { return QApplication::activeModalWidget()->windowTitle().toStdString(); }),
                      title);
        }
        Key("a", {"Control"});
        Type(file.string());
        Key("Return");
    }
    bool Active() {
        return OnGui([] { return MainFRM->Quarlex1->Active(); });
    }
};

// An edit in the fact table editor, then Close Cube: Cancel keeps it, Discard drops it, Save
// writes it to a cube file that reads back with it; quitting with a named state asks the same.
TEST_F(XDisplayDemoDiscard, closeCubeAsksBeforeFactEditsOrNamedStatesAreLost) {
    const fs::path dir = WorkFolder("close-cube");
    const fs::path file = dir / "edited.vx";
    const std::string factsQuestion = "The fact table edits of the open cube are not saved to a file.\n\n"
                                      "Save them before closing the cube?";
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        const double original = OnGui([] { return GrandTotal("Quantity"); });
        double edited = 0;
        EditAFact(edited);

        ChooseFromMenuBar("Working with Cube", "Close Cube");
        ExpectQuestion(factsQuestion, "xdisplay_demo_close_cube_question");
        ASSERT_TRUE(ClickModalButton("Cancel"));
        ASSERT_TRUE(WaitForNoModal());
        EXPECT_TRUE(Active());
        EXPECT_EQ(OnGui([] { return GrandTotal("Quantity"); }), edited);

        ChooseFromMenuBar("Working with Cube", "Close Cube");
        ExpectQuestion(factsQuestion, "");
        ASSERT_TRUE(ClickModalButton("Discard"));
        ASSERT_TRUE(WaitUntil([] { return !MainFRM->Quarlex1->Active(); }, "the cube to close"));
        Fetch();
        EXPECT_EQ(OnGui([] { return GrandTotal("Quantity"); }), original);

        EditAFact(edited);
        ChooseFromMenuBar("Working with Cube", "Close Cube");
        ExpectQuestion(factsQuestion, "");
        ASSERT_TRUE(ClickModalButton("Save"));
        TypeIntoFileDialog(file, "Save Cube data to file");
        ASSERT_TRUE(WaitUntil([] { return !MainFRM->Quarlex1->Active(); }, "the cube to close after saving"));
        EXPECT_TRUE(fs::exists(file));

        ChooseFromMenuBar("Working with Cube", "Load Cube data from file");
        TypeIntoFileDialog(file, "");
        ASSERT_TRUE(WaitUntil([] { return MessageText() == UserDataText; }, "the user's block shown"));
        ASSERT_TRUE(ClickModalButton("OK"));
        ASSERT_TRUE(WaitForNoModal());
        EXPECT_TRUE(Active());
        EXPECT_EQ(OnGui([] { return GrandTotal("Quantity"); }), edited);

        // A named state not saved, then the window's close button: Cancel keeps the program.
        OnGui([] { MainFRM->Grid->GridInfo()->SaveCurrentPivotState("S2"); });
        const unsigned long window = WindowId([] { return WidgetOf(MainFRM); });
        xserver::AskToClose(window);
        ExpectQuestion("The named pivot states of the open cube are not saved to a file.\n\n"
                       "Save them before quitting?",
                       "xdisplay_demo_quit_question");
        ASSERT_TRUE(ClickModalButton("Cancel"));
        ASSERT_TRUE(WaitForNoModal());
        EXPECT_TRUE(OnGui([] { return MainFRM->Showing(); }));
        xserver::AskToClose(window);
        ExpectQuestion("The named pivot states of the open cube are not saved to a file.\n\n"
                       "Save them before quitting?",
                       "");
        ASSERT_TRUE(ClickModalButton("Discard"));
        EXPECT_TRUE(WaitUntil([] { return !MainFRM->Showing(); }, "the window to close"));
    });
    fs::remove_all(dir);
}

// Export > MS Excel > Using OLE: a save dialog with the office's types, of which the user picks
// the binary workbook and types a name without extension; while the office works
// the menu and the dialog are gone from the screen and the keys typed are dropped; then the
// workbook is where the user said, with the grid's total in it, and no office runs any more.
TEST_F(XDisplayDemoDiscard, usingOleSavesTheWorkbookAndLeavesNoOfficeRunning) {
    const fs::path dir = WorkFolder("using-ole");
    const fs::path file = dir / "grid.xls";
    std::map<int, std::string> office;
    std::string expected;
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        expected = OnGui([] { return FormatFloat("0.00", GrandTotal("Amount")); });
        const TPoint current = OnGui([] {
            TInternalGrid* g = MainFRM->Grid->InternalGrid();
            return TPoint(g->Col(), g->Row());
        });
        // The window's client area as it looks before the menu and the dialog cover it.
        SettleGui();
        const QRect area = ScreenRectOf(MainFRM->PageControl1).adjusted(4, 40, -4, -4);
        const std::vector<uint32_t> before = xserver::Pixels(area.x(), area.y(), area.width(), area.height());

        const std::map<int, std::string> already = Descendants();
        Click(MenuBarItemRect("Export").center());
        ASSERT_TRUE(WaitForPopup());
        ASSERT_TRUE(ChoosePopupItem("MS Excel"));
        ASSERT_TRUE(WaitUntil([&] { return PopupItemCenter("Using OLE").has_value(); }, "the MS Excel menu"));
        ASSERT_TRUE(ChoosePopupItem("Using OLE"));
        ASSERT_TRUE(WaitForQtModal("QFileDialog"));
        const QStringList filters = OnGui(
            [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget())->nameFilters(); });
        ASSERT_EQ(filters.size(), 3) << filters.join("; ").toStdString();
        EXPECT_TRUE(filters[0].contains("*.xlsx") && filters[1].contains("*.ods") &&
                    filters[2].contains("*.xls"))
            << filters.join("; ").toStdString();
        // The last type, the binary workbook, chosen in the dialog's list: the name typed without
        // an extension takes that type's.
        const QRect types = OnGui([] {
            auto* combo = QApplication::activeModalWidget()->findChild<QComboBox*>("fileTypeCombo");
            return combo != nullptr ? QRect(combo->mapToGlobal(QPoint(0, 0)), combo->size()) : QRect();
        });
        ASSERT_FALSE(types.isNull()) << "no list of types";
        Click(ToServer(types.center()));
        ASSERT_TRUE(WaitForPopup());
        Key("End");
        Key("Return");
        ASSERT_TRUE(WaitForNoPopup());
        const QRect name = OnGui([] {
            auto* edit = QApplication::activeModalWidget()->findChild<QLineEdit*>("fileNameEdit");
            return edit != nullptr ? QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size()) : QRect();
        });
        ASSERT_FALSE(name.isNull()) << "no field for the name";
        Click(ToServer(name.center()));
        Key("a", {"Control"});
        Type((dir / "grid").string());
        Key("Return");

        // The program is busy now: its office starts under it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (;;) {
            // What the export started: the helper and its office.
            office = Descendants();
            for (const auto& [pid, name] : already)
                office.erase(pid);
            bool started = false;
            for (const auto& [pid, name] : office)
                started = started || name.rfind("soffice", 0) == 0;
            if (started || std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_FALSE(office.empty()) << "no office started";
        // Neither the menu nor the file dialog stays painted over the window meanwhile.
        const std::vector<uint32_t> during = xserver::Pixels(area.x(), area.y(), area.width(), area.height());
        size_t differ = 0;
        for (size_t i = 0; i < before.size() && i < during.size(); ++i)
            differ += before[i] != during[i];
        EXPECT_LT(differ, before.size() / 100) << differ << " of " << before.size() << " pixels changed";
        GrabScreen("xdisplay_demo_using_ole_busy");
        // Keys typed while it works go nowhere.
        bool unused = false;
        const unsigned down = xserver::KeyCodeOf("Down", unused);
        for (int i = 0; i < 3; ++i) {
            xserver::KeyEvent(down, true);
            xserver::KeyEvent(down, false);
        }
        xserver::Sync();

        ASSERT_TRUE(WaitUntil([] { return MessageText() == "Export completed!"; },
                              "the message after the export", 180000));
        ASSERT_TRUE(WaitForModal());
        GrabScreen("xdisplay_demo_using_ole_completed");
        ASSERT_TRUE(ClickModalButton("OK"));
        ASSERT_TRUE(WaitForNoModal());
        SettleGui();
        EXPECT_EQ(OnGui([] {
                      TInternalGrid* g = MainFRM->Grid->InternalGrid();
                      return TPoint(g->Col(), g->Row());
                  }),
                  current)
            << "the keys typed while the office worked moved the current cell";
    });
    for (const auto& [pid, name] : office)
        EXPECT_FALSE(Running(pid)) << name << " (" << pid << ") still runs";
    ASSERT_TRUE(fs::exists(file));
    const std::string cells = XlsCells(file);
    EXPECT_NE(cells.find("Amount"), std::string::npos) << cells.substr(0, 2000);
    EXPECT_NE(cells.find(expected), std::string::npos) << expected << " in " << cells.substr(0, 2000);
    fs::remove_all(dir);
}

} // namespace
