#pragma once
// The design host at a real display, on a copy of its sample form and database in a folder of the
// test's own, with the steps a user takes in it.

#include <QApplication>
#include <QMessageBox>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "XDisplay.h"
#include "XServer.h"
#include "design/kvRegister.h"
#include "export/kvExportReg.h"
#include "foundation/ui/kvCntrlsReg.h"
#include "platform/data/SQLiteDB.h"
#include "platform/design/DesignHost.h"
#include "platform/ui/qt/QtBackend.h"

namespace xdisplay {

inline std::string ReadFileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class XDisplayHost : public XDisplayTest {
protected:
    std::filesystem::path dir, formFile;
    plat::TDesignHost* host = nullptr;

    void SetUp() override {
        namespace fs = std::filesystem;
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
            plat::TSQLiteConnection writer(nullptr);
            writer.SetReadOnly(false);
            writer.SetDatabaseName((dir / "sample.db").string());
            writer.Execute(ReadFileText(sample / "sample.sql"));
        }
        host = new plat::TDesignHost(nullptr);
        host->LoadFromFile(formFile.string());
        ChoosePalette(host, "TQuarlex");
        host->Show();
    }
    void TearDown() override {
        XDisplayTest::TearDown();
        delete host;
        plat::Application()->ProcessMessages();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // The palette line of a class, as the user picks it in the palette's list.
    static void ChoosePalette(plat::TDesignHost* h, const std::string& className) {
        h->cbPalette->SetItemIndex(h->cbPalette->Items()->IndexOf("Quarlex: " + className));
    }
    bool Has(plat::TDesignHost* h, const std::string& name) {
        return OnGui([&] { return h->DesignedForm()->FindComponent(name) != nullptr; });
    }
    bool HasQuarlex2() { return Has(host, "Quarlex2"); }
    // A change the user makes: a cube added from the palette.
    void AddACube() {
        Click(CenterOf(host->btnAdd));
        ASSERT_TRUE(WaitUntil([&] { return host->IsModified() && HasQuarlex2(); }, "the added cube"));
        EXPECT_EQ(OnGui([&] { return host->Caption(); }), "Quarlex designer *");
    }
    // The line of the component in a host's list of components, on the screen.
    QPoint ComponentLine(plat::TDesignHost* h, const std::string& name) {
        return OnGui([&] {
            plat::TListBox* list = h->lbComponents;
            for (int i = 0; i < list->Items()->Count(); ++i)
                if (list->Items()->Strings(i).starts_with(name + ": "))
                    return ScreenRectOf(list, list->ItemRect(i)).center();
            return QPoint(-1, -1);
        });
    }
    // As the user closes the window: Alt+F4, which the window manager turns into a close request,
    // or that request itself where no window manager runs.
    void CloseTheHost() {
        if (!Session().HasWindowManager()) {
            xserver::AskToClose(
                OnGui([&] { return static_cast<unsigned long>(plat::WidgetOf(host)->winId()); }));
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
    // The text of the message box that is up, once it is up.
    std::string TheQuestion(const std::string& what) {
        if (!WaitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }, what) ||
            !WaitForModal())
            return std::string();
        return OnGui([] {
            return qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->text().toStdString();
        });
    }
    // The question is up, over the host, asking about the form's file before the action.
    void ExpectTheQuestion(const std::string& action, const std::string& picture) {
        EXPECT_EQ(TheQuestion("the question before " + action),
                  "Save the changes to \"sample.kvf\" before " + action + "?");
        for (const char* answer : {"Save", "Discard", "Cancel"})
            EXPECT_TRUE(ModalButtonCenter(answer).has_value()) << answer;
        GrabScreen(picture);
    }
};

} // namespace xdisplay
