// Tree view: node operations keep data and structure, hit testing finds the state icon, and
// selection, editing and sorting behave as the platform's tree does.

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/Forms.h"
#include "FakeBackend.h"

using namespace plat;
using namespace fakeui;

namespace {

class TreeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(100, 100, 300, 400);
        tree = new TTreeView(form.get());
        tree->SetParent(form.get());
        tree->SetBounds(0, 0, 200, 300);
        scope.Backend.Windows.push_back(form.get());
    }
    void TearDown() override { form.reset(); }

    // Texts of the nodes in tree order, children in brackets.
    static String Shape(TTreeNode* first) {
        String s;
        for (TTreeNode* n = first; n; n = n->GetNextSibling()) {
            if (!s.empty()) s += " ";
            s += n->Text();
            if (n->Count() > 0) s += "(" + Shape(n->GetFirstChild()) + ")";
        }
        return s;
    }
    String Shape() const { return Shape(tree->Items()->GetFirstNode()); }

    TFakeBackendScope scope;
    std::unique_ptr<TForm> form;
    TTreeView* tree = nullptr;
};

TEST_F(TreeFixture, InsertMoveAndDeleteKeepDataAndStructure) {
    int a = 1, b = 2, c = 3, d = 4;
    TTreeNodes* items = tree->Items();
    TTreeNode* na = items->AddChildObject(nullptr, "A", &a);
    TTreeNode* nb = items->AddChildObject(na, "B", &b);
    TTreeNode* nc = items->AddChildObject(na, "C", &c);
    TTreeNode* nd = items->Insert(na, "D");
    nd->SetData(&d);
    EXPECT_EQ(Shape(), "D A(B C)");
    EXPECT_EQ(items->Count(), 4);
    EXPECT_EQ(nc->Level(), 1);
    EXPECT_EQ(nc->Parent(), na);
    EXPECT_EQ(nc->Index(), 1);
    EXPECT_EQ(nc->AbsoluteIndex(), 3);
    EXPECT_EQ(items->Item(2), nb);

    // Moving a subtree carries its children and data along.
    na->MoveTo(nd, naAddChild);
    EXPECT_EQ(Shape(), "D(A(B C))");
    EXPECT_EQ(na->Data(), &a);
    EXPECT_EQ(nb->Data(), &b);
    EXPECT_EQ(nb->Level(), 2);
    nc->MoveTo(nb, naInsert);
    EXPECT_EQ(Shape(), "D(A(C B))");
    nb->MoveTo(nd, naAdd);
    EXPECT_EQ(Shape(), "D(A(C)) B");
    nc->MoveTo(nd, naAddChildFirst);
    EXPECT_EQ(Shape(), "D(C A) B");
    // A node never moves into its own subtree.
    nd->MoveTo(nc, naAddChild);
    EXPECT_EQ(Shape(), "D(C A) B");

    std::vector<void*> deleted;
    tree->OnDeletion = [&](TObject*, TTreeNode* n) { deleted.push_back(n->Data()); };
    nd->Delete();
    EXPECT_EQ(Shape(), "B");
    EXPECT_EQ(items->Count(), 1);
    // Children are announced before their parent.
    ASSERT_EQ(deleted.size(), 3u);
    EXPECT_EQ(deleted.back(), &d);
    EXPECT_EQ(items->Item(0)->Data(), &b);
}

TEST_F(TreeFixture, AMoveIntoAnotherTreeTakesTheSubtreeAlong) {
    auto* other = new TTreeView(form.get());
    other->SetParent(form.get());
    other->SetBounds(200, 0, 100, 300);
    int a = 1, b = 2;
    TTreeNode* na = tree->Items()->AddChildObject(nullptr, "A", &a);
    TTreeNode* nb = tree->Items()->AddChildObject(na, "B", &b);
    TTreeNode* keep = tree->Items()->Add(nullptr, "K");
    TTreeNode* group = other->Items()->Add(nullptr, "G");
    tree->SetSelected(nb);
    std::vector<TTreeNode*> deleted;
    tree->OnDeletion = [&](TObject*, TTreeNode* n) { deleted.push_back(n); };

    na->MoveTo(group, naAddChild);
    EXPECT_EQ(Shape(), "K");
    EXPECT_EQ(Shape(other->Items()->GetFirstNode()), "G(A(B))");
    EXPECT_EQ(tree->Items()->Count(), 1);
    EXPECT_EQ(other->Items()->Count(), 3);
    EXPECT_EQ(other->Items()->Item(2), nb);
    EXPECT_EQ(nb->TreeView(), other);
    EXPECT_EQ(nb->Data(), &b);
    EXPECT_TRUE(deleted.empty());
    // The old tree's selection left the subtree.
    EXPECT_EQ(tree->Selected(), keep);
    // The nodes now go with their new tree.
    other->Items()->Clear();
    EXPECT_EQ(other->Items()->Count(), 0);
    EXPECT_EQ(tree->Items()->Count(), 1);
}

TEST_F(TreeFixture, HitTestFindsTheStateIconBeforeTheLabel) {
    TImageList states(form.get());
    states.SetWidth(13);
    states.SetHeight(13);
    tree->SetStateImages(&states);
    TTreeNode* root = tree->Items()->AddChild(nullptr, "Root");
    TTreeNode* child = tree->Items()->AddChild(root, "Child");
    root->SetStateIndex(1);
    child->SetStateIndex(2);
    root->Expand(false);

    const TRect r = child->DisplayRect(false);
    const TRect label = child->DisplayRect(true);
    const Integer y = (r.Top + r.Bottom) / 2;
    // Level 1 with the root shown: the button slot ends two indents in, the state icon follows.
    const Integer iconLeft = 2 + 2 * tree->Indent();
    THitTests hit = tree->GetHitTestInfoAt(iconLeft + 3, y);
    EXPECT_TRUE(hit.Contains(htOnStateIcon));
    EXPECT_TRUE(hit.Contains(htOnItem));
    EXPECT_FALSE(hit.Contains(htOnLabel));
    EXPECT_EQ(tree->GetNodeAt(iconLeft + 3, y), child);

    hit = tree->GetHitTestInfoAt(label.Left + 2, y);
    EXPECT_TRUE(hit.Contains(htOnLabel));
    EXPECT_FALSE(hit.Contains(htOnStateIcon));
    EXPECT_TRUE(tree->GetHitTestInfoAt(iconLeft - tree->Indent() / 2, y).Contains(htOnIndent));
    EXPECT_TRUE(tree->GetHitTestInfoAt(label.Right + 5, y).Contains(htOnRight));
    // The root's expand button sits in its slot.
    const TRect rootRow = root->DisplayRect(false);
    EXPECT_TRUE(tree->GetHitTestInfoAt(2 + tree->Indent() / 2, (rootRow.Top + rootRow.Bottom) / 2)
                    .Contains(htOnButton));
    // Below the last row there is nothing.
    EXPECT_TRUE(tree->GetHitTestInfoAt(10, r.Bottom + 40).Contains(htNowhere));
    EXPECT_EQ(tree->GetNodeAt(10, r.Bottom + 40), nullptr);

    // Without a state image the slot is gone and the label starts where the icon was.
    child->SetStateIndex(0);
    EXPECT_FALSE(tree->GetHitTestInfoAt(iconLeft + 3, y).Contains(htOnStateIcon));
    EXPECT_TRUE(tree->GetHitTestInfoAt(iconLeft + 3, y).Contains(htOnLabel));
}

TEST_F(TreeFixture, SelectionAsksFirstAndMovesOffDeletedNodes) {
    TTreeNode* a = tree->Items()->Add(nullptr, "A");
    TTreeNode* b = tree->Items()->Add(nullptr, "B");
    TTreeNode* c = tree->Items()->Add(nullptr, "C");
    std::vector<String> changes;
    bool allow = true;
    tree->OnChanging = [&](TObject*, TTreeNode*, bool& ok) { ok = allow; };
    tree->OnChange = [&](TObject*, TTreeNode* n) { changes.push_back(n ? n->Text() : "nil"); };
    b->SetSelected(true);
    allow = false;
    c->SetSelected(true);
    EXPECT_EQ(tree->Selected(), b);
    allow = true;
    b->Delete();
    EXPECT_EQ(tree->Selected(), c);
    EXPECT_EQ((std::vector<String>{"B", "C"}), changes);
    // Clearing leaves nothing selected and announces nothing.
    tree->Items()->Clear();
    EXPECT_EQ(tree->Selected(), nullptr);
    EXPECT_EQ(changes.size(), 2u);
    (void)a;
}

TEST_F(TreeFixture, CollapsingMovesAHiddenSelectionToTheCollapsedNode) {
    TTreeNode* p = tree->Items()->Add(nullptr, "P");
    TTreeNode* k = tree->Items()->AddChild(p, "K");
    k->MakeVisible();
    EXPECT_TRUE(p->Expanded());
    k->SetSelected(true);
    p->Collapse(false);
    EXPECT_EQ(tree->Selected(), p);
}

TEST_F(TreeFixture, EditingCommitsThroughOnEditedAndHonoursReadOnly) {
    TTreeNode* n = tree->Items()->Add(nullptr, "Old");
    tree->OnEdited = [](TObject*, TTreeNode*, String& s) { s += "!"; };
    ASSERT_TRUE(n->EditText());
    ASSERT_TRUE(tree->IsEditing());
    tree->EditControl()->SetText("New");
    n->EndEdit(false);
    EXPECT_EQ(n->Text(), "New!");
    EXPECT_FALSE(tree->IsEditing());

    ASSERT_TRUE(n->EditText());
    tree->EditControl()->SetText("Dropped");
    n->EndEdit(true);
    EXPECT_EQ(n->Text(), "New!");

    tree->SetReadOnly(true);
    EXPECT_FALSE(n->EditText());
    tree->SetReadOnly(false);
    tree->OnEditing = [](TObject*, TTreeNode*, bool& allow) { allow = false; };
    EXPECT_FALSE(n->EditText());
}

TEST_F(TreeFixture, SortingByTextOrByTheCompareEventAtEveryLevel) {
    TTreeNode* b = tree->Items()->Add(nullptr, "b");
    tree->Items()->Add(nullptr, "a");
    tree->Items()->AddChild(b, "z");
    tree->Items()->AddChild(b, "y");
    tree->AlphaSort(true);
    EXPECT_EQ(Shape(), "a b(y z)");
    tree->OnCompare = [](TObject*, TTreeNode* n1, TTreeNode* n2, Int64, Integer& cmp) {
        cmp = -AnsiCompareStr(n1->Text(), n2->Text());
    };
    tree->AlphaSort(true);
    EXPECT_EQ(Shape(), "b(z y) a");
    // Absolute indexes follow the new order.
    EXPECT_EQ(tree->Items()->Item(3)->Text(), "a");
}

TEST_F(TreeFixture, SortingByTextFollowsTheCollationAndKeepsEqualCaptionsInOrder) {
    // ASCII and other captions mixed, case pairs, digits, blanks and repeats: the same order as
    // a stable sort through the collator.
    const std::vector<String> captions = {"b",   "B",    "a",      "\xC3\x84", "\xC3\xA4", "a",     "10",
                                          "9",   "",     " x",     "Zeta",     "zeta",     "\xC3\xA9clair", "eclair",
                                          "a-b", "ab",   "b",      "A"};
    for (size_t i = 0; i < captions.size(); ++i)
        tree->Items()->AddObject(nullptr, captions[i], reinterpret_cast<void*>(i + 1));
    auto check = [&](const std::vector<String>& all) {
        std::vector<size_t> expected;
        for (Integer i = 0; i < tree->Items()->TopLevelCount(); ++i)
            expected.push_back(reinterpret_cast<size_t>(tree->Items()->TopLevelItem(i)->Data()) - 1);
        std::stable_sort(expected.begin(), expected.end(),
                         [&](size_t a, size_t b) { return AnsiCompareStr(all[a], all[b]) < 0; });
        tree->AlphaSort(false);
        ASSERT_EQ(tree->Items()->TopLevelCount(), static_cast<Integer>(all.size()));
        for (Integer i = 0; i < tree->Items()->TopLevelCount(); ++i) {
            TTreeNode* node = tree->Items()->TopLevelItem(i);
            EXPECT_EQ(reinterpret_cast<size_t>(node->Data()) - 1, expected[static_cast<size_t>(i)]) << i;
            EXPECT_EQ(node->Index(), i);
        }
    };
    check(captions);
    // Sorted already, then sorted up to a few nodes added at the end.
    check(captions);
    std::vector<String> more = captions;
    for (const char* text : {"aa", "a", "\xC3\x84b", "0"}) {
        more.push_back(text);
        tree->Items()->AddObject(nullptr, text, reinterpret_cast<void*>(more.size()));
    }
    check(more);
}

// Nodes leave and join a sibling list anywhere, many from the front; every index, neighbour and
// absolute position stays that of a plain list of the same texts, in both trees.
TEST_F(TreeFixture, NodesLeavingAndJoiningAnywhereKeepIndexesAndOrder) {
    auto* other = new TTreeView(form.get());
    other->SetParent(form.get());
    TTreeNodes* items = tree->Items();
    TTreeNode* parent = items->Add(nullptr, "P");
    std::vector<String> top{"P"}, kids, moved;
    for (int i = 0; i < 300; ++i) {
        items->AddChild(parent, "k" + IntToStr(i));
        kids.push_back("k" + IntToStr(i));
        items->Add(nullptr, "t" + IntToStr(i));
        top.push_back("t" + IntToStr(i));
    }
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(items->TopLevelCount(), static_cast<Integer>(top.size()));
        if (parent) {
            ASSERT_EQ(parent->Count(), static_cast<Integer>(kids.size()));
        }
        ASSERT_EQ(items->Count(), static_cast<Integer>(top.size() + kids.size()));
        std::vector<String> order;
        for (Integer i = 0; i < items->TopLevelCount(); ++i) {
            TTreeNode* n = items->TopLevelItem(i);
            EXPECT_EQ(n->Text(), top[static_cast<size_t>(i)]);
            EXPECT_EQ(n->Index(), i);
            EXPECT_EQ(n->GetPrevSibling(), i > 0 ? items->TopLevelItem(i - 1) : nullptr);
            order.push_back(n->Text());
            if (n == parent)
                for (Integer c = 0; c < parent->Count(); ++c) {
                    TTreeNode* k = parent->Item(c);
                    EXPECT_EQ(k->Text(), kids[static_cast<size_t>(c)]);
                    EXPECT_EQ(k->Index(), c);
                    EXPECT_EQ(parent->IndexOf(k), c);
                    EXPECT_EQ(k->GetNextSibling(), c + 1 < parent->Count() ? parent->Item(c + 1) : nullptr);
                    order.push_back(k->Text());
                }
        }
        // The whole tree, depth first, by absolute position and by walking.
        Integer at = 0;
        for (TTreeNode* n = items->GetFirstNode(); n; n = n->GetNext(), ++at) {
            EXPECT_EQ(n->Text(), order[static_cast<size_t>(at)]);
            EXPECT_EQ(items->Item(at), n);
        }
        EXPECT_EQ(at, items->Count());
        std::vector<String> there;
        for (TTreeNode* n = other->Items()->GetFirstNode(); n; n = n->GetNextSibling())
            there.push_back(n->Text());
        EXPECT_EQ(there, moved);
    };
    // A run of single moves from the front of both lists into the other tree, as members are
    // dragged away one by one.
    for (int i = 0; i < 200; ++i) {
        parent->Item(0)->MoveToLast(other->Items(), nullptr);
        moved.push_back(kids.front());
        kids.erase(kids.begin());
        items->TopLevelItem(1)->Delete();
        top.erase(top.begin() + 1);
    }
    check("fronts gone");
    // Joining at the front, near it, in the middle and at the end.
    items->AddChildFirst(parent, "f1");
    kids.insert(kids.begin(), "f1");
    items->Insert(parent->Item(3), "f2");
    kids.insert(kids.begin() + 3, "f2");
    items->Insert(parent->Item(60), "f3");
    kids.insert(kids.begin() + 60, "f3");
    items->AddChild(parent, "f4");
    kids.push_back("f4");
    items->AddFirst(parent, "f5");
    top.insert(top.begin(), "f5");
    check("joined");
    // Leaving near the front, in the middle and at the end; moves within the list.
    for (Integer at : {1, 2, 50, 99, 0}) {
        parent->Item(at)->Delete();
        kids.erase(kids.begin() + at);
    }
    parent->Item(10)->MoveTo(parent->Item(2), naInsert);
    kids.insert(kids.begin() + 2, kids[10]);
    kids.erase(kids.begin() + 11);
    parent->Item(1)->MoveTo(parent, naAddChild);
    kids.push_back(kids[1]);
    kids.erase(kids.begin() + 1);
    check("left");
    // Sorting after the front went keeps every index right.
    parent->AlphaSort();
    std::stable_sort(kids.begin(), kids.end(),
                     [](const String& a, const String& b) { return AnsiCompareStr(a, b) < 0; });
    check("sorted");
    // A node with children joins the other tree's top level; the selection inside it moves out.
    parent->Item(4)->SetSelected(true);
    TTreeNode* after = parent->GetNextSibling();
    parent->MoveToLast(other->Items(), nullptr);
    EXPECT_EQ(tree->Selected(), after);
    EXPECT_EQ(other->Items()->Count(), static_cast<Integer>(moved.size() + kids.size() + 1));
    EXPECT_EQ(parent->TreeView(), other);
    EXPECT_EQ(parent->Index(), static_cast<Integer>(moved.size()));
    top.erase(std::find(top.begin(), top.end(), "P"));
    moved.push_back("P");
    parent = nullptr;
    kids.clear();
    check("subtree moved");
}

TEST_F(TreeFixture, AbsoluteIndexReadsInTurnAfterChanges) {
    for (int i = 0; i < 50; ++i) {
        TTreeNode* n = tree->Items()->Add(nullptr, "n" + IntToStr(i));
        tree->Items()->AddChild(n, "c" + IntToStr(i));
    }
    for (Integer i = 0; i < tree->Items()->Count(); ++i)
        EXPECT_EQ(tree->Items()->Item(i)->AbsoluteIndex(), i);
    tree->Items()->Item(10)->Delete();
    EXPECT_EQ(tree->Items()->Count(), 98);
    EXPECT_EQ(tree->Items()->Item(10)->Text(), "n6");
    EXPECT_THROW(tree->Items()->Item(98), EListError);
}

} // namespace
