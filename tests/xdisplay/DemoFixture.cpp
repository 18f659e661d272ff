/*
 * Implements the demo fixture. SampleDb builds a database file once per process with the demo's
 * Python generator. SetUp creates the demo's four forms, opens the database and shows the main
 * window. TearDown checks that no exception reached the application, deletes the forms and removes
 * the database's journal. The helpers read geometry on the GUI thread through OnGui, then act as
 * the user through the X server. Most take a source_location so a failure is traced to the calling
 * line.
 */
#include "DemoFixture.h"

#include <QComboBox>
#include <QLineEdit>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

#include "demo/GridHelperFRM.h"
#include "demo/PreviewFRM.h"
#include "demo/SettingsFRM.h"
#include "grid/kvInternalGrid.h"
#include "platform/runtime/SysUtils.h"

namespace xdisplay {

using namespace plat;
using namespace vxdemo;
namespace fs = std::filesystem;

// With KV_TEST_DATA set, the root is three levels above it (for "/r/a/b/c" that is "/r");
// otherwise it is the current directory.
const fs::path& SampleDb() {
    // A function-local static, so the generator runs on the first call only and every later call
    // returns the same path.
    static const fs::path db = [] {
        const char* data = std::getenv("KV_TEST_DATA");
        const fs::path root =
            data ? fs::path(data).parent_path().parent_path().parent_path() : fs::current_path();
        const fs::path dir = fs::current_path() / "xdisplay_work";
        fs::create_directories(dir);
        // The process id in the name keeps concurrent runs from sharing one file.
        const fs::path file = dir / ("VXDemo-" + std::to_string(getpid()) + ".db");
        const std::string command =
            "python3 '" + (root / "demo" / "data" / "make_demo_db.py").string() + "' '" + file.string() + "'";
        // A failing generator only records a failure; the path is still returned and cached.
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "the generator failed";
        return file;
    }();
    return db;
}

void XDisplayDemo::SetUp() {
    ResetFormatSettings();
    UIApplication()->SetTitle(DemoTitle);
    // The count before the test, compared in TearDown to detect any exception the application
    // handled meanwhile.
    Handled = Application()->HandledExceptionCount();
    MainFRM = new TMainFRM(nullptr);
    MainFRM->AfterConstruction();
    SettingsFRM = new TSettingsFRM(nullptr);
    SettingsFRM->AfterConstruction();
    fmGridHelper = new TfmGridHelper(nullptr);
    fmGridHelper->AfterConstruction();
    fmPreview = new TfmPreview(nullptr);
    fmPreview->AfterConstruction();
    MainFRM->OpenDatabase(SampleDb().string());
    MainFRM->Show();
}

void XDisplayDemo::TearDown() {
    // The base teardown runs first, while the forms still exist.
    XDisplayTest::TearDown();
    EXPECT_EQ(Application()->HandledExceptionCount(), Handled) << "an exception reached the application";
    delete fmPreview;
    delete fmGridHelper;
    delete SettingsFRM;
    delete MainFRM;
    Application()->ProcessMessages();
    std::error_code ec;
    // The error_code overload makes a missing journal no error.
    fs::remove(SampleDb().string() + "-journal", ec);
}

QRect XDisplayDemo::MenuBarItemRect(const String& menu) {
    TMenuBar* bar = OnGui([] { return MainFRM->MainMenu1->Bar(); });
    // The item's rectangle is in the bar's coordinates and is mapped to the screen afterwards.
    const TRect r = OnGui([&] { return bar->ItemRect(MainFRM->MainMenu1->Items()->Find(menu)); });
    return ScreenRectOf(bar, r);
}

void XDisplayDemo::ChooseFromMenuBar(const String& menu, const String& item,
                                     const std::source_location& where) {
    const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), "called from here");
    Click(MenuBarItemRect(menu).center());
    ASSERT_TRUE(WaitForPopup());
    ASSERT_TRUE(ChoosePopupItem(item));
    // Waits for the popup to close so the next step does not land on it.
    ASSERT_TRUE(WaitForNoPopup());
}

void XDisplayDemo::ClickTab(TTabSheet* page, const std::source_location& where) {
    const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), "called from here");
    const TRect r = OnGui([&] { return MainFRM->PageControl1->TabRect(page->PageIndex()); });
    Click(ScreenRectOf(MainFRM->PageControl1, r).center(), 1, where);
}

bool XDisplayDemo::WaitForPage(TTabSheet* page, const char* what, const std::source_location& where) {
    return WaitUntil([page] { return MainFRM->PageControl1->ActivePage() == page; }, what, 3000, where);
}

QPoint XDisplayDemo::CellCenter(Integer col, Integer row) {
    kv::TInternalGrid* cells = OnGui([] { return MainFRM->Grid->InternalGrid(); });
    return ScreenRectOf(cells, OnGui([&] { return cells->CellRect(col, row); })).center();
}

void XDisplayDemo::Fetch(const std::source_location& where) {
    const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), "called from here");
    ChooseFromMenuBar("Working with Cube", "Fetch from database");
    ASSERT_TRUE(WaitUntil([] { return MainFRM->Quarlex1->Active(); }, "the cube to open"));
}

void XDisplayDemo::ClickMenuBarItem(const String& caption, const std::source_location& where) {
    Click(MenuBarItemRect(caption).center(), 1, where);
}

void XDisplayDemo::PrintToFileInTheDialog(const fs::path& file, const std::source_location& where,
                                          const std::function<void()>& beforePrint) {
    const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), "called from here");
    ASSERT_TRUE(WaitForQtModal("QPrintDialog"));
    const std::string toFile = "Print to File (PDF)";
    const QRect list = OnGui([&] {
        // The first visible combo box that lists the print-to-file entry is taken as the printers'
        // list.
        for (QComboBox* c : QApplication::activeModalWidget()->findChildren<QComboBox*>())
            if (c->isVisible() && c->findText(QString::fromStdString(toFile)) >= 0)
                return QRect(c->mapToGlobal(QPoint(0, 0)), c->size());
        return QRect();
    });
    ASSERT_FALSE(list.isNull()) << "no list of printers with " << toFile;
    Click(ToServer(list.center()));
    ASSERT_TRUE(WaitForPopup());
    // End then Return picks the list's last entry.
    Key("End");
    Key("Return");
    ASSERT_TRUE(WaitForNoPopup());
    const QRect field = OnGui([&] {
        // The first visible, enabled line edit is taken as the output file's field.
        for (QLineEdit* e : QApplication::activeModalWidget()->findChildren<QLineEdit*>())
            if (e->isVisible() && e->isEnabled()) return QRect(e->mapToGlobal(QPoint(0, 0)), e->size());
        return QRect();
    });
    ASSERT_FALSE(field.isNull()) << "no field for the output file";
    Click(ToServer(field.center()));
    // Ctrl+A selects any text already in the field so the typed path replaces it.
    Key("a", {"Control"});
    Type(file.string());
    if (beforePrint) {
        beforePrint();
        // A fatal failure in beforePrint returns before Print is pressed.
        if (::testing::Test::HasFatalFailure()) return;
    }
    ASSERT_TRUE(ClickModalButton("Print"));
}

bool XDisplayDemo::EventuallyOnServer(const std::function<bool()>& holds, const std::string& what) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(DefaultTimeout());
    // The condition is checked before each wait, with SettleGui and a 20 ms sleep between checks,
    // until DefaultTimeout milliseconds pass.
    while (!holds()) {
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "timed out waiting for " << what;
            return false;
        }
        SettleGui();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

unsigned long XDisplayDemo::WindowId(const std::function<QWidget*()>& find) {
    return OnGui([&]() -> unsigned long {
        QWidget* w = find();
        // The id of the widget's top-level window, or 0 when find returns null.
        return w ? static_cast<unsigned long>(w->window()->winId()) : 0;
    });
}

kv::TDimPivotPanel* XDisplayDemo::RowButton(const String& caption) {
    return OnGui([&]() -> kv::TDimPivotPanel* {
        TPanel* rows = MainFRM->Grid->RowsPanel()->InnerPanel();
        // Only the inner panel's direct children are searched; the first dimension button with
        // that caption wins.
        for (int i = 0; i < rows->ControlCount(); ++i)
            if (auto* b = dynamic_cast<kv::TDimPivotPanel*>(rows->Controls(i)); b && b->Caption() == caption)
                return b;
        return nullptr;
    });
}

} // namespace xdisplay
