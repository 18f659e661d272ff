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
