#pragma once
// The message record, synchronous dispatch by message number, the posted-message queue and the
// application object that drains it. Everything runs on one UI thread.

#include <cstdint>
#include <exception>
#include <functional>

#include "platform/runtime/SysUtils.h"

namespace plat {

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

struct TMessage {
    Cardinal Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

// Application-defined message numbers start here, as on the platform.
constexpr Cardinal WM_USER = 0x0400;
constexpr Cardinal WM_APP = 0x8000;

// Anything that can receive messages (controls, the view model, dialogs). A receiver that is
// destroyed is unregistered at once, so a message posted to it is dropped, never delivered.
class TMessageReceiver {
public:
    TMessageReceiver();
    TMessageReceiver(const TMessageReceiver&) = delete;
    TMessageReceiver& operator=(const TMessageReceiver&) = delete;
    virtual ~TMessageReceiver();

    // Handles one message by number; unhandled numbers go to DefaultHandler.
    virtual void Dispatch(TMessage& message);
    virtual void DefaultHandler(TMessage& message) {}

    // Synchronous delivery to this receiver (the platform's Perform).
    LRESULT Perform(Cardinal msg, WPARAM wParam = 0, LPARAM lParam = 0);

protected:
    using THandler = std::function<void(TMessage&)>;
    // Registers the handler of one message number; a later registration replaces an earlier one,
    // so a derived class overrides its base's handler. Dispatch calls it instead of DefaultHandler.
    // Returns the handler it replaced (empty if none), which the new one may call as its
    // inherited behaviour. An empty handler removes the registration.
    THandler SetMessageHandler(Cardinal msg, THandler handler);
    bool HasMessageHandler(Cardinal msg) const;

private:
    struct Handlers;
    Handlers* FHandlers = nullptr;
};

// Synchronous: dispatches now and returns the message's Result. Returns 0 for a null receiver.
LRESULT SendMessage(TMessageReceiver* receiver, Cardinal msg, WPARAM wParam = 0, LPARAM lParam = 0);
// Queued: appended to the one FIFO queue and delivered by ProcessMessages (or by the UI backend's
// event loop); dropped if the receiver is destroyed first. False for a null receiver.
bool PostMessage(TMessageReceiver* receiver, Cardinal msg, WPARAM wParam = 0, LPARAM lParam = 0);

// The UI backend plugs its event loop in here; without one, the application only drains the queue.
class IEventLoopBackend {
public:
    virtual ~IEventLoopBackend() = default;
    virtual void ProcessEvents() = 0; // handle pending window-system events once, without blocking
    virtual void WakeUp() = 0;        // a message was posted: make the loop drain the queue soon
    virtual void RunLoop() = 0;       // until Terminate
    virtual void Quit() = 0;
    virtual void ShowException(const Exception& e) = 0;
};

class TApplication : public TObject {
public:
    // Drains the posted queue (and, with a backend, window events); re-entrant: a handler may call it.
    void ProcessMessages();
    // Delivers posted messages only: those queued when it starts and, round after round, those
    // posted meanwhile, up to a bound of rounds so that a handler that keeps re-posting cannot
    // hang the caller (what is left stays queued). The backend calls this from its event loop
    // after WakeUp. An exception from a handler goes to HandleException. Returns the count.
    int DispatchPostedMessages();
    bool HasPostedMessages() const;
    // Records the exception (LastException) and hands it to OnException or the backend's box.
    void HandleException(std::exception_ptr e);
    void Run();
    void Terminate();
    bool Terminated() const { return FTerminated; }

    const String& Title() const { return FTitle; }
    void SetTitle(const String& title) { FTitle = title; }

    // The last exception handed to HandleException, as text; tests read it.
    const String& LastExceptionMessage() const { return FLastExceptionMessage; }
    int HandledExceptionCount() const { return FHandledExceptions; }

    std::function<void(const Exception&)> OnException;

    // A message box with the platform's buttons and icons (MB_... flags), answered with the
    // platform's result (IDOK, IDCANCEL, ...); an empty caption means the title. The UI layer
    // shows it (SetMessageBoxHook); without one there is nobody to answer, and the result is 0.
    Integer MessageBox(const String& text, const String& caption = String(), Cardinal flags = 0);

    void SetBackend(IEventLoopBackend* backend) { FBackend = backend; }
    IEventLoopBackend* Backend() const { return FBackend; }

private:
    String FTitle;
    String FLastExceptionMessage;
    int FHandledExceptions = 0;
    bool FTerminated = false;
    IEventLoopBackend* FBackend = nullptr;
};

using TMessageBoxHook = std::function<Integer(const String& text, const String& caption, Cardinal flags)>;
void SetMessageBoxHook(TMessageBoxHook hook);

// The one application object of the process.
TApplication* Application();

// The screen cursor: a single slot, set and read back (crHourGlass while building, and so on).
using TCursor = SmallInt;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSize = -22,
                  crSizeNESW = -6, crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10,
                  crHourGlass = -11, crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15,
                  crMultiDrag = -16, crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20,
                  crHandPoint = -21, crSizeAll = -22;
TCursor ScreenCursor();
void SetScreenCursor(TCursor cursor);
// The UI backend applies the slot to the real screen through this hook.
void SetScreenCursorHook(std::function<void(TCursor)> hook);

} // namespace plat
