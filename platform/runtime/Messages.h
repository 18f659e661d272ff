#pragma once
// The message record and message numbers shared by the control model and the posted-message queue.

#include <cstdint>

#include "platform/runtime/System.h"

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

} // namespace plat
