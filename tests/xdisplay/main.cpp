// The real-display tests: their own X server and window manager, Qt on the xcb platform.

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "XDisplay.h"
#include "XServer.h"
#include "platform/ui/qt/QtBackend.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    xdisplay::xserver::InitThreads();
    const char* wm = std::getenv("KV_XTEST_WM");
    if (!xdisplay::Session().Start(!(wm && std::strcmp(wm, "none") == 0))) {
        std::fprintf(stderr, "no X display for the tests: %s\n", xdisplay::Session().Error().c_str());
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result;
    {
        QApplication app(argc, argv);
        plat::InstallQtBackend();
        // An exception in a handler is recorded; a message box would wait for a user.
        plat::SetShowExceptionDialogs(false);
        xdisplay::InstallInputWatch();
        result = RUN_ALL_TESTS();
    }
    xdisplay::Session().Stop();
    return result;
}
