// The Qt tests run on the offscreen platform with one QApplication for the whole program.

#include <QApplication>

#include <gtest/gtest.h>

#include "platform/ui/qt/QtBackend.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    plat::InstallQtBackend();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
