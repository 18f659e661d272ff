// The demo's dialogs and windows at a real display, each opened with the mouse as a user opens it
// and closed in one of the ways the desktop offers: its button, Escape, Enter on its default
// button or the close button of the window manager's frame. Each opens on the screen, in front of
// the main window and with the keyboard focus; once it is closed the main window is enabled and
// active again and takes the first click.

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QScreen>
#include <QTreeView>
#include <QWidget>
#include <QWindow>

#include <filesystem>
#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <unistd.h>

#include "DemoFixture.h"
#include "XServer.h"
#include "demo/MainFRM.h"
#include "demo/PreviewFRM.h"
#include "grid/kvAggregates.h"
#include "grid/kvDimMap.h"
#include "grid/kvDimValues.h"
#include "grid/kvGrid.h"
#include "grid/kvInternalGrid.h"
#include "platform/chart/ChartPreview.h"
#include "platform/report/qrPreview.h"

using namespace plat;
using namespace kv;
using namespace vxdemo;
using namespace xdisplay;
namespace fs = std::filesystem;

namespace {

// AltC and AltO: Alt with the letter underlined in "&Cancel", "&Close" or "&OK".
enum class TCloseBy { Button, Escape, Enter, WindowManager, AltC, AltO };

const char* NameOf(TCloseBy by) {
    switch (by) {
    case TCloseBy::Button:
        return "its button";
    case TCloseBy::Escape:
        return "Escape";
    case TCloseBy::Enter:
        return "Enter";
    case TCloseBy::WindowManager:
        return "the window manager's close button";
    case TCloseBy::AltC:
        return "Alt+C";
    case TCloseBy::AltO:
        return "Alt+O";
    }
    return "";
}

class XDisplayDialogs : public XDisplayDemo {
protected:
    QWidget* MainWidget() {
        return OnGui([] { return WidgetOf(MainFRM); });
    }

    // A pop-up menu's item that opens a sub-menu, then an item of that sub-menu, with the mouse.
    void ChooseFromSubmenu(const std::string& parent, const std::string& item) {
        const std::optional<QPoint> at = PopupItemCenter(parent);
        ASSERT_TRUE(at.has_value()) << parent;
        Move(*at);
        ASSERT_TRUE(
            WaitUntil([&] { return PopupItemCenter(item).has_value(); }, "the sub-menu of " + parent));
        const QPoint target = *PopupItemCenter(item);
        // Along the parent's row first, so that the way there crosses no other item.
        Move(QPoint(target.x(), at->y()), false);
        ASSERT_TRUE(ChoosePopupItem(item));
        ASSERT_TRUE(WaitForNoPopup());
    }

    // A name typed into a file dialog's field and confirmed with Enter until done holds: the list
    // of names that complete the typed one, which opens a moment after the typing and takes an
    // Enter for itself, goes away with Escape first, as a user sees it and presses Escape.
    bool TypeIntoFileDialog(const std::string& name, const std::function<bool()>& done) {
        Type(name);
        for (int round = 0; round < 5; ++round) {
            if (OnGui([] { return QApplication::activePopupWidget() != nullptr; })) {
                Key("Escape");
                if (!WaitForNoPopup()) return false;
            }
            Key("Return");
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (std::chrono::steady_clock::now() < until) {
                if (OnGui(done)) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        ADD_FAILURE() << "the file dialog never took " << name;
        return false;
    }

    void ChooseFromExportMenu(const std::string& sub, const std::string& item) {
        Click(MenuBarItemRect("Export").center());
        ASSERT_TRUE(WaitForPopup());
        if (sub.empty()) {
            ASSERT_TRUE(ChoosePopupItem(item));
            ASSERT_TRUE(WaitForNoPopup());
        } else {
            ChooseFromSubmenu(sub, item);
        }
    }

    // A folder of this test program's own for the files the dialogs write.
    static fs::path WorkDir() {
        static const fs::path dir = [] {
            const fs::path d = fs::current_path() / "xdisplay_work" / ("dialogs-" + std::to_string(getpid()));
            fs::remove_all(d);
            fs::create_directories(d);
            return d;
        }();
        return dir;
    }

    // The window other than the main one that became active: on the screen, framed by the window
    // manager when there is one, in front of the main window and holding the keyboard focus.
    QWidget* WaitForOpened(const std::string& what) {
        QWidget* main = MainWidget();
        QWidget* opened = nullptr;
        if (!WaitUntil(
                [&] {
                    QWidget* w = QApplication::activeWindow();
                    if (w == nullptr || w == main || !w->isVisible() || !w->windowHandle() ||
                        !w->windowHandle()->isExposed())
                        return false;
                    opened = w;
                    return true;
                },
                what + " to open and become active"))
            return nullptr;
        const unsigned long id = WindowId([&] { return opened; });
        const unsigned long mainId = WindowId([&] { return main; });
        if (Session().HasWindowManager()) {
            EXPECT_TRUE(EventuallyOnServer([&] { return xserver::Framed(id); }, what + " framed"));
        }
        EXPECT_TRUE(EventuallyOnServer([&] { return xserver::StackedAbove(id, mainId); },
                                       what + " in front of the main window"));
        SettleGui();
        OnGui([&] {
            const QRect frame = opened->frameGeometry();
            const QRect screen = opened->screen()->availableGeometry();
            EXPECT_TRUE(screen.contains(frame)) << what << " at " << frame.x() << "," << frame.y() << " "
                                                << frame.width() << "x" << frame.height();
            QWidget* focus = QApplication::focusWidget();
            EXPECT_TRUE(focus == nullptr || focus->window() == opened)
                << "the keyboard focus outside " << what;
        });
        return opened;
    }

    void CloseWindow(QWidget* window, TCloseBy by, const std::function<TControl*()>& button) {
        switch (by) {
        case TCloseBy::Button:
            ASSERT_TRUE(button);
            Click(CenterOf(OnGui(button)));
            break;
        case TCloseBy::Escape:
            Key("Escape");
            break;
        case TCloseBy::Enter:
            Key("Return");
            break;
        case TCloseBy::WindowManager:
            xserver::AskToClose(WindowId([&] { return window; }));
            break;
        case TCloseBy::AltC:
            Key("c", {"Alt"});
            break;
        case TCloseBy::AltO:
            Key("o", {"Alt"});
            break;
        }
    }

    // Gone, and the main window enabled, active and taking the first click: the tab of the other
    // page, then back to the grid's page.
    void ExpectTheMainWindowInUse(QPointer<QWidget> window, const std::string& what) {
        ASSERT_TRUE(WaitUntil([&] { return window.isNull() || !window->isVisible(); }, what + " to close"));
        QWidget* main = MainWidget();
        EXPECT_TRUE(WaitUntil(
            [&] {
                return QApplication::activeModalWidget() == nullptr && QApplication::activeWindow() == main &&
                       main->isEnabled() && MainFRM->Enabled();
            },
            "the main window enabled and active after " + what));
        TTabSheet* page = OnGui([] { return MainFRM->PageControl1->ActivePage(); });
        TTabSheet* other = page == MainFRM->TabSheet1 ? MainFRM->TabSheet2 : MainFRM->TabSheet1;
        ClickTab(other);
        EXPECT_TRUE(WaitForPage(other, "the first click after the window closed"));
        if (other != MainFRM->TabSheet1) {
            ClickTab(MainFRM->TabSheet1);
            EXPECT_TRUE(WaitForPage(MainFRM->TabSheet1, "the grid's page again"));
        }
    }
};

struct TWindowCase {
    const char* What;
    std::function<void()> Open;
    TCloseBy By;
    // The button that closes it (TCloseBy::Button), and a step done with the window before.
    std::function<TControl*()> Button = nullptr;
    std::function<void()> Use = nullptr;
};

// The modal form of class T on the screen now.
template <class T> T* Modal() {
    return dynamic_cast<T*>(ControlOfWidget(QApplication::activeModalWidget()));
}

} // namespace

// Every window the demo opens from its menus, pivot panels and chart tool bar, each closed in one
// of the ways above, in one run over a fetched cube.
TEST_F(XDisplayDialogs, eachWindowOpensInFrontWithTheFocusAndClosesAsTheDesktopsDo) {
    // The members dialog of a row dimension, from its button's state button.
    const auto openMembersOf = [this](const String& caption) {
        return [this, caption] {
            TDimPivotPanel* b = RowButton(caption);
            ASSERT_NE(b, nullptr);
            Click(CenterOf(OnGui([&] { return b->StateButton(); })));
        };
    };
    // Escape and Enter from the members dialog's name field, not only from its trees.
    const auto focusNameField = [this] {
        auto* d = OnGui([] { return Modal<TDimValuesFRM>(); });
        ASSERT_NE(d, nullptr);
        Click(CenterOf(d->DisplayNameEdit));
        ASSERT_TRUE(WaitUntil([&] { return d->DisplayNameEdit->Focused(); }, "the name field's focus"));
    };
    const std::vector<TWindowCase> cases = {
        {"the about box", [this] { ClickMenuBarItem("About..."); }, TCloseBy::Enter},
        {"the about box", [this] { ClickMenuBarItem("About..."); }, TCloseBy::WindowManager},
        {"the about box", [this] { ClickMenuBarItem("About..."); }, TCloseBy::AltC},
        {"the summaries dialog",
         [this] { Click(CenterOf(OnGui([] { return MainFRM->Grid->AggPanel()->SummariesButton(); }))); },
         TCloseBy::Escape},
        {"the summaries dialog",
         [this] { Click(CenterOf(OnGui([] { return MainFRM->Grid->AggPanel()->SummariesButton(); }))); },
         TCloseBy::Enter},
        {"the dimension map dialog",
         [this] { Click(CenterOf(OnGui([] { return MainFRM->Grid->AggPanel()->DimMapButton(); }))); },
         TCloseBy::WindowManager},
        {"the members dialog", openMembersOf("Customers"), TCloseBy::Escape, nullptr, focusNameField},
        {"the members dialog", openMembersOf("Shippers"), TCloseBy::Enter, nullptr, focusNameField},
        {"the members dialog", openMembersOf("Employees"), TCloseBy::AltO},
        {"the pivot states window",
         [this] { Click(CenterOf(OnGui([] { return MainFRM->Grid->AggPanel()->PivotStatesButton(); }))); },
         TCloseBy::Escape},
        {"the report preview", [this] { ChooseFromExportMenu("QuickReport", "Grid similar"); },
         TCloseBy::Escape, nullptr,
         [this] {
             auto* p = OnGui([] { return Modal<TQRPreviewForm>(); });
             ASSERT_NE(p, nullptr);
             Click(CenterOf(p->ZoomButton));
             ASSERT_TRUE(WaitUntil([&] { return p->Zoom() == 1.0; }, "100 % to zoom"));
         }},
        {"the report preview",
         [this] { ChooseFromExportMenu("QuickReport", "Lines are carried consistently"); }, TCloseBy::Button,
         [] { return static_cast<TControl*>(Modal<TQRPreviewForm>()->CloseButton); }},
        {"the chart preview",
         [this] {
             ClickTab(MainFRM->TabSheet2);
             ASSERT_TRUE(WaitForPage(MainFRM->TabSheet2, "the chart's page"));
             Click(CenterOf(OnGui([] { return MainFRM->ToolButton4; })));
         },
         TCloseBy::Escape},
        // The data grid in it has the focus, and Escape, with no edit to cancel, is the dialog's.
        {"the fact table editor",
         [this] {
             const TPoint cell = OnGui([] {
                 TInternalGrid* g = MainFRM->Grid->InternalGrid();
                 return TPoint(g->Col(), g->Row());
             });
             // A member's row below the total's.
             DoubleClick(CellCenter(cell.X, cell.Y + 4));
         },
         TCloseBy::Escape},
        {"the metafile preview",
         [this] {
             ChooseFromExportMenu("", "Metafile (WMF)");
             ASSERT_TRUE(WaitForModal());
             ASSERT_TRUE(TypeIntoFileDialog((WorkDir() / "grid.wmf").string(),
                                            [] { return Modal<TfmPreview>() != nullptr; }));
         },
         TCloseBy::Escape},
        {"the file dialog of \"Save Cube data to file\"",
         [this] { ChooseFromMenuBar("Working with Cube", "Save Cube data to file"); }, TCloseBy::Escape},
        {"the file dialog of \"Save grid state to file\"",
         [this] { ChooseFromMenuBar("Working with Grid", "Save grid state to file"); },
         TCloseBy::WindowManager},
    };
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        ASSERT_TRUE(WaitUntil([this] { return RowButton("Customers") != nullptr; }, "the dimension buttons"));
        for (const TWindowCase& c : cases) {
            const std::string what = std::string(c.What) + " closed with " + NameOf(c.By);
            SCOPED_TRACE(what);
            c.Open();
            if (HasFatalFailure()) return;
            QPointer<QWidget> window = WaitForOpened(c.What);
            ASSERT_FALSE(window.isNull());
            GrabScreen("xdisplay_dialogs_" + std::to_string(&c - cases.data()));
            if (c.Use) c.Use();
            if (HasFatalFailure()) return;
            CloseWindow(window, c.By, c.Button);
            if (HasFatalFailure()) return;
            ExpectTheMainWindowInUse(window, what);
            if (HasFatalFailure()) return;
        }
    });
}

// "Load Cube data from file": the open dialog lists the saved cube files, so that one is chosen
// with the mouse; a file that is no saved cube ends in an error box, closed by the window manager.
TEST_F(XDisplayDialogs, theLoadDialogListsTheSavedCubesAndAFileOfGarbageEndsInAnErrorBox) {
    const fs::path dir = WorkDir() / "load";
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        std::FILE* f = std::fopen((dir / "garbage.vx").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("no cube at all, only some words in a file", f);
        std::fclose(f);
    }
    // The demo shows an error as its box, as it does outside the tests.
    SetShowExceptionDialogs(true);
    struct TRestore {
        ~TRestore() { SetShowExceptionDialogs(false); }
    } restore;
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        ChooseFromMenuBar("Working with Cube", "Save Cube data to file");
        ASSERT_TRUE(WaitForModal());
        Type((dir / "cube").string());
        Key("Return");
        ASSERT_TRUE(WaitForNoModal());
        ASSERT_TRUE(fs::exists(dir / "cube.vx"));

        ChooseFromMenuBar("Working with Cube", "Load Cube data from file");
        ASSERT_TRUE(WaitForModal());
        auto* dialog = OnGui([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); });
        ASSERT_NE(dialog, nullptr);
        // Into the folder by its name typed, as a user goes anywhere in the dialog.
        ASSERT_TRUE(TypeIntoFileDialog(dir.string(), [&] {
            return dialog->directory().absolutePath() == QString::fromStdString(dir.string());
        }));
        const auto rowOf = [&](const QString& name) {
            return OnGui([&]() -> QRect {
                for (QTreeView* v : dialog->findChildren<QTreeView*>()) {
                    if (!v->isVisible() || v->model() == nullptr) continue;
                    const QModelIndex root = v->rootIndex();
                    for (int r = 0; r < v->model()->rowCount(root); ++r) {
                        const QModelIndex i = v->model()->index(r, 0, root);
                        if (i.data().toString() == name) {
                            const QRect at = v->visualRect(i);
                            return QRect(v->viewport()->mapToGlobal(at.topLeft()), at.size());
                        }
                    }
                }
                return QRect();
            });
        };
        ASSERT_TRUE(WaitUntil([&] { return !rowOf("cube.vx").isNull(); }, "the saved cube in the list"));
        GrabScreen("xdisplay_dialogs_load_list");
        const QRect row = rowOf("cube.vx");
        Click(ToServer(QPoint(row.left() + 20, row.center().y())));
        ASSERT_TRUE(ClickModalButton("Open"));
        ASSERT_TRUE(WaitUntil(
            [] {
                QWidget* m = QApplication::activeModalWidget();
                return m != nullptr && m->inherits("QMessageBox") && m->isVisible();
            },
            "the message with the saved user data"));
        QPointer<QWidget> message = WaitForOpened("the message");
        ASSERT_FALSE(message.isNull());
        CloseWindow(message, TCloseBy::Enter, nullptr);
        ExpectTheMainWindowInUse(message, "the message closed with Enter");

        ChooseFromMenuBar("Working with Cube", "Load Cube data from file");
        ASSERT_TRUE(WaitForModal());
        dialog = OnGui([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); });
        ASSERT_NE(dialog, nullptr);
        // It opens in the folder chosen last.
        ASSERT_TRUE(WaitUntil([&] { return !rowOf("garbage.vx").isNull(); }, "the other file in the list"));
        const QRect other = rowOf("garbage.vx");
        Click(ToServer(QPoint(other.left() + 20, other.center().y())));
        ASSERT_TRUE(ClickModalButton("Open"));
        ASSERT_TRUE(WaitUntil(
            [] {
                QWidget* m = QApplication::activeModalWidget();
                return m != nullptr && m->inherits("QMessageBox") && m->isVisible();
            },
            "the error box"));
        QPointer<QWidget> error = WaitForOpened("the error box");
        ASSERT_FALSE(error.isNull());
        GrabScreen("xdisplay_dialogs_load_error");
        CloseWindow(error, TCloseBy::WindowManager, nullptr);
        ExpectTheMainWindowInUse(error, "the error box closed by the window manager");
    });
    // The one error, and it reached the user as the box above.
    EXPECT_EQ(Application()->HandledExceptionCount(), Handled + 1);
    Handled = Application()->HandledExceptionCount();
}
