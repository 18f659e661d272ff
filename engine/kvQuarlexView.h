#pragma once
// The view model of one pivot grid over one cube: which dimensions lie in rows, columns and
// pages, the per-view state of every dimension, the header trees, the summary settings and the
// pivot states. It is a windowed control that never gets a window: the cube's message
// CM_QUARLEX reaches it through the control's message dispatch, and it tells the grid and the
// other linked controls to refresh by posting CM_GRIDINFO.
//
// Changes are bracketed by BeginChange/EndChange (nesting by a counter); only the outermost
// EndChange rebuilds and posts. Callers that may fail between the two use TGridInfoChange, which
// closes the bracket on every path.
//
// Included by kvQuarlex.h; code includes that header.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/kvArrays2.h"
#include "engine/kvQuarlexCube.h"
#include "engine/kvQuarlexNodes.h"
#include "engine/kvQuarlexPivot.h"
#include "engine/kvQuarlexSummaries.h"
#include "engine/kvQuarlexValues.h"
#include "platform/ui/Controls.h"

namespace kv {

class TDimensionState;
class TDimensionStates;
class TDimStateUndo;
class TGridInfo;
class TkvMemoDataSet;

// What a view tells its linked controls (WParam of CM_GRIDINFO). The ordinals are part of the
// message, so the members are never reordered.
enum class TGridInfoEvent : Byte {
    geSourceChange,
    gePivot,
    geNewGridLayout,
    geToggleDimValue,
    geRowsSort,
    geColsSort,
    gePivotStateChange,
    geAggregateChanged,
    gePageChanged,
    geQuarlexChanged,
    geSubLevelNodeChanged,
    geTotalAppearanceChanged
};

// Posted by a view: the event in WParam, the view in LParam (0 when AddLinkedControl delivers it
// at once to a control it registers).
inline constexpr Cardinal CM_GRIDINFO = 0x8801;

// ================================================================ events
using TQuarlexBeforeMoveDimEvent =
    std::function<void(TObject* sender, Integer dimID, TDimGroup dimGroup, Integer index, bool& allowMove)>;
using TQuarlexAfterMoveDimEvent =
    std::function<void(TObject* sender, Integer dimID, TDimGroup dimGroup, Integer index)>;
using TQuarlexBeforeSwapDimsEvent =
    std::function<void(TObject* sender, Integer dimID1, Integer dimID2, bool& allowSwap)>;
using TQuarlexAfterSwapDimsEvent = std::function<void(TObject* sender, Integer dimID1, Integer dimID2)>;
using TQuarlexOnExpandDimValueEvent =
    std::function<void(TObject* sender, Integer dimID, Integer valueIndex, bool expanded)>;
using TOnCompareDimensionMembers =
    std::function<Integer(TDimensionState* dimState, Integer index1, Integer index2)>;
using TOnEditFactTableEvent = std::function<void(TObject* sender, TDataSet* modifiedRecords, bool& accept)>;
using TPivotStateEvent = std::function<void(TObject* sender, const String& stateName)>;

// Shows the fact rows behind a cell in the fact table editor, modally, and tells whether the user
// closed it with OK. The grid package installs its editor form here; without one EditFactTable
// shows nothing and changes nothing. Returns the runner it replaces.
using TFactTableEditorRunner = std::function<bool(TGridInfo& view, TkvMemoDataSet& dataSet)>;
TFactTableEditorRunner SetFactTableEditorRunner(TFactTableEditorRunner runner);
const TFactTableEditorRunner& FactTableEditorRunner();

// capacity × radix for the active capacity of a view; ECubeError with the capacity text when the
// product does not fit a cell code (a signed 64-bit number).
UInt64 CheckedActiveProduct(UInt64 capacity, UInt64 radix);

// ================================================================ TGridInfo
class TGridInfo : public TWinControl {
public:
    // The owner is the grid, which must be a windowed control (EInvalidCast otherwise).
    explicit TGridInfo(TComponent* owner);
    ~TGridInfo() override;

    // ---------------------------------------------------------------- binding
    TCustomQuarlex* Cube() const { return FCube; }
    // Binding another cube drops what was derived from the old one and leaves its linked
    // controls; registering with the new cube is the grid's task.
    void SetCube(TCustomQuarlex* value);
    // A cube is bound and active.
    bool GetActive() const;
    TWinControl* OwnerControl() const { return FOwnerControl; }

    // ---------------------------------------------------------------- linked controls
    // Registers a control and delivers CM_GRIDINFO (geSourceChange, LParam 0) to it at once.
    void AddLinkedControl(TWinControl* control);
    // The control hears nothing more from the view (a freed control leaves by itself).
    void RemoveLinkedControl(TWinControl* control);
    Integer LinkedControlCount() const { return static_cast<Integer>(FLinkedControls.size()); }
    // Posts CM_GRIDINFO to the owner control, then to each linked control in order.
    void NotifyLinkedControls(TGridInfoEvent event);

    // ---------------------------------------------------------------- change bracket
    void BeginChange();
    // The outermost call (or an unbalanced one) rebuilds for the event and posts it; the bracket
    // is closed and the cursor restored also when the rebuild raises, and then nothing is posted.
    void EndChange(TGridInfoEvent event);
    Integer ChangeCount() const { return FChangeCount; }
    void SetChangeCount(Integer value) { FChangeCount = value; }
    TCursor SavedCursor() const { return FSavedCursor; }

    // ---------------------------------------------------------------- data
    // Rebuilds every derived structure from the bound cube.
    void SetupData();
    void RebuildLookups();
    void RebuildDimStates();
    // Frees every structure derived from the cube.
    void NilAllArrays();

    // ---------------------------------------------------------------- active dimensions
    void RebuildActiveDimIDs();
    // Discards the active dimensions; the next rebuild of a pivot change makes them anew.
    void FreeActiveDimIDs();
    bool NewActiveDimIDs();
    void SortDimIDsByDimLength(TIntegerArray* ids) const;
    // Raise ECubeError when the dimension cannot join the active ones (in place of oldDimID, -1
    // when none leaves), or when the set of IDs cannot be the active one; nothing changes.
    void CheckNewDimension(Integer oldDimID, Integer newDimID) const;
    void CheckNewActiveDimensions(const TIntegerArray* ids) const;
    void RebuildVisibleDimIDs();
    void SortVisibleDimIDs();
    // The ID at index of the group's list, -9999 when there is none.
    Integer ActiveGroupCubeIndex2DimID(TDimGroup group, Integer index) const;
    // The dimension whose header levels hold index (a header column for dgRow, else a header
    // row), -1 when none.
    Integer GridIndex2DimID(TDimGroup group, Integer index) const;

    // ---------------------------------------------------------------- layout figures
    Integer GetVisibleDataRows() const;
    Integer GetVisibleDataCols() const;
    Integer GetActiveRowDimsCount() const;
    Integer GetActiveColDimsCount() const;
    // Lookups by data row or column; a position outside its list gives nil (SumIndex -1).
    TLabelNode* Row2LabelNode(Integer row) const;
    TLabelNode* Col2LabelNode(Integer col) const;
    TSubLevelNode* Col2SubLevelNode(Integer col) const;
    void Col2SumFun(Integer col, Integer& sumIndex, TFunction& func, TSubFunction& subFunc) const;
    // The view's sum-index buffer filled for the cell of the two nodes (valid until the next call).
    TIntegerArray* RowColNodes2SumIndex(TLabelNode* rowNode, TLabelNode* colNode);
    TIntegerArray* RowCol2SumIndex(Integer row, Integer col);
    void ScanFromLabelNode(TLabelNode* node, TIntegerArray* index) const;

    // ---------------------------------------------------------------- cell codes
    // The four scratch sum-index buffers, one entry per active dimension.
    void InitSumIndexes();
    TIntegerArray* CreateSumIndex() const { return FSumIndexes[0].get(); }
    UInt64 ActiveCapacity() const { return FActiveCapacity; }
    // The code of a cell; 0 for an empty sum index.
    Int64 SumIndex2CalcOffset(const TIntegerArray& sumIndex) const;
    // Decodes into buffer 2 and returns it.
    TIntegerArray* CalcOffset2SumIndex(Int64 code);
    // Decodes into buffer 4 (returned through sumIndex); false at the first hidden member.
    bool CalcOffset2SumIndexVisible(Int64 code, TIntegerArray*& sumIndex);
    // Sets to -1 every entry whose bit is set in line (in the array given) and returns the code.
    Int64 CalcLineOffset(TIntegerArray& sumIndex, Cardinal line) const;
    // Decodes a code into a sum index of the caller (not one of the shared buffers).
    void DecodeCellCode(Int64 code, TIntegerArray& sumIndex) const;
    // Calls f with the code of every parent cell of a cell (entries: one per active dimension;
    // they hold the cell again on return): each combination in which at least one of the
    // multi-level positions holds a proper ancestor of its member and every other position its
    // member, once each.
    void ForEachParentCell(const std::vector<Integer>& positions, Integer* entries,
                           const std::function<void(Int64)>& f) const;
    // Every entry is a total or a visible member.
    bool IsVisible(const TIntegerArray& sumIndex) const;
    // No entry of a sum index without totals is a member with children.
    bool IsLeaf(const TIntegerArray& sumIndex) const;

    // ---------------------------------------------------------------- computing
    // Cell-code weights of the active dimensions, then the base cells of every summary.
    void InitSummaries();
    // The parent cells of one summary, once per rebuild of the base cells. They are made when
    // first read (ParentTotals), as they would have been made here: the lines the layout shows
    // read what they need of them from the base cells in the meantime.
    void CalculateSummary(Integer sumID);
    // Makes the parent cells put off by CalculateSummary, with the member visibility of then.
    void ComputeDeferredParents();
    void CalculateParentValues(Integer sumID);
    // The parent cells of summaries that share their base cells, from one walk.
    void CalculateParentValues(const std::vector<Integer>& sumIDs);
    // One line of totals for the summary, and in the same pass for every visible summary that
    // lacks it.
    void CalcLine(Integer sumID, Cardinal line);
    // The second-pass statistics of every cell of one line of one summary.
    void CalcLine2(Cardinal line, TTotals* totals, Integer sumID, TInt64Array* lineKeys);
    // The mask of the computed line that line is cheapest to derive from, or 0.
    Cardinal GetBaseLineIndex(Cardinal line, TSummaryState* state) const;
    // The aggregate of a cell; false when the cell has no value. The sum index is not changed.
    bool GetAggregate(TSummaryState* state, const TIntegerArray* sumIndex, TFunction function, Double& value);
    // The aggregates of several summaries at one cell, each as GetAggregate reads it (has[i] false
    // where it has none); the cell's code, its line and its place among the line's keys, which all
    // summaries share, are found once.
    void GetAggregates(const TIntegerArray* sumIndex, Integer count, TSummaryState* const* states,
                       const TFunction* functions, Double* values, bool* has);
    // The totals of the line of sumIndex's total positions for one summary, with their
    // statistics computed; nil without such a summary or line.
    TTotals* GetLineTotal(Integer sumID, const TIntegerArray* sumIndex);
    // No summary whose parent cells are computed has a value at the cell.
    bool IsIndexSparse(const TIntegerArray* sumIndex);
    // IsIndexSparse of sumIndex with each of members at position, in one walk of their line per
    // summary: has[i] is 1 where members[i]'s cell is not sparse. The lines are computed as the
    // calls one by one would compute them, in the same order. sumIndex is left as it was.
    void MembersWithData(TIntegerArray& sumIndex, Integer position, const TIntegerArray& members,
                         std::vector<char>& has);
    // Summary states made again after summaries were added to or removed from the settings.
    void SetupSummaryData();
    // The positions of the active dimensions whose states have more than one level.
    std::vector<Integer> MultiLevelPositions() const;
    // How many custom functions the statistics compute.
    Integer CustomFunctionCount() const;
    // The settings follow the cube's dimension map (a new map or state), or its summaries (cube
    // read from a stream); neither notifies, a rebuild of the view follows.
    void SyncSummaries();
    void SyncSummaries2();
    // The settings changed: summaries added or removed rebuild the summary states, anything else
    // redraws (a gePivot bracket).
    void ChangeSummarySettings(bool structureChanged);
    void ChangeAggregate(bool value);
    void SetFunctionDefs(const TFunctionDefs* defs);
    // Takes over settings made elsewhere: the old ones are freed and the summaries follow the
    // cube at once.
    void AdoptSummarySettings(std::unique_ptr<TSummarySettings> settings);
    void RebuildGridSummaryArray();
    // The sub-functions of one cell: the item at (colNode, rowNode) of result from the function's
    // value block values (a nil node is position 0, the side without dimensions). Along the row
    // the column node's siblings count, along the column the row node's; a total stands for its
    // parent, and a total at the top level has no value.
    void CalcRankAlongRow(TLabelNode* colNode, TLabelNode* rowNode, const TFuncData* values,
                          TFuncData* result, TFunction function, TSummaryInfo* info);
    void CalcRankAlongCol(TLabelNode* colNode, TLabelNode* rowNode, const TFuncData* values,
                          TFuncData* result, TFunction function, TSummaryInfo* info);
    void CalcPercentAlongRow(TLabelNode* colNode, TLabelNode* rowNode, const TFuncData* values,
                             TFuncData* result, TFunction function, TSummaryInfo* info);
    void CalcPercentAlongCol(TLabelNode* colNode, TLabelNode* rowNode, const TFuncData* values,
                             TFuncData* result, TFunction function, TSummaryInfo* info);
    void CalcCompareWithPrevAlongRow(TLabelNode* colNode, TLabelNode* rowNode, const TFuncData* values,
                                     TFuncData* result, TFunction function, TSummaryInfo* info);
    void CalcCompareWithPrevAlongCol(TLabelNode* colNode, TLabelNode* rowNode, const TFuncData* values,
                                     TFuncData* result, TFunction function, TSummaryInfo* info);
    void CalcCumulativeSumAlongRow(TLabelNode* colNode, TLabelNode* rowNode, const TFuncData* values,
                                   TFuncData* result, TFunction function, TSummaryInfo* info);
    void CalcCumulativeSumAlongCol(TLabelNode* colNode, TLabelNode* rowNode, const TFuncData* values,
                                   TFuncData* result, TFunction function, TSummaryInfo* info);
    // The whole result block of a sub-function (not sstValue) at once: the same items as the
    // routines above called for every pair of nodes, with one sort (rank) or one running pass
    // (running sum) per sibling list and line, and one line total per line (percentages).
    void CalcSubFunction(TSubFunction subFunction, const TFuncData* values, TFuncData* result,
                         TFunction function, TSummaryInfo* info);
    void SortLookups(bool rows, bool cols);
    // Recomputes everything after a change of groups or member filters.
    void ChangeDimensionStates();

    // ---------------------------------------------------------------- header trees
    // Both trees anew from their roots, carrying the expanded nodes over (by member identity
    // while the old trees are alive, else by the saved member indexes).
    void RebuildLabelNodes();
    // The total lines the root levels need, computed ahead for the visible summaries.
    void PrecalcRootLines();
    // The root list of a tree: totals and members of dimIDs[0] whose cells hold data. Returns the
    // number of roots.
    Integer BuildRootLabelNodes(const TIntegerArray* dimIDs, std::unique_ptr<TLabelNodes>& nodes);
    // Expansion into the next dimension of dimIDs (the node's axis), and into the member's
    // children; each does nothing without its button or on an expanded node. Only combinations
    // with data get a node; a node whose candidates are all empty is marked expanded and stays
    // a leaf.
    void DoExpandLabelNode(TLabelNode* node, const TIntegerArray* dimIDs);
    void DoExpandLabelNodeChildren(TLabelNode* node, const TIntegerArray* dimIDs);
    // The node's buttons for the ways it can be expanded.
    void CalcExpandable(TLabelNode* node, const TIntegerArray* dimIDs);
    // Frees the children of an expanded node; its buttons come back.
    void DoCollapseLabelNode(TLabelNode* node, const TIntegerArray* dimIDs);
    // Numbers both trees, lists their leaves, and rebuilds captions, value blocks and sub-levels.
    void RebuildVisibleNodes();
    void RebuildCaptionNodes();
    void UpdateOpenLevels(const TLabelNodes* nodes, const TIntegerArray* dimIDs);
    void RecalcNodeOffsets(const TIntegerArray* dimIDs, TLabelNodes* nodes);
    // Expands the nodes of the group's tree that the saved nodes name; raises no events.
    void RestoreLabelNodes(TDimGroup group, const TOpenDimNodes* openNodes);
    // Saves the expanded nodes of both trees with their member identities, for a member tree
    // about to be rebuilt (the trees' member indexes mean nothing afterwards); the next
    // RebuildLabelNodes restores from these.
    void SaveOpenLabelNodes();
    // Sub-level nodes under every column leaf (or one free-standing set) and the data columns.
    void RebuildColSubLevelNodes();
    // The lowest node below a sub-level node (first children down), or below a column leaf's
    // first sub-level node; nil for nil or a node without sub-level nodes.
    TSubLevelNode* FindLowestSubLevelNode(TSubLevelNode* node) const;
    TSubLevelNode* FindLowestSubLevelNode(TLabelNode* node) const;
    // IsIndexSparse calls since the last RebuildLabelNodes (the layout's sparsity tests,
    // expansions included).
    Int64 IsIndexSparseCalls() const { return FIsIndexSparseCalls; }
    // GetAggregate calls since the view was made: benchmarks check that a redraw reads no value.
    Int64 GetAggregateCalls() const { return FGetAggregateCalls; }
    // Counts the changes that may have freed label, caption or sub-level nodes or their buttons;
    // a control that keeps a node between messages (a hovered node, a highlighted button)
    // checks it before use.
    UInt64 TreeGeneration() const { return FTreeGeneration; }

    // ---------------------------------------------------------------- pivot operations
    // Each operation brackets its change (one rebuild, one CM_GRIDINFO), asks the before-events
    // first (a refusal changes nothing and raises nothing more) and raises the after-events once
    // the bracket is closed. An operation that fails raises no after-event. MoveDim and SwapDims
    // leave ChangeCount at 0: they are not meant to be called inside another bracket.
    // Group and index arguments are positions in the row, column and page lists.
    void MoveDim(TDimGroup fromGroup, TDimGroup toGroup, Integer fromIndex, Integer toIndex);
    // toIndex counts the positions before the dimension leaves its place; a negative one is 0.
    // dgNone is no target (nothing happens).
    void MoveDim(Integer dimID, TDimGroup toGroup, Integer toIndex);
    void MoveDim(TDimensionState* state, TDimGroup toGroup, Integer toIndex);
    void DoMoveDim(Integer dimID, TDimGroup toGroup, bool& changed, Integer toIndex);
    void SwapDims(TDimGroup group1, TDimGroup group2, Integer index1, Integer index2);
    void SwapDims(Integer dimID1, Integer dimID2);
    void SwapDims(TDimensionState* state1, TDimensionState* state2);
    void DoSwapDimIDs(TDimensionState* state1, TDimensionState* state2, bool& changed);
    // Expands the node into its member's children (byChildren) or into the next dimension.
    void DrillDown(TLabelNode* node, bool byChildren);
    void DrillUp(TLabelNode* node);
    // Every node of the dimension opened (by hierarchy down to its lowest members, which then
    // open into the next dimension) or closed, with BeforePivot and AfterPivot per node.
    void ExpandAllNodes(TDimensionState* state);
    void ExpandAllNodes(const String& displayName);
    void CollapseAllNodes(TDimensionState* state);
    void CollapseAllNodes(const String& displayName);
    void DoExpandAllNodes(TDimensionState* state, const TIntegerArray* dimIDs, TLabelNodes* nodes);
    void DoCollapseAllNodes(TDimensionState* state, const TIntegerArray* dimIDs, TLabelNodes* nodes);
    // On a member node (a total stands for its parent): hide its later siblings; show only the
    // member and its descendants (its ancestors are hidden too); hide the member.
    void HideMembersBelow(TLabelNode* node);
    void HideMembersExceptThis(TLabelNode* node);
    void HideThisMember(TLabelNode* node);
    // Hooks for descendants; they do nothing here.
    virtual void ChangeDrillState(TDimensionState* state) {}
    virtual void ChangeFilterState(TDimensionState* state) {}

    // ---------------------------------------------------------------- member groups
    // The node's member into a group (a total stands for its parent; nothing for a node that is
    // or lies in a group).
    void MoveToGroup(TLabelNode* node, Integer groupIndex);
    void MoveToGroup(TLabelNode* node, const String& caption);
    // The later siblings of the node that are no totals and lie in no group, into the group, with
    // one rebuild and no pivot event.
    void GroupMembersBelow(TLabelNode* node, Integer groupIndex);
    void GroupMembersBelow(TLabelNode* node, const String& caption);

    // ---------------------------------------------------------------- sorting
    using TLabelNodesCompare = Integer (TGridInfo::*)(TLabelNodes* nodes, Integer i, TTotalAppearance ta,
                                                      Integer j);
    bool LabelNodesRankSort(TLabelNodes* nodes, TDimGroup group);
    bool SortLabelNodesByValue();
    // Sorts positions l..r of a sibling list; the scans never leave l..r, whatever the comparer.
    void QuickSortLabelNodes(TLabelNodes* nodes, Integer l, Integer r, TTotalAppearance ta,
                             TLabelNodesCompare compare);
    Integer LabelNodesCompareRanks(TLabelNodes* nodes, Integer i, TTotalAppearance ta, Integer j);
    Integer LabelNodesCompareValues(TLabelNodes* nodes, Integer i, TTotalAppearance ta, Integer j);
    // Ascending: cells without a value first, then by value, equal values in descending
    // database rank.
    Integer DoCompareValues(TLabelNode* node1, TLabelNode* node2);
    // The data column the value sort names, -1 when it is not shown (sortType then untouched).
    Integer GetSortedColumn(TValueSortType& sortType);
    Integer GetSortedColumn(TValueSortType& sortType, TSubLevelNode*& node);
    // Explicit forms store the column and direction; toggling forms cycle ascending, descending,
    // none on the stored column, or start ascending on another.
    void SetSortedColumn(TLabelNode* node, Integer sumIndex, TFunction func, TSubFunction subFunc,
                         TValueSortType sortType);
    void SetSortedColumn(TLabelNode* node, Integer sumIndex, TFunction func, TSubFunction subFunc);
    void SetSortedColumn(Integer col, TValueSortType sortType);
    void SetSortedColumn(Integer col);
    void SetSortedColumn(TSubLevelNode* node, TValueSortType sortType);
    void SetSortedColumn(TSubLevelNode* node);
    void SetSortedColumn(TLabelNode* node, TValueSortType sortType);
    void SetSortedColumn(TLabelNode* node);

    // ---------------------------------------------------------------- coloured cells
    // The comparable cells of the chosen data cell along its row or column, with their extremes;
    // ColoredCells stays nil when none has a value.
    void RebuildColoredCells(Integer row, Integer col);

    // ---------------------------------------------------------------- values and names
    bool GetDataAsDouble(Integer row, Integer col, Double& value);
    bool GetDataAsDouble(TLabelNode* rowNode, TLabelNode* colNode, Integer sumIndex, TFunction func,
                         TSubFunction subFunc, Double& value);
    bool GetDataAsDouble(TLabelNode* rowNode, Integer col, Double& value);
    String GetDimensionName(Integer dimID) const;
    String GetDimensionDisplayName(Integer dimID) const;
    String GetDimensionMemberAsString(Integer dimID, Integer memberIndex) const;
    String GetSummaryName(Integer sumID) const;
    String GetSummaryDisplayName(Integer sumID) const;

    // ---------------------------------------------------------------- drill-through and fact editing
    // The fact rows (fact-table positions, ascending) that the cell counts: the rows of its
    // members and their descendants, passing over rows of hidden members of row, column and
    // page dimensions and rows of members with children in row and column dimensions. Empty
    // for a hidden cell or an index that does not fit the view.
    std::unique_ptr<TIntegerArray> GetCellAggregateRecords(const TIntegerArray* sumIndex);
    std::unique_ptr<TIntegerArray> GetCellAggregateRecords(Integer row, Integer col);
    // The listed fact rows with the value of the summary and the member of every dimension
    // that is not composite; each record's Tag is its fact row. Owned by the view as component
    // owner; the caller may free it. Nil for no rows or a calculated summary.
    TkvMemoDataSet* BuildRecordsDataset(const TIntegerArray* records, TSummaryInfo* info);
    // The same for the rows of a data cell; nil outside the grid or for a calculated summary.
    TkvMemoDataSet* BuildCellDataset(Integer row, Integer col);
    // The key values and the summary value of every fact row of a data cell; nil when the cell
    // lists nothing or the cube keeps no key fields.
    TkvMemoDataSet* BuildCellKeyDataset(Integer row, Integer col);
    // Lets the user edit the summary values of a cell's fact rows; when the grid's
    // OnEditFactTable accepts the edited rows, they take their new values in the cube and every
    // view of it recomputes. The database is never written: that is the handler's task.
    void EditFactTable(Integer row, Integer col);
    // The editor's dataset after a post: its record's fact row joins the edited rows.
    void FactTableEditorAfterPost(TDataSet* dataSet);
    // One record per fact row of modified (fact rows, as in the records' Tags) that dataSet
    // holds, in ascending order: the key values, then the value of dataSet's first field. Owned
    // by the view; nil without rows or without key fields.
    TkvMemoDataSet* BuildModifiedRecords(TDataSet* dataSet, const TIntegerArray* modified);
    // Every record's last field becomes summary sumID of the fact row in its Tag; records whose
    // Tag lies outside the fact table are passed over.
    void UpdateCubeFactTable(TkvMemoDataSet* dataSet, Integer sumID);
    // The fact rows posted in the open editor (sorted, nil before the first post).
    TIntegerArray* EditedFactRows() const { return FDrillRows.get(); }

    // ---------------------------------------------------------------- chart datasets
    // Records per top-level node (not totals) of the first row and/or column dimension, with
    // the node texts and the aggregate of the summary named (by field name, then display name)
    // for the function, null where the cell has none. Owned by the view; nil when the view is
    // inactive, the trees are empty or no summary has that name.
    TkvMemoDataSet* BuildDatasetXY(const String& summaryName, TFunction function);
    TkvMemoDataSet* BuildDatasetX(const String& summaryName, TFunction function);
    TkvMemoDataSet* BuildDatasetY(const String& summaryName, TFunction function);

    // ---------------------------------------------------------------- settings
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);
    TSubLevelNodeType LowestSubLevelNode() const { return FLowestSubLevelNode; }
    void SetLowestSubLevelNode(TSubLevelNodeType value);
    TFunction DefaultFunction() const { return FDefaultFunction; }
    void SetDefaultFunction(TFunction value) { FDefaultFunction = value; }
    TSubFunction DefaultSubFunction() const { return FDefaultSubFunction; }
    void SetDefaultSubFunction(TSubFunction value) { FDefaultSubFunction = value; }
    const String& CurrentPivotStateName() const { return FCurrentPivotStateName; }
    // Restores the state of that name and makes it current (SetFCurrentPivotStateName).
    void SetCurrentPivotStateName(const String& value) { SetFCurrentPivotStateName(value); }

    // ---------------------------------------------------------------- saved containers
    // Save flags, which may be combined: the cube data, the pivot states, the current layout.
    static constexpr Integer sfCubeData = 1, sfPivotStates = 2, sfCurrentState = 4;
    // The compressed container with what Flags asks for and, when Data is given with Len > 0,
    // the caller's user block. Flags 0 writes an empty container (nothing at all before
    // compression); a view whose cube is not active raises before anything is written.
    void SaveToStream(TStream& Stream, Integer Flags, const void* Data = nullptr, Integer Len = 0);
    // The same into a file, which is replaced only once the whole file has been written.
    void SaveToFile(const String& FileName, Integer Flags, const void* Data = nullptr, Integer Len = 0);
    // Reads a whole container before anything changes: cube data, pivot states, the current
    // layout and the user block are read and checked first. Then the cube opens with the data
    // read (as the cube's own reader opens it), the current layout is restored, the pivot states
    // take the place of the view's, and the user block is copied. A container that fails to read,
    // or whose layout the view cannot hold, changes nothing (cube, layout, pivot states, current
    // name, buffer) and the error passes on. A view without a cube, or whose cube is inactive
    // while the container has pivot states but no cube data, refuses the container with
    // "Cannot restore pivot state for inactive grid". The forms with a buffer return the length
    // of the block copied (0 without one); those with a vector take the block whole.
    void LoadFromStream(TStream& Stream, TUserDataTarget& UserData);
    void LoadFromStream(TStream& Stream);
    Integer LoadFromStream(TStream& Stream, void* Data, Integer Capacity);
    void LoadFromStream(TStream& Stream, std::vector<Byte>& Data);
    void LoadFromFile(const String& FileName, TUserDataTarget& UserData);
    void LoadFromFile(const String& FileName);
    Integer LoadFromFile(const String& FileName, void* Data, Integer Capacity);
    void LoadFromFile(const String& FileName, std::vector<Byte>& Data);
    // The container uncompressed.
    void WriteCommonStream(TStream& Stream, Integer Flags, const void* Data = nullptr, Integer Len = 0);
    void ReadCommonStream(TStream& Stream, TUserDataTarget& UserData);

    // ---------------------------------------------------------------- pivot states
    // Field names of the dimensions (nil for nil), and IDs of the dimension states with those
    // field names (ignoring case; unknown names dropped, always a new list).
    std::unique_ptr<TStringArray> DimIDs2Strings(const TIntegerArray* ids) const;
    std::unique_ptr<TIntegerArray> DimStrings2IDs(const TStringArray* names) const;
    // A new state holding the current layout; the caller owns it.
    std::unique_ptr<TPivotState> CreateCurrentPivotState();
    // Saves the layout under the name (an existing state of that name in any letter case is
    // overwritten and keeps its spelling), which becomes current; then OnSavePivotState.
    void SaveCurrentPivotState(const String& name);
    // Deletes the state; the current name is cleared when it was that one; OnDeletePivotState
    // when a state was deleted.
    void DeletePivotState(const String& name);
    // Nothing for the current name (ignoring case); empty clears it; a known name becomes current
    // (stored spelling) and its state is restored; an unknown name changes nothing.
    void SetFCurrentPivotStateName(const String& name);
    // The state named CurrentPivotStateName, or nil.
    TPivotState* GetCurrentPivotState() const;
    // Applies a state in one change bracket (gePivotStateChange). A state that cannot be the
    // view's (more active dimensions or cells than cell codes hold) raises ECubeError and leaves
    // the layout as it was; so does any other failure, which then passes on.
    void RestorePivotState(const TPivotState* state);
    void DoRestorePivotState(const TPivotState* state);

    // ---------------------------------------------------------------- structures
    TSummaryHelpers* SummaryHelpers() const { return FSummaryHelpers.get(); }
    Integer RowRootCount() const { return FRowRootCount; }
    Integer ColRootCount() const { return FColRootCount; }
    TPointerArray* VisibleRowNodes() const { return FVisibleRowNodes.get(); }
    TPointerArray* VisibleColNodes() const { return FVisibleColNodes.get(); }
    TPointerArray* DataColumns() const { return FDataColumns.get(); }
    TIntegerArray* RowDimIDs() const { return FRowDimIDs.get(); }
    TIntegerArray* ColDimIDs() const { return FColDimIDs.get(); }
    TIntegerArray* PageDimIDs() const { return FPageDimIDs.get(); }
    TLabelNodes* RowLabelNodes() const { return FRowLabelNodes.get(); }
    TLabelNodes* ColLabelNodes() const { return FColLabelNodes.get(); }
    TSubLevelNodes* ColSubLevelNodes() const { return FColSubLevelNodes.get(); }
    TCaptionNodes* RowCaptionNodes() const { return FRowCaptionNodes.get(); }
    TCaptionNodes* ColCaptionNodes() const { return FColCaptionNodes.get(); }
    TGridSummaryArray* GridSummaryArray() const { return FGridSummaryArray.get(); }
    TIntegerArray* VisibleRowDimIDs() const { return FVisibleRowDimIDs.get(); }
    TIntegerArray* VisibleColDimIDs() const { return FVisibleColDimIDs.get(); }
    Integer DataColumnsPerColNode() const { return FDataColumnsPerColNode; }
    TValueSortData* ValueSortData() const { return FValueSortData.get(); }
    TOpenDimNodes* SavedRowOpenNodes() const { return FSavedRowOpenNodes.get(); }
    TOpenDimNodes* SavedColOpenNodes() const { return FSavedColOpenNodes.get(); }
    TColoredCells* ColoredCells() const { return FColoredCells.get(); }
    TSummaryStates* SummaryStates() const { return FSummaryStates.get(); }
    TPivotStates* PivotStates() const { return FPivotStates.get(); }
    TSummarySettings* SummarySettings() const { return FSummarySettings.get(); }
    TDimensionStates* DimensionStates() const { return FDimensionStates.get(); }
    TFunctionDefs* FunctionDefs() const { return FFunctionDefs.get(); }
    TPivotEventArgs* PivotEventArgs() const { return FPivotEventArgs.get(); }
    TIntegerArray* ActiveDimIDs() const { return FActiveDimIDs.get(); }
    TIntegerArray* ActiveIndexOfDim() const { return FActiveIndexOfDim.get(); }
    // The dimension state of an ID, nil when there is none.
    TDimensionState* DimState(Integer dimID) const;

    // ---------------------------------------------------------------- events
    TGeneralEvent BeforePivot, AfterPivot;
    TQuarlexBeforeMoveDimEvent BeforeMoveDim;
    TQuarlexAfterMoveDimEvent AfterMoveDim;
    TQuarlexBeforeSwapDimsEvent BeforeSwapDims;
    TQuarlexAfterSwapDimsEvent AfterSwapDims;
    TQuarlexOnExpandDimValueEvent OnExpandDimValue;
    TOnCompareDimensionMembers OnCompareDimensionMembers;
    TOnEditFactTableEvent OnEditFactTable;
    TOnCalcAggregateFunctionEvent OnCalcAggregateFunction;
    TPivotStateEvent OnSavePivotState, OnDeletePivotState;

protected:
    // The cube's message CM_QUARLEX.
    void CMQuarlexMessage(TMessage& message);
    void Notification(TComponent* component, TOperation operation) override;

private:
    bool IsLoading() const;
    bool OwnerDesigning() const;
    bool OwnerDestroying() const;
    // Ends a bracket without rebuilding or posting: a failure inside it leaves the bracket closed
    // and the cursor restored.
    void AbandonChange() noexcept;
    Integer MemberCountOf(Integer dimID) const;
    // The fact scan of InitSummaries: base cells of every summary.
    void ScanFacts();
    // The cube's summary values changed (an accepted fact edit): every total is computed again;
    // layout, expansions, filters and sorts stay.
    void FactValuesChanged();
    // Decodes a code into entries (one per active dimension).
    void DecodeCode(Int64 code, Integer* entries) const;
    // Decodes like CalcOffset2SumIndexVisible into entries; false at the first hidden member.
    bool DecodeVisible(Int64 code, Integer* entries) const;
    // The fact iterator a two-pass function needs, sorted when the median is needed, with its
    // parent links.
    void PrepareStatistics(TSummaryState* state, TFunction function);
    Int64 EncodeEntries(const Integer* entries) const;
    // The parent cells of the summaries, their base cells filtered by the visibility put by
    // (all visible when visible is nil and there is no test).
    void CalculateParentValues(const std::vector<Integer>& sumIDs, bool test,
                               const std::vector<std::vector<std::uint8_t>>* visible);
    // The member visibility of the active positions, as IsVisible reads it now.
    std::vector<std::vector<std::uint8_t>> VisibilitySnapshot() const;
    // Line line of each state of the batch merged into its tree: from the cells of a computed
    // line (its keys, and each state's totals on them), or without keys from the cell level.
    void DeriveLine(Cardinal line, const TInt64Array* baseKeys, const std::vector<const TTotals*>& baseTotals,
                    const std::vector<TSummaryState*>& batch,
                    std::vector<std::unique_ptr<TSummaryArray>>& trees) const;
    // The lines the layout shows: trailing row dimensions totalled with trailing column
    // dimensions totalled, fewest totalled positions first.
    std::vector<Cardinal> LayoutLines() const;
    friend class TGridInfoChange;
    friend class TSummaryHelper;
    // The fill of the value blocks reads the cell-code tables and computes lines.
    friend class TValueFill;

    std::unique_ptr<TSummaryHelpers> FSummaryHelpers;
    TCustomQuarlex* FCube = nullptr;
    Integer FChangeCount = 0;
    Integer FRowRootCount = 1;
    Integer FColRootCount = 1;
    std::unique_ptr<TPointerArray> FVisibleRowNodes;
    std::unique_ptr<TPointerArray> FVisibleColNodes;
    std::unique_ptr<TPointerArray> FDataColumns;
    std::unique_ptr<TIntegerArray> FRowDimIDs;
    std::unique_ptr<TIntegerArray> FColDimIDs;
    std::unique_ptr<TIntegerArray> FPageDimIDs;
    std::unique_ptr<TLabelNodes> FRowLabelNodes;
    std::unique_ptr<TLabelNodes> FColLabelNodes;
    std::unique_ptr<TSubLevelNodes> FColSubLevelNodes;
    std::unique_ptr<TCaptionNodes> FRowCaptionNodes;
    std::unique_ptr<TCaptionNodes> FColCaptionNodes;
    TCursor FSavedCursor = crDefault;
    std::unique_ptr<TGridSummaryArray> FGridSummaryArray;
    std::unique_ptr<TIntegerArray> FVisibleRowDimIDs;
    std::unique_ptr<TIntegerArray> FVisibleColDimIDs;
    Integer FDataColumnsPerColNode = 0;
    std::unique_ptr<TValueSortData> FValueSortData;
    std::unique_ptr<TOpenDimNodes> FSavedRowOpenNodes;
    std::unique_ptr<TOpenDimNodes> FSavedColOpenNodes;
    std::unique_ptr<TColoredCells> FColoredCells;
    std::unique_ptr<TSummaryStates> FSummaryStates;
    std::unique_ptr<TPivotStates> FPivotStates;
    TWinControl* FOwnerControl = nullptr;
    std::vector<TWinControl*> FLinkedControls;
    std::unique_ptr<TIntegerArray> FSumIndexes[4];
    std::unique_ptr<TSummarySettings> FSummarySettings;
    bool FWordWrap = false;
    UInt64 FActiveCapacity = 0;
    TSubLevelNodeType FLowestSubLevelNode = TSubLevelNodeType::ltSubFunction;
    TFunction FDefaultFunction = TFunction::stSum;
    TSubFunction FDefaultSubFunction = TSubFunction::sstValue;
    std::unique_ptr<TDimensionStates> FDimensionStates;
    std::unique_ptr<TIntegerArray> FDrillRows;
    std::unique_ptr<TkvMemoDataSet> FDrillDataSet;
    std::unique_ptr<TFunctionDefs> FFunctionDefs;
    String FCurrentPivotStateName;
    std::unique_ptr<TPivotEventArgs> FPivotEventArgs;
    std::unique_ptr<TIntegerArray> FActiveDimIDs;
    std::unique_ptr<TIntegerArray> FActiveIndexOfDim;
    // Per active position, as InitSummaries last set them: the weight, the member count (the
    // digit of the total) and the dimension state.
    std::vector<Int64> FCodeWeights;
    std::vector<Integer> FCodeTotals;
    std::vector<TDimensionState*> FCodeStates;
    // Summaries whose parent cells CalculateSummary put off, in the batches it formed, and the
    // visibility their base cells are filtered by (FDeferredTest false: none, no states).
    std::vector<std::vector<Integer>> FDeferredBatches;
    std::vector<std::vector<std::uint8_t>> FDeferredVisible;
    bool FDeferredTest = false;
    Int64 FIsIndexSparseCalls = 0;
    Int64 FGetAggregateCalls = 0;
    UInt64 FTreeGeneration = 0;
    // SaveOpenLabelNodes ran: the saved nodes wait for the next RebuildLabelNodes.
    bool FOpenNodesPending = false;
    // While RestorePivotState runs: where the dimension states keep what they replace.
    std::vector<std::unique_ptr<TDimStateUndo>>* FRestoreUndo = nullptr;
    // The data column of the running value sort; kept per view, so views never share it.
    Integer FValueSortColumn = -1;
};

// A change bracket of a view for code that may fail inside it: End closes it with the event (the
// outermost one rebuilds and posts); leaving the scope without End (an exception) closes it
// without rebuilding or posting, restoring the cursor when it was the outermost.
class TGridInfoChange {
public:
    explicit TGridInfoChange(TGridInfo& view) : FView(view) { FView.BeginChange(); }
    ~TGridInfoChange() {
        if (!FEnded) FView.AbandonChange();
    }
    TGridInfoChange(const TGridInfoChange&) = delete;
    TGridInfoChange& operator=(const TGridInfoChange&) = delete;
    void End(TGridInfoEvent event) {
        FEnded = true;
        FView.EndChange(event);
    }

private:
    TGridInfo& FView;
    bool FEnded = false;
};

} // namespace kv
