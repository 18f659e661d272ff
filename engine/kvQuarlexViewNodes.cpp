// The header trees of a view: built from the roots with only the member combinations that hold
// data, expanded into the next dimension or into child members, numbered in preorder, laid out
// in header levels, carried over a rebuild by their expanded nodes, and split below the column
// leaves into summary, function and sub-function levels.
//
// Every step costs in proportion to the nodes it makes or the candidates it tests: sibling
// lists are matched through hash maps, never by scanning a list per saved node.
#include <algorithm>
#include <new>
#include <string_view>
#include <typeinfo>
#include <unordered_map>

#include "engine/kvQuarlex.h"

namespace kv {

namespace {

// All bits of the first count positions.
Cardinal AllPositions(Integer count) {
    return count >= 32 ? ~Cardinal(0) : (Cardinal(1) << count) - 1;
}

// The member index of a saved node in the rebuilt member list: by its ID path when it was saved
// from a live tree, else the saved index. -1 when the member is gone.
class TMemberFinder {
public:
    Integer Find(const TOpenDimNode& open, TDimensionState* state) {
        if (!open.HasMemberPath || state == nullptr) return open.MemberIndex;
        auto& paths = FPaths[state];
        if (paths.empty()) {
            const Integer n = state->MemberCount();
            paths.reserve(static_cast<std::size_t>(n));
            // The first of equal paths, as the lookups by text find it.
            for (Integer i = n - 1; i >= 0; --i)
                paths[state->Member(i)->MemberID()] = i;
        }
        auto it = paths.find(open.MemberPath);
        return it != paths.end() ? it->second : -1;
    }

private:
    std::unordered_map<TDimensionState*, std::unordered_map<String, Integer>> FPaths;
};

} // namespace

// ================================================================ building
void TGridInfo::RebuildLabelNodes() {
    ++FTreeGeneration;
    FIsIndexSparseCalls = 0;
    // Everything that points into the old trees goes before them.
    FDataColumns.reset();
    FColSubLevelNodes.reset();
    FVisibleRowNodes.reset();
    FVisibleColNodes.reset();
    FRowCaptionNodes.reset();
    FColCaptionNodes.reset();
    const bool renew = !FOpenNodesPending;
    if (FOpenNodesPending) {
        // Saved before the member trees were rebuilt: the old trees' member indexes are stale.
        FOpenNodesPending = false;
    } else {
        FSavedRowOpenNodes.reset();
        if (FRowLabelNodes) {
            FSavedRowOpenNodes = std::make_unique<TOpenDimNodes>();
            FSavedRowOpenNodes->SaveLabelNodes(FRowLabelNodes.get());
        }
        FSavedColOpenNodes.reset();
        if (FColLabelNodes) {
            FSavedColOpenNodes = std::make_unique<TOpenDimNodes>();
            FSavedColOpenNodes->SaveLabelNodes(FColLabelNodes.get());
        }
    }
    // The old root lists, without what hangs below their nodes, give their nodes to the new ones
    // (see BuildRootLabelNodes); not when the member trees were rebuilt under them.
    std::unique_ptr<TLabelNodes> oldRows, oldCols;
    if (renew) {
        oldRows = std::move(FRowLabelNodes);
        oldCols = std::move(FColLabelNodes);
        for (TLabelNodes* roots : {oldRows.get(), oldCols.get()})
            for (Integer i = 0; roots != nullptr && i < roots->Count(); ++i) {
                roots->Items(i)->FreeChildren();
                roots->Items(i)->FreeSubLevelNodes();
            }
    }
    FRowLabelNodes.reset();
    FColLabelNodes.reset();
    FRowRootCount = 1;
    FColRootCount = 1;

    PrecalcRootLines();
    if (FRowDimIDs && FRowDimIDs->Count() > 0) {
        FRowLabelNodes = std::move(oldRows);
        FRowRootCount = BuildRootLabelNodes(FRowDimIDs.get(), FRowLabelNodes);
        if (FRowRootCount == 0) FRowRootCount = 1;
    }
    if (FColDimIDs && FColDimIDs->Count() > 0) {
        FColLabelNodes = std::move(oldCols);
        FColRootCount = BuildRootLabelNodes(FColDimIDs.get(), FColLabelNodes);
        if (FColRootCount == 0) FColRootCount = 1;
    }
    if (FRowLabelNodes && FSavedRowOpenNodes) RestoreLabelNodes(TDimGroup::dgRow, FSavedRowOpenNodes.get());
    if (FColLabelNodes && FSavedColOpenNodes) RestoreLabelNodes(TDimGroup::dgCol, FSavedColOpenNodes.get());
    RebuildVisibleDimIDs();
}

void TGridInfo::SaveOpenLabelNodes() {
    if (FOpenNodesPending) return;
    FSavedRowOpenNodes.reset();
    FSavedColOpenNodes.reset();
    if (FRowLabelNodes) {
        FSavedRowOpenNodes = std::make_unique<TOpenDimNodes>();
        FSavedRowOpenNodes->SaveLabelNodes(FRowLabelNodes.get());
    }
    if (FColLabelNodes) {
        FSavedColOpenNodes = std::make_unique<TOpenDimNodes>();
        FSavedColOpenNodes->SaveLabelNodes(FColLabelNodes.get());
    }
    FOpenNodesPending = true;
}

void TGridInfo::PrecalcRootLines() {
    if (!FActiveDimIDs || !FActiveIndexOfDim || !FSummaryStates) return;
    const Integer active = FActiveDimIDs->Count();
    const Cardinal all = AllPositions(active);
    auto bit = [this](const TIntegerArray* list, Integer index) -> Cardinal {
        if (list == nullptr || index >= list->Count()) return 0;
        const Integer dim = list->GetItem(index);
        if (dim < 0 || dim >= FActiveIndexOfDim->Count()) return 0;
        const Integer position = FActiveIndexOfDim->GetItem(dim);
        return position >= 0 && position < 32 ? Cardinal(1) << position : 0;
    };
    const TIntegerArray* rows = FRowDimIDs.get();
    const TIntegerArray* cols = FColDimIDs.get();
    std::vector<Cardinal> candidates{all};
    if (const Cardinal b = bit(rows, 1)) candidates.push_back(all & ~b);
    if (const Cardinal b = bit(rows, 0)) candidates.push_back(all & ~b);
    if (const Cardinal b = bit(cols, 1)) candidates.push_back(all & ~b);
    if (const Cardinal b = bit(cols, 0)) candidates.push_back(all & ~b);
    if (bit(rows, 0) != 0 && bit(cols, 0) != 0) candidates.push_back(all & ~bit(rows, 0) & ~bit(cols, 0));
    // The intersection of the candidates would only be their common base: the finest line of
    // them all, often nearly as large as the base cells and read by no root node. Each candidate
    // is derived from the cheapest line at hand instead, and the intersection is computed when
    // an expansion first reads it.
    std::vector<Cardinal> lines;
    for (Cardinal c : candidates)
        if (c != 0) lines.push_back(c);
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    for (Integer m = 0; m < FSummaryStates->Count(); ++m) {
        TSummaryState* state = FSummaryStates->Items(m);
        if (state == nullptr || !state->ParentsComputed() || state->TotalLines() == nullptr) continue;
        TSummaryInfo* info = state->SummaryInfo();
        if (info == nullptr || !info->Visible()) continue;
        for (Cardinal line : lines)
            if (state->TotalLines()->IndexOfMask(line) < 0) CalcLine(m, line);
    }
}

namespace {

// The active position of a dimension, -1 when it is not active.
Integer PositionOf(const TIntegerArray* activeIndexOfDim, Integer dimID) {
    if (activeIndexOfDim == nullptr || dimID < 0 || dimID >= activeIndexOfDim->Count()) return -1;
    return activeIndexOfDim->GetItem(dimID);
}

} // namespace

namespace {

// The nodes of an old root list made over as the nodes of the new one: each comes back exactly
// as a new node or button would be, without going back to the node blocks and out again (a
// layout frees and makes a thousand roots and their buttons).
class TRootSpares {
public:
    explicit TRootSpares(std::unique_ptr<TLabelNodes> roots) : FRoots(std::move(roots)) {
        if (FRoots) FButtons.reserve(static_cast<std::size_t>(FRoots->Count()));
    }

    TLabelNode* Node() {
        if (!FRoots || FRoots->Count() == 0) return new TLabelNode(nullptr);
        const Integer last = FRoots->Count() - 1;
        TLabelNode* node = FRoots->Items(last);
        // Out of the list first: a node that cannot be made over is freed by it.
        if (typeid(*node) != typeid(TLabelNode)) return new TLabelNode(nullptr);
        FRoots->SetCount(last);
        for (auto* button : {&node->DrillButton, &node->ChildrenButton})
            if (*button && typeid(**button) == typeid(TGridButton)) FButtons.push_back(std::move(*button));
        node->~TLabelNode();
        return ::new (static_cast<void*>(node)) TLabelNode(nullptr);
    }
    std::unique_ptr<TGridButton> Button(TLabelNode* owner) {
        if (FButtons.empty()) return std::make_unique<TGridButton>(owner);
        TGridButton* button = FButtons.back().release();
        FButtons.pop_back();
        button->~TGridButton();
        return std::unique_ptr<TGridButton>(::new (static_cast<void*>(button)) TGridButton(owner));
    }

private:
    std::unique_ptr<TLabelNodes> FRoots;
    std::vector<std::unique_ptr<TGridButton>> FButtons;
};

} // namespace

Integer TGridInfo::BuildRootLabelNodes(const TIntegerArray* dimIDs, std::unique_ptr<TLabelNodes>& nodes) {
    // What nodes holds on entry is the old root list, whose nodes are made over here.
    TRootSpares spares(std::move(nodes));
    nodes = std::make_unique<TLabelNodes>();
    if (dimIDs == nullptr || dimIDs->Count() == 0 || !FActiveDimIDs) return 0;
    const Integer dim = dimIDs->GetItem(0);
    TDimensionState* state = DimState(dim);
    const Integer p = PositionOf(FActiveIndexOfDim.get(), dim);
    if (state == nullptr || p < 0) return 0;
    TIntegerArray index(FActiveDimIDs->Count());
    index.FillWith(-1);
    auto add = [&](Integer member) {
        TLabelNode* node = spares.Node();
        node->MemberIndex = member;
        node->DimID = dim;
        node->DimensionState = state;
        nodes->Add(node);
    };
    const TTotalAppearance appearance = state->TotalAppearance();
    // Room for every root and a total at once, instead of growing a step at a time.
    if (const TIntegerArray* roots = state->RootMembers(); roots != nullptr && roots->Count() + 1 > nodes->Capacity())
        nodes->SetCapacity(roots->Count() + 1);
    if (appearance == TTotalAppearance::taFirst && !IsIndexSparse(&index)) add(-1);
    if (const TIntegerArray* roots = state->RootMembers()) {
        std::vector<char> has;
        MembersWithData(index, p, *roots, has);
        for (Integer i = 0; i < roots->Count(); ++i)
            if (has[static_cast<std::size_t>(i)]) add(roots->GetItem(i));
    }
    index.PutItem(p, -1);
    if (appearance == TTotalAppearance::taLast && !IsIndexSparse(&index)) add(-1);
    if (dimIDs->Count() > 1 || state->LevelCount() > 1) {
        // CalcExpandable for each root, with what is the same for all of them asked once: every
        // root is a first-level node of the list's first dimension.
        const Integer at = dimIDs->IndexOf(dim);
        const bool last = at == dimIDs->Count() - 1;
        const bool leaves = last && state->LevelCount() == 1;
        bool drill = false;
        if (!last && at >= 0) {
            TDimensionState* next = DimState(dimIDs->GetItem(at + 1));
            drill = next != nullptr && next->RootMembers() != nullptr && next->RootMembers()->Count() > 0;
        }
        const Integer members = state->MemberCount();
        for (Integer i = 0; i < nodes->Count(); ++i) {
            TLabelNode* node = nodes->Items(i);
            if (node->MemberIndex == -1) continue;
            ++FTreeGeneration;
            if (leaves) continue;
            if (drill) node->DrillButton = spares.Button(node);
            if (node->MemberIndex < members && state->GetChildrenCount(node->MemberIndex) > 0)
                node->ChildrenButton = spares.Button(node);
        }
    }
    return nodes->Count();
}

namespace {

// The partial sum index of a node's path: the deepest node of each dimension on it gives the
// member, every other position the total.
void PathIndex(const TLabelNode* node, const TIntegerArray* activeIndexOfDim, TIntegerArray& index) {
    index.FillWith(-1);
    std::vector<Integer> seen;
    for (const TLabelNode* n = node; n != nullptr; n = n->Parent()) {
        if (std::find(seen.begin(), seen.end(), n->DimID) != seen.end()) continue;
        seen.push_back(n->DimID);
        const Integer p = PositionOf(activeIndexOfDim, n->DimID);
        if (p >= 0 && p < index.Count()) index.PutItem(p, n->MemberIndex);
    }
}

TLabelNode* AddChildNode(TLabelNode* parent, Integer member, Integer dimID, TDimensionState* state, Integer level) {
    TLabelNode* child = parent->AddChild();
    child->MemberIndex = member;
    child->DimID = dimID;
    child->DimensionState = state;
    child->Level = level;
    return child;
}

} // namespace

void TGridInfo::DoExpandLabelNode(TLabelNode* node, const TIntegerArray* dimIDs) {
    if (node == nullptr || !node->DrillButton || node->Expanded() || dimIDs == nullptr || !FActiveDimIDs) return;
    const Integer at = dimIDs->IndexOf(node->DimID);
    if (at < 0 || at + 1 >= dimIDs->Count()) return;
    ++FTreeGeneration; // the node's buttons are about to change
    const Integer next = dimIDs->GetItem(at + 1);
    TDimensionState* state = DimState(next);
    const Integer p = PositionOf(FActiveIndexOfDim.get(), next);
    if (state == nullptr || p < 0) return;
    TIntegerArray index(FActiveDimIDs->Count());
    PathIndex(node, FActiveIndexOfDim.get(), index);
    const TIntegerArray* roots = state->RootMembers();
    if (roots != nullptr && roots->Count() > 0) {
        const TTotalAppearance appearance = state->TotalAppearance();
        index.PutItem(p, -1);
        if (appearance == TTotalAppearance::taFirst && !IsIndexSparse(&index))
            AddChildNode(node, -1, next, state, 1);
        for (Integer i = 0; i < roots->Count(); ++i) {
            const Integer member = roots->GetItem(i);
            index.PutItem(p, member);
            if (!IsIndexSparse(&index)) AddChildNode(node, member, next, state, 1);
        }
        index.PutItem(p, -1);
        if (appearance == TTotalAppearance::taLast && !IsIndexSparse(&index))
            AddChildNode(node, -1, next, state, 1);
    }
    if (TLabelNodes* children = node->Children())
        for (Integer i = 0; i < children->Count(); ++i)
            CalcExpandable(children->Items(i), dimIDs);
    node->ChildrenButton.reset();
    node->DrillExpanded = true;
}

void TGridInfo::DoExpandLabelNodeChildren(TLabelNode* node, const TIntegerArray* dimIDs) {
    if (node == nullptr || !node->ChildrenButton || node->Expanded() || !FActiveDimIDs) return;
    ++FTreeGeneration;
    TDimensionState* state = node->DimensionState;
    const Integer p = PositionOf(FActiveIndexOfDim.get(), node->DimID);
    if (state == nullptr || p < 0) return;
    TIntegerArray index(FActiveDimIDs->Count());
    PathIndex(node, FActiveIndexOfDim.get(), index);
    const TIntegerArray* members =
        node->MemberIndex >= 0 && node->MemberIndex < state->MemberCount() && state->ChildrenLists() != nullptr
            ? state->ChildrenLists()->Items(node->MemberIndex)
            : nullptr;
    // The child members are the same at every level, so one pass decides: when it adds nothing,
    // further passes would not either.
    if (members != nullptr && members->Count() > 0 && node->Level < state->LevelCount()) {
        const Integer level = node->Level + 1;
        const TTotalAppearance appearance = state->TotalAppearance();
        // The total child stands for the node's own member.
        if (appearance == TTotalAppearance::taFirst && !IsIndexSparse(&index))
            AddChildNode(node, -1, node->DimID, state, level);
        for (Integer i = 0; i < members->Count(); ++i) {
            const Integer member = members->GetItem(i);
            index.PutItem(p, member);
            if (!IsIndexSparse(&index)) AddChildNode(node, member, node->DimID, state, level);
        }
        index.PutItem(p, node->MemberIndex);
        if (appearance == TTotalAppearance::taLast && !IsIndexSparse(&index))
            AddChildNode(node, -1, node->DimID, state, level);
    }
    if (TLabelNodes* children = node->Children())
        for (Integer i = 0; i < children->Count(); ++i)
            CalcExpandable(children->Items(i), dimIDs);
    node->DrillButton.reset();
    node->ChildrenExpanded = true;
}

void TGridInfo::CalcExpandable(TLabelNode* node, const TIntegerArray* dimIDs) {
    if (node == nullptr || node->MemberIndex == -1 || dimIDs == nullptr) return;
    TDimensionState* state = node->DimensionState;
    if (state == nullptr) return;
    ++FTreeGeneration;
    const Integer at = dimIDs->IndexOf(node->DimID);
    const bool last = at == dimIDs->Count() - 1;
    if (last && node->Level == state->LevelCount()) return;
    if (!last && at >= 0) {
        TDimensionState* next = DimState(dimIDs->GetItem(at + 1));
        if (next != nullptr && next->RootMembers() != nullptr && next->RootMembers()->Count() > 0)
            node->DrillButton = std::make_unique<TGridButton>(node);
    }
    if (node->MemberIndex < state->MemberCount() && state->GetChildrenCount(node->MemberIndex) > 0)
        node->ChildrenButton = std::make_unique<TGridButton>(node);
}

void TGridInfo::DoCollapseLabelNode(TLabelNode* node, const TIntegerArray* dimIDs) {
    if (node == nullptr || !node->Expandable() || !node->Expanded()) return;
    ++FTreeGeneration;
    node->FreeChildren();
    node->DrillExpanded = false;
    node->ChildrenExpanded = false;
    CalcExpandable(node, dimIDs);
}

// ================================================================ carrying over
void TGridInfo::RestoreLabelNodes(TDimGroup group, const TOpenDimNodes* openNodes) {
    TLabelNodes* tree = group == TDimGroup::dgRow ? FRowLabelNodes.get() : FColLabelNodes.get();
    const TIntegerArray* dimIDs = group == TDimGroup::dgRow ? FRowDimIDs.get() : FColDimIDs.get();
    if (tree == nullptr || openNodes == nullptr || dimIDs == nullptr) return;
    TMemberFinder finder;
    // Pairs of (saved list, live sibling list) still to match.
    std::vector<std::pair<const TOpenDimNodes*, TLabelNodes*>> work{{openNodes, tree}};
    std::unordered_map<Integer, TLabelNode*> byMember;
    while (!work.empty()) {
        auto [saved, list] = work.back();
        work.pop_back();
        if (saved == nullptr || list == nullptr || list->Count() == 0) continue;
        const TLabelNode* head = list->Items(0);
        // The first node of each member; a short saved list is matched by a scan.
        const bool hashed = saved->Count() > 4;
        if (hashed) {
            byMember.clear();
            byMember.reserve(static_cast<std::size_t>(list->Count()));
            for (Integer i = list->Count() - 1; i >= 0; --i)
                byMember[list->Items(i)->MemberIndex] = list->Items(i);
        }
        // Children are pushed in reverse so they are restored in saved order.
        std::vector<std::pair<const TOpenDimNodes*, TLabelNodes*>> next;
        for (Integer k = 0; k < saved->Count(); ++k) {
            const TOpenDimNode* open = saved->Items(k);
            if (open->DimID != head->DimID) continue;
            const Integer member = finder.Find(*open, head->DimensionState);
            if (member < 0 && open->HasMemberPath) continue;
            TLabelNode* found = nullptr;
            if (hashed) {
                auto it = byMember.find(member);
                if (it != byMember.end()) found = it->second;
            } else {
                for (Integer i = 0; i < list->Count() && found == nullptr; ++i)
                    if (list->Items(i)->MemberIndex == member) found = list->Items(i);
            }
            if (found == nullptr) continue;
            if (open->ChildrenExpanded)
                DoExpandLabelNodeChildren(found, dimIDs);
            else
                DoExpandLabelNode(found, dimIDs);
            if (open->Children() != nullptr && open->Children()->Count() > 0 && found->Children() != nullptr)
                next.emplace_back(open->Children(), found->Children());
        }
        for (auto it = next.rbegin(); it != next.rend(); ++it)
            work.push_back(*it);
    }
}

// ================================================================ numbering and layout
void TGridInfo::RebuildVisibleNodes() {
    ++FTreeGeneration;
    // The data columns point into the column leaves' sub-level nodes.
    FDataColumns.reset();
    FColSubLevelNodes.reset();
    FVisibleRowNodes.reset();
    FVisibleColNodes.reset();
    if (FRowLabelNodes && FRowLabelNodes->Count() > 0) FVisibleRowNodes = FRowLabelNodes->RebuildVisibleNodes();
    if (FColLabelNodes && FColLabelNodes->Count() > 0) FVisibleColNodes = FColLabelNodes->RebuildVisibleNodes();
    RebuildCaptionNodes();
    RebuildGridSummaryArray();
    RebuildColSubLevelNodes();
}

void TGridInfo::RebuildCaptionNodes() {
    ++FTreeGeneration;
    FRowCaptionNodes.reset();
    FColCaptionNodes.reset();
    if (!GetActive()) return;
    auto build = [this](const TIntegerArray* visible, TLabelNodes* tree) -> std::unique_ptr<TCaptionNodes> {
        if (visible == nullptr) return nullptr;
        auto captions = std::make_unique<TCaptionNodes>();
        UpdateOpenLevels(tree, visible);
        Integer first = 0;
        for (Integer i = 0; i < visible->Count(); ++i) {
            auto* caption = new TCaptionNode;
            caption->DimID = visible->GetItem(i);
            caption->DimensionState = DimState(caption->DimID);
            caption->LevelSpan = caption->DimensionState != nullptr ? caption->DimensionState->OpenLevels() : 1;
            caption->FirstLevel = first;
            first += caption->LevelSpan;
            captions->Add(caption);
        }
        RecalcNodeOffsets(visible, tree);
        return captions;
    };
    FRowCaptionNodes = build(FVisibleRowDimIDs.get(), FRowLabelNodes.get());
    FColCaptionNodes = build(FVisibleColDimIDs.get(), FColLabelNodes.get());
}

void TGridInfo::UpdateOpenLevels(const TLabelNodes* nodes, const TIntegerArray* dimIDs) {
    if (dimIDs != nullptr)
        for (Integer i = 0; i < dimIDs->Count(); ++i)
            if (TDimensionState* state = DimState(dimIDs->GetItem(i))) state->SetOpenLevels(1);
    if (nodes == nullptr) return;
    nodes->ForEach([](TLabelNode* node) {
        if (node->DimensionState != nullptr && node->Level > node->DimensionState->OpenLevels())
            node->DimensionState->SetOpenLevels(node->Level);
    });
}

void TGridInfo::RecalcNodeOffsets(const TIntegerArray* dimIDs, TLabelNodes* nodes) {
    if (nodes == nullptr || nodes->Count() == 0 || dimIDs == nullptr) return;
    // Header levels before each dimension of the list.
    std::unordered_map<Integer, Integer> before;
    Integer sum = 0;
    for (Integer i = 0; i < dimIDs->Count(); ++i) {
        const Integer dim = dimIDs->GetItem(i);
        before.emplace(dim, sum);
        if (TDimensionState* state = DimState(dim)) sum += state->OpenLevels();
    }
    nodes->ForEach([&](TLabelNode* node) {
        if (node->Parent() == nullptr || node->OwnerList == nullptr) {
            node->Offset = 0;
            return;
        }
        const TLabelNode* first = node->OwnerList->Items(0);
        if (first != node) {
            node->Offset = first->Offset;
            return;
        }
        auto it = before.find(first->DimID);
        node->Offset = (first->Level - 1) + (it != before.end() ? it->second : 0);
    });
}

// ================================================================ sub-levels
void TGridInfo::RebuildColSubLevelNodes() {
    ++FTreeGeneration;
    FDataColumns.reset();
    FColSubLevelNodes.reset();
    if (!GetActive()) return;
    const bool leaves = FVisibleColNodes && FVisibleColNodes->Count() > 0;
    // With column leaves the summary-level nodes belong to the leaves and are only listed here.
    FColSubLevelNodes = std::make_unique<TSubLevelNodes>(!leaves);
    FDataColumns = std::make_unique<TPointerArray>();

    // The visible summaries, functions and sub-functions are those the value blocks were made
    // for, so that every data column has its block.
    const TGridSummaryArray* array = FGridSummaryArray.get();
    if (array == nullptr) return;
    auto fill = [&](TLabelNode* leaf) {
        if (leaf != nullptr) leaf->FreeSubLevelNodes();
        for (Integer i = 0; i < array->Count(); ++i) {
            const Integer index = array->Summary(i);
            TSummaryInfo* info =
                index >= 0 && index < FSummarySettings->Count() ? FSummarySettings->Items(index) : nullptr;
            TSubLevelNode* summary = leaf != nullptr ? leaf->AddSubLevelNode() : new TSubLevelNode(nullptr);
            summary->NodeType = TSubLevelNodeType::ltSummary;
            summary->SummaryInfo = info;
            summary->SummaryIndex = index;
            FColSubLevelNodes->Add(summary);
            if (FLowestSubLevelNode == TSubLevelNodeType::ltSummary) {
                FDataColumns->Add(summary);
                continue;
            }
            const TGridFunctionArray* functions = array->FunctionArray(i);
            for (Integer j = 0; functions != nullptr && j < functions->Count(); ++j) {
                TSubLevelNode* function = summary->AddChild();
                function->LabelNode = leaf;
                function->NodeType = TSubLevelNodeType::ltFunction;
                function->SummaryInfo = info;
                function->SummaryIndex = index;
                function->Function = functions->Function(j);
                if (FLowestSubLevelNode == TSubLevelNodeType::ltFunction) {
                    FDataColumns->Add(function);
                    continue;
                }
                const TGridSubFunctionArray* subs = functions->SubFunctionArray(j);
                for (Integer k = 0; subs != nullptr && k < subs->Count(); ++k) {
                    TSubLevelNode* sub = function->AddChild();
                    sub->LabelNode = leaf;
                    sub->NodeType = TSubLevelNodeType::ltSubFunction;
                    sub->SummaryInfo = info;
                    sub->SummaryIndex = index;
                    sub->Function = function->Function;
                    sub->SubFunction = subs->SubFunction(k);
                    FDataColumns->Add(sub);
                }
            }
        }
    };
    if (leaves)
        for (Integer i = 0; i < FVisibleColNodes->Count(); ++i)
            fill(static_cast<TLabelNode*>(FVisibleColNodes->GetItem(i)));
    else
        fill(nullptr);
}

TSubLevelNode* TGridInfo::FindLowestSubLevelNode(TSubLevelNode* node) const {
    while (node != nullptr && node->Children() != nullptr && node->Children()->Count() > 0)
        node = node->Children()->Items(0);
    return node;
}

TSubLevelNode* TGridInfo::FindLowestSubLevelNode(TLabelNode* node) const {
    if (node == nullptr || node->SubLevelNodes() == nullptr || node->SubLevelNodes()->Count() == 0) return nullptr;
    return FindLowestSubLevelNode(node->SubLevelNodes()->Items(0));
}

} // namespace kv
