#pragma once
// The Qt 6 backend of the control model: a window handle is a QWidget made when the control first
// needs one; Qt's events become the control model's messages (mouse with capture, keys as virtual
// key codes, focus, paint, wheel, scroll bars, timers), every entry from Qt catching exceptions and
// handing them to the application; and Qt's event loop drains the posted-message queue.

#include <QCursor>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "platform/ui/Controls.h"

namespace plat {

// Installs the backend; a QApplication must exist. Safe to call more than once.
void InstallQtBackend();

// The widget behind a window handle made by this backend, or nullptr.
QWidget* WidgetOfHandle(IWindowHandle* handle);
// The control's widget, creating its window when needed.
QWidget* WidgetOf(TWinControl* control);
// The control a widget of this backend stands for (nullptr for other widgets).
TWinControl* ControlOfWidget(const QWidget* widget);

// Wraps a native Qt widget as the window of a control (the standard controls use it). Input
// reaches the control model first and then, unless a handler consumed it, the widget itself.
std::unique_ptr<IWindowHandle> CreateNativeWindowHandle(TWinControl& control, const TCreateParams& params,
                                                        QWidget* widget);

// Virtual-key code of a Qt key (0 when it has none).
Word VirtualKeyFromQt(int key, Qt::KeyboardModifiers modifiers);

// Cursor shapes: the platform's built-in ones, and images registered under positive numbers.
QCursor CursorFor(TCursor cursor);
void RegisterCursor(TCursor id, const QCursor& cursor);

// While a modal window runs (a modal form, a message box, a common dialog), the forms that stay
// on top (but the modal window itself) are ordinary windows in front of the others: a window that
// stays on top stays above every ordinary one, and a dialog opened while it shows would go under
// it. Nests; the outermost one ending puts them on top again.
class TModalAboveTopMosts {
public:
    explicit TModalAboveTopMosts(QWidget* modal);
    ~TModalAboveTopMosts();
    TModalAboveTopMosts(const TModalAboveTopMosts&) = delete;
    TModalAboveTopMosts& operator=(const TModalAboveTopMosts&) = delete;
};

// While one of Qt's modal dialogs runs: when it ends, the window that was active before it takes
// the keyboard back. A window manager would hand it on; without one it stays with the dialog's
// window, which is gone, and the keys reach no window.
class TModalFocusReturn {
public:
    TModalFocusReturn();
    ~TModalFocusReturn();
    TModalFocusReturn(const TModalFocusReturn&) = delete;
    TModalFocusReturn& operator=(const TModalFocusReturn&) = delete;

private:
    QPointer<QWidget> FPrevious;
};

// The window the user works in: the active one or, while the activation is still on its way
// from the window system (a dialog has just closed), the form that had it last. A message or
// dialog opened now belongs over it, and gives it the keyboard back when it ends.
QWidget* UserWindow();

// The offscreen and minimal platforms: no real screen, no window manager.
bool IsHeadlessPlatform();

// Whether HandleException shows a message box; off by default on the offscreen and minimal
// platforms (tests), where exceptions are only recorded.
void SetShowExceptionDialogs(bool show);
bool ShowExceptionDialogs();

} // namespace plat
