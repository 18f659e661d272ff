// The members dialog on large dimensions, offscreen, created but not shown.
//
// BM_FillFlat: FillForm over 262,144 flat members; BM_FillTree: over 100,010 members in three
// levels (10 x 100 x 99). BM_GroupRoundTrip: 10,000 flat members dropped one by one into a new
// group, then the group deleted (all of them moved back and the tree sorted);
// BM_GroupRoundTripOneDrop: the same 10,000 members as the children of one member, dropped in
// one drag, then the group deleted.
//
// Each reports, from the same run, the floor: the same nodes built in a bare TTreeView inside
// one update bracket plus one collation sort (AnsiCompareStr) of the captions; the counters
// dialog_ms, floor_ms and ratio (targets: fills at most 3, the round trip at most 2), and for
// the fills the heap the dialog holds against the bare tree plus the member copies
// (memory_ratio; target at most 2).

#include <benchmark/benchmark.h>

#include <QApplication>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "Offscreen.h"
#include "engine/kvQuarlex.h"
#include "grid/kvDimValues.h"
#include "platform/ui/qt/QtBackend.h"

using namespace kv;

namespace {

// glibc's mallinfo2: uordblks counts arena bytes in use and hblkhd counts mmapped blocks. Their
// sum is the live heap.
double HeapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);
}

// Milliseconds from the given start point to now.
double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Multiplying by 7919 modulo 1000003 scatters the numbers, so the captions are not in index order
// and the sort has work to do. For example, i = 200 gives 1583800 % 1000003 = 583797.
String Caption(Integer i) {
    return "Member " + IntToStr((i * 7919) % 1000003);
}

// A flat dimension of n members with string keys, captioned by their keys.
std::unique_ptr<TDimension> FlatDimension(Integer n) {
    auto d = std::make_unique<TDimension>();
    d->SetFieldName("Flat");
    d->SetHasStringKeys(true);
    auto keys = std::make_unique<TStringArray>();
    auto ids = std::make_unique<TIntegerArray>();
    auto ranks = std::make_unique<TIntegerArray>();
    for (Integer i = 0; i < n; ++i) {
        keys->Add(Caption(i));
        ids->Add(i);
        // Ranks run from n down to 1, the reverse of the id order.
        ranks->Add(n - i);
    }
    d->SetStringKeys(std::move(keys));
    d->SetMemberIDs(std::move(ids));
    d->SetDatabaseRanks(std::move(ranks));
    return d;
}

// Three levels: 10 roots, 100 children each, 99 grandchildren each.
std::unique_ptr<TDimension> TreeDimension() {
    auto d = std::make_unique<TDimension>();
    d->SetFieldName("Tree");
    auto ids = std::make_unique<TIntegerArray>();
    auto parents = std::make_unique<TIntegerArray>();
    auto ranks = std::make_unique<TIntegerArray>();
    auto captions = std::make_unique<TStringArray>();
    Integer next = 0;
    // Each call gives the next consecutive id, uses it as the rank, and returns it so the children
    // can name it as their parent.
    auto add = [&](Integer parent) {
        ids->Add(next);
        parents->Add(parent);
        ranks->Add(next);
        captions->Add(Caption(next));
        return next++;
    };
    // 10 + 10 x 100 + 10 x 100 x 99 = 100,010 members. Ids ascend in depth-first order.
    for (int r = 0; r < 10; ++r) {
        const Integer root = add(-1);
        for (int c = 0; c < 100; ++c) {
            const Integer child = add(root);
            for (int g = 0; g < 99; ++g)
                add(child);
        }
    }
    // The ids are already ascending, so sorting with dupIgnore keeps them all.
    ids->SetDuplicates(TDuplicates::dupIgnore);
    ids->SetSorted(true);
    d->SetMemberIDs(std::move(ids));
    d->SetParentIndexes(std::move(parents));
    d->SetHasParentChild(true);
    d->SetHasLookup(true);
    d->SetDatabaseRanks(std::move(ranks));
    auto attributes = std::make_unique<TAttributeList>();
    attributes->AddCaptions("Name", std::move(captions));
    d->SetAttributeList(std::move(attributes));
    d->SetDefaultAttribute("Name");
    // The parent flags are rebuilt after the parent indexes are set.
    d->RebuildIsParentFlags();
    return d;
}

// The floor: the state's member tree copied into a bare tree view in one bracket, and one
// collation sort of the captions.
void BuildFloor(const TDimensionState& state, TTreeView& tree) {
    TTreeNodes& items = *tree.Items();
    items.BeginUpdate();
    std::vector<String> captions;
    std::vector<std::pair<const TDimMember*, TTreeNode*>> work;
    // The members are pushed in reverse so that popping yields them in order. With the explicit
    // stack, this gives a pre-order walk without recursion.
    for (Integer i = state.Members()->Count() - 1; i >= 0; --i)
        work.emplace_back(state.Members()->Items(i), nullptr);
    while (!work.empty()) {
        auto [member, parent] = work.back();
        work.pop_back();
        // The const_cast is needed because AddChildObject takes a non-const data pointer.
        TTreeNode* node = items.AddChildObject(parent, member->Caption(), const_cast<TDimMember*>(member));
        captions.push_back(member->Caption());
        if (const TDimMembers* children = member->Children())
            for (Integer c = children->Count() - 1; c >= 0; --c)
                work.emplace_back(children->Items(c), node);
    }
    items.EndUpdate();
    // The caption sort runs after EndUpdate, outside the update bracket but inside the timed
    // floor.
    std::sort(captions.begin(), captions.end(),
              [](const String& a, const String& b) { return AnsiCompareStr(a, b) < 0; });
    benchmark::DoNotOptimize(captions.data());
}

// Measures the heap taken by one clone of every member. The clones are freed on return, and the
// result is added to the floor's memory.
double MemberCopiesBytes(const TDimensionState& state) {
    const double before = HeapBytes();
    std::vector<std::unique_ptr<TDimMember>> copies;
    copies.reserve(static_cast<size_t>(state.MemberCount()));
    for (Integer m = 0; m < state.MemberCount(); ++m)
        copies.push_back(state.Member(m)->Clone());
    const double bytes = HeapBytes() - before;
    benchmark::DoNotOptimize(copies.data());
    return bytes;
}

void RunFill(benchmark::State& st, TDimension& dimension) {
    EnsureApplication();
    TDimensionState state(nullptr);
    state.InitFromDimension(0, &dimension);
    double dialogMs = 0, floorMs = 0, dialogBytes = 0, floorBytes = 0;
    // Computed once, before the loop, so the clones are not counted in either measured block.
    const double copies = MemberCopiesBytes(state);
    for (auto _ : st) {
        {
            const double before = HeapBytes();
            auto t = std::chrono::steady_clock::now();
            TTreeView tree(nullptr);
            BuildFloor(state, tree);
            // Only the last iteration's values reach the counters.
            floorMs = Ms(t);
            floorBytes = HeapBytes() - before;
        }
        {
            const double before = HeapBytes();
            auto t = std::chrono::steady_clock::now();
            TDimValuesFRM dialog(nullptr);
            dialog.FillForm(&state, nullptr);
            dialogMs = Ms(t);
            dialogBytes = HeapBytes() - before;
        }
    }
    st.counters["dialog_ms"] = dialogMs;
    st.counters["floor_ms"] = floorMs;
    st.counters["ratio"] = dialogMs / floorMs;
    st.counters["members"] = state.MemberCount();
    st.counters["dialog_MB"] = dialogBytes / 1e6;
    st.counters["floor_plus_copies_MB"] = (floorBytes + copies) / 1e6;
    // The dialog's heap divided by the bare tree plus member copies; the target is at most 2.
    st.counters["memory_ratio"] = dialogBytes / (floorBytes + copies);
}

void BM_FillFlat(benchmark::State& st) {
    auto dimension = FlatDimension(262144);
    RunFill(st, *dimension);
}
// Two iterations; the counters report the second.
BENCHMARK(BM_FillFlat)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FillTree(benchmark::State& st) {
    auto dimension = TreeDimension();
    RunFill(st, *dimension);
}
BENCHMARK(BM_FillTree)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_GroupRoundTrip(benchmark::State& st) {
    EnsureApplication();
    auto dimension = FlatDimension(10000);
    TDimensionState state(nullptr);
    state.InitFromDimension(0, dimension.get());
    double dialogMs = 0, floorMs = 0;
    for (auto _ : st) {
        {
            auto t = std::chrono::steady_clock::now();
            TTreeView tree(nullptr);
            BuildFloor(state, tree);
            floorMs = Ms(t);
        }
        // Filling the dialog is not timed; the clock starts after FillForm.
        TDimValuesFRM dialog(nullptr);
        dialog.FillForm(&state, nullptr);
        auto t = std::chrono::steady_clock::now();
        dialog.DoNewGroup(dialog.GroupTree);
        // The new group is taken as the last top-level item of GroupTree.
        TTreeNode* group =
            dialog.GroupTree->Items()->TopLevelItem(dialog.GroupTree->Items()->TopLevelCount() - 1);
        // This drops each top-level member singly, 10,000 drops in all.
        while (dialog.Tr->Items()->TopLevelCount() > 0)
            dialog.DoDropNode(dialog.Tr->Items()->TopLevelItem(0), group);
        // Deleting the group moves its members back to Tr and sorts them; the count check below
        // confirms that all 10,000 returned.
        dialog.DoDeleteNode(group, true);
        dialogMs = Ms(t);
        if (dialog.Tr->Items()->Count() != 10000) st.SkipWithError("members lost");
    }
    st.counters["dialog_ms"] = dialogMs;
    st.counters["floor_ms"] = floorMs;
    st.counters["ratio"] = dialogMs / floorMs;
}
BENCHMARK(BM_GroupRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(2);

// One member with 10,000 children.
std::unique_ptr<TDimension> ParentDimension() {
    auto d = std::make_unique<TDimension>();
    d->SetFieldName("Parent");
    auto ids = std::make_unique<TIntegerArray>();
    auto parents = std::make_unique<TIntegerArray>();
    auto ranks = std::make_unique<TIntegerArray>();
    auto captions = std::make_unique<TStringArray>();
    // Because of i <= 10000 there are 10,001 members: member 0 is the root and the other 10,000
    // are its children.
    for (Integer i = 0; i <= 10000; ++i) {
        ids->Add(i);
        parents->Add(i == 0 ? -1 : 0);
        ranks->Add(i);
        captions->Add(Caption(i));
    }
    ids->SetDuplicates(TDuplicates::dupIgnore);
    ids->SetSorted(true);
    d->SetMemberIDs(std::move(ids));
    d->SetParentIndexes(std::move(parents));
    d->SetHasParentChild(true);
    d->SetHasLookup(true);
    d->SetDatabaseRanks(std::move(ranks));
    auto attributes = std::make_unique<TAttributeList>();
    attributes->AddCaptions("Name", std::move(captions));
    d->SetAttributeList(std::move(attributes));
    d->SetDefaultAttribute("Name");
    d->RebuildIsParentFlags();
    return d;
}

void BM_GroupRoundTripOneDrop(benchmark::State& st) {
    EnsureApplication();
    auto dimension = ParentDimension();
    TDimensionState state(nullptr);
    state.InitFromDimension(0, dimension.get());
    double dialogMs = 0, floorMs = 0;
    for (auto _ : st) {
        {
            auto t = std::chrono::steady_clock::now();
            TTreeView tree(nullptr);
            BuildFloor(state, tree);
            floorMs = Ms(t);
        }
        TDimValuesFRM dialog(nullptr);
        dialog.FillForm(&state, nullptr);
        auto t = std::chrono::steady_clock::now();
        dialog.DoNewGroup(dialog.GroupTree);
        TTreeNode* group =
            dialog.GroupTree->Items()->TopLevelItem(dialog.GroupTree->Items()->TopLevelCount() - 1);
        // A single drop of the root carries all its 10,000 children.
        dialog.DoDropNode(dialog.Tr->Items()->TopLevelItem(0), group);
        dialog.DoDeleteNode(group, true);
        dialogMs = Ms(t);
        // The 10,001 includes the parent itself.
        if (dialog.Tr->Items()->Count() != 10001) st.SkipWithError("members lost");
    }
    st.counters["dialog_ms"] = dialogMs;
    st.counters["floor_ms"] = floorMs;
    st.counters["ratio"] = dialogMs / floorMs;
}
BENCHMARK(BM_GroupRoundTripOneDrop)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
