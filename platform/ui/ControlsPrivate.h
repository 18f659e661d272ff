#pragma once
// State the control model keeps for the whole process (UI thread only): focus, capture, the
// control under the mouse, deferred frees. Shared by the control model's source files.

#include <vector>

#include "platform/ui/Controls.h"

namespace plat::detail {

struct TControlGlobals {
    TWinControl* Focused = nullptr;      // the control whose window has the keyboard focus
    TWinControl* ActiveRoot = nullptr;   // the top-level window that holds it
    TControl* Capture = nullptr;         // receives the mouse while captured
    TControl* MouseControl = nullptr;    // under the mouse
    TWinControl* CursorWindow = nullptr; // the window asking for a cursor shape (WM_SETCURSOR)
    TPoint MousePos;                     // client position of the mouse message being delivered
    Cardinal MessageTime = 0;
    int DispatchDepth = 0; // message handlers of controls on the stack
    bool Flushing = false;
    std::vector<TControl*> PendingFrees;
    TInputFilter InputFilter;
};

TControlGlobals& Globals();

} // namespace plat::detail

namespace plat {

// Counts a control's message handlers on the stack, so a Free requested meanwhile waits for them.
class TControlDispatchGuard {
public:
    explicit TControlDispatchGuard(TControl* control);
    ~TControlDispatchGuard();
    TControlDispatchGuard(const TControlDispatchGuard&) = delete;
    TControlDispatchGuard& operator=(const TControlDispatchGuard&) = delete;

private:
    TControl* FControl;
};

} // namespace plat
