// The design host at a real display, on a copy of its sample form: a form with unsaved changes is
// neither closed (Alt+F4 through the window manager, or the close request without one) nor read
// again (Reload) without the question Save / Discard / Cancel.

#include <QApplication>
#include <QMessageBox>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "XDisplay.h"
#include "XServer.h"
#include "design/kvRegister.h"
#include "export/kvExportReg.h"
#include "foundation/ui/kvCntrlsReg.h"
#include "platform/data/SQLiteDB.h"
#include "platform/design/DesignHost.h"
#include "platform/ui/qt/QtBackend.h"

using namespace plat;
using namespace xdisplay;
namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class XDisplayHost : public XDisplayTest {
protected:
    fs::path dir, formFile;
    TDesignHost* host = nullptr;

    void SetUp() override {
        kv::kvCntrlsReg::Register();
        kv::kvExportReg::Register();
        kv::kvRegister::Register();
        const char* data = std::getenv("KV_TEST_DATA");
        const fs::path root =
            data ? fs::path(data).parent_path().parent_path().parent_path() : fs::current_path();
        const fs::path sample = root / "tests" / "design" / "data";
        dir = fs::current_path() / "xdisplay_work" / ("host-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        formFile = dir / "sample.kvf";
        fs::copy_file(sample / "sample.kvf", formFile);
        {
            TSQLiteConnection writer(nullptr);
            writer.SetReadOnly(false);
            writer.SetDatabaseName((dir / "sample.db").string());
            writer.Execute(ReadText(sample / "sample.sql"));
        }
        host = new TDesignHost(nullptr);
        host->LoadFromFile(formFile.string());
        host->cbPalette->SetItemIndex(host->cbPalette->Items()->IndexOf("Quarlex: TQuarlex"));
        host->Show();
    }
    void TearDown() override {
        XDisplayTest::TearDown();
        delete host;
        Application()->ProcessMessages();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    bool HasQuarlex2() {
        return OnGui([&] { return host->DesignedForm()->FindComponent("Quarlex2") != nullptr; });
    }
    // A change the user makes: a cube added from the palette.
    void AddACube() {
        Click(CenterOf(host->btnAdd));
        ASSERT_TRUE(WaitUntil([&] { return host->IsModified() && HasQuarlex2(); }, "the added cube"));
        EXPECT_EQ(OnGui([&] { return host->Caption(); }), "Quarlex designer *");
    }
    // As the user closes the window: Alt+F4, which the window manager turns into a close request,
    // or that request itself where no window manager runs.
    void CloseTheHost() {
        if (!Session().HasWindowManager()) {
            xserver::AskToClose(OnGui([&] { return static_cast<unsigned long>(WidgetOf(host)->winId()); }));
            return;
        }
        // The window manager takes the key for itself: the program never sees F4 come.
        bool unused = false;
        const unsigned alt = xserver::KeyCodeOf("Alt_L", unused), f4 = xserver::KeyCodeOf("F4", unused);
        xserver::KeyEvent(alt, true);
        xserver::KeyEvent(f4, true);
        xserver::KeyEvent(f4, false);
        xserver::KeyEvent(alt, false);
        xserver::Sync();
    }
    // The question is up, over the host, asking about the form's file before the action.
    void ExpectTheQuestion(const std::string& action, const std::string& picture) {
        ASSERT_TRUE(WaitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
                              "the question before " + action));
        ASSERT_TRUE(WaitForModal());
        EXPECT_EQ(
            OnGui([] {
                return qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->text().toStdString();
            }),
            "Save the changes to \"sample.kvf\" before " + action + "?");
        for (const char* answer : {"Save", "Discard", "Cancel"})
            EXPECT_TRUE(ModalButtonCenter(answer).has_value()) << answer;
        GrabScreen(picture);
    }
};

TEST_F(XDisplayHost, unsavedChangesAreKeptSavedOrDiscardedAsTheUserAnswersOnClosingAndOnReload) {
    const std::string saved = ReadText(formFile);
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(host));
        AddACube();

        // Cancel: the host stays open with the form as it was.
        CloseTheHost();
        ExpectTheQuestion("closing", "xdisplay_host_close_question");
        ASSERT_TRUE(ClickModalButton("Cancel"));
        ASSERT_TRUE(WaitForNoModal());
        EXPECT_TRUE(OnGui([&] { return host->Visible() && host->IsModified(); }));
        EXPECT_TRUE(HasQuarlex2());
        EXPECT_EQ(ReadText(formFile), saved);

        // Reload asks too; Discard reads the file again.
        Click(CenterOf(host->btnReload));
        ExpectTheQuestion("reloading it", "xdisplay_host_reload_question");
        ASSERT_TRUE(ClickModalButton("Discard"));
        ASSERT_TRUE(WaitForNoModal());
        EXPECT_TRUE(WaitUntil([&] { return !host->IsModified() && !HasQuarlex2(); }, "the form read again"));
        EXPECT_EQ(OnGui([&] { return host->Caption(); }), "Quarlex designer");
        EXPECT_EQ(ReadText(formFile), saved);

        // Save writes the change, then the host closes.
        AddACube();
        CloseTheHost();
        ExpectTheQuestion("closing", "xdisplay_host_close_question_again");
        ASSERT_TRUE(ClickModalButton("Save"));
        EXPECT_TRUE(WaitUntil([&] { return !host->Visible(); }, "the host to close"));
    });
    const std::string after = ReadText(formFile);
    EXPECT_NE(after, saved);
    EXPECT_NE(after.find("object Quarlex2: TQuarlex"), std::string::npos) << after;
}

} // namespace
