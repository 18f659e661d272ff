// The quick menu: lines with codes chosen through the pop-up hook, one click handler, the
// context left alone, titles, and names from data shown as they stand.

#include <QAction>
#include <QDir>
#include <QMenu>

#include <map>

#include "grid/kvQuickMenu.h"
#include "platform/ui/qt/QtStdHooks.h"
#include "ui/UiTestSupport.h"

namespace {

using namespace kv;
using namespace uitest;

// Answers every pop-up with the line of a given caption (the line's own caption, not its
// display text), and remembers where the menu was shown and what it held.
struct QuickMenuFixture : FormFixture {
    // The hook in place before the test, put back in TearDown so other tests see the normal
    // pop-up.
    TMenuPopupHook saved;
    String choose;
    TPoint shownAt{-1, -1};
    std::vector<String> shown;
    void SetUp() override {
        FormFixture::SetUp();
        saved = MenuPopupHook();
        // The replacement hook records the screen point and walks every line depth first,
        // sub-lines included, collecting captions. It returns the last line whose caption matches
        // choose, or nullptr so the menu closes without a choice.
        SetMenuPopupHook([this](TMenuItem* items, TCustomImageList*, const TPoint& pos) -> TMenuItem* {
            shownAt = pos;
            shown.clear();
            TMenuItem* found = nullptr;
            std::function<void(TMenuItem*)> walk = [&](TMenuItem* parent) {
                for (Integer i = 0; i < parent->Count(); ++i) {
                    TMenuItem* item = parent->Items(i);
                    shown.push_back(item->Caption());
                    if (item->Caption() == choose) found = item;
                    walk(item);
                }
            };
            walk(items);
            return found;
        });
    }
    void TearDown() override {
        SetMenuPopupHook(saved);
        FormFixture::TearDown();
    }
};

TEST_F(QuickMenuFixture, OneHandlerHearsLinesOfCodeZeroOrMoreAndChosenCodeAlwaysFollows) {
    TQuickMenu menu(form);
    std::vector<Integer> heard;
    menu.OnItemClick = [&](TObject* sender) {
        EXPECT_EQ(sender, &menu);
        heard.push_back(menu.ChosenCode);
    };
    menu.SetTitle("Region");
    // A code of 0 is an ordinary choice: the handler still hears it, as the Zero pick below
    // checks.
    TQuickMenuItem* zero = menu.AddLine("Zero", mpNone, 0);
    TQuickMenuItem* checked = menu.AddLine("Checked", mpChecked, 7);
    TQuickMenuItem* radio = menu.AddLine("Radio", mpRadio, 8);
    TQuickMenuItem* groups = menu.AddLine("Groups", mpNone, 0);
    menu.AddSubLine(groups, "North", mpNone, 100001);
    menu.AddSubLine(groups, "South", mpChecked, 100002);

    EXPECT_EQ(zero->Code, 0);
    EXPECT_TRUE(zero->Enabled());
    EXPECT_FALSE(zero->Checked());
    EXPECT_TRUE(checked->Checked());
    EXPECT_FALSE(checked->RadioItem());
    EXPECT_TRUE(radio->Checked());
    EXPECT_TRUE(radio->RadioItem());
    ASSERT_EQ(groups->Count(), 2);
    EXPECT_TRUE(groups->Items(1)->Checked());
    // SetTitle came before the lines, so index 0 is the title and index 1 the separator under it.
    EXPECT_TRUE(menu.Items()->Items(1)->IsLine());

    struct Pick {
        const char* caption;
        Integer code;
        bool heard;
    };
    // Picking the title sets ChosenCode to -1 without calling the handler. Sub-lines such as South
    // report their own code.
    for (const Pick& p : {Pick{"Checked", 7, true}, Pick{"Region", -1, false}, Pick{"Zero", 0, true},
                          Pick{"South", 100002, true}, Pick{"Radio", 8, true}}) {
        choose = p.caption;
        heard.clear();
        // ChosenCode is preset to a value no line has, so each check proves the pop-up wrote the
        // code.
        menu.ChosenCode = 12345;
        menu.PopUpAtMe(form, 3, 4);
        EXPECT_EQ(menu.ChosenCode, p.code) << p.caption;
        EXPECT_EQ(heard, p.heard ? std::vector<Integer>{p.code} : std::vector<Integer>{}) << p.caption;
    }
    // Closing the menu without a choice leaves the last code.
    choose = "nothing";
    menu.PopUpAtMe(form, 3, 4);
    EXPECT_EQ(menu.ChosenCode, 8);
}

TEST_F(QuickMenuFixture, ClearAndSetTitleReplaceTheLinesButNeverTheContext) {
    TQuickMenu menu(form);
    TObject a, b;
    menu.ContextFlag = true;
    menu.ContextObjects[0] = &a;
    menu.ContextObjects[7] = &b;

    // Clear empties the lines but leaves ContextFlag and ContextObjects as they are.
    menu.Clear();
    EXPECT_EQ(menu.Items()->Count(), 0);
    TQuickMenuItem* parent = menu.AddLine("One", mpNone, 1);
    menu.AddSubLine(parent, "Sub", mpNone, 2);
    menu.AddLine("Two", mpRadio, 3);
    // SetTitle after adding lines drops them and their sub-lines, leaving two items: the title and
    // a separator, both with code -1.
    menu.SetTitle("Title");
    ASSERT_EQ(menu.Items()->Count(), 2);
    auto* title = dynamic_cast<TQuickMenuItem*>(menu.Items()->Items(0));
    auto* line = dynamic_cast<TQuickMenuItem*>(menu.Items()->Items(1));
    ASSERT_TRUE(title && line);
    EXPECT_EQ(title->Caption(), "Title");
    EXPECT_EQ(title->Code, -1);
    EXPECT_FALSE(title->Checked());
    EXPECT_TRUE(line->IsLine());
    EXPECT_EQ(line->Code, -1);
    EXPECT_TRUE(menu.ContextFlag);
    EXPECT_EQ(menu.ContextObjects[0], &a);
    EXPECT_EQ(menu.ContextObjects[7], &b);
    // Only the two slots that were set hold objects; slots 1 to 6 stay null.
    for (int i = 1; i < 7; ++i)
        EXPECT_EQ(menu.ContextObjects[static_cast<std::size_t>(i)], nullptr);
}

TEST_F(QuickMenuFixture, PopsUpAtTheControlsClientPointOnTheScreen) {
    ShowForm();
    uitest::TPaintBox* box = AddBox(TRect(30, 40, 130, 90));
    TQuickMenu menu(form);
    menu.AddLine("Only", mpNone, 1);
    // The hook receives the given client point of the box converted to screen coordinates, and
    // PopupPoint returns that same point.
    menu.PopUpAtMe(box, 0, 0);
    EXPECT_EQ(shownAt, box->ClientToScreen(TPoint(0, 0)));
    menu.PopUpAtMe(box, 12, 5);
    EXPECT_EQ(shownAt, box->ClientToScreen(TPoint(12, 5)));
    EXPECT_EQ(menu.PopupPoint(), shownAt);
}

TEST_F(QuickMenuFixture, AHandlerMayRefillTheMenuFromInsideTheClick) {
    TQuickMenu menu(form);
    // The handler rebuilds the menu while its own click is being handled. The second pop-up shows
    // only the new title, its separator (caption "-") and the new line.
    menu.OnItemClick = [&](TObject*) {
        menu.SetTitle("After");
        menu.AddLine("Again", mpNone, 5);
    };
    menu.AddLine("First", mpNone, 4);
    choose = "First";
    menu.PopUpAtMe(form, 0, 0);
    EXPECT_EQ(menu.ChosenCode, 4);
    choose = "Again";
    menu.PopUpAtMe(form, 0, 0);
    EXPECT_EQ(menu.ChosenCode, 5);
    EXPECT_EQ(shown, (std::vector<String>{"After", "-", "Again"}));
}

TEST_F(QuickMenuFixture, NamesFromDataShowTheirAmpersands) {
    // MenuCaptionText doubles every ampersand so none becomes a mnemonic marker, and leaves markup
    // such as tags unchanged.
    EXPECT_EQ(MenuCaptionText("R&D"), "R&&D");
    EXPECT_EQ(MenuCaptionText("&&x&"), "&&&&x&&");
    EXPECT_EQ(MenuCaptionText("<b>x</b>"), "<b>x</b>");

    // The real window-system menu, as a user sees it.
    TQuickMenu menu(form);
    menu.SetTitle(MenuCaptionText("R&D"));
    menu.AddLine("&Expand", mpNone, 1);
    menu.AddLine(MenuCaptionText("<b>Sales & Co</b>"), mpChecked, 2);
    std::map<QAction*, TMenuItem*> map;
    // BuildPopupMenu makes a real QMenu from the lines and fills map from each action to its line.
    // iconText drops mnemonic markers, so "R&&D" reads "R&D" and "&Expand" reads "Expand", and the
    // check state carries over.
    std::unique_ptr<QMenu> qmenu = BuildPopupMenu(menu.Items(), nullptr, map);
    const QList<QAction*> actions = qmenu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->iconText(), "R&D");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->iconText(), "Expand");
    EXPECT_EQ(actions[3]->iconText(), "<b>Sales & Co</b>");
    EXPECT_TRUE(actions[3]->isChecked());
    QDir dir(QDir::currentPath());
    dir.mkpath("screenshots");
    qmenu->adjustSize();
    qmenu->grab().save(dir.filePath("screenshots/quick-menu.png"));
}

} // namespace
