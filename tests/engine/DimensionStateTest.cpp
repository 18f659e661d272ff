// Dimension states on their own: the flat member list and what is derived from it, the rank
// order, sorting, member lookups by text, visibility and attributes, and the ID dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/runtime/QuickSort.h"

#include "engine/kvQuarlex.h"
#include "ArrayLiterals.h"

using namespace kv;

namespace {

// A lookup dimension with a three-level tree, keyed by the captions of its default attribute:
//   0 Europe -> 1 North -> 2 Oslo, 3 Bergen
//   4 Asia   -> 5 Japan
std::unique_ptr<TDimension> RegionDimension() {
    auto dimension = std::make_unique<TDimension>();
    dimension->SetFieldName("Region");
    dimension->SetDisplayName("Regions");
    dimension->SetMemberIDs(Ints({100, 101, 102, 103, 104, 105}, true));
    dimension->SetParentIndexes(Ints({-1, 0, 1, 1, -1, 4}));
    dimension->SetHasParentChild(true);
    dimension->SetHasLookup(true);
    dimension->SetDatabaseRanks(Ints({5, 4, 3, 2, 1, 0}));
    auto attributes = std::make_unique<TAttributeList>();
    attributes->AddCaptions("Name", Strings({"Europe", "North", "Oslo", "Bergen", "Asia", "Japan"}));
    attributes->AddCaptions("Code", Strings({"EU", "NO", "OS", "BG", "AS", "JP"}));
    dimension->SetAttributeList(std::move(attributes));
    dimension->SetDefaultAttribute("Name");
    dimension->SetDimGroup(TDimGroup::dgRow);
    dimension->RebuildIsParentFlags();
    return dimension;
}

// A flat dimension with string keys, in that order.
std::unique_ptr<TDimension> KeyDimension(std::initializer_list<const char*> keys) {
    auto dimension = std::make_unique<TDimension>();
    dimension->SetFieldName("Key");
    dimension->SetHasStringKeys(true);
    dimension->SetStringKeys(Strings(keys));
    auto ids = std::make_unique<TIntegerArray>();
    auto ranks = std::make_unique<TIntegerArray>();
    for (Integer i = 0; i < Integer(keys.size()); ++i) {
        ids->Add(i);
        ranks->Add(i);
    }
    dimension->SetMemberIDs(std::move(ids));
    dimension->SetDatabaseRanks(std::move(ranks));
    return dimension;
}

std::vector<Integer> Items(const TIntegerArray* array) {
    std::vector<Integer> v;
    for (Integer i = 0; array != nullptr && i < array->Count(); ++i)
        v.push_back(array->GetItem(i));
    return v;
}

// The captions of the members in SortedOrder.
std::vector<String> SortedCaptions(const TDimensionState& state) {
    std::vector<String> v;
    for (Integer i = 0; i < state.SortedOrder()->Count(); ++i)
        v.push_back(state.GetCaption(state.SortedOrder()->GetItem(i)));
    return v;
}

} // namespace

TEST(DimensionState, FlatListAndHierarchy) {
    auto dimension = RegionDimension();
    TDimensionState state(nullptr);
    state.InitFromDimension(3, dimension.get());

    EXPECT_EQ(state.DimID(), 3);
    EXPECT_EQ(state.DisplayName(), "Regions");
    EXPECT_EQ(state.DimGroup(), TDimGroup::dgRow);
    // Preorder, with the default group last at the top.
    ASSERT_EQ(state.MemberCount(), 7);
    std::vector<String> captions;
    for (Integer i = 0; i < 7; ++i)
        captions.push_back(state.GetCaption(i));
    EXPECT_EQ(captions,
              (std::vector<String>{"Europe", "North", "Oslo", "Bergen", "Asia", "Japan", "Others"}));
    EXPECT_TRUE(state.GetIsGroup(6));
    EXPECT_EQ(state.Member(6)->MemberIndex(), -2);
    EXPECT_EQ(state.Groups()->Count(), 1);

    EXPECT_EQ(Items(state.Levels()), (std::vector<Integer>{1, 2, 3, 3, 1, 2, 1}));
    EXPECT_EQ(Items(state.LeafCounts()), (std::vector<Integer>{3, 2, 0, 0, 1, 0, 0}));
    EXPECT_EQ(Items(state.RootMembers()), (std::vector<Integer>{0, 4, 6}));
    EXPECT_EQ(Items(state.ParentIndexes()), (std::vector<Integer>{-1, 0, 1, 1, -1, 4, -1}));
    EXPECT_EQ(Items(state.MemberKeys()), (std::vector<Integer>{100, 101, 102, 103, 104, 105, 0}));
    EXPECT_EQ(Items(state.StateIndexOfCubeMember()), (std::vector<Integer>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Items(state.ChildrenLists()->Items(1)), (std::vector<Integer>{2, 3}));
    EXPECT_EQ(state.ChildrenLists()->Items(2), nullptr);
    EXPECT_EQ(state.LevelCount(), 3);
    EXPECT_EQ(Items(state.SortedOrder()), (std::vector<Integer>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(state.Member(3)->MemberID(), "[Europe].[North].[Bergen]");
    EXPECT_EQ(state.Member(6)->MemberID(), "[Others]");

    EXPECT_EQ(state.GetChildrenCount(1), 2);
    EXPECT_EQ(state.GetChildrenCount(2), 0);
    EXPECT_TRUE(state.HasChildren(0));
    EXPECT_TRUE(state.IsLeaf(5));
    EXPECT_TRUE(state.HasAsAncestor(3, 0));
    EXPECT_FALSE(state.HasAsAncestor(3, 3));
    EXPECT_FALSE(state.HasAsAncestor(5, 0));
    EXPECT_EQ(state.GetFirstChildrenIndex(-1), 0);
    EXPECT_EQ(state.GetFirstChildrenIndex(1), 2);
    EXPECT_EQ(state.GetFirstChildrenIndex(2), -1);
    EXPECT_EQ(state.GetNextChildrenIndex(-1, 0), 4);
    EXPECT_EQ(state.GetNextChildrenIndex(-1, 6), -1);
    EXPECT_EQ(state.GetNextChildrenIndex(1, 2), 3);
    EXPECT_EQ(state.GetNextChildrenIndex(1, 4), -1);

    // Without a hierarchy there are no children to walk.
    auto flat = KeyDimension({"a", "b"});
    TDimensionState flatState(nullptr);
    flatState.InitFromDimension(0, flat.get());
    EXPECT_EQ(flatState.LevelCount(), 1);
    EXPECT_EQ(flatState.GetFirstChildrenIndex(-1), -1);
    EXPECT_EQ(flatState.GetNextChildrenIndex(-1, 0), -1);

    // An empty tree leaves empty lists, and no ID order to dump.
    TDimensionState empty(nullptr);
    empty.RebuildMembers(true);
    EXPECT_EQ(empty.MemberCount(), 0);
    EXPECT_EQ(empty.SortedIDs(), nullptr);
    TMemoryStream dump;
    empty.IDs2Stream(dump);
    EXPECT_EQ(String(static_cast<const char*>(dump.Memory()), dump.Size()), "NIL");
}

// The rank order against the exchange sort it stands for, on trees with unranked members and
// shared ranks (as copies made for groups have).
TEST(DimensionState, RankOrderIsTheExchangeSortsOrder) {
    std::mt19937 random(20261214);
    for (int round = 0; round < 4000; ++round) {
        const Integer n = Integer(random() % 10);
        auto dimension = std::make_unique<TDimension>();
        auto ids = std::make_unique<TIntegerArray>();
        for (Integer i = 0; i < n; ++i)
            ids->Add(i);
        dimension->SetMemberIDs(std::move(ids));
        TDimensionState state(nullptr);
        state.InitFromDimension(0, dimension.get());
        // Hang some top-level nodes below others to get a hierarchy.
        TDimMembers* top = state.Members();
        for (int moves = int(random() % 4); moves > 0 && top->Count() > 2; --moves) {
            const Integer from = Integer(random() % top->Count());
            const Integer to = Integer(random() % top->Count());
            if (from != to) top->MoveToChildren(from, top->GetItem(to));
        }
        // Few ranks mostly; sometimes ranks far above the member count.
        const Integer maxRank = round % 4 == 0 ? Integer(1) << 30 : Integer(random() % 5) + 1;
        for (Integer i = 0; i < state.MemberCount(); ++i)
            state.Member(i)->SetSortRank(random() % 3 == 0 ? -1 : Integer(random() % maxRank));
        state.RebuildMembers(false);

        std::vector<TDimMember*> expected;
        for (Integer i = 0; i < state.MemberCount(); ++i)
            expected.push_back(state.Member(i));
        const size_t count = expected.size();
        for (size_t i = 0; i + 1 < count; ++i)
            for (size_t c = i + 1; c < count; ++c) {
                const Integer rc = expected[c]->SortRank(), ri = expected[i]->SortRank();
                if (rc >= 0 && (ri < 0 || rc < ri)) std::swap(expected[i], expected[c]);
            }

        state.RebuildMembers(true);
        for (Integer i = 0; i < state.MemberCount(); ++i) {
            ASSERT_EQ(state.Member(i), expected[size_t(i)]) << "round " << round << " position " << i;
            ASSERT_EQ(state.Member(i)->FlatIndex(), i);
            const TDimMember* parent = state.Member(i)->Parent();
            ASSERT_EQ(state.GetParentIndex(i), parent != nullptr ? parent->FlatIndex() : -1);
            ASSERT_EQ(state.GetLevel(i), parent != nullptr ? state.GetLevel(parent->FlatIndex()) + 1 : 1);
        }
    }
}

// The ID orders, whether sorted afresh or carried over from the last build when only the order
// of the members changed, against the plain quicksort over the ID texts: on random trees of
// keys with duplicates, case pairs and texts that are not ASCII.
TEST(DimensionState, IDOrdersAreTheQuicksortsOrder) {
    const char* const alphabet[] = {"a", "A", "b", "B", "\xC3\xA9", "\xC3\x89", "a b", "[x]", "10", "9", ""};
    std::mt19937 random(20261215);
    auto expectQuicksortOrder = [](const TDimensionState& state, bool original, int round) {
        const Integer n = state.MemberCount();
        std::vector<Integer> expected(static_cast<size_t>(n));
        for (Integer i = 0; i < n; ++i)
            expected[size_t(i)] = i;
        auto text = [&](Integer m) -> const String& {
            return original ? state.Member(m)->OriginalID() : state.Member(m)->MemberID();
        };
        plat::QuickSortRange(
            Integer(0), n - 1,
            [&](Integer i, Integer p) {
                return AnsiCompareStr(text(expected[size_t(i)]), text(expected[size_t(p)]));
            },
            [&](Integer i, Integer j) { std::swap(expected[size_t(i)], expected[size_t(j)]); });
        ASSERT_EQ(Items(original ? state.SortedOriginalIDs() : state.SortedIDs()), expected)
            << "round " << round << (original ? " original IDs" : " IDs");
    };
    for (int round = 0; round < 3000; ++round) {
        const Integer n = Integer(random() % 12);
        auto keys = std::make_unique<TStringArray>();
        // Mostly distinct keys, so that orders are carried over; some rounds with duplicates.
        const bool duplicates = round % 3 == 0;
        for (Integer i = 0; i < n; ++i)
            keys->Add(duplicates ? String(alphabet[random() % std::size(alphabet)])
                                 : String(alphabet[random() % std::size(alphabet)]) + IntToStr(i));
        auto dimension = std::make_unique<TDimension>();
        dimension->SetHasStringKeys(true);
        dimension->SetStringKeys(std::move(keys));
        auto ids = std::make_unique<TIntegerArray>();
        for (Integer i = 0; i < n; ++i)
            ids->Add(i);
        dimension->SetMemberIDs(std::move(ids));
        TDimensionState state(nullptr);
        state.InitFromDimension(0, dimension.get());
        TDimMembers* top = state.Members();
        for (int moves = int(random() % 4); moves > 0 && top->Count() > 2; --moves) {
            const Integer from = Integer(random() % top->Count());
            const Integer to = Integer(random() % top->Count());
            if (from != to) top->MoveToChildren(from, top->GetItem(to));
        }
        state.RebuildMembers(false);
        expectQuicksortOrder(state, true, round);
        expectQuicksortOrder(state, false, round);
        for (Integer i = 0; i < state.MemberCount(); ++i)
            state.Member(i)->SetSortRank(Integer(random() % (state.MemberCount() + 1)) - 1);
        // A renamed member must not keep its old place in the orders carried over.
        if (round % 5 == 0 && state.MemberCount() > 1) {
            TDimMember* member = state.Member(Integer(random() % state.MemberCount()));
            if (!member->IsGroup())
                member->SetOriginalID(BracketKey(alphabet[random() % std::size(alphabet)]));
        }
        state.RebuildMembers(true);
        expectQuicksortOrder(state, true, round);
        expectQuicksortOrder(state, false, round);
        state.RebuildMembers(true);
        expectQuicksortOrder(state, true, round);
        expectQuicksortOrder(state, false, round);
    }
}

// The database order against a stable sort of the flat order by rank: permutations (placed in
// one pass), ranks with gaps, below zero, far apart, and equal ranks (in their flat order).
TEST(DimensionState, DatabaseOrderIsTheStableOrderOfTheRanks) {
    std::mt19937 random(20261216);
    for (int round = 0; round < 3000; ++round) {
        const Integer n = Integer(random() % 40) + 1;
        auto dimension = std::make_unique<TDimension>();
        auto ids = std::make_unique<TIntegerArray>();
        for (Integer i = 0; i < n; ++i)
            ids->Add(i);
        dimension->SetMemberIDs(std::move(ids));
        TDimensionState state(nullptr);
        state.InitFromDimension(0, dimension.get());
        const Integer members = state.MemberCount();
        std::vector<Integer> ranks(static_cast<size_t>(members));
        for (Integer i = 0; i < members; ++i)
            ranks[size_t(i)] = i;
        std::shuffle(ranks.begin(), ranks.end(), random);
        const Integer offset = Integer(random() % 7) - 3;
        for (Integer& r : ranks)
            switch (round % 5) {
            case 0: r += offset; break;                                    // a permutation
            case 1: r = r * 3 + offset; break;                             // gaps, within reach
            case 2: r = r * 5 + offset; break;                             // too spread to place
            case 3: r = Integer(random() % (members / 2 + 1)) + offset; break; // equal ranks
            case 4: r = r == 0 ? (Integer(1) << 30) : r - members; break;  // one far away
            }
        for (Integer i = 0; i < members; ++i)
            state.Member(i)->SetDatabaseRank(ranks[size_t(i)]);

        std::vector<Integer> expected(static_cast<size_t>(members));
        for (Integer i = 0; i < members; ++i)
            expected[size_t(i)] = i;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](Integer a, Integer b) { return ranks[size_t(a)] < ranks[size_t(b)]; });
        state.Sort(TDimSortType::dsDatabase);
        ASSERT_EQ(Items(state.SortedOrder()), expected) << "round " << round;
    }
}

TEST(DimensionState, SortTypes) {
    auto dimension = KeyDimension({"pear", "Apple", "banana", "apple", "Banana"});
    dimension->SetDatabaseRanks(Ints({3, 0, 4, 1, 2}));
    TDimensionState state(nullptr);
    state.InitFromDimension(0, dimension.get());

    const struct {
        TDimSortType Type;
        std::vector<String> Order;
    } cases[] = {
        // The default group has no database rank (-1).
        {TDimSortType::dsDatabase, {"Others", "Apple", "apple", "Banana", "pear", "banana"}},
        // Case decides only between otherwise equal captions, lower case first.
        {TDimSortType::dsNameAsc, {"apple", "Apple", "banana", "Banana", "Others", "pear"}},
        {TDimSortType::dsNameDesc, {"pear", "Others", "Banana", "banana", "Apple", "apple"}},
        // Without the view's comparison the members keep their flat order.
        {TDimSortType::dsCustom, {"pear", "Apple", "banana", "apple", "Banana", "Others"}},
    };
    for (const auto& c : cases) {
        state.Sort(c.Type);
        EXPECT_EQ(state.SortType(), c.Type);
        EXPECT_EQ(SortedCaptions(state), c.Order) << DimSortType2Str(c.Type);
    }
    state.GetIndexSortRank();
    for (Integer i = 0; i < state.MemberCount(); ++i)
        EXPECT_EQ(state.SortRanks()->GetItem(state.SortedOrder()->GetItem(i)), i);

    // A comparison that contradicts itself must not take the sort out of its range.
    std::mt19937 random(7);
    state.QuickSort(1, 4, [&](Integer, Integer) { return Integer(random() % 3) - 1; });
    std::vector<Integer> order = Items(state.SortedOrder());
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<Integer>{0, 1, 2, 3, 4, 5}));
}

TEST(DimensionState, MonthAndDayNamesInTheDefaultLocale) {
    ResetFormatSettings();
    const struct {
        TDimensionState::TCompareMethod Compare;
        std::initializer_list<const char*> Captions;
        std::vector<String> Order;
    } cases[] = {
        {&TDimensionState::CompareLongMonthNames,
         {"March", "december", "JANUARY", "May"},
         {"Others", "JANUARY", "March", "May", "december"}},
        {&TDimensionState::CompareShortMonthNames, {"Dec", "jan", "Oct"}, {"Others", "jan", "Oct", "Dec"}},
        {&TDimensionState::CompareLongDayNames,
         {"Monday", "Sunday", "saturday"},
         {"Others", "Sunday", "Monday", "saturday"}},
        {&TDimensionState::CompareShortDayNames, {"Sat", "Tue", "Sun"}, {"Others", "Sun", "Tue", "Sat"}},
    };
    for (const auto& c : cases) {
        auto dimension = KeyDimension(c.Captions);
        TDimensionState state(nullptr);
        state.InitFromDimension(0, dimension.get());
        // The default group's caption is no such name and comes first.
        state.QuickSort(0, state.MemberCount() - 1, c.Compare);
        EXPECT_EQ(SortedCaptions(state), c.Order);
    }
}

TEST(DimensionState, FindMemberByText) {
    auto dimension = RegionDimension();
    TDimensionState state(nullptr);
    state.InitFromDimension(0, dimension.get());
    const struct {
        const char* Text;
        Integer Index;
    } cases[] = {
        {"[Europe].[North]", 1},  // two parts: the member ID path
        {"Europe.North.Oslo", 2}, // bare parts are bracketed
        {"  [Europe].[North].[Bergen] ", 3},
        {"North", 1}, // one part: the member's own key
        {"[Japan]", 5},
        {"japan", 5}, // not case-sensitive by default
        {"[EUROPE].[north]", 1},
        {"[Others]", 6},
        {"[North].[Oslo]", -1}, // a path must start at the top
        {"Berlin", -1},
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(state.FindMember(c.Text), c.Index) << c.Text;

    state.SetCaseSensitive(true);
    EXPECT_EQ(state.FindMember("japan"), -1);
    EXPECT_EQ(state.FindMember("Japan"), 5);
    EXPECT_EQ(state.FindMember("[Europe].[north]"), -1);

    // Text-keyed accessors; unknown texts read as empty, false and 0.
    EXPECT_EQ(state.GetCaption("Oslo"), "Oslo");
    EXPECT_EQ(state.GetDatabaseRank("Oslo"), 3);
    EXPECT_EQ(state.GetDatabaseRank("Berlin"), 0);
    EXPECT_EQ(state.GetCaption("Berlin"), "");
    EXPECT_FALSE(state.GetVisible("Berlin"));
    EXPECT_FALSE(state.GetIsGroup("Berlin"));
    EXPECT_TRUE(state.GetIsGroup("Others"));
    state.SetCaption("Berlin", "x");
    state.SetVisible("Berlin", false);
    state.CalcFiltered();
    EXPECT_FALSE(state.Filtered());

    // By cube key.
    EXPECT_EQ(state.FindIndexByID(Variant(Integer(102))), 2);
    EXPECT_EQ(state.FindIndexByID(Variant(Integer(999))), -1);
    Variant id;
    state.GetMemberID(5, id);
    EXPECT_EQ(id.AsInteger(), 105);
    EXPECT_EQ(state.GetFieldName(), "Region");
}

TEST(DimensionState, MixedCaseIDsFoundWhateverTheCase) {
    // Sorted with the case-sensitive order, searched with the case-insensitive one: every key is
    // found in any letter case while CaseSensitive is off.
    auto dimension = KeyDimension({"b", "B", "a", "A", "Ab", "aB", "c"});
    TDimensionState state(nullptr);
    state.InitFromDimension(0, dimension.get());
    for (const char* text : {"b", "B", "a", "A", "Ab", "aB", "c", "AB", "C"}) {
        const Integer index = state.FindMember(text);
        ASSERT_GE(index, 0) << text;
        EXPECT_TRUE(AnsiSameText(state.GetCaption(index), text)) << text;
    }
    state.SetCaseSensitive(true);
    for (const char* text : {"b", "B", "a", "A", "Ab", "aB", "c"})
        EXPECT_EQ(state.GetCaption(state.FindMember(text)), text);
    EXPECT_EQ(state.FindMember("AB"), -1);
}

TEST(DimensionState, VisibilityAndAttributes) {
    auto dimension = RegionDimension();
    TDimensionState state(nullptr);
    state.InitFromDimension(0, dimension.get());

    state.SetVisible(1, false);
    EXPECT_EQ((std::vector<bool>{state.GetVisible(0), state.GetVisible(1), state.GetVisible(2),
                                 state.GetVisible(3)}),
              (std::vector<bool>{true, false, false, false}));
    state.CalcFiltered();
    EXPECT_TRUE(state.Filtered());
    state.SetVisible("[Europe].[North]", true);
    EXPECT_TRUE(state.GetVisible(3));
    state.CalcFiltered();
    EXPECT_FALSE(state.Filtered());

    // Visibility and captions live in the tree and survive a rebuild.
    state.SetVisible(5, false);
    state.SetCaption(4, "Orient");
    state.RebuildMembers(false);
    EXPECT_FALSE(state.GetVisible(5));
    EXPECT_EQ(state.GetCaption(4), "Orient");

    state.SetAttribute("code");
    EXPECT_EQ(state.Attribute(), "code");
    EXPECT_EQ(state.GetCaption(2), "OS");
    EXPECT_EQ(state.GetCaption(6), "Others");
    // The keys stay what they were.
    EXPECT_EQ(state.FindMember("Oslo"), 2);
    // An attribute the dimension does not have captions a dimension without string keys with
    // its integer keys.
    state.SetAttribute("Missing");
    EXPECT_EQ(state.GetCaption(2), "102");
}

TEST(DimensionState, IDDumps) {
    auto dimension = KeyDimension({"b", "a"});
    TDimensionState state(nullptr);
    state.InitFromDimension(0, dimension.get());
    TMemoryStream ids, originals;
    state.IDs2Stream(ids);
    state.OriginalIDs2Stream(originals);
    const String expected = "i: 00000   Index: 00001    Value: [a]\r\n"
                            "i: 00001   Index: 00000    Value: [b]\r\n"
                            "i: 00002   Index: 00002    Value: [Others]\r\n";
    EXPECT_EQ(String(static_cast<const char*>(ids.Memory()), ids.Size()), expected);
    EXPECT_EQ(String(static_cast<const char*>(originals.Memory()), originals.Size()), expected);
}

TEST(DimensionStates, Lookups) {
    auto region = RegionDimension();
    auto key = KeyDimension({"x"});
    TDimensionStates states(nullptr);
    for (TDimension* dimension : {region.get(), key.get()}) {
        auto state = std::make_unique<TDimensionState>(nullptr);
        state->InitFromDimension(states.Count(), dimension);
        states.Add(state.release());
    }
    EXPECT_EQ(states.FindDimID(1), states[1]);
    EXPECT_EQ(states.FindDimID(2), nullptr);
    EXPECT_EQ(states.FindDimID(-1), nullptr);
    EXPECT_EQ(states.FindDisplayName("REGIONS"), states[0]);
    EXPECT_EQ(states.FindDisplayName("Region"), nullptr);
    EXPECT_EQ(states.FindFieldName("region"), states[0]);
    EXPECT_EQ(states.FindFieldName("key"), states[1]);
    states[0]->SetVisible(2, false);
    states.CalcAllFiltered();
    EXPECT_TRUE(states[0]->Filtered());
    EXPECT_FALSE(states[1]->Filtered());
}
