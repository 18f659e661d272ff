/*
 * Backs TExportOptions: the three fonts report their own changes, which marks each as chosen; the
 * colours start white; and the decimal separator starts as the runtime's format-settings one.
 * Assign copies another instance's settings, passing on only the fonts marked chosen. At static
 * initialisation the properties are registered once with their defaults and stored-tests, so
 * streaming writes only what differs.
 */
#include "grid/kvOptions.h"

#include "platform/runtime/Filer.h"
#include "platform/runtime/SysUtils.h"

namespace kv {

TExportOptions::TExportOptions() {
    for (auto& font : FFonts) {
        font = std::make_unique<TFont>();
        // The handler captures this, which is why the destructor clears it.
        font->OnChange = [this](TObject* sender) { FontChanged(sender); };
    }
    FColors.fill(DefaultColor());
    // The separator starts as a one-character string from the runtime's format settings.
    FDecimalSeparator = String(1, FormatSettings.DecimalSeparator);
}

TExportOptions::~TExportOptions() {
    // No font may tell a change to an object going away.
    for (auto& font : FFonts)
        font->OnChange = nullptr;
}

// The font is found by pointer; an unknown sender marks nothing.
void TExportOptions::FontChanged(TObject* sender) {
    for (size_t i = 0; i < FFonts.size(); ++i)
        if (FFonts[i].get() == sender) FFontChanged[i] = true;
}

void TExportOptions::SetFont(int index, const TFont* value) {
    // A font given its own self is no change.
    if (value == FFonts[static_cast<size_t>(index)].get()) return;
    FFonts[static_cast<size_t>(index)]->Assign(value);
    // Our fonts tell only real changes; a font given through the writer counts as chosen even
    // when it equals the default, so that it is stored and copied on.
    FFontChanged[static_cast<size_t>(index)] = true;
}

void TExportOptions::SetDecimalSeparator(const String& value) {
    // For example " , " is stored as ",".
    FDecimalSeparator = Trim(value);
}

void TExportOptions::Assign(const TPersistent* source) {
    const auto* src = dynamic_cast<const TExportOptions*>(source);
    if (src == nullptr) {
        // Any other kind of source is handed to the base class.
        TPersistent::Assign(source);
        return;
    }
    FPrintColCaptions = src->FPrintColCaptions;
    FPrintRowCaptions = src->FPrintRowCaptions;
    FPrintEmptyWhenZero = src->FPrintEmptyWhenZero;
    FUseFontStyles = src->FUseFontStyles;
    FDrawBorders = src->FDrawBorders;
    // Going through SetFont marks the target's font as chosen too, so a chosen font stays chosen
    // down a chain of copies.
    for (int i = 0; i < 3; ++i)
        if (src->FFontChanged[static_cast<size_t>(i)]) SetFont(i, src->FFonts[static_cast<size_t>(i)].get());
    FColors = src->FColors;
    FBordersWeight = src->FBordersWeight;
    FFormatNulls = src->FFormatNulls;
}

Integer TExportOptions::GetExcelBorders() const {
    // bwThin and any value outside the listed ones give 2.
    switch (FBordersWeight) {
    case TExcelBordersWeight::bwHairline:
        return 1;
    case TExcelBordersWeight::bwMedium:
        return -4138;
    case TExcelBordersWeight::bwThick:
        return 4;
    case TExcelBordersWeight::bwThin:
        break;
    }
    return 2;
}

namespace {

// An integer property whose values read and write as colour identifiers where one exists, with the
// given stored-test deciding whether it is written.
template <typename G, typename S, typename P>
void ColorProp(TPropertyList<TExportOptions>& p, const String& name, G get, S set, P stored) {
    p.IntegerProp(name, get, set)
        .IntIdents(
            [](const String& ident, Int64& value) {
                TColor color;
                // An unknown identifier is reported as not converted, leaving the value unset.
                if (!IdentToColor(ident, color)) return false;
                value = color;
                return true;
            },
            [](Int64 value, String& ident) { return ColorToIdent(static_cast<TColor>(value), ident); })
        .Stored(stored);
}

// Runs once during static initialisation; the variable only records that it ran.
const bool registered = [] {
    RegisterProperties<TExportOptions, TPersistent>([](TPropertyList<TExportOptions>& p) {
        using O = TExportOptions;
        // These defaults equal the header's member initialisers, so a fresh object writes none of
        // these flags.
        p.BooleanProp("PrintColCaptions", &O::PrintColCaptions, &O::SetPrintColCaptions).Default(true);
        p.BooleanProp("PrintRowCaptions", &O::PrintRowCaptions, &O::SetPrintRowCaptions).Default(true);
        p.BooleanProp("PrintEmptyWhenZero", &O::PrintEmptyWhenZero, &O::SetPrintEmptyWhenZero).Default(false);
        p.BooleanProp("UseFontStyles", &O::UseFontStyles, &O::SetUseFontStyles).Default(false);
        p.BooleanProp("DrawBorders", &O::DrawBorders, &O::SetDrawBorders).Default(true);
        p.ObjectProp("CaptionFont", &O::CaptionFont).Stored(&O::IsCaptionFontStored);
        p.ObjectProp("LabelFont", &O::LabelFont).Stored(&O::IsLabelFontStored);
        p.ObjectProp("DataFont", &O::DataFont).Stored(&O::IsDataFontStored);
        ColorProp(p, "CaptionColor", &O::CaptionColor, &O::SetCaptionColor, &O::IsCaptionColorStored);
        ColorProp(p, "LabelColor", &O::LabelColor, &O::SetLabelColor, &O::IsLabelColorStored);
        ColorProp(p, "DataColor", &O::DataColor, &O::SetDataColor, &O::IsDataColorStored);
        p.EnumProp("BordersWeight", &O::BordersWeight, &O::SetBordersWeight,
                   {"bwHairline", "bwMedium", "bwThick", "bwThin"})
            .Default(TExcelBordersWeight::bwThin);
        p.BooleanProp("FormatNulls", &O::FormatNulls, &O::SetFormatNulls).Default(false);
        // With no default, the separator is always written, so reading it back gives the value
        // written rather than the reading runtime's own separator.
        p.StringProp("DecimalSeparator", &O::DecimalSeparator, &O::SetDecimalSeparator).NoDefault();
    });
    return true;
}();

} // namespace

} // namespace kv
