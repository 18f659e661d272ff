// Dimension states: the flat member list and its derived arrays, member settings, lookups by
// member text, sorting and the debug dumps. What reaches into the view lives in
// kvQuarlexDimStateView.cpp; the rank order of RebuildMembers in kvQuarlexDimStateOrder.cpp.

#include <algorithm>

#include "engine/kvQuarlex.h"
#include "engine/kvQuarlexDimStatePrivate.h"
#include "foundation/kvResStr.h"
#include "platform/runtime/QuickSort.h"
#include "platform/runtime/SortKeys.h"

namespace kv {

namespace {

// The sort every order of a state uses, over the raw items of an integer array.
template <typename Compare>
void SortPositions(TIntegerArray& order, Integer l, Integer r, Compare&& compare) {
    // compare gets two positions of the array, not its values, so each comparator reads order[i]
    // itself. The swap moves the raw items through the list pointer, the same buffer those
    // comparators read, so they always see the current arrangement.
    Integer* items = order.List();
    plat::QuickSortRange(l, r, compare, [items](Integer i, Integer j) { std::swap(items[i], items[j]); });
}

// order := the positions of ranks in ascending rank order, when the ranks are distinct and span
// at most four times their count; false (order untouched) otherwise.
bool PlaceDistinctRanks(const std::vector<Integer>& ranks, Integer* order) {
    // No ranks means nothing to place, which counts as success. Example: ranks {5, 7, 6} give lo
    // 5, hi 7 and span 3. The slots become [0, 2, 1], and order receives 0, 2, 1, the positions in
    // ascending rank.
    if (ranks.empty()) return true;
    const auto [lo, hi] = std::minmax_element(ranks.begin(), ranks.end());
    // The span is taken in 64 bits so that ranks at both ends of the Integer range cannot overflow
    // the subtraction.
    const Int64 span = Int64(*hi) - Int64(*lo) + 1;
    // The slot table is as long as the span, so a sparse set is refused instead. Ranks {0, 100}
    // give span 101, more than 4 × 2, and the caller sorts by comparison.
    if (span > 4 * static_cast<Int64>(ranks.size())) return false;
    std::vector<Integer> slots(static_cast<size_t>(span), -1);
    for (size_t i = 0; i < ranks.size(); ++i) {
        Integer& slot = slots[static_cast<size_t>(Int64(ranks[i]) - *lo)];
        // A repeated rank ends the attempt. Nothing has been written to order yet, because
        // positions are only copied out after this loop.
        if (slot >= 0) return false;
        slot = static_cast<Integer>(i);
    }
    // Walking the slots in ascending rank and skipping the empty ones writes exactly one position
    // per rank.
    for (Integer slot : slots)
        if (slot >= 0) *order++ = slot;
    return true;
}

// Makes an array of count items with the capacity reserved first. Only a nonzero value is written
// into every item.
std::unique_ptr<TIntegerArray> IntegerArray(Integer count, Integer value) {
    auto array = std::make_unique<TIntegerArray>();
    array->SetCapacity(count);
    array->SetCount(count);
    if (value != 0) array->FillWith(value);
    return array;
}

// Calls visit(node) for every node of the tree in preorder, without recursing over its depth.
template <typename Visit> void WalkPreorder(const TDimMembers& members, Visit&& visit) {
    // Each stack entry is a sibling list and the index of its next node to visit. The explicit
    // stack keeps a deep tree off the call stack.
    std::vector<std::pair<const TDimMembers*, Integer>> stack{{&members, 0}};
    while (!stack.empty()) {
        auto& [list, index] = stack.back();
        if (index >= list->Count()) {
            stack.pop_back();
            continue;
        }
        // The index is advanced before the visit and before any push, because emplace_back may
        // reallocate the stack and leave the list and index references dangling.
        TDimMember* node = list->GetItem(index++);
        visit(node);
        // Children are pushed after the visit, so a parent always comes before its subtree. Its
        // later siblings resume once that subtree's entry is popped.
        if (node->Children() != nullptr && node->Children()->Count() > 0)
            stack.emplace_back(node->Children(), 0);
    }
}

} // namespace

// ================================================================ TDimensionState
TDimensionState::~TDimensionState() = default;

// FAttribute is stored before the tree is built from the dimension because it is passed to it. The
// default group is added next, so RebuildMembers, run without reordering, finds it in the tree and
// the flat list starts in plain preorder.
void TDimensionState::InitFromDimension(Integer dimID, TDimension* dimension) {
    FDimID = dimID;
    FDimension = dimension;
    FDimGroup = dimension->DimGroup();
    FTotalAppearance = dimension->TotalAppearance();
    FDisplayName = dimension->DisplayName();
    FSortType = dimension->SortType();
    FAttribute = dimension->DefaultAttribute();
    FMembers->InitFromTDimension(*dimension, FAttribute);
    InitGroups();
    RebuildMembers(false);
}

// Reuses the groups list when one exists, and its case sensitivity is reapplied each time.
void TDimensionState::InitGroups() {
    if (FGroups)
        FGroups->Clear();
    else
        FGroups = std::make_unique<TDimMembers>(false);
    FGroups->SetCaseSensitive(FCaseSensitive);
    // The default group gets a negative member index. The code here that reads a cube member
    // (RebuildMembers, ChangeAttribute, GetMemberID) requires a nonnegative one, so the group is
    // skipped there.
    auto group = std::make_unique<TDimMember>(LoadResString(_kvDefaultGroupCaption));
    group->SetMemberIndex(-2);
    // The groups list receives the plain pointer while the tree takes ownership. The group is
    // therefore a top-level node of the tree and is reached by its walks.
    FGroups->Add(group.get());
    FMembers->Add(std::move(group));
}

// A null members list becomes an empty one. A null groups list stays null, which SetCaseSensitive
// and InitGroups both handle.
void TDimensionState::ReplaceMembers(std::unique_ptr<TDimMembers> members,
                                     std::unique_ptr<TDimMembers> groups) {
    if (!members) members = std::make_unique<TDimMembers>();
    members->SetCaseSensitive(FCaseSensitive);
    if (groups) groups->SetCaseSensitive(FCaseSensitive);
    // The groups list only refers to nodes of the tree: it goes first.
    FGroups = std::move(groups);
    FMembers = std::move(members);
}

// Drops every array derived from the tree. The level count goes back to 1, not 0, as a list
// without hierarchy has one level. GetFirstChildrenIndex and GetNextChildrenIndex treat one level
// as no children.
void TDimensionState::FreeDerived() {
    FSortedOrder.reset();
    FSortRanks.reset();
    FLevels.reset();
    FLeafCounts.reset();
    FRootMembers.reset();
    FChildrenLists.reset();
    FMemberKeys.reset();
    FParentIndexes.reset();
    FStateIndexOfCubeMember.reset();
    FSortedIDs.reset();
    FSortedOriginalIDs.reset();
    FFlatMembers.reset();
    FMemberCount = 0;
    FLevelCount = 1;
}

void TDimensionState::RebuildMembers(bool reorder) {
    // The last build's flat list and ID orders: when the same members only change places, the
    // orders are carried over instead of sorted again.
    std::unique_ptr<TPointerArray> oldFlat = std::move(FFlatMembers);
    std::unique_ptr<TIntegerArray> oldOriginalIDs = std::move(FSortedOriginalIDs);
    std::unique_ptr<TIntegerArray> oldIDs = std::move(FSortedIDs);
    // FreeDerived runs only after the old arrays are moved out; otherwise it would free the orders
    // that can be carried over.
    FreeDerived();

    // Without a cube dimension there are no cube members: the map is empty and no node gets a key.
    const TIntegerArray* cubeIDs = FDimension != nullptr ? FDimension->MemberIDs() : nullptr;
    const Integer cubeCount = FDimension != nullptr ? FDimension->MemberCount() : 0;
    // Cube members that no node refers to keep -1 in this map, which FindIndexByID passes back as
    // not found.
    FStateIndexOfCubeMember = IntegerArray(cubeCount, -1);

    // The tree in preorder; the levels and descendant counts are taken from this sequence, where
    // a parent always comes before its children, whatever order the flat list gets.
    std::vector<TDimMember*> preorder;
    WalkPreorder(*FMembers, [&](TDimMember* node) { preorder.push_back(node); });
    const Integer n = static_cast<Integer>(preorder.size());
    FMemberCount = n;

    FFlatMembers = std::make_unique<TPointerArray>();
    FFlatMembers->SetCapacity(n);
    FFlatMembers->SetCount(n);
    void** flat = FFlatMembers->List();
    // With reorder, the flat list follows the members' SortRank values: RankOrder gives, for each
    // flat position, the preorder position to put there.
    if (reorder) {
        std::vector<Integer> ranks(static_cast<size_t>(n));
        for (Integer i = 0; i < n; ++i)
            ranks[static_cast<size_t>(i)] = preorder[static_cast<size_t>(i)]->SortRank();
        const std::vector<Integer> order = RankOrder(ranks);
        for (Integer i = 0; i < n; ++i)
            flat[i] = preorder[static_cast<size_t>(order[static_cast<size_t>(i)])];
    } else {
        std::copy(preorder.begin(), preorder.end(), flat);
    }
    // The old position of each member, when the list holds the last build's members. A node is
    // compared by address only, so a freed one is never read; one that took a freed node's
    // place cannot pass for it either, as its texts are checked once they are carried over.
    std::vector<Integer> moved;
    // Each member's FlatIndex still holds its position in the old list here, because the new ones
    // are only set below. Example: old [A, B, C] and new [C, A, B] give moved = [1, 2, 0], mapping
    // old position to new. A member whose old index does not point back at it empties moved, and
    // both orders are then sorted afresh.
    if (oldFlat && oldFlat->Count() == n && (oldOriginalIDs || oldIDs)) {
        moved.assign(static_cast<size_t>(n), -1);
        void* const* old = oldFlat->List();
        for (Integer j = 0; j < n; ++j) {
            TDimMember* member = static_cast<TDimMember*>(flat[j]);
            const Integer o = member->FlatIndex();
            if (o < 0 || o >= n || old[o] != flat[j]) {
                moved.clear();
                break;
            }
            moved[static_cast<size_t>(o)] = j;
        }
    }
    // The flat indexes are rewritten only after the comparison above, which needs the old ones.
    // They must also come before the parent indexes and levels below, which read the new ones.
    oldFlat.reset();
    for (Integer i = 0; i < n; ++i)
        static_cast<TDimMember*>(flat[i])->SetFlatIndex(i);

    FMemberKeys = IntegerArray(n, 0);
    FParentIndexes = IntegerArray(n, -1);
    Integer* keys = FMemberKeys->List();
    Integer* parents = FParentIndexes->List();
    Integer* stateIndex = FStateIndexOfCubeMember->List();
    const Integer idCount = cubeIDs != nullptr ? cubeIDs->Count() : 0;
    for (Integer j = 0; j < n; ++j) {
        TDimMember* member = static_cast<TDimMember*>(flat[j]);
        // A nonnegative member index names a cube member. It is checked against the ID list and
        // the cube's member count separately. A node beyond either keeps its default key or leaves
        // that map entry at -1.
        if (const Integer c = member->MemberIndex(); c >= 0) {
            if (c < idCount) keys[j] = cubeIDs->List()[c];
            if (c < cubeCount) stateIndex[c] = j;
        }
        // Parent indexes are final at this point because every FlatIndex was set in the loop
        // above.
        if (member->Parent() != nullptr) parents[j] = member->Parent()->FlatIndex();
    }
    // Member IDs in preorder, each from its parent's finished path; a group starts a path of
    // its own, and below a group that has a parent (no view makes one) the full walk is taken.
    for (TDimMember* member : preorder) {
        // Members whose parent is a top-level group fall into the last branch, so their path
        // starts with the group's own ID.
        const TDimMember* parent = member->Parent();
        if (!member->IsGroup() && parent == nullptr) {
            // A top member's path is its own ID.
            if (member->MemberID() != member->OriginalID()) member->SetMemberID(member->OriginalID());
        } else if (member->IsGroup() || parent == nullptr ||
                   (parent->IsGroup() && parent->Parent() != nullptr)) {
            member->MakeMemberID();
        } else {
            // Preorder guarantees the parent's path is final when a child is reached. Example: a
            // parent with path North and a child whose own ID is 7 give North.7.
            String id;
            id.reserve(parent->MemberID().size() + 1 + member->OriginalID().size());
            id += parent->MemberID();
            id += '.';
            id += member->OriginalID();
            member->SetMemberID(id);
        }
    }

    FChildrenLists = std::make_unique<TChildrenList>();
    FChildrenLists->SetCapacity(n);
    FChildrenLists->SetCount(n);
    // Every node starts at level 1, the level of a top node.
    FLevels = IntegerArray(n, 1);
    FLeafCounts = IntegerArray(n, 0);
    FRootMembers = std::make_unique<TIntegerArray>();
    Integer* levels = FLevels->List();
    Integer* leafCounts = FLeafCounts->List();
    // In preorder a parent's level is final before any child reads it, so each node gets one more
    // than its parent.
    for (TDimMember* member : preorder)
        if (const TDimMember* parent = member->Parent())
            levels[member->FlatIndex()] = levels[parent->FlatIndex()] + 1;
    // The reverse preorder handles every child before its parent, so a child's count is complete
    // when it is added, and the count covers all descendants. Example: A over B and C, and B over
    // D. D adds 1 to B, C adds 1 to A, then B adds 1 + 1, so A ends at 3.
    for (auto it = preorder.rbegin(); it != preorder.rend(); ++it)
        if (const TDimMember* parent = (*it)->Parent())
            leafCounts[parent->FlatIndex()] += 1 + leafCounts[(*it)->FlatIndex()];
    // Nodes are visited in ascending flat index, so every sibling list and the root list are
    // filled in ascending order, which the binary search in GetNextChildrenIndex needs.
    for (Integer k = 0; k < n; ++k) {
        if (const Integer p = parents[k]; p >= 0) {
            auto* list = FChildrenLists->Items(p);
            if (list == nullptr) {
                list = new TIntegerArray;
                FChildrenLists->PutItem(p, list);
            }
            list->Add(k);
        } else {
            FRootMembers->Add(k);
        }
        FLevelCount = std::max(FLevelCount, levels[k]);
    }

    // A fresh display order of n positions, which Sort and QuickSort rearrange later.
    FSortedOrder = IntegerArray(n, 0);
    FSortedOrder->FillRank();
    if (n > 0) {
        // Original IDs come first, because the copy below is taken from them.
        if (!TakeSortedIDs(FSortedOriginalIDs, oldOriginalIDs, moved, true)) RebuildSortedOriginalIDs();
        // When every ID path is the member's own ID (no hierarchy, no grouped members), both
        // orders come from the same texts and the same sort: copy instead of sorting again.
        bool same = true;
        for (Integer j = 0; j < n && same; ++j) {
            const TDimMember* member = static_cast<TDimMember*>(flat[j]);
            same = member->MemberID() == member->OriginalID();
        }
        if (same) {
            FSortedIDs = std::make_unique<TIntegerArray>();
            FSortedIDs->Assign(FSortedOriginalIDs.get());
        } else if (!TakeSortedIDs(FSortedIDs, oldIDs, moved, false)) {
            RebuildSortedIDs();
        }
    }
}

// ---------------------------------------------------------------- members
void TDimensionState::DoSetCaption(Integer index, const String& caption) {
    // An unchanged caption returns early, so no change is registered.
    TDimMember* member = Member(index);
    if (member->Caption() == caption) return;
    member->SetCaption(caption);
    RegisterChange(dcCaption);
}

void TDimensionState::DoSetVisible(Integer index, bool visible) {
    TDimMember* member = Member(index);
    if (member->Visible() == visible) return;
    member->SetVisible(visible);
    // The new visibility is pushed down to every descendant, so hiding a parent hides its whole
    // subtree.
    if (member->Children() != nullptr)
        WalkPreorder(*member->Children(), [visible](TDimMember* node) { node->SetVisible(visible); });
    // Page dimensions report their own visibility flag. NotifyFilter runs after the change has
    // been registered.
    RegisterChange(FDimGroup == TDimGroup::dgPage ? dcPageVisibility : dcVisibility);
    NotifyFilter(index);
}

// A text that names no member yields an empty caption rather than an error. The setters below
// likewise do nothing for such a text.
String TDimensionState::GetCaption(const String& memberText) const {
    const Integer index = MemberOfText(memberText);
    return index >= 0 ? DoGetCaption(index) : String();
}

void TDimensionState::SetCaption(const String& memberText, const String& caption) {
    if (const Integer index = MemberOfText(memberText); index >= 0) DoSetCaption(index, caption);
}

bool TDimensionState::GetVisible(const String& memberText) const {
    const Integer index = MemberOfText(memberText);
    return index >= 0 && DoGetVisible(index);
}

void TDimensionState::SetVisible(const String& memberText, bool visible) {
    if (const Integer index = MemberOfText(memberText); index >= 0) DoSetVisible(index, visible);
}

bool TDimensionState::GetIsGroup(const String& memberText) const {
    const Integer index = MemberOfText(memberText);
    return index >= 0 && DoGetIsGroup(index);
}

// An unknown text gives rank 0.
Integer TDimensionState::GetDatabaseRank(const String& memberText) const {
    const Integer index = MemberOfText(memberText);
    return index >= 0 ? DoGetDatabaseRank(index) : 0;
}

// ---------------------------------------------------------------- hierarchy
Integer TDimensionState::GetChildrenCount(Integer index) const {
    // A member without children has no list in the table, which counts as zero.
    const TIntegerArray* list = FChildrenLists->Items(index);
    return list != nullptr ? list->Count() : 0;
}

// The climb starts at the parent, so a member is not its own ancestor. A negative ancestor never
// matches, because the loop stops at p < 0.
bool TDimensionState::HasAsAncestor(Integer index, Integer ancestor) const {
    // The parents come from a tree, so the climb ends at a root within MemberCount steps.
    for (Integer p = GetParentIndex(index), steps = 0; p >= 0 && steps < FMemberCount;
         p = GetParentIndex(p), ++steps)
        if (p == ancestor) return true;
    return false;
}

Integer TDimensionState::GetFirstChildrenIndex(Integer index) const {
    // With a single level there is no hierarchy, so -1 comes back even for index < 0, the request
    // for the root list.
    if (FLevelCount < 2) return -1;
    const TIntegerArray* list = index < 0 ? FRootMembers.get() : FChildrenLists->Items(index);
    return list != nullptr && list->Count() > 0 ? list->GetItem(0) : -1;
}

Integer TDimensionState::GetNextChildrenIndex(Integer parent, Integer index) const {
    if (FLevelCount <= 1) return -1;
    const TIntegerArray* list = parent < 0 ? FRootMembers.get() : FChildrenLists->Items(parent);
    if (list == nullptr) return -1;
    // Sibling lists are filled in flat order, so they are ascending.
    const Integer* begin = list->List();
    const Integer* end = begin + list->Count();
    // Example: siblings [2, 5, 9] give 9 for index 5, and -1 for 9 (the last one) or for 4 (not a
    // sibling).
    const Integer* it = std::lower_bound(begin, end, index);
    if (it == end || *it != index || it + 1 == end) return -1;
    return *(it + 1);
}

// ---------------------------------------------------------------- lookups
Integer TDimensionState::FindMember(const String& text) const {
    // A text that is not found gives -1.
    Integer index = -1;
    return DoFindMember(index, text) ? index : -1;
}

bool TDimensionState::DoFindMember(Integer& index, const String& text) const {
    // NormalizeMemberPath decides whether the text is a full ID path, searched among MemberID
    // values, or a plain member ID, searched among OriginalID values.
    bool isPath = false;
    const String id = NormalizeMemberPath(text, isPath);
    return isPath ? FindID(id, index) : FindOriginalID(id, index);
}

namespace {

// The leftmost entry of ids whose text equals id; the texts are sorted with AnsiCompareStr,
// which orders them for AnsiCompareText as well.
template <typename Text>
bool SearchIDs(const TIntegerArray* ids, const TPointerArray* flat, bool caseSensitive, std::string_view id,
               Integer& index, Text text) {
    if (ids == nullptr || flat == nullptr) return false;
    Integer lo = 0, hi = ids->Count() - 1;
    bool found = false;
    // On an equal text the search keeps going left, so the leftmost equal entry wins, and index is
    // written only on a match. Example: texts [a, b, b, c] searched for b. Mid 1 matches and hi
    // becomes 0; mid 0 is smaller, so lo becomes 1 and index stays 1.
    while (lo <= hi) {
        // Taking the midpoint as lo plus half the distance keeps it from overflowing.
        const Integer mid = lo + (hi - lo) / 2;
        const Integer member = ids->GetItem(mid);
        const String& t = text(static_cast<const TDimMember*>(flat->GetItem(member)));
        const int c = caseSensitive ? AnsiCompareStr(t, id) : AnsiCompareText(t, id);
        if (c < 0) {
            lo = mid + 1;
        } else {
            if (c == 0) {
                found = true;
                index = member;
            }
            hi = mid - 1;
        }
    }
    return found;
}

} // namespace

bool TDimensionState::FindID(const String& id, Integer& index) const {
    return SearchIDs(FSortedIDs.get(), FFlatMembers.get(), FCaseSensitive, id, index,
                     [](const TDimMember* m) -> const String& { return m->MemberID(); });
}

bool TDimensionState::FindOriginalID(const String& id, Integer& index) const {
    return SearchIDs(FSortedOriginalIDs.get(), FFlatMembers.get(), FCaseSensitive, id, index,
                     [](const TDimMember* m) -> const String& { return m->OriginalID(); });
}

// The value is mapped to a cube member index through the cube dimension, then to a state position.
// No node, or an index beyond the map, gives -1.
Integer TDimensionState::FindIndexByID(const Variant& id) const {
    if (FDimension == nullptr || !FStateIndexOfCubeMember) return -1;
    const Integer c = FDimension->FindIndexByID(id);
    return c >= 0 && c < FStateIndexOfCubeMember->Count() ? FStateIndexOfCubeMember->GetItem(c) : -1;
}

// id is left untouched when the member has no cube member, as for a group with a negative index,
// or when no cube dimension is attached.
void TDimensionState::GetMemberID(Integer index, Variant& id) const {
    const Integer c = Member(index)->MemberIndex();
    if (c >= 0 && FDimension != nullptr && c < FDimension->MemberCount()) id = FDimension->GetMemberID(c);
}

String TDimensionState::GetFieldName() const {
    return FDimension != nullptr ? FDimension->FieldName() : String();
}

// ---------------------------------------------------------------- settings
void TDimensionState::SetDisplayName(const String& name) {
    // An equal name registers nothing.
    if (FDisplayName == name) return;
    FDisplayName = name;
    RegisterChange(dcDisplayName);
}

void TDimensionState::SetAttribute(const String& name) {
    // The comparison ignores case, so a change of case alone keeps the old name and registers
    // nothing.
    if (AnsiSameText(FAttribute, name)) return;
    ChangeAttribute(name, true);
    RegisterChange(dcAttribute);
}

// Captions come from the attribute's own caption list when it has any, else from the dimension's
// string keys, else from the numeric member IDs as text. With recaption false, only the name is
// stored.
void TDimensionState::ChangeAttribute(const String& name, bool recaption) {
    FAttribute = name;
    if (!recaption || FDimension == nullptr) return;
    const TStringArray* source = nullptr;
    if (const TAttributeList* attributes = FDimension->AttributeList())
        if (const TStringArray* values = attributes->FindCaptions(name);
            values != nullptr && values->Count() > 0)
            source = values;
    if (source == nullptr)
        if (const TStringArray* keys = FDimension->StringKeys(); keys != nullptr && keys->Count() > 0)
            source = keys;
    const TIntegerArray* ids = FDimension->MemberIDs();
    // Group nodes are top-level nodes of the tree, so this walk reaches grouped members too.
    WalkPreorder(*FMembers, [&](TDimMember* node) {
        const Integer c = node->MemberIndex();
        // Nodes without a cube member, such as groups, keep their captions. An index beyond the
        // chosen source leaves the caption as it is.
        if (c < 0) return;
        if (source != nullptr) {
            if (c < source->Count()) node->SetCaption(source->GetItem(c));
        } else if (ids != nullptr && c < ids->Count()) {
            node->SetCaption(IntToStr(ids->GetItem(c)));
        }
    });
}

void TDimensionState::SetTotalAppearance(TTotalAppearance value) {
    if (FTotalAppearance == value) return;
    FTotalAppearance = value;
    RegisterChange(dcTotalAppearance);
}

void TDimensionState::SetSortType(TDimSortType value) {
    if (FSortType == value) return;
    // Sort runs before the change is registered, so listeners see the new order.
    Sort(value);
    RegisterChange(dcSortType);
}

void TDimensionState::Sort(TDimSortType sortType) {
    FSortType = sortType;
    // An empty state only records the type.
    const Integer n = FMemberCount;
    if (n == 0) return;
    // The order array is replaced when its size no longer matches the members, and it is reset
    // before every sort.
    if (!FSortedOrder || FSortedOrder->Count() != n) FSortedOrder = IntegerArray(n, 0);
    FSortedOrder->FillRank();
    const Integer* order = FSortedOrder->List();
    switch (sortType) {
    case TDimSortType::dsDatabase: {
        std::vector<Integer> ranks(static_cast<size_t>(n));
        for (Integer i = 0; i < n; ++i)
            ranks[static_cast<size_t>(i)] = Member(i)->DatabaseRank();
        // Every view sorts its visible dimensions on each layout. Distinct ranks have one
        // ascending order, which any sort finds: placed by rank in one pass where they span few
        // values. Equal ranks keep their flat order.
        if (PlaceDistinctRanks(ranks, FSortedOrder->List())) break;
        // The rank comparison yields -1, 0 or 1 without subtracting, so extreme ranks cannot
        // overflow. It reads positions through order, the same buffer the swaps move.
        SortPositions(*FSortedOrder, 0, n - 1, [&](Integer i, Integer p) {
            const Integer a = ranks[static_cast<size_t>(order[i])], b = ranks[static_cast<size_t>(order[p])];
            return a != b ? (a > b) - (a < b) : FlatOrder(order[i], order[p]);
        });
        break;
    }
    case TDimSortType::dsNameAsc:
    case TDimSortType::dsNameDesc: {
        // Captions are turned into sort keys once per member, and the comparisons work on those
        // keys.
        TAnsiSortKeys keys;
        keys.Reserve(static_cast<size_t>(n));
        for (Integer i = 0; i < n; ++i)
            keys.Add(Member(i)->Caption());
        // The sign flips only the caption comparison, not the FlatOrder tie-break, so equal
        // captions keep the same relative order in both directions.
        const int sign = sortType == TDimSortType::dsNameAsc ? 1 : -1;
        SortPositions(*FSortedOrder, 0, n - 1, [&](Integer i, Integer p) {
            const int c = keys.Compare(size_t(order[i]), size_t(order[p]));
            return c != 0 ? sign * c : FlatOrder(order[i], order[p]);
        });
        break;
    }
    case TDimSortType::dsCustom:
        SortCustom();
        break;
    }
}

void TDimensionState::SetCaseSensitive(bool value) {
    // The flag applies to both member lists and, through FCaseSensitive, to every later search in
    // SearchIDs.
    FCaseSensitive = value;
    FMembers->SetCaseSensitive(value);
    if (FGroups) FGroups->SetCaseSensitive(value);
}

void TDimensionState::RegisterChange(Integer flags) {
    // A state not held by a collection registers nothing.
    if (FStates != nullptr) FStates->RegisterChange(this, flags);
}

void TDimensionState::CalcFiltered() {
    // The state counts as filtered as soon as one member is hidden, and the scan stops there.
    FFiltered = false;
    for (Integer i = 0; i < FMemberCount && !FFiltered; ++i)
        FFiltered = !Member(i)->Visible();
}

// ---------------------------------------------------------------- sorting
void TDimensionState::QuickSort(Integer l, Integer r, const TCompare& compare) {
    // Without an order array there is nothing to sort.
    if (!FSortedOrder) return;
    // The range is checked once, so the scans that stay inside it need no checks of their own.
    if (l < r) {
        FSortedOrder->ValidIndex(l);
        FSortedOrder->ValidIndex(r);
    }
    SortPositions(*FSortedOrder, l, r, compare);
}

void TDimensionState::QuickSort(Integer l, Integer r, TCompareMethod compare) {
    // The member-function comparator is wrapped so both overloads share one sort.
    QuickSort(l, r, [this, compare](Integer i, Integer j) { return (this->*compare)(i, j); });
}

void TDimensionState::GetIndexSortRank() {
    if (!FSortedOrder) return;
    // Builds the inverse of FSortedOrder: FSortRanks[member] is that member's display position.
    // Example: order [2, 0, 1] gives ranks [1, 2, 0]. Entries outside 0..n-1 are skipped, leaving
    // that slot at its default.
    const Integer n = FSortedOrder->Count();
    FSortRanks = IntegerArray(n, 0);
    Integer* ranks = FSortRanks->List();
    const Integer* order = FSortedOrder->List();
    for (Integer i = 0; i < n; ++i)
        if (order[i] >= 0 && order[i] < n) ranks[order[i]] = i;
}

void TDimensionState::SortIDs(std::unique_ptr<TIntegerArray>& ids, bool original) {
    const Integer n = FMemberCount;
    // A fresh array is made when none exists. Fewer than two members need no sort.
    if (!ids) ids = std::make_unique<TIntegerArray>();
    ids->SetCount(n);
    ids->FillRank();
    if (n < 2) return;
    TAnsiSortKeys keys;
    keys.Reserve(static_cast<size_t>(n));
    // original picks the text sorted: OriginalID for plain-ID lookups, MemberID for paths.
    for (Integer i = 0; i < n; ++i)
        keys.Add(original ? Member(i)->OriginalID() : Member(i)->MemberID());
    Integer* items = ids->List();
    // Distinct texts have one sorted order, which any sort finds; a sort of the keys' prefixes
    // held in place finds it at a fraction of the cost of sorting positions. Equal texts are
    // left in the order our own quicksort gives them (FindID relies on it), which only it knows.
    struct TEntry {
        std::uint64_t Prefix;
        Integer Index;
        bool Ascii;
    };
    // Each entry holds the key's 64-bit prefix, the member position and the key's IsAscii flag.
    std::vector<TEntry> entries(static_cast<size_t>(n));
    for (Integer i = 0; i < n; ++i)
        entries[static_cast<size_t>(i)] = TEntry{keys.Prefix(size_t(i)), i, keys.IsAscii(size_t(i))};
    auto samePrefix = [](const TEntry& x, const TEntry& y) {
        return x.Prefix == y.Prefix && x.Ascii == y.Ascii;
    };
    // Prefixes decide the order only when both keys share the ASCII flag and the prefixes differ.
    // Otherwise the full keys are compared, and positions break remaining ties.
    std::sort(entries.begin(), entries.end(), [&](const TEntry& x, const TEntry& y) {
        if (x.Prefix != y.Prefix && x.Ascii == y.Ascii) return x.Prefix < y.Prefix;
        const int c = keys.Compare(size_t(x.Index), size_t(y.Index));
        return c != 0 ? c < 0 : x.Index < y.Index;
    });
    // Adjacent entries are checked. A full comparison is made only where prefix and flag both
    // agree, since a different prefix under the same flag already separates the texts.
    bool distinct = true;
    for (Integer i = 1; i < n && distinct; ++i) {
        const TEntry& x = entries[static_cast<size_t>(i - 1)];
        const TEntry& y = entries[static_cast<size_t>(i)];
        distinct = !samePrefix(x, y) || keys.Compare(size_t(x.Index), size_t(y.Index)) != 0;
    }
    // When all texts are distinct, the sorted positions are written straight into the array.
    if (distinct) {
        for (Integer i = 0; i < n; ++i)
            items[i] = entries[static_cast<size_t>(i)].Index;
        return;
    }
    // Otherwise positions are sorted with the same quicksort the other orders use, comparing keys
    // through the array's current items.
    SortPositions(*ids, 0, n - 1,
                  [&](Integer i, Integer p) { return keys.Compare(size_t(items[i]), size_t(items[p])); });
}

bool TDimensionState::TakeSortedIDs(std::unique_ptr<TIntegerArray>& ids, std::unique_ptr<TIntegerArray>& old,
                                    const std::vector<Integer>& moved, bool original) {
    const Integer n = FMemberCount;
    // Carrying over needs an old array and a moved map, both of n entries. An empty moved map,
    // left by a failed match in RebuildMembers, is refused here.
    if (!old || old->Count() != n || static_cast<Integer>(moved.size()) != n) return false;
    // The old array is rewritten in place from old flat positions to new ones, and on a false
    // return the caller drops it. Example: old order [2, 0, 1] with moved [1, 2, 0] becomes [0, 1,
    // 2].
    Integer* items = old->List();
    for (Integer i = 0; i < n; ++i) {
        if (items[i] < 0 || items[i] >= n) return false;
        items[i] = moved[static_cast<size_t>(items[i])];
    }
    // Strictly ascending texts are the one order a sort can give, ties and all; anything else
    // (a text changed, two texts now equal) is sorted again.
    auto text = [&](Integer i) -> const String& {
        return original ? Member(items[i])->OriginalID() : Member(items[i])->MemberID();
    };
    for (Integer i = 1; i < n; ++i)
        if (AnsiCompareStrFast(text(i - 1), text(i)) >= 0) return false;
    // On success the remapped array itself becomes the order, without a copy.
    ids = std::move(old);
    return true;
}

void TDimensionState::RebuildSortedIDs() {
    SortIDs(FSortedIDs, false);
}

void TDimensionState::RebuildSortedOriginalIDs() {
    SortIDs(FSortedOriginalIDs, true);
}

// Both arguments are positions in FSortedOrder, not member indexes, and captions compare
// case-sensitively.
Integer TDimensionState::CompareCaptions(Integer index1, Integer index2) const {
    return AnsiCompareStr(Member(FSortedOrder->GetItem(index1))->Caption(),
                          Member(FSortedOrder->GetItem(index2))->Caption());
}

Integer TDimensionState::CompareDatabaseRanks(Integer index1, Integer index2) const {
    const Integer a = Member(FSortedOrder->GetItem(index1))->DatabaseRank();
    const Integer b = Member(FSortedOrder->GetItem(index2))->DatabaseRank();
    // Returns -1, 0 or 1 without subtracting the ranks.
    return (a > b) - (a < b);
}

namespace {

template <typename NameIndex>
Integer CompareNames(const TDimensionState& state, Integer index1, Integer index2, NameIndex nameIndex) {
    // nameIndex maps each caption to a number, and members compare by those numbers. Two captions
    // mapped to the same number compare equal.
    const Integer a = nameIndex(state.Member(state.SortedOrder()->GetItem(index1))->Caption());
    const Integer b = nameIndex(state.Member(state.SortedOrder()->GetItem(index2))->Caption());
    return (a > b) - (a < b);
}

} // namespace

Integer TDimensionState::CompareLongDayNames(Integer index1, Integer index2) const {
    return CompareNames(*this, index1, index2, LongDayIndex);
}

Integer TDimensionState::CompareLongMonthNames(Integer index1, Integer index2) const {
    return CompareNames(*this, index1, index2, LongMonthIndex);
}

Integer TDimensionState::CompareShortDayNames(Integer index1, Integer index2) const {
    return CompareNames(*this, index1, index2, ShortDayIndex);
}

Integer TDimensionState::CompareShortMonthNames(Integer index1, Integer index2) const {
    return CompareNames(*this, index1, index2, ShortMonthIndex);
}

// ---------------------------------------------------------------- dumps
namespace {

template <typename Text>
void WriteIDs(TStream& stream, const TIntegerArray* ids, const TDimensionState& state, Text text) {
    // The stream is rewound and written from its start. A missing order writes NIL and nothing
    // else.
    stream.SetPosition(0);
    if (ids == nullptr) {
        stream.WriteBuffer("NIL", 3);
        return;
    }
    for (Integer i = 0; i < ids->Count(); ++i) {
        const Integer member = ids->GetItem(i);
        // Example: entry 3 holding member 12 writes "i: 00003   Index: 00012    Value: ", then the
        // member's text and CR LF.
        const String line =
            Format("i: %s   Index: %s    Value: %s\r\n",
                   {FormatFloat("00000", i), FormatFloat("00000", member), text(state.Member(member))});
        stream.WriteBuffer(line.data(), static_cast<Int64>(line.size()));
    }
}

} // namespace

void TDimensionState::IDs2Stream(TStream& stream) const {
    WriteIDs(stream, FSortedIDs.get(), *this, [](const TDimMember* m) { return m->MemberID(); });
}

void TDimensionState::OriginalIDs2Stream(TStream& stream) const {
    WriteIDs(stream, FSortedOriginalIDs.get(), *this, [](const TDimMember* m) { return m->OriginalID(); });
}

void TDimensionState::IDs2File(const String& fileName) const {
    SaveFileSafely(fileName, [this](TStream& stream) { IDs2Stream(stream); });
}

void TDimensionState::OriginalIDs2File(const String& fileName) const {
    SaveFileSafely(fileName, [this](TStream& stream) { OriginalIDs2Stream(stream); });
}

// ================================================================ TDimensionStates
TDimensionStates::TDimensionStates(TGridInfo* gridInfo) : FGridInfo(gridInfo) {}

TDimensionStates::~TDimensionStates() = default;

void TDimensionStates::EndUpdate() {
    // The change is reported once the count reaches zero. A count already at zero or below reports
    // it on every call.
    if (--FUpdateCount <= 0) DoChange();
}

void TDimensionStates::RegisterChange(TDimensionState* state, Integer flags) {
    // A state is listed once; a repeated change ORs its flags into the earlier entry. Example:
    // dcCaption, then dcSortType for the same state, leave one entry holding both flags.
    const auto it = std::find(FChangedStates.begin(), FChangedStates.end(), state);
    if (it != FChangedStates.end()) {
        FChangedFlags[static_cast<size_t>(it - FChangedStates.begin())] |= flags;
    } else {
        FChangedStates.push_back(state);
        FChangedFlags.push_back(flags);
    }
    // With no update pending, every change is reported at once.
    if (FUpdateCount <= 0) DoChange();
}

void TDimensionStates::CalcAllFiltered() {
    for (Integer i = 0; i < Count(); ++i)
        if (TDimensionState* state = Items(i)) state->CalcFiltered();
}

TDimensionState* TDimensionStates::FindDimID(Integer id) const {
    // The ID is the position in this collection, so an out-of-range value gives nil rather than an
    // error.
    return id >= 0 && id < Count() ? Items(id) : nullptr;
}

TDimensionState* TDimensionStates::FindDisplayName(std::string_view name) const {
    // The first state whose display name matches, ignoring case, is returned; empty slots are
    // skipped.
    for (Integer i = 0; i < Count(); ++i)
        if (TDimensionState* state = Items(i); state != nullptr && AnsiSameText(state->DisplayName(), name))
            return state;
    return nullptr;
}

TDimensionState* TDimensionStates::FindFieldName(std::string_view name) const {
    // The field name comes from the state's cube dimension. A state without one has an empty name,
    // so it matches only an empty search.
    for (Integer i = 0; i < Count(); ++i)
        if (TDimensionState* state = Items(i); state != nullptr && AnsiSameText(state->GetFieldName(), name))
            return state;
    return nullptr;
}

} // namespace kv
