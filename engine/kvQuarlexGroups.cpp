// Member groups of a dimension state: groups are top-level members with the group flag, and a
// grouped member is a copy placed under its group below copies of its ancestors, so that the
// group's cells cover exactly its members. Also the view's group operations on label nodes.
//
// The surgery works on nodes, not on member indexes: between two moves of one batch the flat
// list is stale. Sibling lists are searched through hash maps, and the leaves of a move are
// freed list by list, so grouping many members costs in proportion to the lists touched.
#include <unordered_map>
#include <unordered_set>

#include "engine/kvQuarlex.h"
#include "engine/kvQuarlexPivotPrivate.h"

namespace kv {

namespace {

TDimMember* TopOf(TDimMember* member) {
    while (member->Parent() != nullptr)
        member = member->Parent();
    return member;
}

// The members of the subtree that have no child list, in preorder; the member itself when it
// has none. An emptied group keeps its (empty) list and so has no leaves.
std::vector<TDimMember*> LeavesOf(TDimMember* member) {
    std::vector<TDimMember*> leaves;
    std::vector<TDimMember*> stack{member};
    while (!stack.empty()) {
        TDimMember* node = stack.back();
        stack.pop_back();
        if (node->Children() == nullptr) {
            leaves.push_back(node);
            continue;
        }
        for (Integer i = node->Children()->Count() - 1; i >= 0; --i)
            stack.push_back(node->Children()->GetItem(i));
    }
    return leaves;
}

// Visits the nodes of the lists (and below them) in preorder, without recursion.
template <typename Visit> void VisitPreorder(std::vector<TDimMember*> roots, Visit&& visit) {
    std::vector<TDimMember*> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
        TDimMember* node = stack.back();
        stack.pop_back();
        visit(node);
        if (const TDimMembers* children = node->Children())
            for (Integer i = children->Count() - 1; i >= 0; --i)
                stack.push_back(children->GetItem(i));
    }
}

// One group edit's view of the tree: finds the member of a cube index in a sibling list (the
// first one, as a scan would), makes copies of paths, and frees leaves with their emptied
// ancestors.
class TTreeSurgery {
public:
    explicit TTreeSurgery(TDimMembers* top) : FTop(top) {}

    // Recreates the path (top node first) under anchor (nil: the top level) and returns the
    // node that stands for its last entry.
    TDimMember* RecreatePath(TDimMember* anchor, const std::vector<TDimMember*>& path) {
        TDimMember* current = anchor;
        for (TDimMember* source : path) {
            TDimMembers* list = current != nullptr ? current->NeedChildren() : FTop;
            auto& index = IndexOf(list);
            auto it = index.find(source->MemberIndex());
            if (it != index.end()) {
                current = it->second;
                continue;
            }
            std::unique_ptr<TDimMember> copy = source->Clone();
            TDimMember* added = copy.get();
            if (current != nullptr)
                current->AppendChild(std::move(copy));
            else
                FTop->Add(std::move(copy));
            index.emplace(added->MemberIndex(), added);
            current = added;
        }
        return current;
    }

    // Frees the leaves; a parent left without children loses its list and is freed in turn,
    // unless it is a group and emptied groups are kept.
    void DeleteLeaves(const std::vector<TDimMember*>& leaves, bool deleteEmptiedGroups) {
        std::vector<TDimMember*> doomed = leaves;
        while (!doomed.empty()) {
            std::unordered_set<TDimMember*> set(doomed.begin(), doomed.end());
            // The lists that hold them, each compacted once.
            std::vector<std::pair<TDimMember*, TDimMembers*>> lists;
            std::unordered_set<TDimMembers*> seen;
            for (TDimMember* node : doomed) {
                TDimMembers* list = node->Parent() != nullptr ? node->Parent()->Children() : FTop;
                if (list != nullptr && seen.insert(list).second) lists.emplace_back(node->Parent(), list);
            }
            std::vector<TDimMember*> next;
            for (auto [parent, list] : lists) {
                auto cached = FIndex.find(list);
                void** items = list->List();
                Integer kept = 0;
                for (Integer i = 0; i < list->Count(); ++i) {
                    auto* node = static_cast<TDimMember*>(items[i]);
                    if (set.count(node) == 0) {
                        items[kept++] = node;
                        continue;
                    }
                }
                list->SetCount(kept);
                // The list's lookup is made again when needed: a freed node may have been the
                // first of its member index there.
                if (cached != FIndex.end()) FIndex.erase(cached);
                if (parent != nullptr && kept == 0 && (!parent->IsGroup() || deleteEmptiedGroups)) {
                    parent->FreeChildren();
                    next.push_back(parent);
                }
            }
            for (TDimMember* node : doomed)
                delete node;
            doomed = std::move(next);
        }
    }

private:
    std::unordered_map<Integer, TDimMember*>& IndexOf(TDimMembers* list) {
        auto [it, inserted] = FIndex.try_emplace(list);
        if (inserted)
            for (Integer i = list->Count() - 1; i >= 0; --i)
                it->second[list->GetItem(i)->MemberIndex()] = list->GetItem(i);
        return it->second;
    }

    TDimMembers* FTop;
    std::unordered_map<const TDimMembers*, std::unordered_map<Integer, TDimMember*>> FIndex;
};

// The path of a leaf for a move: the leaf and its ancestors without group nodes, top first.
std::vector<TDimMember*> PathWithoutGroups(TDimMember* leaf) {
    std::vector<TDimMember*> path;
    for (TDimMember* node = leaf; node != nullptr; node = node->Parent())
        if (!node->IsGroup()) path.push_back(node);
    return {path.rbegin(), path.rend()};
}

void RaiseGroupEvent(TDimensionState& state, TPivotOperation operation, Integer memberIndex,
                     const String& memberID, Integer groupIndex) {
    TGridInfo* view = state.GridInfo();
    if (view == nullptr || view->PivotEventArgs() == nullptr) return;
    TPivotArgsScope scope(view);
    TPivotEventArgs* args = view->PivotEventArgs();
    args->Clear();
    if (!view->AfterPivot) return;
    args->SetOperation(operation);
    args->SetDimensionState(&state);
    args->SetMemberIndex(memberIndex);
    args->SetMemberID(memberID);
    args->SetGroupIndex(groupIndex);
    RaisePivotEvent(view, view->AfterPivot);
}

} // namespace

// ================================================================ TGroupEdit
// Around one group operation of a state: the view's expanded nodes are saved by member identity
// before the tree changes (the member indexes they hold mean nothing afterwards), and while the
// dimension is active a copy of the tree is kept, so that a result whose cell codes would not
// fit is undone instead of leaving the view computing with codes that overflow.
class TGroupEdit {
public:
    explicit TGroupEdit(TDimensionState& state) : FState(state) {
        TGridInfo* view = state.GridInfo();
        if (view == nullptr) return;
        if (view->GetActive()) view->SaveOpenLabelNodes();
        const TIntegerArray* active = view->ActiveIndexOfDim();
        if (!view->GetActive() || active == nullptr || state.DimID() < 0 ||
            state.DimID() >= active->Count() || active->GetItem(state.DimID()) < 0)
            return;
        FCopy = std::make_unique<TDimMembers>();
        FCopy->SetCaseSensitive(state.Members()->CaseSensitive());
        std::vector<std::pair<const TDimMembers*, TDimMember*>> work{{state.Members(), nullptr}};
        while (!work.empty()) {
            auto [list, into] = work.back();
            work.pop_back();
            for (Integer i = 0; i < list->Count(); ++i) {
                TDimMember* node = list->GetItem(i);
                std::unique_ptr<TDimMember> copy = node->Clone();
                TDimMember* added = copy.get();
                if (into != nullptr)
                    into->AppendChild(std::move(copy));
                else
                    FCopy->Add(std::move(copy));
                if (node->IsGroup()) FGroupCopies.emplace(node, added);
                if (node->Children() != nullptr) {
                    added->NeedChildren();
                    work.emplace_back(node->Children(), added);
                }
            }
        }
        for (Integer i = 0; i < state.Groups()->Count(); ++i)
            FGroups.push_back(state.Groups()->GetItem(i));
    }

    // The flat list rebuilt; ECubeError (the tree as it was) when the view's capacity would
    // overflow.
    void Commit() {
        const Integer before = FState.MemberCount();
        FState.RebuildMembers(false);
        if (!FCopy || FState.MemberCount() <= before) return;
        TGridInfo* view = FState.GridInfo();
        try {
            view->CheckNewActiveDimensions(view->ActiveDimIDs());
        } catch (...) {
            Restore();
            throw;
        }
    }

private:
    void Restore() {
        FState.FMembers = std::move(FCopy);
        FState.FGroups->Clear();
        for (TDimMember* group : FGroups) {
            auto it = FGroupCopies.find(group);
            if (it != FGroupCopies.end()) FState.FGroups->Add(it->second);
        }
        FState.RebuildMembers(false);
        // The tree put back may still differ from the one the view computed with (groups added
        // since, which fit), and the expanded nodes saved for this edit wait for a rebuild: the
        // view recomputes now, or at the end of an open batch.
        try {
            FState.RegisterChange(dcGroups);
        } catch (...) {
            // The capacity error is the one to report.
        }
    }

    TDimensionState& FState;
    std::unique_ptr<TDimMembers> FCopy;
    // The original groups in Groups order (only compared, never read) and their copies.
    std::vector<TDimMember*> FGroups;
    std::unordered_map<const TDimMember*, TDimMember*> FGroupCopies;
};

// ================================================================ TDimensionState
Integer TDimensionState::FindGroup(const String& caption) const {
    return FGroups ? FGroups->FindGroupCaption(caption) : -1;
}

namespace {

// The nodes of a member tree: the member count after the next rebuild.
Integer NodeCount(const TDimMembers& members) {
    Integer count = 0;
    std::vector<const TDimMembers*> lists{&members};
    while (!lists.empty()) {
        const TDimMembers* list = lists.back();
        lists.pop_back();
        count += list->Count();
        for (Integer i = 0; i < list->Count(); ++i)
            if (const TDimMembers* children = list->GetItem(i)->Children()) lists.push_back(children);
    }
    return count;
}

} // namespace

Integer TDimensionState::AddGroup(const String& caption) {
    if (!FGroups) InitGroups();
    if (const Integer existing = FindGroup(caption); existing >= 0) return existing;
    // The group becomes a member at the next rebuild of an active dimension, which must still
    // give cell codes that fit.
    if (FGridInfo != nullptr && FGridInfo->GetActive() && FGridInfo->ActiveDimIDs() != nullptr &&
        FGridInfo->ActiveDimIDs()->IndexOf(FDimID) >= 0) {
        UInt64 capacity = 1;
        const TIntegerArray* active = FGridInfo->ActiveDimIDs();
        for (Integer i = 0; i < active->Count(); ++i) {
            const Integer id = active->GetItem(i);
            const TDimensionState* state = FGridInfo->DimState(id);
            const Integer count = id == FDimID       ? NodeCount(*FMembers) + 1
                                  : state != nullptr ? state->MemberCount()
                                                     : 0;
            capacity = CheckedActiveProduct(capacity, static_cast<UInt64>(count) + 1);
        }
    }
    auto group = std::make_unique<TDimMember>(caption);
    group->MakeMemberID();
    const Integer index = FGroups->Add(group.get());
    FMembers->Add(std::move(group));
    RaiseGroupEvent(*this, TPivotOperation::opNewGroup, -1, String(), index);
    return index;
}

Integer TDimensionState::GetMemberGroup(Integer index) const {
    if (!FGroups) return -1;
    return FGroups->IndexOf(TopOf(Member(index)));
}

namespace {

// A member can go into a group when the group exists and the member is no group (one moved
// into another would leave Groups pointing at a freed node) and lies in another group or none.
bool CanMove(const TDimMembers* groups, TDimMember* member, Integer groupIndex) {
    return member != nullptr && groups != nullptr && groupIndex >= 0 && groupIndex < groups->Count() &&
           !member->IsGroup() && groups->IndexOf(TopOf(member)) != groupIndex;
}

// Moves members of disjoint subtrees into a group; their leaves are freed together at the end,
// which gives the tree that moving them one by one gives (copies are made only under the group,
// and only originals outside it are freed).
void MoveNodes(TDimensionState& state, const std::vector<TDimMember*>& members, Integer groupIndex) {
    TDimMember* group = state.Groups()->GetItem(groupIndex);
    TTreeSurgery surgery(state.Members());
    std::vector<TDimMember*> all;
    for (TDimMember* member : members) {
        const std::vector<TDimMember*> leaves = LeavesOf(member);
        for (TDimMember* leaf : leaves)
            surgery.RecreatePath(group, PathWithoutGroups(leaf));
        all.insert(all.end(), leaves.begin(), leaves.end());
    }
    surgery.DeleteLeaves(all, false);
}

} // namespace

bool TDimensionState::DoMove2Group(Integer index, Integer groupIndex) {
    TDimMember* member = Member(index);
    if (!CanMove(FGroups.get(), member, groupIndex)) return false;
    MoveNodes(*this, {member}, groupIndex);
    return true;
}

bool TDimensionState::DoMove2Group(Integer index, const String& caption) {
    const Integer group = FindGroup(caption);
    return group >= 0 && DoMove2Group(index, group);
}

void TDimensionState::MoveToGroup(Integer index, Integer groupIndex) {
    if (index < 0) return;
    TDimMember* member = Member(index);
    if (!CanMove(FGroups.get(), member, groupIndex)) return;
    const String memberID = member->MemberID();
    TGroupEdit edit(*this);
    MoveNodes(*this, {member}, groupIndex);
    edit.Commit();
    RegisterChange(dcGroups);
    RaiseGroupEvent(*this, TPivotOperation::opGroup, index, memberID, groupIndex);
}

void TDimensionState::MoveToGroup(Integer index, const String& caption) {
    const Integer group = FindGroup(caption);
    if (group >= 0) MoveToGroup(index, group);
}

void TDimensionState::MoveToGroup(const String& memberText, Integer groupIndex) {
    MoveToGroup(FindMember(memberText), groupIndex);
}

void TDimensionState::MoveToGroup(const String& memberText, const String& caption) {
    MoveToGroup(FindMember(memberText), caption);
}

bool TDimensionState::DoRemoveFromGroup(Integer index, Integer& groupIndex) {
    TDimMember* member = Member(index);
    groupIndex = GetMemberGroup(index);
    // A group itself leaves no group; ClearGroup empties it.
    if (groupIndex < 0 || member->IsGroup()) return false;
    TTreeSurgery surgery(FMembers.get());
    const std::vector<TDimMember*> leaves = LeavesOf(member);
    for (TDimMember* leaf : leaves)
        surgery.RecreatePath(nullptr, PathWithoutGroups(leaf));
    surgery.DeleteLeaves(leaves, false);
    return true;
}

void TDimensionState::RemoveFromGroup(Integer index) {
    if (index < 0) return;
    TDimMember* member = Member(index);
    if (member->IsGroup() || GetMemberGroup(index) < 0) return;
    const String memberID = member->MemberID();
    TGroupEdit edit(*this);
    Integer groupIndex = -1;
    DoRemoveFromGroup(index, groupIndex);
    edit.Commit();
    RegisterChange(dcGroups);
    RaiseGroupEvent(*this, TPivotOperation::opUnGroup, index, memberID, groupIndex);
}

void TDimensionState::RemoveFromGroup(const String& memberText) {
    RemoveFromGroup(FindMember(memberText));
}

bool TDimensionState::DoClearGroup(Integer groupIndex, bool deleteEmptied) {
    if (!FGroups || groupIndex < 0 || groupIndex >= FGroups->Count()) return false;
    TDimMember* group = FGroups->GetItem(groupIndex);
    TTreeSurgery surgery(FMembers.get());
    const std::vector<TDimMember*> leaves = LeavesOf(group);
    if (leaves.empty() || leaves.front() == group) {
        // A group that never held a member goes itself; an emptied one only when deleting.
        FGroups->Delete(groupIndex);
        if (group->Children() == nullptr || deleteEmptied) surgery.DeleteLeaves({group}, deleteEmptied);
        return true;
    }
    for (TDimMember* leaf : leaves)
        surgery.RecreatePath(nullptr, PathWithoutGroups(leaf));
    FGroups->Delete(groupIndex);
    surgery.DeleteLeaves(leaves, deleteEmptied);
    return true;
}

namespace {

// ClearGroup and DeleteGroup after their index check.
void ClearOrDelete(TDimensionState& state, Integer groupIndex, bool deleting) {
    TGroupEdit edit(state);
    state.DoClearGroup(groupIndex, deleting && groupIndex != 0);
    edit.Commit();
    state.RegisterChange(dcGroups);
    RaiseGroupEvent(state, deleting ? TPivotOperation::opDeleteGroup : TPivotOperation::opClearGroup, -1,
                    String(), groupIndex);
}

} // namespace

void TDimensionState::ClearGroup(Integer groupIndex) {
    if (!FGroups || groupIndex < 0 || groupIndex >= FGroups->Count()) return;
    ClearOrDelete(*this, groupIndex, false);
}

void TDimensionState::ClearGroup(const String& caption) {
    ClearGroup(FindGroup(caption));
}

void TDimensionState::DeleteGroup(Integer groupIndex) {
    if (!FGroups || groupIndex < 0 || groupIndex >= FGroups->Count()) return;
    ClearOrDelete(*this, groupIndex, true);
}

void TDimensionState::DeleteGroup(const String& caption) {
    DeleteGroup(FindGroup(caption));
}

// ================================================================ saved members
std::unique_ptr<TSaveMembers> TDimensionState::BuildSaveMembers() const {
    auto result = std::make_unique<TSaveMembers>();
    const TStringArray* stringKeys = FDimension != nullptr ? FDimension->StringKeys() : nullptr;
    const TIntegerArray* ids = FDimension != nullptr ? FDimension->MemberIDs() : nullptr;
    result->StringKeys = FDimension != nullptr && FDimension->HasStringKeys() && stringKeys != nullptr &&
                         stringKeys->Count() > 0;
    auto addLeaf = [&](const TDimMember* leaf, bool inGroup, Integer groupIndex) {
        auto record = std::make_unique<TSaveMember>();
        record->InGroup = inGroup;
        record->GroupIndex = groupIndex;
        record->Hidden = !leaf->Visible();
        const Integer m = leaf->MemberIndex();
        if (result->StringKeys) {
            if (m >= 0 && m < stringKeys->Count()) record->StringKey = stringKeys->GetItem(m);
        } else if (ids != nullptr && m >= 0 && m < ids->Count()) {
            record->Key = ids->GetItem(m);
        }
        result->Add(record.release());
    };
    if (FGroups) {
        for (Integer g = 0; g < FGroups->Count(); ++g) {
            auto record = std::make_unique<TSaveMember>();
            record->IsGroup = true;
            record->Caption = FGroups->GetItem(g)->Caption();
            record->GroupIndex = g;
            result->Add(record.release());
        }
        for (Integer g = 0; g < FGroups->Count(); ++g) {
            TDimMember* group = FGroups->GetItem(g);
            for (TDimMember* leaf : LeavesOf(group))
                if (leaf != group && !leaf->IsGroup()) addLeaf(leaf, true, g);
        }
    }
    // The ungrouped tree: only its hidden leaves need a record.
    std::vector<const TDimMember*> stack;
    for (Integer i = FMembers->Count() - 1; i >= 0; --i)
        if (!FMembers->GetItem(i)->IsGroup()) stack.push_back(FMembers->GetItem(i));
    while (!stack.empty()) {
        const TDimMember* node = stack.back();
        stack.pop_back();
        if (node->Children() == nullptr) {
            if (!node->Visible()) addLeaf(node, false, 0);
            continue;
        }
        for (Integer i = node->Children()->Count() - 1; i >= 0; --i)
            stack.push_back(node->Children()->GetItem(i));
    }
    return result;
}

void TDimensionState::RestoreSaveMembers(const TSaveMembers* list) {
    if (list == nullptr) return;
    if (!FGroups) InitGroups();
    if (FDimension == nullptr) {
        FMembers->ShowAll();
        return;
    }
    const Integer cubeCount = FDimension->MemberCount();
    // Keys to cube members, and the node of every leaf: a leaf lies once in the tree, so its
    // node stays found across moves by following each move. Only the keys and leaves the records
    // name are looked up: a state names a fraction of a large dimension's members.
    const TStringArray* stringKeys = FDimension->StringKeys();
    const TIntegerArray* ids = FDimension->MemberIDs();
    std::unordered_map<String, Integer> byString;
    std::unordered_map<Integer, Integer> byID;
    for (Integer i = 0; i < list->Count(); ++i)
        if (const TSaveMember* record = list->Items(i); record != nullptr && !record->IsGroup) {
            if (list->StringKeys)
                byString.emplace(record->StringKey, -1);
            else
                byID.emplace(record->Key, -1);
        }
    std::vector<char> named(static_cast<size_t>(std::max(cubeCount, 0)), 0);
    if (list->StringKeys) {
        if (stringKeys != nullptr)
            for (Integer m = 0; m < std::min(stringKeys->Count(), cubeCount); ++m)
                if (auto it = byString.find(stringKeys->GetItem(m)); it != byString.end() && it->second < 0) {
                    it->second = m;
                    named[static_cast<size_t>(m)] = 1;
                }
    } else if (ids != nullptr && ids->Sorted()) {
        // A sorted key list is searched per record rather than walked whole.
        for (auto& [key, m] : byID) {
            Integer index;
            if (ids->Find(key, index) && index < cubeCount) {
                m = index;
                named[static_cast<size_t>(index)] = 1;
            }
        }
    } else if (ids != nullptr) {
        const Integer* keys = ids->List();
        for (Integer m = 0; m < std::min(ids->Count(), cubeCount); ++m)
            if (auto it = byID.find(keys[m]); it != byID.end() && it->second < 0) {
                it->second = m;
                named[static_cast<size_t>(m)] = 1;
            }
    }
    std::unordered_map<Integer, TDimMember*> leafOf;
    leafOf.reserve(byString.size() + byID.size());
    {
        // One walk makes every member visible and finds the named leaves.
        std::vector<TDimMember*> stack;
        for (Integer i = FMembers->Count() - 1; i >= 0; --i)
            stack.push_back(FMembers->GetItem(i));
        while (!stack.empty()) {
            TDimMember* node = stack.back();
            stack.pop_back();
            node->SetVisible(true);
            if (const TDimMembers* children = node->Children()) {
                for (Integer i = children->Count() - 1; i >= 0; --i)
                    stack.push_back(children->GetItem(i));
                continue;
            }
            const Integer m = node->MemberIndex();
            if (!node->IsGroup() && m >= 0 && m < cubeCount && named[static_cast<size_t>(m)])
                leafOf.emplace(m, node);
        }
    }
    // Moves are made by one surgery whose copies are made as the records come, and the moved
    // leaves are freed together at the end: the tree that moving them one by one gives, without
    // compacting the sibling lists once per move. A member with children (which the library
    // never saves) is looked for in the tree as it is at its record, so the frees are made first.
    std::unique_ptr<TTreeSurgery> surgery;
    std::vector<TDimMember*> doomed;
    std::unordered_set<TDimMember*> doomedSet;
    auto freeMoved = [&] {
        if (!doomed.empty()) {
            TTreeSurgery(FMembers.get()).DeleteLeaves(doomed, false);
            doomed.clear();
            doomedSet.clear();
        }
        surgery.reset();
    };
    auto find = [&](const TSaveMember& record) -> TDimMember* {
        Integer m = -1;
        if (list->StringKeys) {
            auto it = byString.find(record.StringKey);
            if (it != byString.end()) m = it->second;
        } else {
            auto it = byID.find(record.Key);
            if (it != byID.end()) m = it->second;
        }
        if (m < 0) return nullptr;
        if (auto it = leafOf.find(m); it != leafOf.end()) return it->second;
        freeMoved();
        return list->StringKeys ? FMembers->FindMember(record.StringKey, *FDimension)
                                : FMembers->FindMember(record.Key, *FDimension);
    };

    std::vector<TDimMember*> pending;
    std::unordered_set<TDimMember*> pendingSet;
    Integer pendingGroup = -1;
    auto flush = [&] {
        if (pending.empty()) return;
        TDimMember* group = FGroups->GetItem(pendingGroup);
        if (!surgery) surgery = std::make_unique<TTreeSurgery>(FMembers.get());
        for (TDimMember* member : pending)
            for (TDimMember* leaf : LeavesOf(member)) {
                if (!doomedSet.insert(leaf).second) continue;
                doomed.push_back(leaf);
                TDimMember* copy = surgery->RecreatePath(group, PathWithoutGroups(leaf));
                if (auto it = leafOf.find(leaf->MemberIndex()); it != leafOf.end() && it->second == leaf)
                    it->second = copy;
            }
        pending.clear();
        pendingSet.clear();
        pendingGroup = -1;
    };

    for (Integer i = 0; i < list->Count(); ++i) {
        const TSaveMember* record = list->Items(i);
        if (record == nullptr) continue;
        if (record->IsGroup) {
            flush();
            if (record->GroupIndex != 0) {
                auto group = std::make_unique<TDimMember>(record->Caption);
                group->MakeMemberID();
                FGroups->Add(group.get());
                FMembers->Add(std::move(group));
            } else if (FGroups->Count() > 0) {
                FGroups->GetItem(0)->SetCaption(record->Caption);
            }
            continue;
        }
        TDimMember* member = find(*record);
        if (member == nullptr) continue;
        // A member waiting to move is still at its old place; its flag goes with the copy.
        member->SetVisible(!record->Hidden);
        if (!record->InGroup || pendingSet.count(member) != 0) continue;
        const Integer groupIndex = record->GroupIndex;
        if (groupIndex != pendingGroup) flush();
        if (!CanMove(FGroups.get(), member, groupIndex)) continue;
        pendingGroup = groupIndex;
        pending.push_back(member);
        pendingSet.insert(member);
    }
    flush();
    freeMoved();
}

std::vector<Integer> TDimensionState::RestoredMemberIndexes() const {
    const Integer n = FMemberCount;
    if (!FFlatMembers || !FMembers) return {};
    // A restore builds the tree from the dimension, where siblings follow their member order,
    // and then appends the groups in group order with their subtrees as they are. Emptied groups
    // that left the group list are not made again.
    std::vector<Integer> map(static_cast<size_t>(n), -1);
    Integer next = 0;
    bool same = true;
    auto number = [&](const TDimMember* node) {
        const Integer flat = node->FlatIndex();
        if (flat >= 0 && flat < n && Member(flat) == node) {
            map[static_cast<size_t>(flat)] = next;
            same = same && flat == next;
        }
        ++next;
    };
    auto byMember = [](const TDimMember* a, const TDimMember* b) {
        return a->MemberIndex() < b->MemberIndex();
    };
    // Ungrouped part: sibling lists in member order.
    std::vector<const TDimMember*> roots;
    for (Integer i = 0; i < FMembers->Count(); ++i)
        if (!FMembers->GetItem(i)->IsGroup()) roots.push_back(FMembers->GetItem(i));
    std::stable_sort(roots.begin(), roots.end(), byMember);
    std::vector<const TDimMember*> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
        const TDimMember* node = stack.back();
        stack.pop_back();
        number(node);
        if (const TDimMembers* children = node->Children()) {
            std::vector<const TDimMember*> list;
            for (Integer i = 0; i < children->Count(); ++i)
                list.push_back(children->GetItem(i));
            if (!std::is_sorted(list.begin(), list.end(), byMember))
                std::stable_sort(list.begin(), list.end(), byMember);
            stack.insert(stack.end(), list.rbegin(), list.rend());
        }
    }
    // Groups with their subtrees in tree order.
    if (FGroups)
        for (Integer g = 0; g < FGroups->Count(); ++g)
            VisitPreorder({FGroups->GetItem(g)}, number);
    if (same && next == n) return {};
    return map;
}

// ================================================================ TGridInfo
namespace {

// A total node stands for its parent (nil for a root total).
TLabelNode* MemberNode(TLabelNode* node) {
    return node != nullptr && node->IsTotal() ? node->Parent() : node;
}

} // namespace

void TGridInfo::MoveToGroup(TLabelNode* node, Integer groupIndex) {
    node = MemberNode(node);
    if (node == nullptr || node->DimensionState == nullptr || node->BelongsToGroup()) return;
    node->DimensionState->MoveToGroup(node->MemberIndex, groupIndex);
}

void TGridInfo::MoveToGroup(TLabelNode* node, const String& caption) {
    node = MemberNode(node);
    if (node == nullptr || node->DimensionState == nullptr) return;
    MoveToGroup(node, node->DimensionState->FindGroup(caption));
}

void TGridInfo::GroupMembersBelow(TLabelNode* node, Integer groupIndex) {
    node = MemberNode(node);
    if (node == nullptr || node->DimensionState == nullptr || node->OwnerList == nullptr) return;
    TDimensionState* state = node->DimensionState;
    // The members are taken before the first move: the label nodes and the flat list go stale.
    std::vector<TDimMember*> members;
    TLabelNodes* siblings = node->OwnerList;
    Integer at = node->IndexInParent;
    if (at < 0 || at >= siblings->Count() || siblings->Items(at) != node) at = siblings->IndexOf(node);
    for (Integer i = at + 1; i < siblings->Count(); ++i) {
        TLabelNode* sibling = siblings->Items(i);
        if (sibling->IsTotal() || sibling->BelongsToGroup()) continue;
        if (sibling->MemberIndex < 0 || sibling->MemberIndex >= state->MemberCount()) continue;
        TDimMember* member = state->Member(sibling->MemberIndex);
        if (CanMove(state->Groups(), member, groupIndex)) members.push_back(member);
    }
    if (members.empty()) return;
    TGroupEdit edit(*state);
    MoveNodes(*state, members, groupIndex);
    edit.Commit();
    state->RegisterChange(dcGroups);
}

void TGridInfo::GroupMembersBelow(TLabelNode* node, const String& caption) {
    node = MemberNode(node);
    if (node == nullptr || node->DimensionState == nullptr) return;
    GroupMembersBelow(node, node->DimensionState->FindGroup(caption));
}

} // namespace kv
