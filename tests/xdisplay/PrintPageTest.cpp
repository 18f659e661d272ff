// The page chosen in a print dialog at a real display: "Print to canvas" prints on the paper, in
// the orientation and inside the margins the user chose under Properties; the report's print, whose
// pages keep the report's own page, does not offer them.

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <filesystem>

#include "DemoFixture.h"
#include "demo/MainFRM.h"
#include "platform/report/qrPreview.h"
#include "platform/ui/qt/Printers.h"
#include "ui/PrintTestSupport.h"

using namespace plat;
using namespace vxdemo;
using namespace xdisplay;

namespace fs = std::filesystem;

namespace {

class XDisplayPrintPage : public XDisplayDemo {
protected:
    void TearDown() override {
        // The application's printer keeps what the dialog set; the next test starts afresh.
        OnGui([] { SetPrinter(nullptr); });
        XDisplayDemo::TearDown();
    }
    // A point of a widget of the active modal window, found by its name, on the server's screen:
    // its centre, or near its left end (where a radio button's circle is).
    QPoint ModalChildCenter(const char* name, bool leftEnd = false) {
        QRect r = OnGui([&] {
            QWidget* modal = QApplication::activeModalWidget();
            QWidget* w = modal ? modal->findChild<QWidget*>(QLatin1String(name)) : nullptr;
            return w && w->isVisible() ? QRect(w->mapToGlobal(QPoint(0, 0)), w->size()) : QRect();
        });
        EXPECT_FALSE(r.isNull()) << "no " << name << " in the modal window";
        if (leftEnd) r.setWidth(std::min(r.width(), 2 * r.height()));
        return ToServer(r.center());
    }
    void TypeInto(const char* field, const std::string& text) {
        Click(ModalChildCenter(field));
        Key("a", {"Control"});
        Type(text);
        Key("Tab");
    }
};

TEST_F(XDisplayPrintPage, thePageChosenInThePrintDialogReachesThePrintedPage) {
    const fs::path dir = fs::current_path() / "xdisplay_work" / ("page-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path pdf = dir / "canvas.pdf";
    std::string message;
    bool reportOffersPage = true;
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        ChooseFromMenuBar("Export", "Print to canvas");
        PrintToFileInTheDialog(pdf, std::source_location::current(), [&] {
            ASSERT_TRUE(ClickModalButton("Properties"));
            ASSERT_TRUE(WaitForQtModal("QPrintPropertiesDialog"));
            Click(ModalChildCenter("landscape", true));
            ASSERT_TRUE(WaitUntil(
                [] {
                    auto* b = QApplication::activeModalWidget()->findChild<QAbstractButton*>("landscape");
                    return b != nullptr && b->isChecked();
                },
                "landscape chosen"));
            TypeInto("topMargin", "20");
            TypeInto("leftMargin", "25");
            GrabScreen("xdisplay_print_page_properties");
            ASSERT_TRUE(ClickModalButton("OK"));
            // Back in the print dialog (without a window manager nothing makes it active again).
            ASSERT_TRUE(WaitUntil(
                [] {
                    QWidget* m = QApplication::activeModalWidget();
                    return m != nullptr && m->inherits("QPrintDialog");
                },
                "the print dialog again"));
        });
        ASSERT_TRUE(WaitForQtModal("QMessageBox"));
        message = OnGui([] {
            auto* box = QApplication::activeModalWidget();
            return box ? box->property("text").toString().toStdString() : std::string();
        });
        ASSERT_TRUE(ClickModalButton("OK"));
        ASSERT_TRUE(WaitForNoModal());

        // The report keeps its own page: its print dialog has no properties to offer.
        Click(MenuBarItemRect("Export").center());
        ASSERT_TRUE(WaitForPopup());
        ASSERT_TRUE(ChoosePopupItem("QuickReport"));
        ASSERT_TRUE(WaitUntil(
            [] {
                auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return m != nullptr && m->title() == "QuickReport" && m->isVisible();
            },
            "the report menu"));
        SettleGui();
        ASSERT_TRUE(ChoosePopupItem("Lines are carried consistently"));
        ASSERT_TRUE(WaitForModal());
        auto* report = ModalForm<TQRPreviewForm>();
        ASSERT_NE(report, nullptr);
        Click(CenterOf(report->PrintButton));
        ASSERT_TRUE(WaitForQtModal("QPrintDialog"));
        reportOffersPage = OnGui([] {
            auto* b =
                QApplication::activeModalWidget()->findChild<QPushButton*>(QStringLiteral("properties"));
            return b != nullptr && b->isVisible() && b->isEnabled();
        });
        Key("Escape");
        ASSERT_TRUE(WaitUntil([&] { return QApplication::activeModalWidget() == WidgetOf(report); },
                              "the report preview again"));
        Click(CenterOf(report->CloseButton));
        ASSERT_TRUE(WaitForNoModal());
    });
    EXPECT_EQ(message, "Print completed!");
    EXPECT_FALSE(reportOffersPage);
    ASSERT_TRUE(fs::exists(pdf));
    const QString file = QString::fromStdString(pdf.string());
    // A4 turned sideways.
    EXPECT_EQ(printtest::PageSizePoints(file), "842 x 595");
    const std::string text = printtest::ToolOutput("pdftotext", {file, "-"});
    EXPECT_NE(text.find("Products"), std::string::npos) << text;
    // The grid's first ink on the rendered page: 25 mm from the left edge, 20 mm from the top.
    ASSERT_EQ(printtest::RunTool("pdftoppm", {"-r", "72", "-f", "1", "-l", "1", "-png", "-singlefile", file,
                                              QString::fromStdString((dir / "page").string())}),
              0);
    const QImage page(QString::fromStdString((dir / "page.png").string()));
    ASSERT_FALSE(page.isNull());
    page.save("screenshots/xdisplay_print_page_landscape.png");
    int left = page.width(), top = page.height();
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 160) {
                left = std::min(left, x);
                top = std::min(top, y);
            }
    const double mm = 72 / 25.4;
    EXPECT_NEAR(left / mm, 25, 1.5);
    EXPECT_NEAR(top / mm, 20, 1.5);
    fs::remove_all(dir);
}

} // namespace
