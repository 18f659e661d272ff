// The demo program: the windows in their order, over the sample database given by --db (by
// default VXDemo.db beside the program); with --screenshots it pictures itself and quits.

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "demo/DemoScreenshots.h"
#include "demo/GridHelperFRM.h"
#include "demo/MainFRM.h"
#include "demo/PreviewFRM.h"
#include "demo/SettingsFRM.h"
#include "platform/runtime/SysUtils.h"
#include "platform/ui/qt/Dialogs.h"
#include "platform/ui/qt/QtBackend.h"

namespace {

// Prints the usage text to standard error, both for -h or --help (exit 0) and after an unknown
// argument (exit 2).
void Usage() {
    std::fprintf(
        stderr, "usage: vxdemo [--db PATH] [--screenshots FOLDER]\n"
                "  --db PATH              the sample database (default: VXDemo.db beside the program)\n"
                "  --screenshots FOLDER   fetch, write grid.png, chart.png and report.png there, and quit\n");
}

// Any one of the three variables being set and non-empty counts as a display; its value is not
// checked. So QT_QPA_PLATFORM alone, for example set to a platform that needs no screen, also lets
// the demo start.
bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path db, shots;
    // Each option takes its value from the next argument or after "=", and a later one overrides
    // an earlier one. "--db" as the last argument has no value to take, so it falls through to the
    // unknown-argument branch and the program exits with 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--db" && i + 1 < argc) {
            db = argv[++i];
        } else if (arg.rfind("--db=", 0) == 0) {
            // 5 is the length of "--db=", so "--db=/tmp/x.db" gives "/tmp/x.db". A bare "--db="
            // leaves db empty, and the default below then applies.
            db = arg.substr(5);
        } else if (arg == "--screenshots" && i + 1 < argc) {
            shots = argv[++i];
        } else if (arg.rfind("--screenshots=", 0) == 0) {
            // 14 is the length of "--screenshots=". An empty value leaves shots empty, so the
            // program runs normally instead of taking pictures.
            shots = arg.substr(14);
        } else if (arg == "-h" || arg == "--help") {
            Usage();
            return 0;
        } else {
            std::fprintf(stderr, "vxdemo: unknown argument \"%s\"\n", arg.c_str());
            Usage();
            return 2;
        }
    }
    if (db.empty()) {
        std::error_code ec;
        // On Linux, /proc/self/exe resolves to the running program's file. If that fails, the
        // database is looked for in the current directory instead.
        const auto self = std::filesystem::canonical("/proc/self/exe", ec);
        db = (ec ? std::filesystem::path(".") : self.parent_path()) / "VXDemo.db";
    }
    // This is checked before Qt starts, so a missing file is reported on the console rather than
    // in a window.
    if (!std::filesystem::is_regular_file(db)) {
        std::fprintf(stderr,
                     "vxdemo: the sample database \"%s\" was not found.\n"
                     "Create it with: python3 demo/data/make_demo_db.py \"%s\"\n"
                     "or start the demo with: bash scripts/demo.sh\n",
                     db.c_str(), db.c_str());
        return 2;
    }
    // Qt aborts when it finds no display; say so plainly instead.
    if (!HasDisplay()) {
        std::fprintf(stderr, "vxdemo: no display was found (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset).\n"
                             "Run it on a desktop, or under a virtual one: bash scripts/demo.sh --xvfb\n");
        return 2;
    }

    using namespace vxdemo;
    QApplication app(argc, argv);
    plat::UIApplication()->Initialize(argc, argv);
    plat::UIApplication()->SetTitle(DemoTitle);
    plat::SetShowExceptionDialogs(true);
    // The demo keeps the platform's English format settings: month names sort and saved files read
    // the same on every machine.
    plat::ResetFormatSettings();
    plat::UIApplication()->CreateForm(MainFRM);
    plat::UIApplication()->CreateForm(SettingsFRM);
    plat::UIApplication()->CreateForm(fmGridHelper);
    plat::UIApplication()->CreateForm(fmPreview);
    try {
        // If the database cannot be opened, the error is shown in a dialog and the program returns
        // 1 without entering the event loop.
        MainFRM->OpenDatabase(std::filesystem::absolute(db).string());
    } catch (const plat::Exception& e) {
        plat::MessageDlg(e.what(), plat::mtError, {plat::mbOK});
        return 1;
    }
    int status = 0;
    if (!shots.empty()) {
        // A zero-delay single shot runs once the event loop started by Run is going. Capturing
        // status by reference holds because Run returns only after Terminate, and status is read
        // after that.
        QTimer::singleShot(0, [&] {
            try {
                for (const std::string& file : WriteScreenshots(std::filesystem::absolute(shots).string()))
                    std::printf("%s\n", file.c_str());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "vxdemo: %s\n", e.what());
                status = 1;
            }
            // Terminate is reached on success and on failure alike, so Run returns and status (0
            // or 1) becomes the exit code.
            plat::UIApplication()->Terminate();
        });
    }
    plat::UIApplication()->Run();
    return status;
}
