/*
 * Keeps one lazily created backend timer. Every Enabled or Interval change goes through
 * UpdateTimer, which stops the handle and restarts it only when the interval is nonzero, the timer
 * is enabled and the component is not being designed.
 */
#include "platform/ui/Timers.h"

#include "platform/ui/Controls.h"

namespace plat {

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
    UpdateTimer();
}

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool value) {
    if (value == FEnabled) return;
    FEnabled = value;
    UpdateTimer();
}

void TTimer::SetInterval(Cardinal ms) {
    if (ms == FInterval) return;
    FInterval = ms;
    UpdateTimer();
}

void TTimer::UpdateTimer() {
    if (FHandle) FHandle->Stop();
    if (FInterval == 0 || !FEnabled || ComponentState().Contains(TComponentStateItem::csDesigning)) return;
    if (!FHandle) {
        auto life = LifeToken();
        FHandle = WindowBackend().CreateTimer([this, life] {
            // The callback may outlive the component; the expired life token makes a late tick do
            // nothing.
            if (life.expired()) return;
            GuardedCall(nullptr, [this] { Timer(); });
        });
    }
    if (FHandle) FHandle->Start(FInterval);
}

void TTimer::Timer() {
    if (FEnabled && OnTimer) OnTimer(this);
}

} // namespace plat
