#pragma once
// The demo's windows as the program creates them, over a sample database made by the demo's own
// generator, with the dialogs answered by the test: file names from a queue, colour and font
// choices, and every message recorded.

#include <QDir>
#include <QTimer>

#include <sqlite3.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>

#include "demo/DemoShell.h"
#include "demo/GridHelperFRM.h"
#include "demo/MainFRM.h"
#include "demo/PreviewFRM.h"
#include "demo/SettingsFRM.h"
#include "platform/runtime/SysUtils.h"
#include "ui/UiTestSupport.h"

namespace demotest {

using namespace vxdemo;
using namespace plat;
using namespace kv;
namespace fs = std::filesystem;

inline fs::path SourceRoot() {
    const char* data = std::getenv("KV_TEST_DATA");
    return data != nullptr ? fs::path(data).parent_path().parent_path().parent_path() : fs::current_path();
}

inline fs::path Generator() {
    return SourceRoot() / "demo" / "data" / "make_demo_db.py";
}

// Runs a command line; its exit status.
inline int Shell(const String& command) {
    return std::system(command.c_str());
}

// A folder of its own under the build tree, emptied at the start. The run at another screen
// density (a ctest entry of its own, QT_SCALE_FACTOR set) runs the same tests beside the plain
// ones, so it gets folders of its own: one copy would empty the other's folder while it works.
inline fs::path WorkDir(const String& name) {
    String folder = name;
    if (const char* scale = std::getenv("QT_SCALE_FACTOR"); scale && *scale && String(scale) != "1")
        folder += String("-scale") + scale;
    fs::path dir = fs::current_path() / "demo_work" / folder;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The sample database of the default size, made once per test program.
inline const fs::path& SampleDb() {
    static const fs::path db = [] {
        fs::path dir = fs::current_path() / "demo_work";
        fs::create_directories(dir);
        fs::path file = dir / "VXDemo.db";
        if (Shell("python3 '" + Generator().string() + "' '" + file.string() + "'") != 0)
            ADD_FAILURE() << "the generator failed";
        return file;
    }();
    return db;
}

// One number from a SQL statement over a database file.
inline double SqlNumber(const fs::path& db, const String& sql) {
    sqlite3* handle = nullptr;
    double result = 0;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            result = sqlite3_column_double(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(handle);
    return result;
}

inline QString ScreenshotDir() {
    const QString dir = QDir::current().absoluteFilePath("screenshots");
    QDir().mkpath(dir);
    return dir;
}

inline void Grab(TWinControl* control, const String& name) {
    WidgetOf(control)->grab().toImage().save(ScreenshotDir() + "/" + QString::fromStdString(name) + ".png");
}

// Runs script on the next shown form of class T (one a command shows modally), then cancels it if
// the script left it open.
template <class T> void WhenShown(std::function<void(T&)> script, int tries = 300) {
    QTimer::singleShot(10, [script, tries] {
        T* found = nullptr;
        for (int i = 0; i < Screen()->FormCount(); ++i)
            if (auto* f = dynamic_cast<T*>(Screen()->Forms(i)); f != nullptr && f->Showing()) found = f;
        if (found == nullptr) {
            if (tries > 0)
                WhenShown<T>(script, tries - 1);
            else
                ADD_FAILURE() << "no such form showed";
            return;
        }
        script(*found);
        if (found->Showing() && found->ModalResult() == mrNone) found->SetModalResult(mrCancel);
    });
}

struct DemoFixture : ::testing::Test {
    // Answers of the file dialogs, in order; an empty name cancels.
    std::deque<String> FileAnswers;
    // Every dialog that was executed, by class, and every message shown.
    std::vector<String> Dialogs, Messages;
    TColor ColorAnswer = clRed;
    std::unique_ptr<TDialogHooksScope> Hooks;
    std::vector<String> Opened;

    void SetUp() override {
        ResetFormatSettings();
        TDialogHooks hooks;
        hooks.MessageDlg = [this](const TMessageDlgRequest& r) {
            Messages.push_back(r.Message);
            return mrOk;
        };
        hooks.Execute = [this](TCommonDialog& d) {
            if (auto* open = dynamic_cast<TOpenDialog*>(&d)) {
                Dialogs.push_back(d.Name());
                if (FileAnswers.empty() || FileAnswers.front().empty()) {
                    if (!FileAnswers.empty()) FileAnswers.pop_front();
                    return false;
                }
                open->SetFileName(FileAnswers.front());
                FileAnswers.pop_front();
                return true;
            }
            if (auto* color = dynamic_cast<TColorDialog*>(&d)) {
                Dialogs.push_back("ColorDialog");
                color->SetColor(ColorAnswer);
                return true;
            }
            if (auto* font = dynamic_cast<TFontDialog*>(&d)) {
                Dialogs.push_back("FontDialog");
                font->Font()->SetSize(font->Font()->Size() + 5);
                return true;
            }
            Dialogs.push_back(d.Name());
            return true;
        };
        Hooks = std::make_unique<TDialogHooksScope>(hooks);
        SetOpenDocumentHook([this](const String& name) {
            Opened.push_back(name);
            return true;
        });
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
        QApplication::processEvents();
    }
    void TearDown() override {
        Application()->ProcessMessages();
        delete fmPreview;
        delete fmGridHelper;
        delete SettingsFRM;
        delete MainFRM;
        SetOpenDocumentHook(nullptr);
        Hooks.reset();
        Application()->ProcessMessages();
    }

    // A menu item of the main window, clicked as the user would choose it; exceptions go to the
    // application's handler as from the event loop.
    void Choose(const char* name) {
        auto* item = dynamic_cast<TMenuItem*>(MainFRM->FindComponent(name));
        ASSERT_NE(item, nullptr) << name;
        try {
            item->Click();
        } catch (...) {
            Application()->HandleException(std::current_exception());
        }
        Application()->ProcessMessages();
        QApplication::processEvents();
    }

    // The grand total of a summary's sum in the grid's view.
    double Total(const char* summary = "Amount") {
        TGridInfo* view = MainFRM->Grid->GridInfo();
        TSummaryInfo* info = view->SummarySettings()->FindDisplayName(summary);
        TIntegerArray* index = view->CreateSumIndex();
        if (info == nullptr || index == nullptr) return -1;
        index->FillWith(-1);
        double value = -1;
        info->GetAggregate(index, TFunction::stSum, value);
        return value;
    }
    double SqlSum(const String& where) {
        return SqlNumber(SampleDb(), "select sum(Quantity*UnitPrice) from factquery " + where);
    }
    int NewErrors() const { return Application()->HandledExceptionCount() - Handled; }
    int Handled = 0;
};

} // namespace demotest
