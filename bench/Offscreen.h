#pragma once
// The Qt application of the benchmarks that run on the offscreen platform: made on first use and
// never destroyed, so nothing of it goes before what still uses it at exit.
#include <QApplication>

#include <cerrno>

#include "platform/ui/qt/QtBackend.h"

inline void EnsureApplication() {
    static QApplication* app = nullptr;
    if (app != nullptr) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char* argv[] = {program_invocation_short_name, nullptr};
    app = new QApplication(argc, argv);
    plat::InstallQtBackend();
}
