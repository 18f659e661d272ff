// The page model: change notification, colontitle visibility and font, copying, macros, and
// what a form stores of a page.

#include <gtest/gtest.h>

#include "export/kvExport.h"
#include "platform/runtime/ClassRegistry.h"
#include "platform/runtime/Filer.h"

using namespace kv;

namespace {

// Counts the notifications an object sends.
struct TCounter {
    // Number of times the handler from Handler() has run; the tests set it back to zero between
    // phases.
    int Count = 0;
    // The returned handler captures this, so it counts into this counter for as long as the
    // notifying object keeps it.
    TNotifyEvent Handler() {
        return [this](TObject*) { ++Count; };
    }
};

// A component that holds a page, as an exporter does.
class TPageHolder : public TComponent {
public:
    explicit TPageHolder(TComponent* owner) : TComponent(owner), FPage(std::make_unique<TkvPage>()) {}
    TkvPage* Page() const { return FPage.get(); }

private:
    std::unique_ptr<TkvPage> FPage;
};

// Runs during static initialisation, before any test: it publishes Page as an object property, so
// streaming writes its parts as dotted names like Page.Width, and it registers the class, so
// StringToComponent can create a TPageHolder again by name.
const bool registered = [] {
    RegisterProperties<TPageHolder, TComponent>(
        [](TPropertyList<TPageHolder>& p) { p.ObjectProp("Page", &TPageHolder::Page); });
    RegisterClass<TPageHolder>();
    return true;
}();

} // namespace

TEST(Page, StartsCustomAndEmpty) {
    TkvPage page;
    // A fresh page has paper index 256, whose name is "Custom", with zero width, height and
    // margins.
    EXPECT_EQ(page.PaperIndex(), 256);
    EXPECT_EQ(page.GetPaperName(), "Custom");
    EXPECT_EQ(page.GetWidth(), 0);
    EXPECT_EQ(page.GetHeight(), 0);
    EXPECT_EQ(page.GetOrientation(), TPrinterOrientation::poPortrait);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(page.Margins()->GetMargins(i), 0);
    EXPECT_FALSE(page.Header()->GetVisible());
    EXPECT_FALSE(page.Footer()->GetVisible());
    EXPECT_EQ(page.Header()->Text()->Count(), 0);
}

// The seven setter calls count as six because the repeated width changes nothing; each real change
// notifies the owner once, whether it lands on the page, its margins, the footer or the header's
// font.
TEST(Page, ChangesOfItsPartsReachTheOwnerOnce) {
    TkvPage page;
    TCounter owner;
    page.OnChange = owner.Handler();
    page.SetWidth(100);
    page.SetWidth(100); // unchanged: nothing
    page.SetOrientation(TPrinterOrientation::poLandscape);
    page.Margins()->SetMargins(3, 15);
    page.Footer()->SetMargin(5);
    page.Header()->Font()->SetSize(14);
    page.Header()->SetVisible(true);
    EXPECT_EQ(owner.Count, 6);
    EXPECT_EQ(page.Margins()->Bottom(), 15);

    // A bracket tells once at its end, also when nothing changed inside it.
    owner.Count = 0;
    // Both changes inside the bracket are held back and reported as one notification at EndUpdate.
    page.BeginUpdate();
    page.SetHeight(50);
    page.Margins()->SetLeft(7);
    EXPECT_EQ(owner.Count, 0);
    page.EndUpdate();
    EXPECT_EQ(owner.Count, 1);
    page.BeginUpdate();
    page.EndUpdate();
    EXPECT_EQ(owner.Count, 2);
    // Setting a text tells even when the lines are the same.
    TStringList same;
    page.Header()->SetText(&same);
    EXPECT_EQ(owner.Count, 3);
}

TEST(Colontitle, VisibleFollowsTheTextUntilSetExplicitly) {
    TkvColontitle c;
    TStringList text;
    text.Add("Sales report");
    // A non-empty text makes the colontitle visible without marking visibility as stored; clearing
    // the text hides it again.
    c.SetText(&text);
    EXPECT_TRUE(c.GetVisible());
    EXPECT_FALSE(c.IsVisibleStored());
    c.Text()->Clear();
    EXPECT_FALSE(c.GetVisible());

    c.SetVisible(false); // the value it already has: still implicit
    EXPECT_FALSE(c.AssignedValues().Contains(TkvColontitleValue::cvVisible));
    // With the text back, the derived visibility is true, so false now differs from it and is
    // recorded as an assigned value.
    c.SetText(&text);
    c.SetVisible(false);
    EXPECT_TRUE(c.AssignedValues().Contains(TkvColontitleValue::cvVisible));
    text.Add("second line");
    // The explicit false outlasts a longer text and is stored because it differs from the true
    // that a non-empty text would give.
    c.SetText(&text);
    EXPECT_FALSE(c.GetVisible());
    EXPECT_TRUE(c.IsVisibleStored());
    c.Text()->Clear(); // false is now what the empty text gives anyway
    EXPECT_FALSE(c.IsVisibleStored());
}

TEST(Colontitle, AssignKeepsWhatTheSourceNeverSet) {
    TkvColontitle target, source;
    target.Font()->SetName("Courier New");
    target.SetVisible(true);
    source.SetMargin(12);
    source.Text()->Add("Footer");
    TCounter changes;
    target.OnChange = changes.Handler();
    // Assign copies margin and text but keeps the target's font and visibility, because the source
    // never set them; the whole copy raises exactly one notification.
    target.Assign(&source);
    EXPECT_EQ(changes.Count, 1);
    EXPECT_EQ(target.Margin(), 12);
    EXPECT_EQ(target.Text()->Text(), "Footer\r\n");
    EXPECT_EQ(target.Font()->Name(), "Courier New");
    EXPECT_TRUE(target.GetVisible());
    EXPECT_TRUE(target.IsFontStored()); // its own font change is remembered

    // Once the source sets a font style and visibility itself, a second Assign copies its whole
    // font, including the name, along with the visibility.
    source.Font()->SetStyle({fsBold});
    source.SetVisible(false);
    target.Assign(&source);
    EXPECT_EQ(target.Font()->Style(), TFontStyles{fsBold});
    EXPECT_EQ(target.Font()->Name(), source.Font()->Name());
    EXPECT_FALSE(target.GetVisible());

    TkvPageMargins margins;
    // A colontitle cannot be assigned from page margins; the attempt throws EConvertError.
    EXPECT_THROW(target.Assign(&margins), EConvertError);
}

TEST(Page, AssignCopiesEverything) {
    TkvPage source;
    source.SetPaperIndex(9);
    source.SetOrientation(TPrinterOrientation::poLandscape);
    source.SetWidth(210);
    source.SetHeight(297);
    source.Margins()->SetTop(20);
    source.Header()->Text()->Add("&[Page] of &[Pages]");
    source.Footer()->SetMargin(8);
    TkvPage target;
    TCounter changes;
    target.OnChange = changes.Handler();
    target.Assign(&source);
    EXPECT_EQ(changes.Count, 1);
    EXPECT_EQ(target.PaperIndex(), 9);
    // Paper index 9 names an A4 sheet; the header is visible because its copied text is non-empty.
    EXPECT_EQ(target.GetPaperName(), "A4 210 x 297 mm");
    EXPECT_EQ(target.GetOrientation(), TPrinterOrientation::poLandscape);
    EXPECT_EQ(target.GetWidth(), 210);
    EXPECT_EQ(target.GetHeight(), 297);
    EXPECT_EQ(target.Margins()->Top(), 20);
    EXPECT_TRUE(target.Header()->GetVisible());
    EXPECT_EQ(target.Footer()->Margin(), 8);
}

TEST(Macros, NamesMatchWithoutCase) {
    TkvMacros macros;
    for (const String& name : Macros)
        macros.SetValue(name, "");
    ASSERT_EQ(macros.GetCount(), 4);
    // A name differing only in case replaces the existing value without adding an entry and keeps
    // the first spelling.
    macros.SetValue("&[page]", "3");
    EXPECT_EQ(macros.GetCount(), 4);
    EXPECT_EQ(macros.GetName(0), "&[Page]");
    EXPECT_EQ(macros.GetValue("&[PAGE]"), "3");
    EXPECT_EQ(macros.GetValue(0), "3");
    EXPECT_EQ(macros.IndexOfName("&[pages]"), 1);
    EXPECT_EQ(macros.IndexOfName("&[Title]"), -1);
    // Reading an unknown name throws EStringListError, while setting one appends it at the end,
    // here at index 4.
    EXPECT_THROW(macros.GetValue("&[Title]"), EStringListError);
    macros.SetValue("&[Title]", "Sales");
    EXPECT_EQ(macros.GetValue(4), "Sales");
    macros.Clear();
    EXPECT_EQ(macros.GetCount(), 0);
}

TEST(Page, FormStoresOnlyWhatDiffersFromTheDefaults) {
    TPageHolder holder(nullptr);
    holder.SetName("Export1");
    TkvPage& page = *holder.Page();
    // A page left at its defaults writes none of these properties.
    const String plain = ComponentToString(&holder);
    EXPECT_EQ(plain.find("Orientation"), String::npos) << plain;
    EXPECT_EQ(plain.find("Font"), String::npos) << plain;
    EXPECT_EQ(plain.find("Visible"), String::npos) << plain;
    EXPECT_EQ(plain.find("Width"), String::npos) << plain;

    page.SetPaperIndex(9);
    page.SetWidth(100);
    page.SetHeight(150);
    page.SetOrientation(TPrinterOrientation::poLandscape);
    page.Margins()->SetLeft(10);
    page.Header()->Text()->Add("Header line");
    page.Header()->Font()->SetStyle({fsItalic});
    page.Footer()->Text()->Add("Footer line");
    page.Footer()->SetVisible(false);
    const String text = ComponentToString(&holder);
    for (const char* line : {"  Page.Width = 100\n", "  Page.Height = 150\n",
                             "  Page.Orientation = poLandscape\n", "  Page.Margins.Left = 10\n",
                             "  Page.Header.Font.Style = [fsItalic]\n", "  Page.Footer.Visible = False\n"})
        EXPECT_NE(text.find(line), String::npos) << line << text;
    EXPECT_EQ(text.find("PaperIndex"), String::npos) << text;
    EXPECT_EQ(text.find("Header.Visible"), String::npos) << text; // visible by its text
    EXPECT_EQ(text.find("Footer.Font"), String::npos) << text;
    EXPECT_EQ(text.find("Margins.Top"), String::npos) << text;

    std::unique_ptr<TComponent> copy(StringToComponent(text));
    auto* read = dynamic_cast<TPageHolder*>(copy.get());
    ASSERT_NE(read, nullptr);
    TkvPage& back = *read->Page();
    EXPECT_EQ(back.PaperIndex(), 256); // not stored
    EXPECT_EQ(back.GetWidth(), 100);
    EXPECT_EQ(back.GetOrientation(), TPrinterOrientation::poLandscape);
    EXPECT_EQ(back.Margins()->Left(), 10);
    EXPECT_EQ(back.Header()->Text()->Text(), "Header line\r\n");
    EXPECT_TRUE(back.Header()->GetVisible());
    EXPECT_TRUE(back.Header()->IsFontStored());
    EXPECT_EQ(back.Header()->Font()->Style(), TFontStyles{fsItalic});
    EXPECT_FALSE(back.Footer()->IsFontStored());
    // The footer's explicit false survives the round trip and stays marked as stored, while its
    // unchanged font stays unstored.
    EXPECT_FALSE(back.Footer()->GetVisible());
    EXPECT_TRUE(back.Footer()->IsVisibleStored());
    EXPECT_EQ(ComponentToString(copy.get()), text);
}
