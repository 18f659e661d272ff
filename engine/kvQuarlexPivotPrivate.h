#pragma once
// How the view raises its pivot events: the one argument object is shared by every event, so
// handlers are counted while they run, and an operation started from inside one puts the
// object's fields back when it ends.

#include <optional>

#include "engine/kvQuarlex.h"

namespace kv {

// Calls a pivot event handler with the view's argument object (nothing when it is empty).
inline void RaisePivotEvent(TGridInfo* view, const TGeneralEvent& handler) {
    TPivotEventArgs* args = view->PivotEventArgs();
    if (!handler || args == nullptr) return;
    struct TDepth {
        TPivotEventArgs* Args;
        ~TDepth() { Args->LeaveHandler(); }
    } depth{args};
    args->EnterHandler();
    handler(view->OwnerControl(), args);
}

// Runs a handler of one of the other pivot events while the argument object counts as in use.
template <typename F> void RaiseInsideHandler(TGridInfo* view, F&& call) {
    TPivotEventArgs* args = view->PivotEventArgs();
    if (args == nullptr) {
        call();
        return;
    }
    struct TDepth {
        TPivotEventArgs* Args;
        ~TDepth() { Args->LeaveHandler(); }
    } depth{args};
    args->EnterHandler();
    call();
}

// Inside a handler: keeps the argument object's fields and puts them back at the end of scope.
class TPivotArgsScope {
public:
    explicit TPivotArgsScope(TGridInfo* view) : FArgs(view->PivotEventArgs()) {
        if (FArgs != nullptr && FArgs->HandlerDepth() > 0) FSaved = FArgs->Fields();
    }
    ~TPivotArgsScope() {
        if (FSaved) FArgs->SetFields(*FSaved);
    }
    TPivotArgsScope(const TPivotArgsScope&) = delete;
    TPivotArgsScope& operator=(const TPivotArgsScope&) = delete;

private:
    TPivotEventArgs* FArgs;
    std::optional<TPivotEventArgs::TFields> FSaved;
};

} // namespace kv
