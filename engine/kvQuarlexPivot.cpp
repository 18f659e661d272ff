// The argument object of the pivot events.
#include "engine/kvQuarlex.h"

namespace kv {

void TPivotEventArgs::Clear() {
    // Resets every field to its initial value except FHandlerDepth, so clearing between events
    // keeps the count of running handlers.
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

TPivotEventArgs::TFields TPivotEventArgs::Fields() const {
    // A snapshot: pointers are copied as they are and MemberID by value; the handler depth is not
    // part of it.
    return {FDimensionState, FDimensionState2, FAllow,       FOperation, FIndex,
            FDimGroup,       FLabelNode,       FMemberIndex, FMemberID,  FGroupIndex};
}

void TPivotEventArgs::SetFields(const TFields& fields) {
    // Restores each field of the snapshot and leaves the handler depth as it is.
    FDimensionState = fields.DimensionState;
    FDimensionState2 = fields.DimensionState2;
    FAllow = fields.Allow;
    FOperation = fields.Operation;
    FIndex = fields.Index;
    FDimGroup = fields.DimGroup;
    FLabelNode = fields.LabelNode;
    FMemberIndex = fields.MemberIndex;
    FMemberID = fields.MemberID;
    FGroupIndex = fields.GroupIndex;
}

} // namespace kv
