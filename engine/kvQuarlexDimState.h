#pragma once
// The per-view state of the cube's dimensions: for each dimension its own member tree (with the
// view's member groups), the flat member list that numbers the members for the view, the
// hierarchy arrays derived from it, member visibility and captions, and the dimension's display
// name, attribute, placement, sort type and total appearance.
//
// Changes are collected by the view's TDimensionStates and turned into one rebuild of the view,
// also across a batch (BeginUpdate ... EndUpdate).
//
// Included by kvQuarlex.h; code includes that header.

#include <functional>
#include <memory>
#include <vector>

#include "engine/kvQuarlexData.h"
#include "engine/kvQuarlexMembers.h"
#include "platform/runtime/Components.h"

namespace kv {

class TGridInfo;
class TDimensionStates;
class TDimStateUndo;
class TSaveMembers;
class TStreamedDimState;
class TStreamedDimStates;

// Per member the list of its children's member indexes in flat order; nil for a member without
// children. Owns the lists.
class TChildrenList : public TObjectArray {
public:
    TIntegerArray* Items(Integer index) const { return static_cast<TIntegerArray*>(GetItem(index)); }
    TIntegerArray* operator[](Integer index) const { return Items(index); }
};

// What a change of a dimension state asks of the view; the flags of one batch are or-ed.
enum TDimStateChange : Integer {
    dcDisplayName = 1,
    dcCaption = 2,
    dcAttribute = 4,
    dcTotalAppearance = 8,
    dcSortType = 16,
    dcGroups = 32,
    dcPageVisibility = 64,
    dcVisibility = 128,
    dcFullRebuild = 256,
};

// ================================================================ TDimensionState
class TDimensionState : public TPersistent {
public:
    // Compares the members at two positions of SortedOrder: negative, 0 or positive.
    using TCompare = std::function<Integer(Integer index1, Integer index2)>;
    using TCompareMethod = Integer (TDimensionState::*)(Integer index1, Integer index2) const;

    // A state of the view's dimension states (none without a view).
    explicit TDimensionState(TGridInfo* gridInfo);
    ~TDimensionState() override;
    TDimensionState(const TDimensionState&) = delete;
    TDimensionState& operator=(const TDimensionState&) = delete;

    // Takes placement, total appearance, display name, sort type and attribute from the
    // dimension and builds the member tree and the flat list from it.
    void InitFromDimension(Integer dimID, TDimension* dimension);
    // The flat list and everything derived from it, after the member tree changed. With reorder
    // the members are put in the order of their sort ranks first (members without a rank last).
    void RebuildMembers(bool reorder);
    // Groups back to the default group alone ("Others"), appended to the member tree.
    void InitGroups();
    // Takes over a member tree built elsewhere (an editor's copies) with the list of its group
    // nodes (nil: none); the old tree is freed. The flat list is stale until RebuildMembers.
    void ReplaceMembers(std::unique_ptr<TDimMembers> members, std::unique_ptr<TDimMembers> groups);

    // ---------------------------------------------------------------- member groups
    // A group is a top-level member with the group flag; grouped members are copies placed
    // under it with copies of their ancestors. Group indexes are positions in Groups. The
    // operations below that change the tree rebuild the flat list, ask the view to recompute
    // and raise its AfterPivot; a change that would make the view's cell codes overflow leaves
    // the tree as it was and raises ECubeError.
    // The index of the group with that caption (an existing one raises nothing).
    Integer AddGroup(const String& caption);
    // The first group whose caption equals caption (case as CaseSensitive says), -1 when none.
    Integer FindGroup(const String& caption) const;
    // The group the member lies in, -1 when none.
    Integer GetMemberGroup(Integer index) const;
    void MoveToGroup(Integer index, Integer groupIndex);
    void MoveToGroup(Integer index, const String& caption);
    void MoveToGroup(const String& memberText, Integer groupIndex);
    void MoveToGroup(const String& memberText, const String& caption);
    // The tree surgery alone; the flat list is stale until RebuildMembers. False when nothing
    // moved (no such group, or the member is already in it).
    bool DoMove2Group(Integer index, Integer groupIndex);
    bool DoMove2Group(Integer index, const String& caption);
    void RemoveFromGroup(Integer index);
    void RemoveFromGroup(const String& memberText);
    bool DoRemoveFromGroup(Integer index, Integer& groupIndex);
    // Members back to the top level; the group leaves Groups. An emptied group stays in the
    // tree after ClearGroup; DeleteGroup removes it too (except the default group 0).
    void ClearGroup(Integer groupIndex);
    void ClearGroup(const String& caption);
    void DeleteGroup(Integer groupIndex);
    void DeleteGroup(const String& caption);
    bool DoClearGroup(Integer groupIndex, bool deleteEmptied);

    // ---------------------------------------------------------------- members by index
    // Every index below must name a member (EArrayError otherwise).
    String GetMemberAsString(Integer index) const { return DoGetCaption(index); }
    String GetCaption(Integer index) const { return DoGetCaption(index); }
    void SetCaption(Integer index, const String& caption) { DoSetCaption(index, caption); }
    bool GetVisible(Integer index) const { return DoGetVisible(index); }
    void SetVisible(Integer index, bool visible) { DoSetVisible(index, visible); }
    bool GetIsGroup(Integer index) const { return DoGetIsGroup(index); }
    Integer GetDatabaseRank(Integer index) const { return DoGetDatabaseRank(index); }
    const String& DoGetCaption(Integer index) const { return Member(index)->Caption(); }
    bool DoGetVisible(Integer index) const { return Member(index)->Visible(); }
    bool DoGetIsGroup(Integer index) const { return Member(index)->IsGroup(); }
    Integer DoGetDatabaseRank(Integer index) const { return Member(index)->DatabaseRank(); }
    void DoSetCaption(Integer index, const String& caption);
    // Shows or hides the member with all its descendants and raises the view's AfterPivot
    // (opFilter); nothing when the member's flag already has that value.
    void DoSetVisible(Integer index, bool visible);

    // ---------------------------------------------------------------- members by text
    // A member text as FindMember takes it. Unknown texts: empty caption, false, false, 0; the
    // setters do nothing.
    String GetCaption(const String& memberText) const;
    void SetCaption(const String& memberText, const String& caption);
    bool GetVisible(const String& memberText) const;
    void SetVisible(const String& memberText, bool visible);
    bool GetIsGroup(const String& memberText) const;
    Integer GetDatabaseRank(const String& memberText) const;

    // ---------------------------------------------------------------- hierarchy
    Integer GetLevel(Integer index) const { return FLevels->GetItem(index); }
    Integer GetLeafCount(Integer index) const { return FLeafCounts->GetItem(index); }
    Integer GetParentIndex(Integer index) const { return FParentIndexes->GetItem(index); }
    Integer GetChildrenCount(Integer index) const;
    bool HasChildren(Integer index) const { return FChildrenLists->Items(index) != nullptr; }
    bool IsLeaf(Integer index) const { return !HasChildren(index); }
    // True when ancestor lies above index (index itself excluded).
    bool HasAsAncestor(Integer index, Integer ancestor) const;
    // The first child of index, the first root member for index < 0; -1 when none or when the
    // dimension has no hierarchy.
    Integer GetFirstChildrenIndex(Integer index) const;
    // The member after index among the children of parent (the root members for parent < 0).
    Integer GetNextChildrenIndex(Integer parent, Integer index) const;

    // ---------------------------------------------------------------- lookups
    // The member index of a member text: "[a].[b]" or "a.b" names a member by its ID path, a
    // single part ("[a]" or "a") by its own key. -1 when unknown.
    Integer FindMember(const String& text) const;
    bool DoFindMember(Integer& index, const String& text) const;
    // Binary searches over SortedIDs (SortedOriginalIDs) for an ID text as FindMember builds it;
    // the first of equal entries is found.
    bool FindID(const String& id, Integer& index) const;
    bool FindOriginalID(const String& id, Integer& index) const;
    // The member index of the cube member with that key value, -1 when there is none here.
    Integer FindIndexByID(const Variant& id) const;
    // The key value of the member's cube member (left as it is for a group).
    void GetMemberID(Integer index, Variant& id) const;
    String GetFieldName() const;

    // ---------------------------------------------------------------- settings
    void SetDisplayName(const String& name);
    // Changes the attribute whose values caption the members (compared ignoring case).
    void SetAttribute(const String& name);
    void ChangeAttribute(const String& name, bool recaption);
    void SetTotalAppearance(TTotalAppearance value);
    void SetSortType(TDimSortType value);
    // Puts SortedOrder in the order of sortType (which becomes the sort type).
    void Sort(TDimSortType sortType);
    void SetCaseSensitive(bool value);
    // Asks the view to recompute everything that depends on this dimension.
    void FullRebuild() { RegisterChange(dcFullRebuild); }
    void RegisterChange(Integer flags);
    void CalcFiltered();

    // ---------------------------------------------------------------- sorting
    // Sorts SortedOrder[l..r] by compare on positions of SortedOrder.
    void QuickSort(Integer l, Integer r, const TCompare& compare);
    void QuickSort(Integer l, Integer r, TCompareMethod compare);
    // SortRanks := the position of each member index in SortedOrder.
    void GetIndexSortRank();
    void RebuildSortedIDs();
    void RebuildSortedOriginalIDs();
    // Comparers of the members at two positions of SortedOrder. Month and day comparers order by
    // the position of the caption among FormatSettings' names; other captions come first.
    Integer CompareCaptions(Integer index1, Integer index2) const;
    Integer CompareDatabaseRanks(Integer index1, Integer index2) const;
    Integer CompareLongDayNames(Integer index1, Integer index2) const;
    Integer CompareLongMonthNames(Integer index1, Integer index2) const;
    Integer CompareShortDayNames(Integer index1, Integer index2) const;
    Integer CompareShortMonthNames(Integer index1, Integer index2) const;

    // ---------------------------------------------------------------- pivot states
    // The state as a pivot state saves it, and its members: groups, grouped leaves and hidden
    // ungrouped leaves, each named by its key.
    std::unique_ptr<TStreamedDimState> BuildStreamedDimState() const;
    std::unique_ptr<TSaveMembers> BuildSaveMembers() const;
    // Takes the saved settings, rebuilds the member tree from the dimension and applies the saved
    // members. Registers no change: the view that restores rebuilds itself.
    // With undo, what the restore replaces is kept there, so that it can be put back.
    void RestoreStreamedDimState(const TStreamedDimState& state, TDimStateUndo* undo = nullptr);
    // Every member visible and ungrouped, then the records applied in order; keys the dimension
    // does not have and group indexes that name no group are passed over. The flat list is
    // stale afterwards until RebuildMembers.
    void RestoreSaveMembers(const TSaveMembers* list);
    // For each member index, the index the member gets when a saved state of this one is
    // restored (-1 for a node the restore does not make again); empty when every member keeps
    // its index.
    std::vector<Integer> RestoredMemberIndexes() const;

    // ---------------------------------------------------------------- dumps
    // One line per entry of SortedIDs (SortedOriginalIDs): its position, member index and ID;
    // "NIL" when the order was never built.
    void IDs2Stream(TStream& stream) const;
    void IDs2File(const String& fileName) const;
    void OriginalIDs2Stream(TStream& stream) const;
    void OriginalIDs2File(const String& fileName) const;

    // ---------------------------------------------------------------- fields
    TGridInfo* GridInfo() const { return FGridInfo; }
    Integer DimID() const { return FDimID; }
    TDimension* Dimension() const { return FDimension; }
    // Member indexes in sort order, and the position of each member index in it (nil until
    // GetIndexSortRank).
    TIntegerArray* SortedOrder() const { return FSortedOrder.get(); }
    TIntegerArray* SortRanks() const { return FSortRanks.get(); }
    Integer OpenLevels() const { return FOpenLevels; }
    void SetOpenLevels(Integer value) { FOpenLevels = value; }
    TDimGroup DimGroup() const { return FDimGroup; }
    // Only stores the placement; moving a dimension is the view's operation.
    void SetDimGroup(TDimGroup value) { FDimGroup = value; }
    UInt64 CellCodeWeight() const { return FCellCodeWeight; }
    void SetCellCodeWeight(UInt64 value) { FCellCodeWeight = value; }
    TTotalAppearance TotalAppearance() const { return FTotalAppearance; }
    Integer MemberCount() const { return FMemberCount; }
    TIntegerArray* Levels() const { return FLevels.get(); }
    // Per member the number of its descendants.
    TIntegerArray* LeafCounts() const { return FLeafCounts.get(); }
    TIntegerArray* RootMembers() const { return FRootMembers.get(); }
    TChildrenList* ChildrenLists() const { return FChildrenLists.get(); }
    Integer LevelCount() const { return FLevelCount; }
    // Per member the key (member ID) of its cube member.
    TIntegerArray* MemberKeys() const { return FMemberKeys.get(); }
    TIntegerArray* ParentIndexes() const { return FParentIndexes.get(); }
    // Per cube member its member index here, -1 when it is not here.
    TIntegerArray* StateIndexOfCubeMember() const { return FStateIndexOfCubeMember.get(); }
    TDimMembers* Members() const { return FMembers.get(); }
    TDimMembers* Groups() const { return FGroups.get(); }
    // Every node of Members in preorder (or rank order); the member index is the position here.
    TPointerArray* FlatMembers() const { return FFlatMembers.get(); }
    TDimMember* Member(Integer index) const { return static_cast<TDimMember*>(FFlatMembers->GetItem(index)); }
    bool Filtered() const { return FFiltered; }
    const String& DisplayName() const { return FDisplayName; }
    const String& Attribute() const { return FAttribute; }
    TDimensionStates* States() const { return FStates; }
    bool CaseSensitive() const { return FCaseSensitive; }
    TIntegerArray* SortedOriginalIDs() const { return FSortedOriginalIDs.get(); }
    TIntegerArray* SortedIDs() const { return FSortedIDs.get(); }
    TDimSortType SortType() const { return FSortType; }

private:
    void FreeDerived();
    // A group operation keeps a copy of the member tree to put back when its result cannot be
    // the view's (kvQuarlexGroups.cpp).
    friend class TGroupEdit;
    // Puts back what a restore of a saved state replaced (kvQuarlexPivotStates.cpp).
    friend class TDimStateUndo;
    // The member index of a member text, or -1.
    Integer MemberOfText(const String& text) const { return FindMember(text); }
    // Sorts the positions 0..n-1 of ids by the ID texts of the members.
    void SortIDs(std::unique_ptr<TIntegerArray>& ids, bool original);
    // ids := old, a sorted ID order of the last build, with each member index moved to
    // moved[index], when the texts it lists are still strictly ascending; false otherwise
    // (old is left spoiled).
    bool TakeSortedIDs(std::unique_ptr<TIntegerArray>& ids, std::unique_ptr<TIntegerArray>& old,
                       const std::vector<Integer>& moved, bool original);
    // SortedOrder in the order the view's member comparison gives.
    void SortCustom();
    // Tells the view's AfterPivot that a member was shown or hidden.
    void NotifyFilter(Integer index);

    TGridInfo* FGridInfo;
    Integer FDimID = 0;
    TDimension* FDimension = nullptr;
    std::unique_ptr<TIntegerArray> FSortedOrder;
    std::unique_ptr<TIntegerArray> FSortRanks;
    Integer FOpenLevels = 1;
    TDimGroup FDimGroup = TDimGroup::dgNone;
    UInt64 FCellCodeWeight = 0;
    TTotalAppearance FTotalAppearance = TTotalAppearance::taFirst;
    Integer FMemberCount = 0;
    std::unique_ptr<TIntegerArray> FLevels;
    std::unique_ptr<TIntegerArray> FLeafCounts;
    std::unique_ptr<TIntegerArray> FRootMembers;
    std::unique_ptr<TChildrenList> FChildrenLists;
    Integer FLevelCount = 1;
    std::unique_ptr<TIntegerArray> FMemberKeys;
    std::unique_ptr<TIntegerArray> FParentIndexes;
    std::unique_ptr<TIntegerArray> FStateIndexOfCubeMember;
    std::unique_ptr<TDimMembers> FMembers;
    std::unique_ptr<TDimMembers> FGroups;
    std::unique_ptr<TPointerArray> FFlatMembers;
    bool FFiltered = false;
    String FDisplayName;
    String FAttribute;
    TDimensionStates* FStates;
    bool FCaseSensitive = false;
    std::unique_ptr<TIntegerArray> FSortedOriginalIDs;
    std::unique_ptr<TIntegerArray> FSortedIDs;
    TDimSortType FSortType = TDimSortType::dsDatabase;
};

// ================================================================ TDimensionStates
// The view's dimension states, one per cube dimension at the slot of its dimension ID; owns
// them. Collects the changes of its states and applies them to the view: at once, or once at
// the end of a batch.
class TDimensionStates : public TObjectArray {
public:
    explicit TDimensionStates(TGridInfo* gridInfo);
    ~TDimensionStates() override;

    TDimensionState* Items(Integer index) const { return static_cast<TDimensionState*>(GetItem(index)); }
    TDimensionState* operator[](Integer index) const { return Items(index); }
    TGridInfo* GridInfo() const { return FGridInfo; }
    Integer UpdateCount() const { return FUpdateCount; }

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    // Adds flags to what the state changed; applied at once outside a batch.
    void RegisterChange(TDimensionState* state, Integer flags);
    // Turns the collected changes into one rebuild of the view: its summaries are recomputed for
    // groups, visibility and full rebuilds; otherwise the strongest of: the total nodes of a row
    // or column dimension, the re-sort of rows and/or columns, the grid layout for names,
    // captions and attributes.
    void DoChange();
    void CalcAllFiltered();
    // Nil outside 0..Count-1.
    TDimensionState* FindDimID(Integer id) const;
    // The first state whose display name (its dimension's field name) equals name ignoring
    // case; nil when none.
    TDimensionState* FindDisplayName(std::string_view name) const;
    TDimensionState* FindFieldName(std::string_view name) const;
    // One saved record per state, in dimension order.
    std::unique_ptr<TStreamedDimStates> BuildStreamedDimStates() const;

private:
    TGridInfo* FGridInfo;
    Integer FUpdateCount = 0;
    // The states changed since the last DoChange, with their flags.
    std::vector<TDimensionState*> FChangedStates;
    std::vector<Integer> FChangedFlags;
};

} // namespace kv
