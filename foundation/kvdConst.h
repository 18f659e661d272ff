#pragma once
// Texts of the design-time editors that the run-time package also needs (the palette page).

#include "foundation/kvCommon.h"
#include "platform/runtime/ResStrings.h"

namespace kv {

PLAT_RESOURCESTRING(_kvGridDimOptions, 65356, "Grid Dimension Options");
PLAT_RESOURCESTRING(_kvGridDimSettings, 65357, "Grid Dimension Settings");
PLAT_RESOURCESTRING(_kvComponentTabName, 65358, "Quarlex");

} // namespace kv
