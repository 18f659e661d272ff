#pragma once
// Tests at a real X display.
//
// The program starts its own X server (Xvfb, 1280 x 1024 x 24 unless KV_XTEST_SCREEN says
// otherwise, on a free display number, with an authorization cookie of its own) and, unless
// KV_XTEST_WM=none, a window manager (openbox); then Qt runs on the xcb platform against them. Each test
// program (and so each test that ctest runs) has its own server, so the tests run in parallel. Input goes
// through the X server with the XTest extension, as a user's does: a pop-up's pointer grab, the window
// manager's framing and focus, and a click swallowed by a stale mouse capture happen only there.
//
// A test derives from XDisplayTest and writes its steps as a script that runs on a "user" thread
// while the GUI thread runs the event loop, so that a step can act while a handler of the
// program sits in a modal loop (a pop-up menu, a dialog, ShowModal):
//
//   TEST_F(XDisplayTest, aButtonClicks) {
//       auto* form = OnGui([] { auto* f = new TForm(nullptr); ...; f->Show(); return f; });
//       RunAsUser([&] {
//           ASSERT_TRUE(WaitForWindow(form));          // mapped, exposed, framed and active
//           Click(CenterOf(button));                   // press and release through the server
//           ASSERT_TRUE(WaitUntil([&] { return clicks == 1; }, "the click"));
//       });
//       OnGui([&] { delete form; });
//   }
//
// Whatever touches the program (controls, Qt widgets, its state) goes through OnGui, which runs it
// on the GUI thread and hands back its result. The input helpers (Move, Click, Drag, Key, Type) and
// GrabScreen talk to the X server only. Positions are screen pixels of the X server; CenterOf and
// ScreenRectOf convert a control's place (which Qt scales with QT_SCALE_FACTOR) into them. Nothing
// sleeps for a fixed time: an input helper returns when the program has received its events, and
// a wait polls its condition on the GUI thread until it holds or the timeout passes. The one pause
// is a press's: a second click or a drag at the same place waits out the double-click time, as a
// user would.
// RunAsUser closes whatever pop-up or modal window the script left open before it returns.
//
// A step that fails (a wait in vain, input the program never received) reports the line of the
// script that took it and ends the script there: every later step would only wait in vain too.

#include <QPoint>
#include <QWidget>
#include <QRect>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>

#include "platform/ui/Controls.h"

namespace xdisplay {

// The X server and window manager of this test program.
class TXSession {
public:
    // Starts Xvfb on a free display and, when asked, the window manager, and points this process's
    // DISPLAY and XAUTHORITY at them; false (with the reason in Error) when that failed.
    bool Start(bool windowManager);
    // Stops the window manager and the server (after the program closed its connection).
    void Stop();
    bool HasWindowManager() const { return FWmPid > 0; }
    const std::string& DisplayName() const { return FDisplay; }
    const std::string& Error() const { return FError; }
    ~TXSession() { Stop(); }

private:
    bool StartWindowManager();
    int FServerPid = -1;
    int FWmPid = -1;
    std::string FDir, FDisplay, FAuthFile, FError;
};
TXSession& Session();

// Counts what the program received of the input, so that a step can wait for its events.
void InstallInputWatch();

// Milliseconds a wait lasts before it fails (KV_XTEST_TIMEOUT_MS, default 15000).
int DefaultTimeout();

class XDisplayTest : public ::testing::Test {
public:
    // Runs script on the user thread while this (the GUI) thread runs the event loop.
    void RunAsUser(const std::function<void()>& script);

    // Runs f on the GUI thread and returns its result (directly when called there).
    template <class F> auto OnGui(F f) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            RunOnGui([&] { f(); });
        } else {
            std::optional<R> result;
            RunOnGui([&] { result.emplace(f()); });
            return std::move(*result);
        }
    }

    // Polls condition on the GUI thread until it holds; false, with a test failure naming what,
    // when the timeout passes first.
    bool WaitUntil(const std::function<bool()>& condition, const std::string& what, int timeoutMs = 0,
                   const std::source_location& where = std::source_location::current());
    // The form's window is shown, exposed and painted; with a window manager also framed by it and,
    // when active is asked, the active window.
    bool WaitForWindow(plat::TWinControl* form, bool active = true,
                       const std::source_location& where = std::source_location::current());
    // A pop-up (a menu or a drop-down list) is open and exposed, or none is.
    bool WaitForPopup(const std::source_location& where = std::source_location::current());
    bool WaitForNoPopup(const std::source_location& where = std::source_location::current());
    // A modal window (a dialog of Qt's or a form shown modally) is open as WaitForWindow says, or
    // none is.
    bool WaitForModal(const std::source_location& where = std::source_location::current());
    bool WaitForNoModal(const std::source_location& where = std::source_location::current());
    // A modal dialog of Qt's own class qtClass (a QFileDialog, a QMessageBox ...) is open, as
    // WaitForModal says.
    bool WaitForQtModal(const char* qtClass,
                        const std::source_location& where = std::source_location::current());
    // The program has handled everything the X server sent it so far.
    void SettleGui();

    // Pointer and keys through the X server. A press or release returns when the program has
    // received it (or a modal window blocks the window under the pointer, whose input Qt drops);
    // so does a move over one of its windows (wait false for other places).
    void Move(QPoint screen, bool wait = true,
              const std::source_location& where = std::source_location::current());
    void Press(int button = 1, const std::source_location& where = std::source_location::current());
    void Release(int button = 1, const std::source_location& where = std::source_location::current());
    // Move, press and release; a second click at the same place waits out the double-click time
    // unless asked for (doubleClick).
    void Click(QPoint screen, int button = 1,
               const std::source_location& where = std::source_location::current());
    void DoubleClick(QPoint screen, const std::source_location& where = std::source_location::current());
    // Press at from, move there in steps (each received before the next), release at to. The press
    // waits out the double-click time after a click at the same place.
    void Drag(QPoint from, QPoint to, int steps = 12,
              const std::source_location& where = std::source_location::current());
    // Turns the wheel under the pointer by notches: away from the user (up) when positive.
    void Wheel(int notches, const std::source_location& where = std::source_location::current());
    // A key by its X key name ("Escape", "Tab", "Return", "a"), with "Shift", "Control" or "Alt" held.
    void Key(const std::string& keyName, const std::vector<std::string>& modifiers = {},
             const std::source_location& where = std::source_location::current());
    // Types text (ASCII) key by key.
    void Type(const std::string& text, const std::source_location& where = std::source_location::current());

    // Where a control is on the X server's screen.
    QRect ScreenRectOf(plat::TControl* control);
    QPoint CenterOf(plat::TControl* control);
    // A client rectangle of a control on the X server's screen.
    QRect ScreenRectOf(plat::TControl* control, const plat::TRect& client);
    // A point of Qt's screen coordinates (logical) on the X server's screen.
    QPoint ToServer(QPoint logical);
    // The centre of the item of the open pop-up menu with that caption (accelerators and shortcut
    // texts ignored); nothing when no pop-up or no such item is open.
    std::optional<QPoint> PopupItemCenter(const std::string& caption);
    // Clicks the item of the open pop-up menu; false (with a failure) when it is not there.
    bool ChoosePopupItem(const std::string& caption,
                         const std::source_location& where = std::source_location::current());
    // The centre of the push button with that caption in the active modal window (the buttons of
    // Qt's dialogs and message boxes; accelerators ignored).
    std::optional<QPoint> ModalButtonCenter(const std::string& caption);
    bool ClickModalButton(const std::string& caption,
                          const std::source_location& where = std::source_location::current());

    // The window of upper is stacked above the window of lower on the X server's screen.
    bool StackedAbove(plat::TWinControl* upper, plat::TWinControl* lower);

    // Saves a part of the X server's screen (all of it by default), as the user sees it, to
    // screenshots/<name>.png under the working folder.
    bool GrabScreen(const std::string& name, QRect area = QRect());
    // The window of the form, with its frame when a window manager drew one.
    bool GrabWindow(plat::TWinControl* form, const std::string& name);

    // Records a failure of the step at where; on the script's thread also ends the script.
    void FailStep(const std::source_location& where, const std::string& message);

protected:
    void TearDown() override;

private:
    void RunOnGui(const std::function<void()>& f);
    bool WaitForWidget(const std::function<QWidget*()>& find, bool active, const std::string& what,
                       const std::source_location& where);
    void WaitInputCount(int kind, int count, const char* what, const std::source_location& where);
    void CloseLeftovers();
    // Two presses at one place within the double-click time would make a double click.
    void WaitOutDoubleClick(QPoint screen);
    // A pop-up was open when the button went down (the press may close it).
    bool FPressClosedPopup = false;
    // The modal window that was up when the button went down (the press may open another).
    const void* FModalAtPress = nullptr;
    QPoint FLastClick{-1000, -1000};
    long long FLastClickTime = 0;
};

} // namespace xdisplay
