#pragma once
// The settings every exporter and the report band carry as their ExportOptions: which captions
// are printed, how empty cells and zeros show, the fonts and colours of caption, label and data
// cells, borders and their weight, and the decimal separator of the numbers written.

#include <array>
#include <memory>

#include "foundation/kvCommon.h"
#include "platform/ui/Graphics.h"

namespace kv {

enum class TExcelBordersWeight { bwHairline, bwMedium, bwThick, bwThin };

class TExportOptions : public TPersistent {
public:
    TExportOptions();
    ~TExportOptions() override;
    TExportOptions(const TExportOptions&) = delete;
    TExportOptions& operator=(const TExportOptions&) = delete;

    // Copies everything but DecimalSeparator (the target keeps its own); of the fonts only those
    // changed in the source, so an untouched source font never overwrites a chosen one.
    void Assign(const TPersistent* source) override;

    bool PrintColCaptions() const { return FPrintColCaptions; }
    void SetPrintColCaptions(bool value) { FPrintColCaptions = value; }
    bool PrintRowCaptions() const { return FPrintRowCaptions; }
    void SetPrintRowCaptions(bool value) { FPrintRowCaptions = value; }
    bool PrintEmptyWhenZero() const { return FPrintEmptyWhenZero; }
    void SetPrintEmptyWhenZero(bool value) { FPrintEmptyWhenZero = value; }
    bool UseFontStyles() const { return FUseFontStyles; }
    void SetUseFontStyles(bool value) { FUseFontStyles = value; }
    bool DrawBorders() const { return FDrawBorders; }
    void SetDrawBorders(bool value) { FDrawBorders = value; }

    TFont* CaptionFont() const { return FFonts[0].get(); }
    void SetCaptionFont(const TFont* value) { SetFont(0, value); }
    TFont* LabelFont() const { return FFonts[1].get(); }
    void SetLabelFont(const TFont* value) { SetFont(1, value); }
    TFont* DataFont() const { return FFonts[2].get(); }
    void SetDataFont(const TFont* value) { SetFont(2, value); }

    TColor CaptionColor() const { return FColors[0]; }
    void SetCaptionColor(TColor value) { FColors[0] = value; }
    TColor LabelColor() const { return FColors[1]; }
    void SetLabelColor(TColor value) { FColors[1] = value; }
    TColor DataColor() const { return FColors[2]; }
    void SetDataColor(TColor value) { FColors[2] = value; }

    TExcelBordersWeight BordersWeight() const { return FBordersWeight; }
    void SetBordersWeight(TExcelBordersWeight value) { FBordersWeight = value; }
    bool FormatNulls() const { return FFormatNulls; }
    void SetFormatNulls(bool value) { FFormatNulls = value; }
    const String& DecimalSeparator() const { return FDecimalSeparator; }
    // Stored without leading and trailing blanks.
    void SetDecimalSeparator(const String& value);

    static TColor DefaultColor() { return clWhite; }
    // The spreadsheet application's border-weight constant of BordersWeight.
    Integer GetExcelBorders() const;

    // Whether the font was changed since creation (the form stores only changed fonts).
    bool IsCaptionFontStored() const { return FFontChanged[0]; }
    bool IsLabelFontStored() const { return FFontChanged[1]; }
    bool IsDataFontStored() const { return FFontChanged[2]; }
    bool IsCaptionColorStored() const { return FColors[0] != DefaultColor(); }
    bool IsLabelColorStored() const { return FColors[1] != DefaultColor(); }
    bool IsDataColorStored() const { return FColors[2] != DefaultColor(); }

private:
    void SetFont(int index, const TFont* value);
    void FontChanged(TObject* sender);

    bool FPrintColCaptions = true;
    bool FPrintRowCaptions = true;
    bool FPrintEmptyWhenZero = false;
    bool FUseFontStyles = false;
    bool FDrawBorders = true;
    std::array<std::unique_ptr<TFont>, 3> FFonts;
    std::array<bool, 3> FFontChanged{};
    std::array<TColor, 3> FColors{};
    TExcelBordersWeight FBordersWeight = TExcelBordersWeight::bwThin;
    bool FFormatNulls = false;
    String FDecimalSeparator;
};

} // namespace kv
