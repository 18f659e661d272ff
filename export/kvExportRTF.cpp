// The RTF writer: the table is written into a memory stream as the walk goes; the suffix puts
// the document head (colour and font tables, page format, header and footer) before it.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

#include "export/kvExport.h"
#include "platform/runtime/Filer.h"

namespace kv {

namespace {

// A cell's colour as its background. A solid shading of the pattern colour
// ("\clshdng10000\clcfpat") means the same to word processors, but LibreOffice reads it as
// black cells.
const String kCellBackground = "\\clcbpat";

// Appends decimal digits through std::to_chars into a stack buffer. Twenty-four characters hold
// any 64-bit value with its sign, so the conversion cannot run out of room.
void AppendInt(String& out, Int64 v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Appends the escaped text (see EscapeText) without building a string of its own.
void AppendEscaped(String& out, std::string_view text) {
    // The first byte that needs escaping hands the whole text to EscapeText. Plain text is
    // appended as it is, without building a second string.
    for (unsigned char ch : text)
        if (ch >= 0x80 || ch < 0x20 || ch == '\\' || ch == '{' || ch == '}' || ch == 0x7F) {
            out += TQuarlexGridExportToRTF::EscapeText(text);
            return;
        }
    out += text;
}

// Millimetres go to twips through MMToTwips, then are rounded to whole twips.
Integer MMToTwipsRounded(Integer mm) {
    return static_cast<Integer>(Round(MMToTwips(mm)));
}

} // namespace

// FBody collects the table while the walk runs. FColors and FFonts hold the colour and font tables
// that are written in front of it at the end.
TQuarlexGridExportToRTF::TQuarlexGridExportToRTF(TComponent* AOwner)
    : TQuarlexGridExport(AOwner), FBody(std::make_unique<TMemoryStream>()),
      FColors(std::make_unique<TStringList>()), FFonts(std::make_unique<TStringList>()) {
    FDefaultExt = "rtf";
}

TQuarlexGridExportToRTF::~TQuarlexGridExportToRTF() = default;

// ================================================================ tables
String TQuarlexGridExportToRTF::EscapeText(std::string_view Text) {
    String out;
    out.reserve(Text.size() + 8);
    // Pure ASCII is walked byte by byte. Anything else is decoded from UTF-8 into UTF-16 units
    // first.
    bool ascii = true;
    for (unsigned char ch : Text)
        if (ch >= 0x80) {
            ascii = false;
            break;
        }
    // Writes one character or UTF-16 unit in RTF form.
    auto put = [&out](char32_t unit) {
        switch (unit) {
        case '\\':
            out += "\\\\";
            return;
        case '{':
            out += "\\{";
            return;
        case '}':
            out += "\\}";
            return;
        // A tab becomes the \tab control word; the trailing space ends the control word.
        case '\t':
            out += "\\tab ";
            return;
        default:
            break;
        }
        // Other control characters and DEL are dropped, so CR and LF inside a cell vanish;
        // colontitle lines are split by EscapeLines before they get here.
        if (unit < 0x20 || unit == 0x7F) return;
        if (unit < 0x80) {
            out += static_cast<char>(unit);
            return;
        }
        // RTF reads the number as a signed 16-bit value; "?" is what readers without Unicode show.
        out += "\\u" + IntToStr(static_cast<int16_t>(static_cast<uint16_t>(unit))) + "?";
    };
    if (ascii) {
        for (char ch : Text)
            put(static_cast<unsigned char>(ch));
    } else {
        for (char16_t unit : Utf8ToWide(Text))
            put(unit);
    }
    return out;
}

// Fonts are deduplicated by exact, case-sensitive name. The index is the position in FFonts, and
// it becomes the \fN number in the font table.
Integer TQuarlexGridExportToRTF::GetFontIndex(const String& Name) {
    auto it = FFontIndex.find(Name);
    if (it != FFontIndex.end()) return it->second;
    const Integer index = FFonts->Add(Name);
    FFontIndex.emplace(Name, index);
    return index;
}

// A one-entry cache. FLastColorIndex 0 means empty, since real numbers start at 1; Clear resets
// it.
Integer TQuarlexGridExportToRTF::GetColorIndex(TColor Color) {
    // Neighbouring cells mostly share their colour.
    if (FLastColorIndex > 0 && Color == FLastColor) return FLastColorIndex;
    FLastColor = Color;
    FLastColorIndex = ColorNumber(Color);
    return FLastColorIndex;
}

// Masking to 24-bit RGB makes different colour values with the same RGB share one table entry. The
// result is the list index plus 1, because the colour table starts with an empty entry; black
// entered first in the prefix therefore gets 1 and white gets 2.
Integer TQuarlexGridExportToRTF::ColorNumber(TColor Color) {
    const TColor rgb = ColorToRGB(Color) & 0xFFFFFF;
    auto it = FColorIndex.find(rgb);
    if (it != FColorIndex.end()) return it->second + 1;
    char key[16];
    // The key kept in FColors is fixed-width text, for example "  0  0  0" for black. The table
    // itself is written from FColorValues.
    std::snprintf(key, sizeof key, "%3d%3d%3d", GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
    const Integer index = FColors->Add(key);
    FColorIndex.emplace(rgb, index);
    FColorValues.push_back(rgb);
    return index + 1;
}

// Span state is kept per column in FColSpans and FRowSpans, indexed through GetColNum; Clear sizes
// both arrays to the column count.
Integer TQuarlexGridExportToRTF::GetColSpan(Integer Col) const {
    return FColSpans[static_cast<size_t>(GetColNum(Col))];
}

void TQuarlexGridExportToRTF::SetColSpan(Integer Col, Integer Value) {
    FColSpans[static_cast<size_t>(GetColNum(Col))] = Value;
}

Integer TQuarlexGridExportToRTF::GetRowSpan(Integer Col) const {
    return FRowSpans[static_cast<size_t>(GetColNum(Col))];
}

void TQuarlexGridExportToRTF::SetRowSpan(Integer Col, Integer Value) {
    FRowSpans[static_cast<size_t>(GetColNum(Col))] = Value;
}

// Converts at 1440 twips per inch, computed in 64 bits so large widths do not overflow. The
// resolution is taken as at least 1. For example, 64 pixels at 96 ppi give 960 twips.
Integer TQuarlexGridExportToRTF::PixelsToRTF(Integer Pixels) const {
    return static_cast<Integer>(static_cast<Int64>(Pixels) * 1440 / std::max<Integer>(FPixelsPerInch, 1));
}

// Any alignment not listed falls back to left.
String TQuarlexGridExportToRTF::GetAlignment(TAlignment Alignment) {
    switch (Alignment) {
    case TAlignment::taLeftJustify:
        return "\\ql";
    case TAlignment::taRightJustify:
        return "\\qr";
    case TAlignment::taCenter:
        return "\\qc";
    }
    return "\\ql";
}

// The cache key is the font's Data() and resolution. Returning the cached string is sound because
// the cached font's name and colour are already in the tables.
const String& TQuarlexGridExportToRTF::FontDefine(const TFont* Font) {
    // Neighbouring cells mostly share their font; the tables already hold a cached font's entries.
    if (FFontDefineValid && Font->Data() == FLastFont && Font->PixelsPerInch() == FLastFontPpi)
        return FLastFontDefine;
    // \fs counts half-points: a size of 10 gives \fs20.
    String s = "\\fs" + IntToStr(2 * Font->Size());
    const TFontStyles st = Font->Style();
    if (st.Contains(fsBold)) s += "\\b";
    if (st.Contains(fsItalic)) s += "\\i";
    if (st.Contains(fsStrikeOut)) s += "\\strike";
    if (st.Contains(fsUnderline)) s += "\\ul";
    s += "\\f" + IntToStr(GetFontIndex(Font->Name()));
    // With clNone no \cf is written, so the reader's default colour applies.
    if (Font->Color() != clNone) s += "\\cf" + IntToStr(GetColorIndex(Font->Color()));
    FLastFont = Font->Data();
    FLastFontPpi = Font->PixelsPerInch();
    FLastFontDefine = std::move(s);
    FFontDefineValid = true;
    return FLastFontDefine;
}

// ================================================================ pages
void TQuarlexGridExportToRTF::Clear() {
    // Everything tied to the previous document goes, including both caches, because the tables
    // they point into are emptied. With no export structure the span arrays end up empty.
    TQuarlexGridExport::Clear();
    FBody->Clear();
    FColors->Clear();
    FFonts->Clear();
    FColorIndex.clear();
    FColorValues.clear();
    FFontIndex.clear();
    FLastColorIndex = 0;
    FFontDefineValid = false;
    FRow.clear();
    FTailBound.clear();
    FTailStart.clear();
    const size_t columns =
        ExportStructure() != nullptr ? static_cast<size_t>(std::max<Integer>(GetColsCount(), 0)) : 0;
    FColSpans.assign(columns, 0);
    FRowSpans.assign(columns, 0);
}

// The page's own size wins. A missing side comes from the printer's paper, or 210 x 297 mm when it
// reports none, and the sides are swapped for landscape. For example, landscape with no size and
// no paper gives 297 x 210.
TPoint TQuarlexGridExportToRTF::PaperSize() {
    TPoint size(PageWidth(), PageHeight());
    if (size.X >= 1 && size.Y >= 1) return size;
    TPoint paper(0, 0);
    PrinterInfo()->GetPaperSize(paper);
    if (paper.X < 1 || paper.Y < 1) paper = TPoint(210, 297);
    const bool landscape = Page()->GetOrientation() == TPrinterOrientation::poLandscape;
    if (size.X < 1) size.X = landscape ? paper.Y : paper.X;
    if (size.Y < 1) size.Y = landscape ? paper.X : paper.Y;
    return size;
}

// The twips left across the paper after the side margins and the caption columns limit each
// horizontal page. The c != FirstDataCol test keeps at least one column per page even when that
// column alone is too wide.
void TQuarlexGridExportToRTF::CalcHorzPages() {
    const Integer width = PaperSize().X;
    const Integer available = static_cast<Integer>(
        Round(MMToTwips(width - Page()->Margins()->Left() - Page()->Margins()->Right())));
    const Integer captions = PixelsToRTF(CaptionRowsWidth());
    Integer w = 0;
    for (Integer c = FirstDataCol; c <= LastDataCol; ++c) {
        w += GetColWidth(c);
        if (available - captions < PixelsToRTF(w) && c != FirstDataCol) {
            AddHorzPage(c - 1);
            w = GetColWidth(c);
        }
    }
    AddHorzPage(LastDataCol);
}

// All rows go on one vertical page, since the word processor breaks rows into pages itself.
void TQuarlexGridExportToRTF::CalcVertPages() {
    AddVertPage(LastDataRow);
}

// The caller's stream is kept in FTarget and output goes to FBody, because the head needs tables
// that are complete only at the end. Black, white and the default background are entered first and
// get the lowest numbers; a background with white's RGB shares number 2.
void TQuarlexGridExportToRTF::ExportPrefix() {
    TQuarlexGridExport::ExportPrefix();
    FTarget = Stream();
    SetStream(FBody.get());
    FPixelsPerInch = ScreenPixelsPerInch();
    GetColorIndex(clBlack);
    GetColorIndex(clWhite);
    GetColorIndex(DefaultBackground());
    const TGridExportStructure& s = *ExportStructure();
    // For every row, no columns have been searched yet (the bound starts at FixedCols) and no span
    // start has been found (-1).
    FTailBound.assign(static_cast<size_t>(s.RowCount), s.FixedCols);
    FTailStart.assign(static_cast<size_t>(s.RowCount), -1);
    CalcHorzPages();
    CalcVertPages();
}

void TQuarlexGridExportToRTF::ExportPage(Integer HorzPage, Integer VertPage) {
    // A row ends with the paragraph still in the table; without \pard the break, and the next
    // page's rows with it, would join the previous page's table in readers such as LibreOffice.
    if (GetPageNum(HorzPage, VertPage) > 1) WriteLn("\\pard{\\page\\par }");
    TQuarlexGridExport::ExportPage(HorzPage, VertPage);
}

// ================================================================ rows and cells
void TQuarlexGridExportToRTF::WriteCellBorders() {
    // Bit i of a border set stands for order[i].
    static const struct {
        TkvCellBorder Border;
        const char* Word;
    } order[] = {{TkvCellBorder::cbLeft, "\\clbrdrl"},
                 {TkvCellBorder::cbTop, "\\clbrdrt"},
                 {TkvCellBorder::cbBottom, "\\clbrdrb"},
                 {TkvCellBorder::cbRight, "\\clbrdrr"}};
    // Every cell definition has them: the lines of each of the sixteen sets are made once.
    static const std::array<String, 16> lines = [] {
        // Built once, on first use. For example, set 5 (bits 0 and 2) gives the left and bottom
        // lines.
        std::array<String, 16> all;
        for (size_t set = 0; set < all.size(); ++set)
            for (size_t i = 0; i < 4; ++i)
                if (set & (size_t(1) << i)) {
                    all[set] += order[i].Word;
                    all[set] += "\\brdrs\\brdrcf0\r\n";
                }
        return all;
    }();
    // The cell's borders are turned into the bit set that selects one of the prebuilt strings.
    const TkvCellBorders borders = CellArgs()->Borders;
    size_t set = 0;
    for (size_t i = 0; i < 4; ++i)
        if (borders.Contains(order[i].Border)) set |= size_t(1) << i;
    FRow += lines[set];
}

// Left counts the columns still covered by the current cell's horizontal span. A definition is
// written only where Left is 0 or at the page's first column, and Left then counts down. For
// example, ColSpan 3 at column 2 writes one definition as wide as columns 2–4, and columns 3 and 4
// write none.
void TQuarlexGridExportToRTF::WriteCellDefinition(Integer Col, Integer Row, Integer& X, Integer& Left) {
    if (Left == 0 || Col == PageFirstCol) {
        const TGridExportStructure& s = *ExportStructure();
        const TExportNode& n = *s.GetItem(Col, Row);
        // While a vertical span runs in this column, its remembered width replaces the node's own,
        // so the lower rows of a merged block get a definition of the same width.
        if (GetRowSpan(Col) > 0) Left = GetColSpan(Col);
        if (Left == 0) {
            Left = n.ColSpan;
            // A node spanning several rows stores both spans; ExportRow counts the row span down
            // after each row.
            if (n.RowSpan > 1) {
                SetRowSpan(Col, n.RowSpan);
                SetColSpan(Col, Left);
            }
        }
        Integer width = GetColWidth(Col);
        // The width stops at PageLastCol, so a span cut by the page edge is only as wide as its
        // part on this page.
        for (Integer c = Col + 1; c <= Col + Left - 1 && c <= PageLastCol; ++c)
            width += GetColWidth(c);
        if (ExportOptions()->DrawBorders()) {
            TkvCellBorders b{TkvCellBorder::cbLeft, TkvCellBorder::cbRight};
            // Inner rows of a vertical span get no top line. The first row, the first data row and
            // cells with content do.
            if (n.NodeType != enNone || Row == 0 || Row == FirstDataRow) b.Include(TkvCellBorder::cbTop);
            // The bottom line is left out only while a multi-row span goes on below; the last
            // fixed row and the last data row always close.
            if (GetRowSpan(Col) < 2 || Row == s.FixedRows - 1 || Row == LastDataRow)
                b.Include(TkvCellBorder::cbBottom);
            CellArgs()->Borders = b;
            WriteCellBorders();
        }
        // X is the running right edge in twips, because \cellx gives a cell's right boundary
        // rather than its width.
        X += PixelsToRTF(width);
        FRow += kCellBackground;
        AppendInt(FRow, GetColorIndex(GetCellColor(Col, Row)));
        FRow += "\\cellx";
        AppendInt(FRow, X);
        FRow += "\r\n";
    }
    if (Left > 0) --Left;
}

// For a page that starts after the first data column, finds whether a span begun on an earlier
// page reaches Col. Columns from Col-1 down to the last search's bound are scanned, and otherwise
// the previous start is reused. Moving the bound to Col means each row is scanned once across
// pages. Rows out of range, or a Col before the bound, go to TailColSpans. For example, a span at
// column 3 with ColSpan 4 reaches page column 5, since 5-3 < 4: Col becomes 3 and ColSpan 4.
void TQuarlexGridExportToRTF::TailSpan(Integer& Col, Integer Row, Integer& ColSpan, Integer& RowSpan) {
    const size_t r = static_cast<size_t>(Row);
    if (Row < 0 || r >= FTailBound.size() || Col < FTailBound[r]) {
        TailColSpans(Col, Row, ColSpan, RowSpan);
        return;
    }
    const TGridExportStructure& s = *ExportStructure();
    Integer start = -1;
    for (Integer k = Col - 1; k >= FTailBound[r]; --k)
        if (s.GetItem(k, Row)->ColSpan >= 2) {
            start = k;
            break;
        }
    if (start < 0) start = FTailStart[r];
    FTailBound[r] = Col;
    FTailStart[r] = start;
    // Zeros mean no earlier span reaches Col.
    ColSpan = RowSpan = 0;
    if (start < 0) return;
    const TExportNode* n = s.GetItem(start, Row);
    if (Col - start < n->ColSpan) {
        Col = start;
        ColSpan = n->ColSpan;
        RowSpan = n->RowSpan;
    }
}

// A row's definitions and cells are gathered in FRow and written in one piece.
void TQuarlexGridExportToRTF::ExportRow(Integer Row) {
    // \trowd starts the row's definitions; \trgaph40 sets half the gap between cells to 40 twips.
    FRow += "\\trowd\\trgaph40\r\n";
    Integer x = 0, start = PageFirstCol, left = 0;
    const TGridExportStructure& s = *ExportStructure();
    // Caption columns are defined first and share the running edge and span count with the data
    // columns.
    if (ExportOptions()->PrintRowCaptions())
        for (Integer c = 0; c < s.FixedCols; ++c)
            WriteCellDefinition(c, Row, x, left);
    if (FirstDataCol < PageFirstCol) {
        Integer colSpan = 0, rowSpan = 0;
        TailSpan(start, Row, colSpan, rowSpan);
        // The number of page columns the cut span still covers. With the example above, 4 + (3-5)
        // = 2, so columns 5 and 6 share one definition.
        left = colSpan > 0 ? colSpan + (start - PageFirstCol) : 0;
        // The part of a span cut by the page edge that reaches down: its lower rows merge with
        // this one like any other span's, so definitions and cells stay one to one.
        if (left > 0 && rowSpan > 1 && GetRowSpan(PageFirstCol) == 0) {
            SetRowSpan(PageFirstCol, rowSpan);
            SetColSpan(PageFirstCol, left);
        }
    } else {
        left = 0;
    }
    for (Integer c = PageFirstCol; c <= PageLastCol; ++c)
        WriteCellDefinition(c, Row, x, left);
    // \trrh0 leaves the row height to the content; the brace opens the row's group, which \row}
    // closes below.
    FRow += "{\\trrh0\r\n";
    // The base walk calls ExportCell for the row's cells, and each call appends to FRow.
    TQuarlexGridExport::ExportRow(Row);
    FRow += "\\pard\\intbl\\row}\r\n";
    FlushRow();
    // Row spans count down after each row. At 0 the column's span is cleared, so the next row
    // reads its node afresh. For example, RowSpan 3 counts 2, 1, 0.
    for (size_t i = 0; i < FRowSpans.size(); ++i)
        if (FRowSpans[i] > 0 && --FRowSpans[i] == 0) FColSpans[i] = 0;
}

void TQuarlexGridExportToRTF::FlushRow() {
    if (FRow.empty()) return;
    Write(FRow);
    FRow.clear();
}

// A cell with content gets its alignment and Spacing before and after. An empty one is only
// centred.
void TQuarlexGridExportToRTF::WriteParagraphStart(bool HasContent) {
    if (HasContent) {
        FRow += "\\pard\\intbl{";
        FRow += GetAlignment(CellArgs()->Alignment);
        FRow += "\\sb";
        AppendInt(FRow, Spacing);
        FRow += "\\sa";
        AppendInt(FRow, Spacing);
    } else {
        FRow += "\\pard\\intbl{\\qc";
    }
}

// \cb gives the text's background colour, and the space ends the control word before the text.
// Escaped is true for text that is already in RTF form.
void TQuarlexGridExportToRTF::WriteCharacters(std::string_view Text, bool Escaped) {
    const TExportCellEventArgs& a = *CellArgs();
    if (ExportOptions()->UseFontStyles()) FRow += FontDefine(a.Font);
    FRow += "\\cb";
    AppendInt(FRow, GetColorIndex(a.Color));
    FRow += ' ';
    if (Escaped)
        FRow += Text;
    else
        AppendEscaped(FRow, Text);
    // \cell ends the cell and closes the group that WriteParagraphStart opened.
    FRow += "\\cell}\r\n";
}

void TQuarlexGridExportToRTF::ExportCell(Integer Col, Integer Row) {
    TQuarlexGridExport::ExportCell(Col, Row);
    const TExportCellEventArgs& a = *CellArgs();
    if (a.CellType != enNone) {
        WriteParagraphStart(true);
    } else {
        // An empty cell inside a horizontal span writes no cell, just as it wrote no definition.
        // Only column 0, the page's first column or a column under a running vertical span get an
        // empty cell.
        if (Col != 0 && Col != PageFirstCol && GetRowSpan(Col) <= 0) return;
        WriteParagraphStart(false);
    }
    WriteCharacters(a.ValueString, false);
}

// Colontitle lines are escaped one by one and joined by paragraph marks.
namespace {
// Splits on CRLF, escapes each piece and joins the pieces with \par. When no break is left, substr
// takes the rest. For example, "A\r\nB" gives "A \par B".
String EscapeLines(const String& text) {
    String out;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find("\r\n", from);
        out += TQuarlexGridExportToRTF::EscapeText(std::string_view(text).substr(from, at - from));
        if (at == String::npos) break;
        out += " \\par ";
        from = at + 2;
    }
    return out;
}
} // namespace

// Page header and footer texts are kept for the document head. Any other colontitle becomes a
// one-cell row as wide as the page's grid.
void TQuarlexGridExportToRTF::ExportColontitle(TkvColontitle* Colontitle) {
    TQuarlexGridExport::ExportColontitle(Colontitle);
    const TExportCellEventArgs& a = *CellArgs();
    if (Colontitle == Page()->Header()) {
        FHeaderText = a.ValueString;
        return;
    }
    if (Colontitle == Page()->Footer()) {
        FFooterText = a.ValueString;
        return;
    }
    FRow += "\\trowd\\trgaph40\r\n";
    if (ExportOptions()->DrawBorders()) WriteCellBorders();
    FRow += kCellBackground + IntToStr(GetColorIndex(a.Color));
    FRow += "\\cellx" + IntToStr(PixelsToRTF(GetPageGridWidth())) + "\r\n";
    FRow += "{\\trrh0\r\n";
    WriteParagraphStart(!a.ValueString.empty());
    // Already escaped, with \par marks inserted, so the text is passed as escaped.
    WriteCharacters(EscapeLines(a.ValueString), true);
    FRow += "\\pard\\intbl\\row}\r\n";
    FlushRow();
}

// ================================================================ the document
String TQuarlexGridExportToRTF::ColontitleGroup(const char* Kind, TkvColontitle* Colontitle,
                                                const String& Text) {
    // A header or footer group, centred, on white, in the colontitle's own font when font styles
    // are used.
    String s = "{\\";
    s += Kind;
    s += "\\pard\\plain ";
    if (ExportOptions()->UseFontStyles()) s += FontDefine(Colontitle->Font());
    s += "\\cb" + IntToStr(GetColorIndex(clWhite)) + "\\qc {" + EscapeLines(Text) + "\\par }}";
    return s;
}

// The visible colontitles' fonts and colours are entered before the tables are written. Otherwise
// FontDefine in ColontitleGroup would add entries that the written tables lack.
void TQuarlexGridExportToRTF::ExportSuffix() {
    TkvPage& page = *Page();
    for (TkvColontitle* c : {page.Header(), page.Footer()})
        if (c->GetVisible()) {
            GetFontIndex(c->Font()->Name());
            if (c->Font()->Color() != clNone) GetColorIndex(c->Font()->Color());
        }
    FlushRow();
    // The document's closing brace ends the body, which is copied after the head.
    Write("}");
    SetStream(FTarget);
    WriteLn("{\\rtf0\\ansi");

    // The leading empty entry is colour 0; the values then follow in FColorValues order, matching
    // numbers 1 and up.
    String line = "{\\colortbl;";
    for (TColor rgb : FColorValues)
        line += "\\red" + IntToStr(GetRValue(rgb)) + "\\green" + IntToStr(GetGValue(rgb)) + "\\blue" +
                IntToStr(GetBValue(rgb)) + ";";
    WriteLn(line + "}");

    line = "{\\fonttbl";
    for (int i = 0; i < FFonts->Count(); ++i) {
        String name = FFonts->Strings(i);
        // Semicolons are removed because a semicolon ends a font table entry.
        name.erase(std::remove(name.begin(), name.end(), ';'), name.end());
        line += "\\f" + IntToStr(i) + "\\fnil " + EscapeText(name) + ";";
    }
    WriteLn(line + "}");

    const bool landscape = page.GetOrientation() == TPrinterOrientation::poLandscape;
    line.clear();
    // The paper size is written only for a side the page sets itself.
    if (PageWidth() > 0) line += "\\paperw" + IntToStr(MMToTwipsRounded(PageWidth()));
    if (PageHeight() > 0) line += "\\paperh" + IntToStr(MMToTwipsRounded(PageHeight()));
    // \psz is written only for a paper that is not custom.
    if (page.PaperIndex() != kCustomPaper) line += "\\psz" + IntToStr(page.PaperIndex());
    line += landscape ? "\\lndscpsxn\\horzdoc" : "\\vertdoc";
    static const char* const margins[] = {"\\margl", "\\margr", "\\margt", "\\margb"};
    const Integer values[] = {page.Margins()->Left(), page.Margins()->Right(), page.Margins()->Top(),
                              page.Margins()->Bottom()};
    for (int i = 0; i < 4; ++i)
        if (values[i] >= 0) line += margins[i] + IntToStr(MMToTwipsRounded(values[i]));
    if (page.Header()->GetVisible() && page.Header()->Margin() > 0)
        line += "\\headery" + IntToStr(MMToTwipsRounded(page.Header()->Margin()));
    if (page.Footer()->GetVisible() && page.Footer()->Margin() > 0)
        line += "\\footery" + IntToStr(MMToTwipsRounded(page.Footer()->Margin()));
    if (!line.empty()) WriteLn(line);

    // The header is written only when it is visible and has lines of text.
    if (page.Header()->GetVisible() && page.Header()->Text()->Count() > 0)
        WriteLn(ColontitleGroup("header", page.Header(), FHeaderText));
    if (page.Footer()->GetVisible() && page.Footer()->Text()->Count() > 0)
        WriteLn(ColontitleGroup("footer", page.Footer(), FFooterText));

    // Rewound, the body follows the head in the caller's stream.
    FBody->SetPosition(0);
    if (FBody->Size() > 0) FTarget->CopyFrom(*FBody, FBody->Size());
    // Cleared so that ExportTo's restore has nothing left to undo.
    FTarget = nullptr;
    TQuarlexGridExport::ExportSuffix();
}

void TQuarlexGridExportToRTF::ExportTo() {
    // Whatever happens inside, the walk leaves pointing at the caller's stream again.
    struct TRestore {
        TQuarlexGridExportToRTF& Self;
        // When the walk fails before the suffix, output still points at FBody; this puts the
        // caller's stream back.
        ~TRestore() {
            if (Self.FTarget != nullptr) {
                Self.SetStream(Self.FTarget);
                Self.FTarget = nullptr;
            }
        }
    } restore{*this};
    TQuarlexGridExport::ExportTo();
}

void TQuarlexGridExportToRTF::ExportToStream(TStream* Stream) {
    TQuarlexGridExport::ExportToStream(Stream);
}

void TQuarlexGridExportToRTF::ExportToFile(const String& FileName) {
    TQuarlexGridExport::ExportToFile(FileName);
}

namespace {
// Runs during static initialization so the class is registered before any form is read.
const bool registered = [] {
    RegisterClass<TQuarlexGridExportToRTF>();
    return true;
}();
} // namespace

} // namespace kv
