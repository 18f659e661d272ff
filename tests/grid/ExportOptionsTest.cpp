// The exporters' settings: what a form stores of them, copying, and the border constant.

#include <gtest/gtest.h>

#include "grid/kvOptions.h"
#include "platform/runtime/ClassRegistry.h"
#include "platform/runtime/Filer.h"

using namespace kv;

namespace {

// A component that holds the settings, as an exporter does.
class TOptionsHolder : public TComponent {
public:
    // The holder creates and owns its own TExportOptions, so the settings live exactly as long as
    // the holder and every test can reach them through Options().
    explicit TOptionsHolder(TComponent* owner)
        : TComponent(owner), FOptions(std::make_unique<TExportOptions>()) {}
    // Returns the owned object without passing ownership; the registered object property reads
    // through this getter, which is why the streamed names start with "ExportOptions.".
    TExportOptions* Options() const { return FOptions.get(); }

private:
    std::unique_ptr<TExportOptions> FOptions;
};

// Runs during static initialisation, before any test: the property list makes the settings stream
// under the name ExportOptions, and registering the class lets StringToComponent create a
// TOptionsHolder again when reading the text back.
const bool registered = [] {
    RegisterProperties<TOptionsHolder, TComponent>(
        [](TPropertyList<TOptionsHolder>& p) { p.ObjectProp("ExportOptions", &TOptionsHolder::Options); });
    RegisterClass<TOptionsHolder>();
    return true;
}();

} // namespace

TEST(ExportOptions, FormStoresChangedFontsAndColoursOnly) {
    TOptionsHolder holder(nullptr);
    holder.SetName("Export1");
    TExportOptions& o = *holder.Options();
    // The separator is stored trimmed: " , " becomes ",", as the next check shows.
    o.SetDecimalSeparator(" , ");
    EXPECT_EQ(o.DecimalSeparator(), ",");
    // With only the separator changed, the text holds no font, colour or border weight: settings
    // left at their defaults are not written.
    const String plain = ComponentToString(&holder);
    EXPECT_EQ(plain.find("Font"), String::npos) << plain;
    EXPECT_EQ(plain.find("Color"), String::npos) << plain;
    EXPECT_EQ(plain.find("BordersWeight"), String::npos) << plain;
    EXPECT_NE(plain.find("ExportOptions.DecimalSeparator = ','"), String::npos) << plain;

    o.LabelFont()->SetStyle({fsBold});
    o.SetDataColor(clRed);
    o.SetCaptionColor(clRed);
    // The caption colour is set back to the default, and the form then leaves it out, as the later
    // check on CaptionColor expects.
    o.SetCaptionColor(TExportOptions::DefaultColor());
    o.SetBordersWeight(TExcelBordersWeight::bwMedium);
    o.SetPrintRowCaptions(false);
    const String text = ComponentToString(&holder);
    EXPECT_NE(text.find("ExportOptions.LabelFont.Style = [fsBold]"), String::npos) << text;
    EXPECT_EQ(text.find("CaptionFont"), String::npos) << text;
    EXPECT_EQ(text.find("DataFont"), String::npos) << text;
    EXPECT_NE(text.find("ExportOptions.DataColor = clRed"), String::npos) << text;
    EXPECT_EQ(text.find("CaptionColor"), String::npos) << text;
    EXPECT_NE(text.find("ExportOptions.BordersWeight = bwMedium"), String::npos) << text;
    EXPECT_NE(text.find("ExportOptions.PrintRowCaptions = False"), String::npos) << text;

    // The text is read back into a new holder, owned here, to prove the stored flags and values
    // survive the round trip.
    std::unique_ptr<TComponent> copy(StringToComponent(text));
    auto* read = dynamic_cast<TOptionsHolder*>(copy.get());
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->Options()->IsLabelFontStored());
    EXPECT_FALSE(read->Options()->IsDataFontStored());
    EXPECT_EQ(read->Options()->LabelFont()->Style(), TFontStyles{fsBold});
    EXPECT_EQ(read->Options()->DataColor(), clRed);
    // Writing the copy gives the same text again, so reading and writing are inverses for these
    // settings.
    EXPECT_EQ(ComponentToString(copy.get()), text);
}

TEST(ExportOptions, AssignCopiesOnlyChangedFontsAndKeepsTheSeparator) {
    TExportOptions target;
    target.DataFont()->SetName("Liberation Mono");
    target.SetDecimalSeparator(";");
    TExportOptions fresh;
    fresh.SetDrawBorders(false);
    fresh.SetBordersWeight(TExcelBordersWeight::bwThick);
    fresh.SetDecimalSeparator(",");
    // Assign takes the source's border settings but keeps the target's own separator, and keeps
    // the target's changed DataFont because the source's font was never changed.
    target.Assign(&fresh);
    EXPECT_EQ(target.DataFont()->Name(), "Liberation Mono"); // the source's font was not changed
    EXPECT_FALSE(target.DrawBorders());
    EXPECT_EQ(target.BordersWeight(), TExcelBordersWeight::bwThick);
    EXPECT_EQ(target.DecimalSeparator(), ";");

    // A font given through the writer counts as chosen even when it equals the default, and is
    // copied on with its flag.
    TExportOptions chosen;
    // Handing the object its own font does not mark it chosen; a separate TFont, even one with
    // default values, does.
    chosen.SetCaptionFont(chosen.CaptionFont());
    EXPECT_FALSE(chosen.IsCaptionFontStored());
    TFont plain;
    chosen.SetCaptionFont(&plain);
    EXPECT_TRUE(chosen.IsCaptionFontStored());
    TExportOptions other;
    other.CaptionFont()->SetSize(20);
    other.Assign(&chosen);
    EXPECT_EQ(other.CaptionFont()->Size(), plain.Size());
    EXPECT_TRUE(other.IsCaptionFontStored());

    TFont unrelated;
    // An object of an unrelated class cannot be assigned and raises EConvertError.
    EXPECT_THROW(target.Assign(&unrelated), EConvertError);
}

TEST(ExportOptions, BorderWeightConstants) {
    // Each border weight paired with the number GetExcelBorders must return for it.
    const std::pair<TExcelBordersWeight, Integer> cases[] = {{TExcelBordersWeight::bwHairline, 1},
                                                             {TExcelBordersWeight::bwMedium, -4138},
                                                             {TExcelBordersWeight::bwThick, 4},
                                                             {TExcelBordersWeight::bwThin, 2}};
    TExportOptions o;
    // The default weight gives 2, the same number as bwThin.
    EXPECT_EQ(o.GetExcelBorders(), 2);
    for (const auto& [weight, constant] : cases) {
        o.SetBordersWeight(weight);
        EXPECT_EQ(o.GetExcelBorders(), constant);
    }
}
