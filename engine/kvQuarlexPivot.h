#pragma once
// What a view keeps about pivoting besides its dimension lists: the argument object of the pivot
// events, the named pivot states, the sort-by-value setting and the cells chosen for colouring.
//
// Included by kvQuarlex.h; code includes that header.

#include <memory>
#include <utility>
#include <vector>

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

enum class TValueSortType : Byte { soAscending, soDescending, soNone };

// The data column by whose values the rows are sorted: the path of its column label node (per
// header row the member index of the path node that starts there), its summary by field name,
// its function and sub-function, and the direction. It names a column rather than pointing at
// one, so it outlives layout changes and takes effect whenever that column is shown.
class TValueSortData : public TStreamedObject {
public:
    TValueSortData();
    ~TValueSortData() override;

    void Assign(const TPersistent* source) override;
    // The column label node's path; nil empties it (the column of a view without column
    // dimensions).
    void SaveLabelNode(const TLabelNode* node);
    void ResetLabelNode() { FNodePath->Clear(); }
    // The node lies on the stored path (for nil: the path is empty).
    bool ThisLabelNode(const TLabelNode* node) const;
    // The first data column (of TSubLevelNode pointers) that the setting names, -1 when none.
    Integer FindVisibleSubLevelNode(const TPointerArray* columns) const;

    void WriteStream(TStream& stream) const override;
    void ReadStream(TStream& stream) override;
    Integer StreamSize() const override;

    TIntegerArray* NodePath() const { return FNodePath.get(); }
    TSubFunction SubFunction() const { return FSubFunction; }
    void SetSubFunction(TSubFunction value) { FSubFunction = value; }
    TFunction Function() const { return FFunction; }
    void SetFunction(TFunction value) { FFunction = value; }
    TValueSortType SortType() const { return FSortType; }
    void SetSortType(TValueSortType value) { FSortType = value; }
    const String& SummaryName() const { return FSummaryName; }
    void SetSummaryName(const String& value) { FSummaryName = value; }

private:
    std::unique_ptr<TIntegerArray> FNodePath;
    TSubFunction FSubFunction = TSubFunction::sstValue;
    TFunction FFunction = TFunction::stSum;
    TValueSortType FSortType = TValueSortType::soNone;
    String FSummaryName;
};

// The cells chosen for value colouring, one key per cell: data row in the high 32 bits, data
// column in the low ones. Keys stay in collection order; lookups go through a sorted copy.
class TColoredCells : public TInt64Array {
public:
    // The entry of that cell, nil when it was not collected.
    const Int64* FindColRowItem(Integer col, Integer row) const;
    // The entry at index, as a pointer like FindColRowItem's (EArrayError outside the list).
    const Int64* GetItem(Integer index) const;
    static Int64 Key(Integer col, Integer row) {
        return static_cast<Int64>((static_cast<UInt64>(static_cast<Cardinal>(row)) << 32) |
                                  static_cast<Cardinal>(col));
    }
    // Called once the keys are in: sorts the lookup copy.
    void BuildLookup();

    Double MinValue = 0;
    Double MaxValue = 0;

private:
    // (key, position in the list), sorted by key.
    std::vector<std::pair<Int64, Integer>> FLookup;
};

} // namespace kv
