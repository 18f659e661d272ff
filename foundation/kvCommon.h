#pragma once
// The one header every unit of the library includes first: the platform's basic types and
// routines, visible unqualified inside namespace kv.

#include "platform/runtime/SysUtils.h"
#include "platform/runtime/System.h"

namespace kv {
using namespace plat;
} // namespace kv
