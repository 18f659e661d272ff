#pragma once
// What a view keeps about pivoting besides its dimension lists: the argument object of the pivot
// events, the named pivot states, the sort-by-value setting and the cells chosen for colouring.
//
// Included by kvQuarlex.h; code includes that header.

#include <memory>

#include "foundation/kvArrays.h"
#include "foundation/kvConsts.h"

namespace kv {

class TDimensionState;
class TGridInfo;
class TLabelNode;

enum class TPivotOperation : Byte {
    opMoveDim,
    opSwapDims,
    opDrillDown,
    opDrillUp,
    opFilter,
    opNewGroup,
    opGroup,
    opUnGroup,
    opClearGroup,
    opDeleteGroup
};

// The one argument object a view hands to every pivot event; Clear resets it between events.
class TPivotEventArgs : public TEventArgs {
public:
    TPivotEventArgs() : TEventArgs(TEventType::etPivot) {}
    void Clear() override;

    TDimensionState* DimensionState() const { return FDimensionState; }
    void SetDimensionState(TDimensionState* value) { FDimensionState = value; }
    TDimensionState* DimensionState2() const { return FDimensionState2; }
    void SetDimensionState2(TDimensionState* value) { FDimensionState2 = value; }
    bool Allow() const { return FAllow; }
    void SetAllow(bool value) { FAllow = value; }
    TPivotOperation Operation() const { return FOperation; }
    void SetOperation(TPivotOperation value) { FOperation = value; }
    Integer Index() const { return FIndex; }
    void SetIndex(Integer value) { FIndex = value; }
    TDimGroup DimGroup() const { return FDimGroup; }
    void SetDimGroup(TDimGroup value) { FDimGroup = value; }
    TLabelNode* LabelNode() const { return FLabelNode; }
    void SetLabelNode(TLabelNode* value) { FLabelNode = value; }
    Integer MemberIndex() const { return FMemberIndex; }
    void SetMemberIndex(Integer value) { FMemberIndex = value; }
    const String& MemberID() const { return FMemberID; }
    void SetMemberID(const String& value) { FMemberID = value; }
    Integer GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(Integer value) { FGroupIndex = value; }

    // The object is shared by every event of the view, so an operation started from inside a
    // handler would overwrite what that handler (and the events after it) read. The view counts
    // the handlers running; an operation started inside one puts the fields back when it ends.
    struct TFields {
        TDimensionState* DimensionState;
        TDimensionState* DimensionState2;
        bool Allow;
        TPivotOperation Operation;
        Integer Index;
        TDimGroup DimGroup;
        TLabelNode* LabelNode;
        Integer MemberIndex;
        String MemberID;
        Integer GroupIndex;
    };
    TFields Fields() const;
    void SetFields(const TFields& fields);
    Integer HandlerDepth() const { return FHandlerDepth; }
    void EnterHandler() { ++FHandlerDepth; }
    void LeaveHandler() { --FHandlerDepth; }

private:
    TDimensionState* FDimensionState = nullptr;
    TDimensionState* FDimensionState2 = nullptr;
    bool FAllow = false;
    TPivotOperation FOperation = TPivotOperation::opMoveDim;
    Integer FIndex = -1;
    TDimGroup FDimGroup = TDimGroup::dgNone;
    TLabelNode* FLabelNode = nullptr;
    Integer FMemberIndex = -1;
    String FMemberID;
    Integer FGroupIndex = -1;
    Integer FHandlerDepth = 0;
};

// Named saved layouts of a view; item k is named Names()[k]. Owns the states.
class TPivotStates : public TStreamedObjectArray {
public:
    explicit TPivotStates(TGridInfo* gridInfo)
        : FGridInfo(gridInfo), FNames(std::make_unique<TStringArray>()) {}
    TStringArray* Names() const { return FNames.get(); }
    TGridInfo* GridInfo() const { return FGridInfo; }
    // Deletes every state with its name.
    void Clear() override {
        TStreamedObjectArray::Clear();
        FNames->Clear();
    }

private:
    TGridInfo* FGridInfo;
    std::unique_ptr<TStringArray> FNames;
};

// The data column by whose values the rows are sorted, if any.
class TValueSortData : public TStreamedObject {};

// The cells chosen for value colouring, keyed by data row (high 32 bits) and column (low).
class TColoredCells : public TInt64Array {
public:
    Double MinValue = 0;
    Double MaxValue = 0;
};

} // namespace kv
