#pragma once
// Restoring a layout as a loaded container does (kvQuarlexSave.cpp), without widening the view's
// public interface.

#include "engine/kvQuarlex.h"

namespace kv {

// Restores a state onto the default layout of a cube the view has just opened. The default
// member trees are freed before the restored ones are built instead of being kept for a failure,
// so only one tree per dimension is alive; a failure builds the default trees again and puts
// the default layout back, then passes on.
void RestorePivotStateOverDefaults(TGridInfo& view, const TPivotState* state);

} // namespace kv
