/*
 * Drives the main window through a fetch and both tab pages, grabbing each as a PNG, then runs the
 * consistent-lines report and pictures its modal preview from a callback posted inside the
 * preview's own event loop. Settle drains both the platform's message queue and Qt's event queue
 * before every grab. Save writes through QSaveFile, so a target is replaced only on commit. A
 * failure inside the preview callback is stored and rethrown once the report call has returned,
 * and the preview hook is cleared on the normal path and on the exception path.
 */
#include "demo/DemoScreenshots.h"

#include <QApplication>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <filesystem>

#include "demo/MainFRM.h"
#include "platform/report/qrPreview.h"
#include "platform/ui/qt/QtBackend.h"

namespace vxdemo {

namespace {

void Settle() {
    // Twice: what one pass posts (the view's layout messages, repaints) is handled by the next.
    for (int i = 0; i < 2; ++i) {
        Application()->ProcessMessages();
        QApplication::processEvents();
    }
}

String Save(TWinControl* Window, const std::filesystem::path& File) {
    Settle();
    QWidget* widget = WidgetOf(Window);
    // A window with no widget gives a null image, which the check below reports with the same
    // exception as a failed write.
    const QImage image = widget != nullptr ? widget->grab().toImage() : QImage();
    QSaveFile out(QString::fromStdString(File.string()));
    if (image.isNull() || !out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG") || !out.commit())
        throw Exception("Cannot write the picture \"" + File.string() + "\"");
    return File.string();
}

} // namespace

std::vector<String> WriteScreenshots(const String& Folder) {
    const std::filesystem::path folder(Folder);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw Exception("Cannot make the folder \"" + Folder + "\": " + ec.message());
    std::vector<String> written;
    MainFRM->Show();
    // The fetch runs before the first grab, so the grid and chart pages are pictured with the
    // cube's data.
    MainFRM->Fetchfromdatabase1Click(MainFRM);
    MainFRM->PageControl1->SetActivePage(MainFRM->TabSheet1);
    written.push_back(Save(MainFRM, folder / "grid.png"));
    MainFRM->PageControl1->SetActivePage(MainFRM->TabSheet2);
    written.push_back(Save(MainFRM, folder / "chart.png"));
    MainFRM->PageControl1->SetActivePage(MainFRM->TabSheet1);

    // The preview is modal: it is pictured and closed from inside its own loop.
    std::exception_ptr failure;
    bool shown = false;
    SetQRPreviewHook([&](TQRPreviewForm& Preview) {
        // A zero-delay timer runs only once the preview's modal loop is processing events, so the
        // form is on screen when grabbed. The captures by reference stay valid because the report
        // call below does not return until Close ends that loop.
        QTimer::singleShot(0, [&] {
            shown = true;
            try {
                written.push_back(Save(&Preview, folder / "report.png"));
            } catch (...) {
                failure = std::current_exception();
            }
            Preview.Close();
        });
    });
    // The hook is removed on either path, so a later preview cannot run a callback that refers to
    // this function's ended locals.
    try {
        MainFRM->Linesarecarriedconsistently1Click(MainFRM);
    } catch (...) {
        SetQRPreviewHook(nullptr);
        throw;
    }
    SetQRPreviewHook(nullptr);
    if (failure) std::rethrow_exception(failure);
    // The hook never ran, which means the report call returned without showing a preview.
    if (!shown) throw Exception("The report's preview did not show");
    return written;
}

} // namespace vxdemo
