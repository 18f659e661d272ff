// The X server, the window manager, the XTest user and the waits of the real-display tests.

#include "XDisplay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QStyleHints>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/QtBackend.h"
#include "XServer.h"

namespace xdisplay {

using namespace plat;
namespace fs = std::filesystem;

namespace {

// Drives the real-display tests: it starts an X server with an optional window manager, runs each
// test script on its own thread as a simulated user, and checks that the Qt program really
// received the input. An application-wide event filter counts what each top-level window receives
// and keeps the last pointer position in server pixels. Script steps send input through the
// xserver helpers, then poll those counters or the GUI state until the program shows the expected
// result or a timeout passes. Every query of the GUI runs on the GUI thread through OnGui, and a
// failed step on the script thread throws to end the script.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---------------------------------------------------------------- What the program received
enum TInputKind { ikPress, ikRelease, ikKeyPress, ikEnter, ikWheel, ikCount };
// Counts of received events, one per TInputKind; the script thread reads them while the GUI thread
// increments them, hence atomics.
std::atomic<int> GSeen[ikCount];
// Last global pointer position the program saw, in server pixels; -1 until the first pointer
// event.
std::atomic<int> GSeenX{-1}, GSeenY{-1};
// Device pixel ratio of the primary screen, set once by InstallInputWatch; it turns Qt's logical
// coordinates into server pixels.
double GScale = 1;

class TInputWatch : public QObject {
public:
    // Counting only window objects counts each event once, even though the widgets receive it too.
    // Returning false never consumes an event, so the program behaves as it would without the
    // watch.
    bool eventFilter(QObject* watched, QEvent* e) override {
        // The window gets each event first; the widgets then see copies of it.
        if (!watched->isWindowType()) return false;
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        // A move updates the position but no counter; a double click counts as one more press, so
        // a double click gives two presses in total.
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(e);
            const QPointF g = me->globalPosition() * GScale;
            GSeenX = static_cast<int>(std::lround(g.x()));
            GSeenY = static_cast<int>(std::lround(g.y()));
            // Example: with GScale 1.5, a press at logical (100,40) records (150,60) and raises
            // the press count by one.
            if (e->type() == QEvent::MouseButtonRelease)
                ++GSeen[ikRelease];
            else if (e->type() != QEvent::MouseMove)
                ++GSeen[ikPress];
            break;
        }
        case QEvent::Enter: {
            // A window that goes away under a still pointer (a dialog closed by the press, with
            // its frame) hands the pointer to the window below with an enter at its place and no
            // move: a move the server sent meanwhile went to the dying window.
            const QPointF g = static_cast<QEnterEvent*>(e)->globalPosition() * GScale;
            GSeenX = static_cast<int>(std::lround(g.x()));
            GSeenY = static_cast<int>(std::lround(g.y()));
            ++GSeen[ikEnter];
            break;
        }
        case QEvent::KeyPress:
            ++GSeen[ikKeyPress];
            break;
        case QEvent::Wheel:
            ++GSeen[ikWheel];
            break;
        default:
            break;
        }
        return false;
    }
};

// Turns a caption into comparable text: everything after the first tab (a shortcut column) is
// dropped, and each '&' is dropped while the character after it is kept. "&Open\tCtrl+O" gives
// "Open", and "A && B" gives "A & B". A trailing '&' is kept.
std::string Strip(const QString& text) {
    QString s = text.section('\t', 0, 0);
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size()) ++i;
        out += s[i];
    }
    return out.toStdString();
}

// Thrown by a failed step on the script's thread to end the script; the failure is recorded.
struct TStepFailed {};
thread_local bool GOnScriptThread = false;

std::string StripCaption(const std::string& caption) {
    return Strip(QString::fromStdString(caption));
}

} // namespace

// ---------------------------------------------------------------- Session
TXSession& Session() {
    // One session per process, built on first use.
    static TXSession session;
    return session;
}

bool TXSession::Start(bool windowManager) {
    // mkdtemp replaces the Xs in place, so pattern then holds the folder's real name.
    char pattern[] = "/tmp/kv-xdisplay-XXXXXX";
    if (!mkdtemp(pattern)) {
        FError = "no temporary folder";
        return false;
    }
    FDir = pattern;
    const char* screen = std::getenv("KV_XTEST_SCREEN");
    // KV_XTEST_SCREEN sets the screen geometry; if it is unset or empty, a 1280x1024 screen at
    // depth 24 is used.
    FServerPid = xserver::StartServer(FDir, screen && *screen ? screen : "1280x1024x24", FDisplay, FError);
    if (FServerPid <= 0) return false;
    // On failure FError holds the reason, and the server already started is left for Stop to end.
    if (windowManager) {
        FWmPid = xserver::StartWindowManager(FDir, FDisplay, FError);
        if (FWmPid <= 0) return false;
    }
    return true;
}

// The window manager is stopped before the server it runs on, and then the temporary folder and
// everything in it is removed; errors from the removal are ignored.
void TXSession::Stop() {
    xserver::StopProcess(FWmPid);
    xserver::StopProcess(FServerPid);
    if (!FDir.empty()) {
        std::error_code ec;
        fs::remove_all(FDir, ec);
        FDir.clear();
    }
}

void InstallInputWatch() {
    // Installed once per process; later calls return at once, so GScale reflects the primary
    // screen as it was at the first call.
    static TInputWatch* watch = nullptr;
    if (watch) return;
    watch = new TInputWatch;
    qApp->installEventFilter(watch);
    GScale = QGuiApplication::primaryScreen()->devicePixelRatio();
}

// KV_XTEST_TIMEOUT_MS overrides the 15-second default. An unset, zero, negative or non-numeric
// value ("abc" parses as 0) falls back to 15000.
int DefaultTimeout() {
    const char* value = std::getenv("KV_XTEST_TIMEOUT_MS");
    const int ms = value ? std::atoi(value) : 0;
    return ms > 0 ? ms : 15000;
}

// ---------------------------------------------------------------- The fixture
void XDisplayTest::RunOnGui(const std::function<void()>& f) {
    // Exceptions are turned into test failures here, so none escapes into Qt's event loop or
    // across threads.
    auto guarded = [&] {
        try {
            f();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "exception on the GUI thread: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "exception on the GUI thread";
        }
    };
    // On the GUI thread f runs directly, because a blocking queued call to the thread's own
    // objects would deadlock. From any other thread the caller waits until f has finished, so
    // capturing f by reference is sound.
    if (QThread::currentThread() == qApp->thread())
        guarded();
    else
        QMetaObject::invokeMethod(qApp, guarded, Qt::BlockingQueuedConnection);
}

// The GUI thread stays in a local event loop so the program can handle the events that the
// script's X input causes, while the script runs on its own thread with its own X connection.
void XDisplayTest::RunAsUser(const std::function<void()>& script) {
    QEventLoop loop;
    std::thread user([&] {
        if (!xserver::Open(Session().DisplayName())) {
            ADD_FAILURE() << "cannot open the display " << Session().DisplayName();
        } else {
            // Marks this thread so that FailStep throws here instead of returning.
            GOnScriptThread = true;
            try {
                script();
            } catch (const TStepFailed&) {
            } catch (...) {
                ADD_FAILURE() << "the script threw";
            }
            GOnScriptThread = false;
            // Runs while the script's X connection is still open, so windows the script left open
            // are closed before the next test.
            CloseLeftovers();
            xserver::Close();
        }
        // A queued call reaches the loop only after loop.exec() has started, so a script that ends
        // at once still stops the loop.
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    user.join();
}

void XDisplayTest::CloseLeftovers() {
    // At most 20 rounds. Each round closes one window, the pop-up first because it sits above any
    // modal window, and waits for it to stop being the active one.
    for (int round = 0; round < 20; ++round) {
        // A modal window may have opened another: each is closed in turn, the top one first.
        QWidget* closed = OnGui([]() -> QWidget* {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                popup->close();
                return popup;
            }
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return nullptr;
            // A form shown modally ends through its modal result, so ShowModal returns mrCancel; a
            // plain QDialog is rejected, and any other modal widget is simply closed.
            if (auto* form = dynamic_cast<TCustomForm*>(ControlOfWidget(modal));
                form && form->FormState().Contains(TFormStateItem::fsModal))
                form->SetModalResult(mrCancel);
            else if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            return modal;
        });
        if (!closed) return;
        // A window that does not go away within 2 seconds fails the step, which on the script
        // thread throws and ends the clean-up.
        WaitUntil(
            [closed] {
                return QApplication::activePopupWidget() != closed &&
                       QApplication::activeModalWidget() != closed;
            },
            "a leftover window to close", 2000);
    }
}

void XDisplayTest::FailStep(const std::source_location& where, const std::string& message) {
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << message;
    // On other threads it returns, and the caller reports false instead.
    if (GOnScriptThread) throw TStepFailed{};
}

void XDisplayTest::TearDown() {
    // Handles events still queued, so nothing from this test reaches the next one.
    OnGui([] { Application()->ProcessMessages(); });
}

bool XDisplayTest::WaitUntil(const std::function<bool()>& condition, const std::string& what, int timeoutMs,
                             const std::source_location& where) {
    // A timeout of zero or less means DefaultTimeout.
    const long long until = NowMs() + (timeoutMs > 0 ? timeoutMs : DefaultTimeout());
    for (;;) {
        // The condition is checked on the GUI thread every 2 ms, and once more after the deadline
        // has passed.
        if (OnGui(condition)) return true;
        if (NowMs() > until) {
            FailStep(where, "waited in vain for " + what);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void XDisplayTest::SettleGui() {
    OnGui([] {
        // Off X11 there is no connection to round-trip on, and nothing is done.
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11) return;
        // A round trip: the server has handled every request the program sent before it.
        xcb_connection_t* c = x11->connection();
        // The reply itself is not needed; waiting for it is the point. free takes the null
        // returned on an error as well.
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    });
}

bool XDisplayTest::WaitForWidget(const std::function<QWidget*()>& find, bool active, const std::string& what,
                                 const std::source_location& where) {
    // Set inside the condition on the GUI thread; it is read only after WaitUntil has returned
    // true.
    unsigned long id = 0;
    const bool shown = WaitUntil(
        [&] {
            QWidget* w = find();
            if (!w || !w->isVisible() || !w->windowHandle() || !w->windowHandle()->isExposed()) return false;
            // Compared with the top-level window, because the found widget may be a child of it.
            if (active && QApplication::activeWindow() != w->window()) return false;
            id = w->window()->winId();
            return true;
        },
        what + (active ? " to show and become active" : " to show"), 0, where);
    if (!shown) return false;
    // Without a window manager or an open script connection, no frame is awaited.
    if (Session().HasWindowManager() && xserver::IsOpen()) {
        // Mapped and exposed is not yet framed: the frame is the manager's window around ours.
        const long long until = NowMs() + DefaultTimeout();
        while (!xserver::Framed(id)) {
            if (NowMs() > until) {
                FailStep(where, "the window manager never framed " + what);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Leaves the server with no pending requests from the program before the script sends input.
    SettleGui();
    return true;
}

bool XDisplayTest::WaitForWindow(TWinControl* form, bool active, const std::source_location& where) {
    return WaitForWidget([form] { return WidgetOf(form); }, active, "the window", where);
}

bool XDisplayTest::WaitForModal(const std::source_location& where) {
    return WaitForWidget([] { return QApplication::activeModalWidget(); }, true, "a modal window", where);
}

// First waits for a visible modal of the given Qt class, and then for it to be active and framed
// like any modal window.
bool XDisplayTest::WaitForQtModal(const char* qtClass, const std::source_location& where) {
    return WaitUntil(
               [qtClass] {
                   QWidget* m = QApplication::activeModalWidget();
                   return m != nullptr && m->inherits(qtClass) && m->isVisible();
               },
               std::string("a modal ") + qtClass, 0, where) &&
           WaitForModal(where);
}

bool XDisplayTest::WaitForNoModal(const std::source_location& where) {
    return WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }, "the modal window to close",
                     0, where);
}

// Unlike WaitForModal, this needs neither activation nor a frame, because a pop-up gets no frame
// from the manager.
bool XDisplayTest::WaitForPopup(const std::source_location& where) {
    if (!WaitUntil(
            [] {
                QWidget* p = QApplication::activePopupWidget();
                return p && p->isVisible() && p->windowHandle() && p->windowHandle()->isExposed();
            },
            "a pop-up to open", 0, where))
        return false;
    SettleGui();
    return true;
}

bool XDisplayTest::WaitForNoPopup(const std::source_location& where) {
    return WaitUntil([] { return QApplication::activePopupWidget() == nullptr; }, "the pop-up to close", 0,
                     where);
}

// ---------------------------------------------------------------- Input
namespace {
// Qt drops the input of a window that a modal window blocks: the program never sees it.
bool PointerBlockedByModal() {
    // With no modal window nothing is blocked. A pointer over no widget at all also counts as
    // blocked while a modal window is up.
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return false;
    QWidget* at = QApplication::widgetAt(QCursor::pos());
    return !at || at->window() != modal->window();
}
// The program's side of the input for a failure's message.
std::string ProgramInputState() {
    // Each widget is named by its class and object name, or "none".
    auto name = [](const QWidget* w) {
        return w ? std::string(w->metaObject()->className()) + " \"" + w->objectName().toStdString() + "\""
                 : "none";
    };
    return "active window " + name(QApplication::activeWindow()) + ", modal " +
           name(QApplication::activeModalWidget()) + ", pop-up " + name(QApplication::activePopupWidget()) +
           ", mouse grabber " + name(QWidget::mouseGrabber()) + ", under the pointer " +
           name(QApplication::widgetAt(QCursor::pos())) + ", windows:" + [] {
               std::string all;
               // Lists shown windows and hidden ones that already have a native window, with their
               // titles and native ids in hex.
               for (QWidget* w : QApplication::topLevelWidgets())
                   if (w->isVisible() || w->testAttribute(Qt::WA_WState_Created))
                       all += " \"" + w->windowTitle().toStdString() + "\"" +
                              (w->isVisible() ? " shown" : " hidden") + " 0x" +
                              QString::number(w->internalWinId(), 16).toStdString();
               return all;
           }();
}
} // namespace

// Returns at the first moment the count reaches the target, without failing once it is there.
void XDisplayTest::WaitInputCount(int kind, int count, const char* what, const std::source_location& where) {
    const long long until = NowMs() + DefaultTimeout();
    const bool pointer = kind == ikPress || kind == ikRelease;
    for (int round = 0; GSeen[kind] < count; ++round) {
        // A press or release over a window that a modal window blocks never arrives. Every eighth
        // round, about every 8 ms, this is checked, and the wait then ends quietly instead of
        // failing.
        if (pointer && round % 8 == 7 && OnGui(PointerBlockedByModal)) return;
        if (NowMs() > until) {
            // The message holds both the server's view of the input and the program's, to show
            // which side lost the event.
            FailStep(where, std::string("the program never received the ") + what + " (" +
                                xserver::InputState() + "; " + OnGui(ProgramInputState) + ")");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void XDisplayTest::Move(QPoint screen, bool wait, const std::source_location& where) {
    if (!xserver::IsOpen()) return;
    int rx = 0, ry = 0;
    // The position before the motion: if the pointer is already at the target, the server sends no
    // motion event and there is nothing to wait for.
    xserver::PointerAt(rx, ry);
    xserver::Motion(screen.x(), screen.y());
    xserver::Sync();
    if (!wait || (rx == screen.x() && ry == screen.y())) return;
    const long long until = NowMs() + DefaultTimeout();
    // A tolerance of one pixel absorbs rounding between logical and server coordinates at
    // fractional scales.
    for (int round = 0; std::abs(GSeenX - screen.x()) > 1 || std::abs(GSeenY - screen.y()) > 1; ++round) {
        if (round % 8 == 7 && OnGui(PointerBlockedByModal)) return;
        if (NowMs() > until) {
            FailStep(where, "the program never saw the pointer at " + std::to_string(screen.x()) + "," +
                                std::to_string(screen.y()) + " (last at " + std::to_string(GSeenX) + "," +
                                std::to_string(GSeenY) + ")");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void XDisplayTest::Press(int button, const std::source_location& where) {
    if (!xserver::IsOpen()) return;
    // A press while a pop-up is open usually closes it, and Release then waits differently.
    FPressClosedPopup = OnGui([] { return QApplication::activePopupWidget() != nullptr; });
    FModalAtPress = OnGui([] { return static_cast<void*>(QApplication::activeModalWidget()); });
    // The target is one more than the count now, so earlier presses cannot satisfy this wait.
    const int count = GSeen[ikPress] + 1;
    xserver::Button(button, true);
    xserver::Sync();
    WaitInputCount(ikPress, count, "button press", where);
}

void XDisplayTest::Release(int button, const std::source_location& where) {
    if (!xserver::IsOpen()) return;
    const int count = GSeen[ikRelease] + 1;
    xserver::Button(button, false);
    xserver::Sync();
    if (!FPressClosedPopup) {
        // A press that opened a modal window (a double click on a tree node, say) releases into
        // the window it pressed, which the modal window now blocks: Qt drops that release.
        const void* modalAtPress = FModalAtPress;
        // Ends on the release arriving, on the pointer being blocked by a modal window, or on the
        // active modal window changing since the press.
        WaitUntil(
            [&] {
                return GSeen[ikRelease] >= count || PointerBlockedByModal() ||
                       static_cast<void*>(QApplication::activeModalWidget()) != modalAtPress;
            },
            "the button release", 0, where);
        return;
    }
    // A press that closed a pop-up releases into the pop-up's window while its pointer grab
    // lasts, and that window is gone.
    FPressClosedPopup = false;
    WaitUntil([&] { return GSeen[ikRelease] >= count || QApplication::activePopupWidget() == nullptr; },
              "the button release or the pop-up to close", 0, where);
}

void XDisplayTest::WaitOutDoubleClick(QPoint screen) {
    // Queried once and reused for every later call.
    static const int interval =
        OnGui([] { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); });
    const long long since = NowMs() - FLastClickTime;
    // A press within 12 pixels (Manhattan distance) of the last click and inside the double-click
    // interval plus 50 ms would complete a double click, so the remaining time is slept out. With
    // an interval of 400 ms and a click 100 ms ago, this sleeps 350 ms.
    if ((screen - FLastClick).manhattanLength() < 12 && since < interval + 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(interval + 50 - since));
}

void XDisplayTest::Click(QPoint screen, int button, const std::source_location& where) {
    WaitOutDoubleClick(screen);
    Move(screen, true, where);
    Press(button, where);
    Release(button, where);
    // Recorded after the release, so the next WaitOutDoubleClick measures from the end of this
    // click.
    FLastClick = screen;
    FLastClickTime = NowMs();
}

void XDisplayTest::DoubleClick(QPoint screen, const std::source_location& where) {
    // Its first press would otherwise complete a double click with a click just before it, and
    // its second press would come to a window that this opened.
    WaitOutDoubleClick(screen);
    // Both presses go to the same place without waiting between them, so Qt pairs them into a
    // double click.
    Move(screen, true, where);
    Press(1, where);
    Release(1, where);
    Press(1, where);
    Release(1, where);
    FLastClick = screen;
    FLastClickTime = NowMs();
}

void XDisplayTest::Drag(QPoint from, QPoint to, int steps, const std::source_location& where) {
    // A press where the last click was would make a double click, not the start of a drag.
    WaitOutDoubleClick(from);
    // Waiting for each move keeps them from being merged, so the program sees every step of the
    // path.
    Move(from, true, where);
    Press(1, where);
    for (int i = 1; i <= steps; ++i)
        Move(from + (to - from) * i / steps, true, where);
    Release(1, where);
    // A later click near `to` is what could make a double click with this drag's release, so `to`
    // is recorded.
    FLastClick = to;
    FLastClickTime = NowMs();
}

void XDisplayTest::Wheel(int notches, const std::source_location& where) {
    if (!xserver::IsOpen()) return;
    // The X server's wheel is two buttons: 4 turns it away from the user, 5 towards.
    const int button = notches > 0 ? 4 : 5;
    // Each notch is its own press and release, and the program must receive it before the next one
    // is sent.
    for (int i = 0; i < std::abs(notches); ++i) {
        const int count = GSeen[ikWheel] + 1;
        xserver::Button(button, true);
        xserver::Button(button, false);
        xserver::Sync();
        WaitInputCount(ikWheel, count, "wheel turn", where);
    }
}

void XDisplayTest::Key(const std::string& keyName, const std::vector<std::string>& modifiers,
                       const std::source_location& where) {
    if (!xserver::IsOpen()) return;
    bool shifted = false, unused = false;
    // Sets shifted when the character lies on the shifted level of its key.
    const unsigned key = xserver::KeyCodeOf(keyName, shifted);
    if (key == 0) {
        FailStep(where, "no key " + keyName);
        return;
    }
    std::vector<unsigned> held;
    // The generic names Shift, Control and Alt mean their left-hand keys; any other modifier name
    // is looked up as it is.
    for (const std::string& m : modifiers)
        held.push_back(
            xserver::KeyCodeOf(m == "Shift" || m == "Control" || m == "Alt" ? m + "_L" : m, unused));
    // A character on the shifted level of its key needs Shift.
    if (shifted) held.push_back(xserver::KeyCodeOf("Shift_L", unused));
    const int presses = GSeen[ikKeyPress];
    // Qt gets a key press for each held modifier as well as for the key itself, so the wait is for
    // all of them: Control+Shift+a expects three.
    const int n = static_cast<int>(held.size()) + 1;
    // Modifiers go down in order and come up in reverse, around one press and release of the key.
    for (unsigned m : held)
        xserver::KeyEvent(m, true);
    xserver::KeyEvent(key, true);
    xserver::KeyEvent(key, false);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        xserver::KeyEvent(*it, false);
    xserver::Sync();
    // The releases are not waited for: a key that closes a pop-up releases into the pop-up's
    // window while its keyboard grab lasts, and that window is gone.
    WaitInputCount(ikKeyPress, presses + n, "key presses", where);
}

void XDisplayTest::Type(const std::string& text, const std::source_location& where) {
    // Characters whose key names differ from the characters themselves; any other character is
    // looked up under its own single-character name, so "a/b" types a, slash and b.
    static const std::pair<char, const char*> names[] = {
        {' ', "space"},   {'/', "slash"},     {'.', "period"},     {'_', "underscore"}, {'-', "minus"},
        {':', "colon"},   {',', "comma"},     {'\\', "backslash"}, {'+', "plus"},       {'=', "equal"},
        {'\n', "Return"}, {'(', "parenleft"}, {')', "parenright"}, {'*', "asterisk"},   {'$', "dollar"},
    };
    for (char c : text) {
        std::string name(1, c);
        for (const auto& [ch, n] : names)
            if (ch == c) name = n;
        Key(name, {}, where);
    }
}

// ---------------------------------------------------------------- Places on the screen
QPoint XDisplayTest::ToServer(QPoint logical) {
    // Example: at a scale of 1.5, logical (101,40) becomes (152,60), since 151.5 rounds away from
    // zero.
    return QPoint(static_cast<int>(std::lround(logical.x() * GScale)),
                  static_cast<int>(std::lround(logical.y() * GScale)));
}

// The position is read on the GUI thread, then both corners are scaled separately, so the size is
// the distance between rounded corners rather than a rounded size, and adjacent rectangles still
// meet.
QRect XDisplayTest::ScreenRectOf(TControl* control, const TRect& client) {
    const QPoint topLeft = OnGui([&] {
        const TPoint p = control->ClientToScreen(TPoint(client.Left, client.Top));
        return QPoint(p.X, p.Y);
    });
    const QPoint a = ToServer(topLeft), b = ToServer(topLeft + QPoint(client.Width(), client.Height()));
    return QRect(a, QSize(b.x() - a.x(), b.y() - a.y()));
}

QRect XDisplayTest::ScreenRectOf(TControl* control) {
    // The whole control, from its client origin.
    const TRect client = OnGui([&] { return TRect(0, 0, control->Width(), control->Height()); });
    return ScreenRectOf(control, client);
}

QPoint XDisplayTest::CenterOf(TControl* control) {
    return ScreenRectOf(control).center();
}

std::optional<QPoint> XDisplayTest::PopupItemCenter(const std::string& caption) {
    // Both sides are stripped, so "&Save" finds an action shown as "Save\tCtrl+S".
    const std::string wanted = StripCaption(caption);
    const std::optional<QPoint> logical = OnGui([&]() -> std::optional<QPoint> {
        // Only a QMenu pop-up is searched; any other pop-up, or none, gives no point. The first
        // matching action that is not a separator wins.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return std::nullopt;
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && Strip(a->text()) == wanted)
                return menu->mapToGlobal(menu->actionGeometry(a).center());
        return std::nullopt;
    });
    if (!logical) return std::nullopt;
    return ToServer(*logical);
}

bool XDisplayTest::ChoosePopupItem(const std::string& caption, const std::source_location& where) {
    const std::optional<QPoint> at = PopupItemCenter(caption);
    if (!at) {
        FailStep(where, "no item \"" + caption + "\" in an open pop-up");
        return false;
    }
    Click(*at, 1, where);
    return true;
}

std::optional<QPoint> XDisplayTest::ModalButtonCenter(const std::string& caption) {
    const std::string wanted = StripCaption(caption);
    const std::optional<QPoint> logical = OnGui([&]() -> std::optional<QPoint> {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return std::nullopt;
        // The first visible button whose stripped text matches wins; hidden buttons are skipped.
        for (QAbstractButton* b : modal->findChildren<QAbstractButton*>())
            if (b->isVisible() && Strip(b->text()) == wanted) return b->mapToGlobal(b->rect().center());
        return std::nullopt;
    });
    if (!logical) return std::nullopt;
    return ToServer(*logical);
}

bool XDisplayTest::ClickModalButton(const std::string& caption, const std::source_location& where) {
    const std::optional<QPoint> at = ModalButtonCenter(caption);
    if (!at) {
        FailStep(where, "no button \"" + caption + "\" in a modal window");
        return false;
    }
    Click(*at, 1, where);
    return true;
}

bool XDisplayTest::StackedAbove(TWinControl* upper, TWinControl* lower) {
    const auto ids = OnGui([&] {
        QWidget *u = WidgetOf(upper), *l = WidgetOf(lower);
        // An id of 0 marks a control without a widget, and then the result is false without asking
        // the server.
        return std::make_pair(u ? u->window()->winId() : 0, l ? l->window()->winId() : 0);
    });
    return ids.first != 0 && ids.second != 0 && xserver::StackedAbove(ids.first, ids.second);
}

bool XDisplayTest::GrabScreen(const std::string& name, QRect area) {
    if (!xserver::IsOpen()) return false;
    const QRect screen(0, 0, xserver::ScreenWidth(), xserver::ScreenHeight());
    // A null area means the whole screen; any other area is clipped to the screen, and an area
    // wholly outside it returns false.
    area = area.isNull() ? screen : area.intersected(screen);
    if (area.isEmpty()) return false;
    const std::vector<uint32_t> pixels = xserver::Pixels(area.x(), area.y(), area.width(), area.height());
    // A reply of any other size than width times height pixels gives false and no file.
    if (pixels.size() != static_cast<size_t>(area.width()) * static_cast<size_t>(area.height())) return false;
    QImage out(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            out.setPixel(x, y, 0xFF000000u | pixels[static_cast<size_t>(y) * area.width() + x]);
    // Images go to "screenshots" under the current directory, which is created if needed, as
    // <name>.png.
    const QString dir = QDir::current().absoluteFilePath("screenshots");
    QDir().mkpath(dir);
    return out.save(dir + "/" + QString::fromStdString(name) + ".png");
}

bool XDisplayTest::GrabWindow(TWinControl* form, const std::string& name) {
    const QRect frame = OnGui([&] {
        QWidget* w = WidgetOf(form);
        // The frame geometry includes the window manager's frame around the window.
        return w ? w->window()->frameGeometry() : QRect();
    });
    if (frame.isNull()) return false;
    // QRect's bottom-right corner is inclusive, so one is added to get the exclusive corner before
    // scaling.
    const QPoint a = ToServer(frame.topLeft()), b = ToServer(frame.bottomRight() + QPoint(1, 1));
    return GrabScreen(name, QRect(a, QSize(b.x() - a.x(), b.y() - a.y())));
}

} // namespace xdisplay
