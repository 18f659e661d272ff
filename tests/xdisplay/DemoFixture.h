#pragma once
// The demo at a real display: its main window over the sample database and the windows it makes
// at start, made anew for each test, with the steps a user takes through its menus and pages.

#include <QApplication>

#include <filesystem>
#include <functional>
#include <string>

#include "XDisplay.h"
#include "demo/MainFRM.h"
#include "platform/ui/qt/QtBackend.h"

namespace xdisplay {

// The sample database, made once per program by the demo's own generator.
const std::filesystem::path& SampleDb();

class XDisplayDemo : public XDisplayTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens a menu of the main window's bar and chooses one of its items with the mouse.
    // A failure in these steps is reported with the line that called them.
    void ChooseFromMenuBar(const plat::String& menu, const plat::String& item,
                           const std::source_location& where = std::source_location::current());
    // Where an item of the main window's bar is on the screen.
    QRect MenuBarItemRect(const plat::String& menu);
    void ClickTab(plat::TTabSheet* page, const std::source_location& where = std::source_location::current());
    bool WaitForPage(plat::TTabSheet* page, const char* what,
                     const std::source_location& where = std::source_location::current());
    // A cell of the grid's cell grid on the screen (raw grid coordinates).
    QPoint CellCenter(plat::Integer col, plat::Integer row);
    void Fetch(const std::source_location& where = std::source_location::current());
    // A command of the menu bar's own row (one without items under it).
    void ClickMenuBarItem(const plat::String& caption,
                          const std::source_location& where = std::source_location::current());
    // The button of a dimension in the rows area, or null.
    kv::TDimPivotPanel* RowButton(const plat::String& caption);
    // The modal window shown now, when it is one of the program's forms of class T.
    template <class T> T* ModalForm() {
        return OnGui(
            [] { return dynamic_cast<T*>(plat::ControlOfWidget(QApplication::activeModalWidget())); });
    }
    // In the open print dialog: "Print to File (PDF)" chosen from the printers' list with the mouse
    // and the keyboard, the file's name typed into its field, the steps of beforePrint, and Print
    // pressed.
    void PrintToFileInTheDialog(const std::filesystem::path& file,
                                const std::source_location& where = std::source_location::current(),
                                const std::function<void()>& beforePrint = {});
    // Polls a condition about the X server's windows on the user's side (the window manager may
    // restack a moment after the program asked) until it holds or the timeout passes.
    bool EventuallyOnServer(const std::function<bool()>& holds, const std::string& what);
    // The window system's handle of a widget on the X server.
    unsigned long WindowId(const std::function<QWidget*()>& find);

    int Handled = 0;
};

} // namespace xdisplay
