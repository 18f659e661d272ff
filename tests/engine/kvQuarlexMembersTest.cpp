// The member tree: building it from a dimension, ID paths, searching, deleting and moving nodes.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "engine/kvQuarlex.h"
#include "ArrayLiterals.h"

using namespace kv;

namespace {

// A lookup dimension with a three-level tree:
//   0 Europe  -> 1 North -> 2 Oslo
//                        -> 3 Bergen
//   4 Asia    -> 5 Japan
// with integer IDs 100..105 and captions in the attributes Name and Code.
std::unique_ptr<TDimension> RegionDimension() {
    auto dimension = std::make_unique<TDimension>();
    dimension->SetMemberIDs(Ints({100, 101, 102, 103, 104, 105}, true));
    dimension->SetParentIndexes(Ints({-1, 0, 1, 1, -1, 4}));
    dimension->SetHasParentChild(true);
    dimension->SetHasLookup(true);
    dimension->SetDatabaseRanks(Ints({5, 4, 3, 2, 1, 0}));
    auto attributes = std::make_unique<TAttributeList>();
    attributes->AddCaptions("Name", Strings({"Europe", "North", "Oslo", "Bergen", "Asia", "Japan"}));
    attributes->AddCaptions("Code", Strings({"EU", "NO", "OS", "BG", "AS", "JP"}));
    dimension->SetAttributeList(std::move(attributes));
    dimension->RebuildIsParentFlags();
    return dimension;
}

// The tree as text: "caption(children...)" per node, siblings joined by ",".
String Shape(const TDimMembers* level) {
    String s;
    for (Integer i = 0; level != nullptr && i < level->Count(); ++i) {
        const TDimMember* node = level->GetItem(i);
        if (i > 0) s += ",";
        s += node->Caption();
        if (node->Children() != nullptr) s += "(" + Shape(node->Children()) + ")";
    }
    return s;
}

Integer NodeCount(const TDimMembers* level) {
    Integer count = 0;
    for (Integer i = 0; level != nullptr && i < level->Count(); ++i)
        count += 1 + NodeCount(level->GetItem(i)->Children());
    return count;
}

} // namespace

TEST(MemberTree, UsedLeafBringsItsAncestors) {
    auto dimension = RegionDimension();
    dimension->SetUsedMembers(Ints({2}, true));
    TDimMembers members;
    members.InitFromTDimension(*dimension, "Name");
    EXPECT_EQ(Shape(&members), "Europe(North(Oslo))");

    const TDimMember* europe = members.GetItem(0);
    const TDimMember* north = europe->Children()->GetItem(0);
    TDimMember* oslo = north->Children()->GetItem(0);
    EXPECT_EQ(oslo->Parent(), north);
    EXPECT_EQ(north->Parent(), europe);
    EXPECT_EQ(europe->Parent(), nullptr);
    EXPECT_EQ(oslo->MemberIndex(), 2);
    EXPECT_EQ(oslo->DatabaseRank(), 3);
    EXPECT_EQ(europe->SortRank(), 0);
    EXPECT_EQ(oslo->SortRank(), 2);
    EXPECT_EQ(oslo->OriginalID(), "[102]");
    EXPECT_EQ(oslo->MemberID(), "");
    oslo->MakeMemberID();
    EXPECT_EQ(oslo->MemberID(), "[100].[101].[102]");

    // With captions of the default attribute, those are the keys.
    dimension->SetDefaultAttribute("Code");
    members.InitFromTDimension(*dimension, "Name");
    oslo = members.GetItem(0)->Children()->GetItem(0)->Children()->GetItem(0);
    oslo->MakeMemberID();
    EXPECT_EQ(oslo->MemberID(), "[EU].[NO].[OS]");
    EXPECT_EQ(oslo->Caption(), "Oslo");
}

TEST(MemberTree, WholeTreeFlatAndUsedWithoutParents) {
    auto dimension = RegionDimension();
    TDimMembers members;
    // An attribute that does not exist captions the members with their keys.
    members.InitFromTDimension(*dimension, "Missing");
    EXPECT_EQ(Shape(&members), "100(101(102,103)),104(105)");
    EXPECT_EQ(members.GetItem(1)->SortRank(), 4);

    // Without parent-child tree the used members are one flat level, ranked by position.
    dimension->SetHasParentChild(false);
    dimension->SetUsedMembers(Ints({5, 1, 3}, true));
    members.InitFromTDimension(*dimension, "Name");
    EXPECT_EQ(Shape(&members), "North,Bergen,Japan");
    EXPECT_EQ(members.GetItem(2)->SortRank(), 2);

    // A flat integer dimension numbered by first appearance: IDs 7 and 3.
    TDimension flat;
    flat.SetMemberIDs(Ints({7, 3}));
    members.InitFromTDimension(flat, "");
    ASSERT_EQ(members.Count(), 2);
    EXPECT_EQ(members.GetItem(0)->OriginalID(), "[7]");
    EXPECT_EQ(members.GetItem(1)->OriginalID(), "[3]");
    EXPECT_EQ(members.GetItem(1)->Caption(), "3");
    EXPECT_EQ(members.GetItem(1)->SortRank(), -1);

    // String keys are the keys of a dimension without default captions.
    TDimension strings;
    strings.SetHasStringKeys(true);
    strings.SetStringKeys(Strings({"x", "y"}));
    strings.SetMemberIDs(Ints({0, 1}));
    members.InitFromTDimension(strings, "");
    EXPECT_EQ(members.GetItem(1)->OriginalID(), "[y]");
}

TEST(MemberTree, BadParentLinksNeverLoop) {
    // 0 -> 1 -> 0 is a cycle, 2 is its own parent, 3 names a parent that does not exist, 4 hangs
    // below the cycle.
    TDimension dimension;
    dimension.SetMemberIDs(Ints({10, 11, 12, 13, 14}, true));
    dimension.SetParentIndexes(Ints({1, 0, 2, 99, 1}));
    dimension.SetHasParentChild(true);
    TDimMembers members;
    members.InitFromTDimension(dimension, "");
    EXPECT_EQ(NodeCount(&members), 5);
    EXPECT_EQ(Shape(&members), "11(10,14),12,13");

    dimension.SetUsedMembers(Ints({4}, true));
    members.InitFromTDimension(dimension, "");
    EXPECT_EQ(Shape(&members), "11(10,14)");
}

TEST(MemberTree, FindMember) {
    TDimension dimension;
    dimension.SetHasStringKeys(true);
    dimension.SetStringKeys(Strings({"eu", "no", "Oslo", "as"}));
    dimension.SetMemberIDs(Ints({0, 1, 2, 3}));
    dimension.SetParentIndexes(Ints({-1, 0, 1, -1}));
    dimension.SetHasParentChild(true);
    TDimMembers members;
    members.InitFromTDimension(dimension, "");

    TDimMember* oslo = members.FindMember("Oslo", dimension);
    ASSERT_NE(oslo, nullptr);
    EXPECT_EQ(oslo->MemberIndex(), 2);
    EXPECT_EQ(members.FindMember("OSLO", dimension), nullptr);
    EXPECT_EQ(members.FindMember("as", dimension), members.GetItem(1));
    EXPECT_EQ(members.FindMember(3, dimension), members.GetItem(1));
    EXPECT_EQ(members.FindMember(7, dimension), nullptr);

    // Depth first in node order: a copy inside an earlier group is found before the original,
    // and group nodes themselves never match.
    auto group = std::make_unique<TDimMember>(String("as"));
    TDimMember* copy = group->AppendChild(oslo->Clone());
    members.InsertAt(0, group.release());
    EXPECT_EQ(members.FindMember("Oslo", dimension), copy);
    EXPECT_EQ(members.FindMember("as", dimension), members.GetItem(2));
}

TEST(MemberTree, GroupsAndCaptions) {
    TDimMembers members;
    members.Add(std::make_unique<TDimMember>(String("Others")));
    members.Add(std::make_unique<TDimMember>(String("Big")));
    members.GetItem(1)->MakeMemberID();
    EXPECT_TRUE(members.GetItem(1)->IsGroup());
    EXPECT_EQ(members.GetItem(1)->MemberIndex(), -1);
    EXPECT_EQ(members.GetItem(1)->OriginalID(), "[Big]");
    EXPECT_EQ(members.GetItem(1)->MemberID(), "[Big]");

    EXPECT_EQ(members.FindGroupCaption("big"), 1);
    members.SetCaseSensitive(true);
    EXPECT_EQ(members.FindGroupCaption("big"), -1);
    EXPECT_EQ(members.FindGroupCaption("Big"), 1);

    TDimMember* child = members.GetItem(1)->AddChild();
    child->SetOriginalID("[7]");
    child->SetVisible(false);
    child->MakeMemberID();
    EXPECT_EQ(child->MemberID(), "[Big].[7]");
    members.ShowAll();
    EXPECT_TRUE(child->Visible());

    auto clone = child->Clone();
    EXPECT_EQ(clone->Parent(), nullptr);
    EXPECT_EQ(clone->MemberID(), "[Big].[7]");
    EXPECT_EQ(clone->Children(), nullptr);
}

TEST(MemberTree, DeleteMember) {
    TDimMembers members;
    TDimMember* group = members.GetItem(members.Add(std::make_unique<TDimMember>(String("G"))));
    TDimMember* member = members.GetItem(members.Add(std::make_unique<TDimMember>()));
    TDimMember* inGroup = group->AddChild();
    TDimMember* below = member->AddChild();

    // The last child of a group goes; the group keeps its empty child list.
    members.DeleteMember(inGroup, false);
    ASSERT_NE(group->Children(), nullptr);
    EXPECT_EQ(group->Children()->Count(), 0);
    // Unless asked to free it.
    TDimMember* again = group->AddChild();
    members.DeleteMember(again, true);
    EXPECT_EQ(group->Children(), nullptr);
    // A member parent loses its empty list.
    members.DeleteMember(below, false);
    EXPECT_EQ(member->Children(), nullptr);
    // A top-level node.
    members.DeleteMember(group, false);
    ASSERT_EQ(members.Count(), 1);
    EXPECT_EQ(members.GetItem(0), member);
}

TEST(MemberTree, MoveToChildren) {
    TDimMembers members;
    TDimMember* a = members.GetItem(members.Add(std::make_unique<TDimMember>()));
    TDimMember* b = members.GetItem(members.Add(std::make_unique<TDimMember>()));
    TDimMember* c = members.GetItem(members.Add(std::make_unique<TDimMember>()));
    a->SetOriginalID("[a]");
    b->SetOriginalID("[b]");
    c->SetOriginalID("[c]");

    members.MoveToChildren(1, a);
    members.MoveToChildren(1, a);
    ASSERT_EQ(members.Count(), 1);
    ASSERT_EQ(a->Children()->Count(), 2);
    EXPECT_EQ(a->Children()->GetItem(1), c);
    EXPECT_EQ(c->Parent(), a);
    c->MakeMemberID();
    EXPECT_EQ(c->MemberID(), "[a].[c]");

    // A node cannot go below itself or below its own descendants.
    EXPECT_THROW(members.MoveToChildren(0, a), EInvalidOperation);
    EXPECT_THROW(members.MoveToChildren(0, c), EInvalidOperation);
    EXPECT_THROW(members.MoveToChildren(5, c), EArrayError);
    EXPECT_EQ(members.Count(), 1);
}

TEST(MemberTree, NonOwningListLeavesNodesAlone) {
    TDimMembers members;
    TDimMembers groups(false);
    TDimMember* group = members.GetItem(members.Add(std::make_unique<TDimMember>(String("G"))));
    groups.Add(group);
    groups.Clear();
    groups.Add(group);
    EXPECT_THROW(groups.MoveToChildren(0, members.GetItem(0)), EInvalidOperation);
    groups.DeleteMember(group, false);
    EXPECT_EQ(groups.Count(), 0);
    EXPECT_EQ(members.GetItem(0)->Caption(), "G");
}

TEST(MemberTree, DeepChainsNeitherRecurseNorLoop) {
    // One long parent chain: building, searching and freeing must not recurse per level.
    constexpr Integer n = 200000;
    TDimension dimension;
    auto ids = std::make_unique<TIntegerArray>();
    auto parents = std::make_unique<TIntegerArray>();
    for (Integer m = 0; m < n; ++m) {
        ids->Add(m);
        parents->Add(m - 1);
    }
    dimension.SetMemberIDs(std::move(ids));
    dimension.SetParentIndexes(std::move(parents));
    dimension.SetHasParentChild(true);
    dimension.SetUsedMembers(Ints({n - 1}, true));

    auto members = std::make_unique<TDimMembers>();
    members->InitFromTDimension(dimension, "");
    ASSERT_EQ(members->Count(), 1);
    TDimMember* deepest = members->FindMember(n - 1, dimension);
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(deepest->MemberIndex(), n - 1);
    members->ShowAll();
    members.reset();
}

TEST(MemberTree, NormalizeMemberPath) {
    struct Case {
        const char* text;
        const char* path;
        bool isPath;
    };
    const Case cases[] = {
        {"Oslo", "[Oslo]", false},
        {"  Oslo  ", "[Oslo]", false},
        {"Europe.North.Oslo", "[Europe].[North].[Oslo]", true},
        {"[Europe].[New York]", "[Europe].[New York]", true},
        {"[a.b].c", "[a.b].[c]", true},
        {"[a]b", "[a].[b]", true},
        {"Oslo Bergen", "[Oslo]", false},
        {"[New York", "[New York]", false},
        {"a.[b", "[a].[b]", true},
        {"a.", "[a]", false},
        {"", "", false},
        {"[]", "[]", false},
    };
    for (const Case& c : cases) {
        bool isPath = !c.isPath;
        EXPECT_EQ(NormalizeMemberPath(c.text, isPath), c.path) << c.text;
        EXPECT_EQ(isPath, c.isPath) << c.text;
    }
    EXPECT_EQ(BracketKey("k"), "[k]");
}

// Nodes come from shared blocks: many nodes over several blocks, freed in an interleaved order
// (emptying some blocks) and made again, each keep their own contents and place.
TEST(MemberTree, NodesOutliveTheirNeighboursInTheirBlocks) {
    constexpr int count = 40000; // some blocks' worth
    std::vector<std::unique_ptr<TDimMember>> nodes;
    for (int round = 0; round < 2; ++round) {
        for (int i = static_cast<int>(nodes.size()); i < count; ++i) {
            nodes.push_back(std::make_unique<TDimMember>());
            nodes.back()->SetCaption("node " + IntToStr(i) + " of round " + IntToStr(round));
            nodes.back()->SetMemberIndex(i);
            nodes.back()->SetSortRank(round);
        }
        // Every other node, then a run that empties whole blocks.
        for (int i = 0; i < count; i += 2)
            nodes[size_t(i)].reset();
        for (int i = count / 2; i < count; ++i)
            nodes[size_t(i)].reset();
        std::vector<std::unique_ptr<TDimMember>> kept;
        for (auto& node : nodes)
            if (node) kept.push_back(std::move(node));
        nodes = std::move(kept);
        std::set<const TDimMember*> places;
        for (const auto& node : nodes) {
            EXPECT_TRUE(places.insert(node.get()).second);
            EXPECT_EQ(node->Caption(),
                      "node " + IntToStr(node->MemberIndex()) + " of round " + IntToStr(node->SortRank()));
        }
    }
    // A tree of them frees its nodes through the lists that own them.
    TDimMember root;
    for (int i = 0; i < 1000; ++i)
        root.AddChild()->AddChild()->SetCaption("leaf");
    EXPECT_EQ(root.Children()->Count(), 1000);
    root.FreeChildren();
    EXPECT_EQ(root.Children(), nullptr);
}
