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

class TOpenDimNodes;
class TStreamedSummarySettings;
class TValueSortData;

// ================================================================ saved members
// One member of a dimension state as a pivot state saves it: a group (IsGroup, Caption, its
// position in GroupIndex), a grouped leaf (InGroup, GroupIndex) or a hidden one, named by its key.
class TSaveMember : public TStreamedObject {
public:
    void WriteStream(TStream& stream) const override;
    void ReadStream(TStream& stream) override;
    Integer StreamSize() const override;

    Integer Key = 0;
    String StringKey;
    bool IsGroup = false;
    String Caption;
    Integer GroupIndex = 0;
    bool Hidden = false;
    bool InGroup = false;
    // Never set by the library; carried through reading and writing.
    Integer Reserved = 0;
};

class TSaveMembers : public TStreamedObjectArray {
public:
    TSaveMember* Items(Integer index) const { return static_cast<TSaveMember*>(TObjectArray::GetItem(index)); }
    void WriteStream(TStream& stream) const override;
    // The array record, then the block that must follow it.
    void ReadStream(TStream& stream) override;
    Integer StreamSize() const override;

    // The members are named by their string keys rather than their integer IDs.
    bool StringKeys = false;
};

// One dimension state as a pivot state saves it; the dimension is named by its field name.
class TStreamedDimState : public TStreamedObject {
public:
    TStreamedDimState();
    ~TStreamedDimState() override;
    void WriteStream(TStream& stream) const override;
    void ReadStream(TStream& stream) override;
    Integer StreamSize() const override;

    Int64 CellCodeWeight = 0;
    String Attribute;
    String FieldName;
    String DisplayName;
    TDimGroup DimGroup = TDimGroup::dgRow;
    TDimSortType SortType = TDimSortType::dsDatabase;
    std::unique_ptr<TSaveMembers> SaveMembers;
    TTotalAppearance TotalAppearance = TTotalAppearance::taFirst;
    bool CaseSensitive = false;
};

class TStreamedDimStates : public TStreamedObjectArray {
public:
    TStreamedDimState* Items(Integer index) const {
        return static_cast<TStreamedDimState*>(TObjectArray::GetItem(index));
    }
    void ReadStream(TStream& stream) override;
};

// ================================================================ pivot states
// A named snapshot of a view's layout. Dimensions are named by field name and members by key,
// so a state applies to any cube built from the same dimension map. Every part may be nil.
class TPivotState : public TStreamedObject {
public:
    TPivotState();
    ~TPivotState() override;
    TPivotState(const TPivotState&) = delete;
    TPivotState& operator=(const TPivotState&) = delete;

    // The view's current layout (after FreeAll); without the dimension states when
    // withDimStates is false.
    void SaveState(TGridInfo* gridInfo, bool withDimStates = true);
    void FreeAll();

    void WriteStream(TStream& stream) const override;
    // Reads into new parts and takes them only once the whole record is read and checked, so a
    // failure leaves the state as it was.
    void ReadStream(TStream& stream) override;
    Integer StreamSize() const override;

    std::unique_ptr<TStringArray> RowDims;
    std::unique_ptr<TStringArray> ColDims;
    std::unique_ptr<TOpenDimNodes> OpenRowNodes;
    std::unique_ptr<TOpenDimNodes> OpenColNodes;
    std::unique_ptr<TStreamedDimStates> DimStates;
    std::unique_ptr<TStreamedSummarySettings> StreamedSummarySettings;
    std::unique_ptr<TValueSortData> ValueSortData;
    // The field names of the page dimensions in their order. A state without them (written before
    // they were kept) puts the pages in the order of its dimension states.
    std::unique_ptr<TStringArray> PageDims;
};

// Named saved layouts of a view; item k is named Names()[k] (names compare ignoring case, the
// stored spelling is kept). Owns the states.
class TPivotStates : public TStreamedObjectArray {
public:
    explicit TPivotStates(TGridInfo* gridInfo)
        : FGridInfo(gridInfo), FNames(std::make_unique<TStringArray>()) {}
    TStringArray* Names() const { return FNames.get(); }
    TGridInfo* GridInfo() const { return FGridInfo; }
    TPivotState* Items(Integer index) const { return static_cast<TPivotState*>(TObjectArray::GetItem(index)); }
    // Deletes every state with its name.
    void Clear() override {
        TStreamedObjectArray::Clear();
        FNames->Clear();
    }
    // A new empty state appended under name (an existing name is not looked for).
    TPivotState* Add(const String& name);
    // Removes the state of that name with its name; false when there is none.
    bool Delete(const String& name);
    // The index of the state of that name, -1 when none.
    Integer FindState(const String& name) const;

    void WriteStream(TStream& stream) const override;
    // The states and names are replaced only once the whole record is read and checked.
    void ReadStream(TStream& stream) override;
    Integer StreamSize() const override;
    // Takes the states and names of other (which is left empty).
    void Swap(TPivotStates& other);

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
