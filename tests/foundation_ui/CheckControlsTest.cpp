// The check tree, the check-list box, the flat button and the picture loader, driven with
// window-system input and checked on the grabbed pixels.

#include <QDir>
#include <QImage>
#include <QTest>

#include <random>
#include <vector>

#include "foundation/ui/kvComponents.h"
#include "platform/ui/qt/StdCtrls.h"
#include "ui/UiTestSupport.h"

using namespace kv;
using namespace uitest;

namespace {

// Exposes where the tree draws a node's parts.
class TTestTree : public TXPCheckTreeView {
public:
    using TCustomTreeView::LayoutOf;
    using TXPCheckTreeView::TXPCheckTreeView;
};

// Gives the check-node view of a tree node, or null when the node is of another kind; every caller
// here uses the result directly, so each node these tests build must be a check node.
TXPCheckTreeNode* XP(TTreeNode* node) {
    return dynamic_cast<TXPCheckTreeNode*>(node);
}

// "R2 A2 a1 a0 a0 B0 b0 b0": every node's first letter and state, depth first.
String States(const TCustomTreeView& tree) {
    // Builds the text that the tests compare against their expected strings. From the cases below,
    // 0 is unchecked, 1 is checked and 2 is grey.
    String s;
    for (Integer i = 0; i < tree.Items()->Count(); ++i) {
        TTreeNode* node = tree.Items()->Item(i);
        const Integer state = static_cast<Integer>(XP(node)->Checked());
        // The state picture drawn must follow the check state: its index is the state plus one, so
        // a grey node (2) shows picture 3. A mismatch is reported under the node's text.
        EXPECT_EQ(node->StateIndex(), state + 1) << node->Text();
        // Adds the separating space only from the second node on, giving "R2 A2 a1 ..." with no
        // leading blank.
        s += (s.empty() ? "" : " ") + node->Text().substr(0, 1) + IntToStr(state);
    }
    return s;
}

// Maps the digits of a state string ('0', '1', '2') onto the check states by offset from '0'.
// There is no range check, so the strings hold only those digits.
TCheckBoxState StateFrom(char c) {
    return static_cast<TCheckBoxState>(c - '0');
}

// Builds one eight-node tree per test. Its depth-first order R A a1 a2 a3 B b1 b2 is the order of
// the digits in SetStates and of the entries in States.
struct CheckTree : FormFixture {
    TTestTree* Tree = nullptr;
    // R: A (a1 a2 a3), B (b1 b2)
    void Build() {
        // Owned and parented by the fixture's form, so the form frees it.
        Tree = new TTestTree(form);
        Tree->SetParent(form);
        Tree->SetBounds(0, 0, 300, 250);
        TTreeNodes& items = *Tree->Items();
        TTreeNode* root = items.Add(nullptr, "R");
        TTreeNode* a = items.AddChild(root, "A");
        for (const char* n : {"a1", "a2", "a3"})
            items.AddChild(a, n);
        TTreeNode* b = items.AddChild(root, "B");
        for (const char* n : {"b1", "b2"})
            items.AddChild(b, n);
        // Expanded so that every node is laid out; otherwise LayoutOf would give an empty
        // rectangle and ClickOn's size assertion would stop the test.
        Tree->FullExpand();
        ShowForm();
    }
    // Linear search by exact text. A missing name is recorded as a failure and gives null, so the
    // test fails rather than finding the wrong node.
    TTreeNode* Node(const String& text) {
        for (Integer i = 0; i < Tree->Items()->Count(); ++i)
            if (Tree->Items()->Item(i)->Text() == text) return Tree->Items()->Item(i);
        ADD_FAILURE() << text;
        return nullptr;
    }
    // "20000000" in depth-first order, set in code one node at a time.
    void SetStates(const char* states) {
        // Node states are set in single mode so that each SetChecked stays on its own node and
        // does not spread to parents or children. The caller's mode is put back afterwards. The
        // string needs at least one digit per node.
        const TTreeCheckMode mode = Tree->CheckMode();
        Tree->SetCheckMode(cmSingle);
        for (Integer i = 0; i < Tree->Items()->Count(); ++i)
            XP(Tree->Items()->Item(i))->SetChecked(StateFrom(states[i]));
        Tree->SetCheckMode(mode);
    }
    void ClickOn(TTreeNode* node, bool onStateIcon) {
        // Aims either at the state box, which toggles, or at the label, which only selects.
        const TRect r = onStateIcon ? Tree->LayoutOf(node).StateIcon : Tree->LayoutOf(node).Label;
        // An empty rectangle means the node is not laid out, and the click would land on nothing.
        ASSERT_GT(r.Width(), 0);
        const QPoint p(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
        // The mouse is moved there before clicking, so the press arrives over the point as a real
        // user's would.
        MoveTo(Tree, p);
        ClickAt(Tree, p);
        // Lets the click's handling and repaint finish before the caller reads the states.
        QApplication::processEvents();
    }
};

} // namespace

// Each case starts from the Before digits, clicks one node and compares every node's state. For
// example, in the second case A's children are 0 1 1, R is grey and B's branch is checked.
// Checking a1 completes A, so A becomes 1, and then R's children A and B are both 1, so R becomes
// 1.
TEST_F(CheckTree, AClickOnTheBoxChecksAndTheTreeFollows) {
    struct TCase {
        const char* Name;
        const char* Before; // R A a1 a2 a3 B b1 b2
        TTreeCheckMode Mode;
        const char* Clicked;
        bool OnIcon;
        bool Veto;
        const char* After;
    };
    const TCase cases[] = {
        {"a leaf among unchecked siblings greys its parent and the root", "00000000", cmTree, "a1", true,
         false, "R2 A2 a1 a0 a0 B0 b0 b0"},
        {"the last sibling checked checks the parent and the root", "22011111", cmTree, "a1", true, false,
         "R1 A1 a1 a1 a1 B1 b1 b1"},
        {"a parent takes every descendant with it", "22010000", cmTree, "A", true, false,
         "R2 A1 a1 a1 a1 B0 b0 b0"},
        {"a grey node becomes checked", "22100000", cmTree, "R", true, false, "R1 A1 a1 a1 a1 B1 b1 b1"},
        {"a checked node becomes unchecked", "11111111", cmTree, "B", true, false, "R2 A1 a1 a1 a1 B0 b0 b0"},
        {"single mode changes the clicked node only", "00000000", cmSingle, "A", true, false,
         "R0 A1 a0 a0 a0 B0 b0 b0"},
        {"a click on the label changes nothing", "00000000", cmTree, "a1", false, false,
         "R0 A0 a0 a0 a0 B0 b0 b0"},
        {"a veto keeps the node unchecked and its descendants follow", "22010000", cmTree, "A", true, true,
         "R0 A0 a0 a0 a0 B0 b0 b0"},
    };
    Build();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The previous case's handler captured that iteration's heard vector and case, which no
        // longer exist. It is cleared before SetStates so it cannot be called.
        Tree->OnCheckTreeItem = nullptr;
        SetStates(c.Before);
        Tree->SetCheckMode(c.Mode);
        std::vector<String> heard;
        // The handler is called once per toggle, for the clicked node only and not for the
        // descendants or ancestors that follow it.
        Tree->OnCheckTreeItem = [&](TXPCheckTreeView* sender, TXPCheckTreeNode* item, TCheckBoxState& state) {
            EXPECT_EQ(sender, Tree);
            // The node holds the state it is about to take when the handler runs.
            EXPECT_EQ(item->Checked(), state);
            heard.push_back(item->Text() + IntToStr(static_cast<Integer>(state)));
            // A veto rewrites the state to unchecked. In the last case A would have become
            // checked; it stays 0, its children drop to 0 with it, and R, left with no checked or
            // grey child, becomes 0.
            if (c.Veto) state = cbUnchecked;
        };
        ClickOn(Node(c.Clicked), c.OnIcon);
        EXPECT_EQ(States(*Tree), c.After);
        // A click on the label must not reach the handler at all.
        EXPECT_EQ(heard.size(), c.OnIcon ? 1u : 0u);
        // Space on the selected node does what the click on its box did.
        if (!c.OnIcon) continue;
        // The states are reset to Before, because the click above changed them.
        SetStates(c.Before);
        heard.clear();
        Tree->SetSelected(Node(c.Clicked));
        // The key only reaches the tree when it is focused and has a node selected.
        Tree->SetFocus();
        QTest::keyClick(WidgetOf(Tree), Qt::Key_Space);
        EXPECT_EQ(States(*Tree), c.After) << "by Space";
        EXPECT_EQ(heard.size(), 1u) << "by Space";
    }
}

TEST_F(CheckTree, TheTreeTakingTheFocusWithoutASelectionSelectsItsFirstShownNode) {
    auto* edit = new TEdit(form);
    edit->SetParent(form);
    edit->SetBounds(0, 260, 100, 24);
    Build();
    // The edit takes the focus first, so that the tree's SetFocus below is a real gain of focus.
    edit->SetFocus();
    Tree->SetSelected(nullptr);
    Tree->SetFocus();
    EXPECT_EQ(Tree->Selected(), Node("R"));
    // Space ticks it, with every node below.
    QTest::keyClick(WidgetOf(Tree), Qt::Key_Space);
    // R is ticked from the start value 0 in the default mode, and its descendants take the same
    // state.
    EXPECT_EQ(States(*Tree), "R1 A1 a1 a1 a1 B1 b1 b1");
}

TEST_F(CheckTree, AtLeastOneCheckedChildIgnoresGreyChildren) {
    Build();
    // With 22220000, R's children are A (grey) and B (unchecked), so R has no checked child. a1
    // has no children and null has none, so both also answer false.
    SetStates("22220000");
    EXPECT_FALSE(Tree->IsAtLeastOneChildsChecked(Node("R")));
    EXPECT_FALSE(Tree->IsAtLeastOneChildsChecked(Node("a1")));
    EXPECT_FALSE(Tree->IsAtLeastOneChildsChecked(nullptr));
    SetStates("22221000");
    // a2 being checked makes A true. R stays false because only direct children count, and A is
    // grey, not checked.
    EXPECT_TRUE(Tree->IsAtLeastOneChildsChecked(Node("A")));
    EXPECT_FALSE(Tree->IsAtLeastOneChildsChecked(Node("R")));
}

// The consistent states come from one pass; the node-by-node procedure (each leaf's parent
// updated, up to the root) must give the same on any tree and any states.
TEST_F(CheckTree, MakeChecksConsistentEqualsUpdatingEveryLeafsParent) {
    // Grows a random forest of 1 to 40 nodes. Each new node after the first becomes a root one
    // time in five, or else the child of a random earlier node. Two generators with the same seed
    // consume the same draws, so they give identical trees.
    auto makeTree = [&](std::mt19937& rnd) {
        auto* tree = new TTestTree(form);
        tree->SetParent(form);
        TTreeNodes& items = *tree->Items();
        std::vector<TTreeNode*> nodes;
        const int count = 1 + static_cast<int>(rnd() % 40);
        for (int i = 0; i < count; ++i) {
            TTreeNode* parent = nodes.empty() || rnd() % 5 == 0 ? nullptr : nodes[rnd() % nodes.size()];
            nodes.push_back(items.AddChild(parent, "n" + IntToStr(i)));
        }
        return tree;
    };
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 rnd(seed), rndCopy(seed);
        TTestTree* fast = makeTree(rnd);
        TTestTree* slow = makeTree(rndCopy);
        // Random states are written in single mode so that nothing propagates while they are set.
        for (TTestTree* tree : {fast, slow})
            tree->SetCheckMode(cmSingle);
        for (Integer i = 0; i < fast->Items()->Count(); ++i) {
            // States are drawn from 0 to 2, so leaves can also start grey, which the consistency
            // pass must repair.
            const auto state = static_cast<TCheckBoxState>(rnd() % 3);
            XP(fast->Items()->Item(i))->SetChecked(state);
            XP(slow->Items()->Item(i))->SetChecked(state);
        }
        // Both trees go back to tree mode first, because MakeChecksConsistent leaves single-mode
        // trees as they are, as shown at the end of this test.
        for (TTestTree* tree : {fast, slow})
            tree->SetCheckMode(cmTree);
        fast->MakeChecksConsistent();
        for (Integer i = 0; i < slow->Items()->Count(); ++i) {
            TTreeNode* node = slow->Items()->Item(i);
            // This is the reference procedure: in depth-first order, each leaf that has a parent
            // asks that parent to recompute its state, and the update climbs to the root from
            // there.
            if (node->Count() == 0 && node->Parent()) XP(node->Parent())->UpdateCheckState();
        }
        // The first differing seed stops the loop, and the message names it so the case can be
        // replayed.
        ASSERT_EQ(States(*fast), States(*slow)) << "seed " << seed;
        // Both trees are freed each round, so the 200 seeds do not pile controls onto the form.
        delete fast;
        delete slow;
    }
    // Single mode leaves the states as they are.
    Build();
    Tree->SetCheckMode(cmSingle);
    SetStates("00010000");
    Tree->MakeChecksConsistent();
    EXPECT_EQ(States(*Tree), "R0 A0 a0 a1 a0 B0 b0 b0");
    Tree->SetCheckMode(cmTree);
    Tree->MakeChecksConsistent();
    // In tree mode a2 being checked greys A, and A being grey greys R. B's children are all
    // unchecked, so B stays 0.
    EXPECT_EQ(States(*Tree), "R2 A2 a0 a1 a0 B0 b0 b0");
}

TEST_F(CheckTree, APressThatBecomesADragTogglesNothing) {
    Build();
    // Automatic drag mode lets a press followed by a move start a drag.
    Tree->SetDragMode(dmAutomatic);
    const TRect r = Tree->LayoutOf(Node("a1")).StateIcon;
    const QPoint p(r.Left + 5, r.Top + 5);
    MoveTo(Tree, p);
    Press(Tree, p);
    // The pointer moves 30 and then 40 pixels away from the press with the button held, so a drag
    // starts before the release. That release must not toggle a1's box.
    MoveTo(Tree, p + QPoint(30, 30));
    MoveTo(Tree, p + QPoint(40, 40));
    Release(Tree, p + QPoint(40, 40));
    QApplication::processEvents();
    EXPECT_EQ(States(*Tree), "R0 A0 a0 a0 a0 B0 b0 b0");
}

// ---------------------------------------------------------------- Pictures
namespace {

QImage Picture(const char* name) {
    // Converted to RGB32 so that its pixels compare directly with those of grabbed images.
    return CreateBitmap24(name)->Image().convertToFormat(QImage::Format_RGB32);
}

// Whether the 13 x 13 picture lies in image with its top-left corner at (x, y).
::testing::AssertionResult PictureAt(const QImage& image, int x, int y, const QImage& picture) {
    // Compares pixel by pixel and reports only the first difference, with its place in the picture
    // and the picture's origin.
    for (int py = 0; py < picture.height(); ++py)
        for (int px = 0; px < picture.width(); ++px)
            if (image.pixel(x + px, y + py) != picture.pixel(px, py))
                return ::testing::AssertionFailure()
                       << "pixel " << px << "," << py << " of the picture at " << x << "," << y << " differs";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(CheckPictures, TheTopLeftColourBecomesTheWindowColour) {
    // The image is filled with one colour, which is also the top-left colour. The pixel at (2,1)
    // differs from it by one in blue, which shows that only exact matches are replaced.
    QImage source(4, 3, QImage::Format_RGB32);
    source.fill(qRgb(200, 0, 0));
    source.setPixel(1, 1, qRgb(0, 0, 255));
    source.setPixel(2, 1, qRgb(200, 0, 1));
    RegisterBitmapResource("KVTESTPICTURE", source);
    const QImage loaded = CreateBitmap24("KVTESTPICTURE")->Image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(loaded.size(), QSize(4, 3));
    // The system window colour is resolved to real RGB and rebuilt as a QRgb, so it compares with
    // QImage pixels.
    const TColor window = ColorToRGB(clWindow);
    const QRgb windowRgb = qRgb(GetRValue(window), GetGValue(window), GetBValue(window));
    EXPECT_EQ(loaded.pixel(0, 0), windowRgb);
    EXPECT_EQ(loaded.pixel(3, 2), windowRgb);
    EXPECT_EQ(loaded.pixel(1, 1), qRgb(0, 0, 255));
    EXPECT_EQ(loaded.pixel(2, 1), qRgb(200, 0, 1));
    // An unknown resource name must throw rather than give an empty picture.
    EXPECT_THROW(CreateBitmap24("KVNOSUCHPICTURE"), EResNotFound);
    // Our box pictures: 13 x 13, the corners in the window colour, the frame kept.
    for (const char* name : {"XPCHECK", "XPUNCHECK", "XPGRAY"}) {
        const QImage box = Picture(name);
        EXPECT_EQ(box.size(), QSize(13, 13)) << name;
        EXPECT_EQ(box.pixel(0, 0), windowRgb) << name;
        // The middle of the top edge belongs to the frame, which is not the corner colour, so it
        // stays as drawn.
        EXPECT_NE(box.pixel(6, 0), windowRgb) << name;
    }
    EXPECT_NE(Picture("XPCHECK"), Picture("XPUNCHECK"));
    EXPECT_NE(Picture("XPGRAY"), Picture("XPUNCHECK"));
}

using CheckList = FormFixture;

TEST_F(CheckList, EachStateDrawsItsPictureAtTheBoxRectangleOnEitherSide) {
    auto* list = new TXPCheckListBox(form);
    list->SetParent(form);
    list->SetBounds(10, 10, 200, 120);
    for (const char* item : {"Unchecked", "Checked", "Grey"})
        list->Items()->Add(item);
    // Item 0 stays unchecked, so the rows hold states in the same order as the pictures array
    // below.
    list->SetState(1, cbChecked);
    list->SetState(2, cbGrayed);
    ShowForm();
    const QImage pictures[] = {Picture("XPUNCHECK"), Picture("XPCHECK"), Picture("XPGRAY")};
    for (const bool rightToLeft : {false, true}) {
        SCOPED_TRACE(rightToLeft ? "right to left" : "left to right");
        list->SetBiDiMode(rightToLeft ? TBiDiMode::bdRightToLeft : TBiDiMode::bdLeftToRight);
        // Lets the list repaint after the mode change before it is grabbed.
        QApplication::processEvents();
        const QImage image = Grab(list);
        for (Integer i = 0; i < 3; ++i) {
            const TRect row = list->ItemRect(i);
            // The check column is 15 wide; the 13-pixel picture sits 1 pixel inside it.
            const int left = rightToLeft ? row.Right - 15 + 1 : row.Left + 1;
            // The picture is centred vertically. A 17-pixel row gives (17 - 13) / 2 = 2, so the
            // picture starts 2 pixels below the row's top.
            const int top = row.Top + (row.Height() - 13) / 2;
            EXPECT_TRUE(PictureAt(image, left, top, pictures[i])) << "item " << i;
        }
    }
    // A click on the box still steps the state.
    list->SetBiDiMode(TBiDiMode::bdLeftToRight);
    const TRect row = list->ItemRect(0);
    ClickAt(list, QPoint(row.Left + 5, row.Top + row.Height() / 2));
    EXPECT_EQ(list->State(0), cbChecked);
}

using FlatButton = FormFixture;

TEST_F(FlatButton, TheDoubleFrameShowsUnlessTheMouseIsOverAnEnabledButton) {
    // The holder is grabbed, not the button, so the button's frame is read in the holder's
    // coordinates, with the button at 20,20.
    auto* holder = AddBox(Bounds(10, 10, 200, 100));
    auto* button = new TKVButton(form);
    button->SetParent(holder);
    button->SetBounds(20, 20, 60, 30);
    button->SetCaption("Go");
    EXPECT_TRUE(button->Flat());
    ShowForm();
    const TColor highlight = ColorToRGB(clBtnHighlight), shadow = ColorToRGB(clBtnShadow);
    // If the two colours were equal, the frame and its absence could not be told apart.
    ASSERT_NE(highlight, shadow);
    auto frame = [&](bool expected) {
        QApplication::processEvents();
        const QImage image = Grab(holder);
        // r and b are the last column and last row of the 60 x 30 button: 79 and 49.
        const int l = 20, t = 20, r = 20 + 59, b = 20 + 29;
        // Twelve samples of a double frame. The outer line is highlight on the top and left edges
        // and shadow on the right and bottom. One pixel inside, the line is shadow on the top and
        // left and highlight on the right and bottom.
        const std::pair<QPoint, TColor> pixels[] = {
            {{l, t}, highlight},          {{r - 1, t}, highlight},
            {{l, b - 1}, highlight},      {{r, b}, shadow},
            {{r, t + 5}, shadow},         {{l + 5, b}, shadow},
            {{l + 1, t + 1}, shadow},     {{l + 1, t + 10}, shadow},
            {{l + 10, t + 1}, shadow},    {{r - 1, b - 1}, highlight},
            {{r - 1, t + 10}, highlight}, {{l + 10, b - 1}, highlight},
        };
        int matching = 0;
        for (const auto& [p, colour] : pixels)
            matching += PixelAt(image, p.x(), p.y()) == colour ? 1 : 0;
        // A shown frame must match all twelve samples. A hidden one must match fewer than eight,
        // which leaves room for some samples to match by chance.
        if (expected)
            EXPECT_EQ(matching, 12);
        else
            EXPECT_LT(matching, 8);
    };
    {
        SCOPED_TRACE("enabled, mouse away");
        frame(true);
    }
    {
        SCOPED_TRACE("enabled, mouse over");
        // (50,35) lies inside the button's area of 20..79 by 20..49. The assertion makes sure the
        // hover was registered, so the hidden-frame check really tests hover.
        MoveTo(holder, QPoint(50, 35));
        ASSERT_TRUE(button->MouseInControl());
        frame(false);
    }
    {
        SCOPED_TRACE("disabled, mouse over");
        // The mouse stays over the button, but a disabled button shows its frame anyway.
        button->SetEnabled(false);
        frame(true);
    }
    {
        SCOPED_TRACE("enabled, mouse gone");
        button->SetEnabled(true);
        // (150,90) is outside the button, so leaving must bring the frame back.
        MoveTo(holder, QPoint(150, 90));
        frame(true);
    }
}

// Writes the three controls to screenshots/check-controls.png to be looked at.
TEST(CheckControlsLook, IsGrabbed) {
    // The form lives on the stack. Its children are created with it as owner and parent, so they
    // go when it goes.
    TForm form(nullptr);
    form.SetBounds(0, 0, 420, 220);
    auto* tree = new TXPCheckTreeView(&form);
    tree->SetParent(&form);
    tree->SetBounds(8, 8, 180, 200);
    TTreeNode* root = tree->Items()->Add(nullptr, "All regions");
    for (const char* region : {"North", "South"}) {
        TTreeNode* r = tree->Items()->AddChild(root, region);
        for (int i = 1; i <= 3; ++i)
            tree->Items()->AddChild(r, String(region) + " " + IntToStr(i));
    }
    tree->FullExpand();
    // Ticks "North 2", the second child of the first region, and then the whole "South" region.
    XP(root->Item(0)->Item(1))->SetChecked(cbChecked);
    XP(root->Item(1))->SetChecked(cbChecked);
    auto* list = new TXPCheckListBox(&form);
    list->SetParent(&form);
    list->SetBounds(200, 8, 200, 80);
    for (const char* item : {"Sum", "Count", "Average"})
        list->Items()->Add(item);
    list->SetState(0, cbChecked);
    list->SetState(2, cbGrayed);
    list->SetItemIndex(1);
    for (int i = 0; i < 2; ++i) {
        auto* b = new TKVButton(&form);
        b->SetParent(&form);
        b->SetBounds(200 + i * 90, 100, 80, 26);
        b->SetCaption(i == 0 ? "Enabled" : "Disabled");
        b->SetEnabled(i == 0);
    }
    form.Show();
    QApplication::processEvents();
    // The folder is made under the working directory. A failed write makes save return false,
    // which fails the test.
    QDir dir(QDir::currentPath());
    dir.mkpath("screenshots");
    const QImage image = Grab(&form);
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(dir.filePath("screenshots/check-controls.png")));
}
