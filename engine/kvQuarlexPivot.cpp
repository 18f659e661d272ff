// The argument object of the pivot events.
#include "engine/kvQuarlex.h"

namespace kv {

void TPivotEventArgs::Clear() {
    FDimensionState = nullptr;
    FDimensionState2 = nullptr;
    FAllow = false;
    FOperation = TPivotOperation::opMoveDim;
    FIndex = -1;
    FDimGroup = TDimGroup::dgNone;
    FLabelNode = nullptr;
    FMemberIndex = -1;
    FMemberID.clear();
    FGroupIndex = -1;
}

} // namespace kv
