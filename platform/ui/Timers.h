#pragma once
// A timer component: OnTimer every Interval milliseconds while Enabled. It runs on the UI thread
// through the window backend; without a window system it never fires.

#include <memory>

#include "platform/runtime/Components.h"
#include "platform/runtime/Lists.h"
#include "platform/ui/WindowBackend.h"

namespace plat {

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;

    bool Enabled() const { return FEnabled; }
    // Turning it off and on again starts the interval afresh.
    void SetEnabled(bool value);
    Cardinal Interval() const { return FInterval; }
    void SetInterval(Cardinal ms);

    TNotifyEvent OnTimer;

    // What the backend's timer runs; also callable to fire the timer by hand.
    void Timer();

private:
    void UpdateTimer();
    bool FEnabled = true;
    Cardinal FInterval = 1000;
    std::unique_ptr<ITimerHandle> FHandle;
};

} // namespace plat
