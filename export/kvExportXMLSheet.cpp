// The XML writer's spreadsheet dialect: one worksheet with one table, one style per distinct cell
// look, merged cells and the worksheet's page options. The styles must come before the worksheet
// but are known only when every cell has been written, so the worksheet goes into a memory
// stream first and is copied behind the styles at the end.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "export/kvExport.h"
#include "grid/kvGrid.h"

namespace kv {

namespace {

// Writes the spreadsheet dialect for the XML writer. WritePrefixSpreadsheet writes the Workbook
// tag to the target, registers style 0 from the grid's own font and defaults, then sets FBody so
// the worksheet and its cells collect in memory. Each cell asks GetStyleIndex for its look, and
// TXMLStyleTable numbers distinct looks in order of first use. WriteSuffixSpreadsheet releases
// FBody, writes the Styles list to the target, copies the buffered worksheet behind it and ends
// with the page options; ExportToStream drops this per-export state however the export ends.
const char* const kSpreadsheetNs = "urn:schemas-microsoft-com:office:spreadsheet";
const char* const kOfficeNs = "urn:schemas-microsoft-com:office:office";
const char* const kExcelNs = "urn:schemas-microsoft-com:office:excel";
const char* const kHtmlNs = "http://www.w3.org/TR/REC-html40";

// Lowers ASCII letters only; every other byte, including each byte of a multi-byte UTF-8
// character, stays unchanged.
char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Folds v into h. The result depends on call order, so Hash must mix its fields in a fixed order.
size_t Mix(size_t h, size_t v) {
    return h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}

// A byte-wise xor-multiply hash over the folded bytes, so names differing only in ASCII letter
// case hash alike.
size_t FoldedHash(const String& s) {
    size_t h = 1469598103934665603ull;
    for (char c : s)
        h = (h ^ static_cast<unsigned char>(FoldAscii(c))) * 1099511628211ull;
    return h;
}

// Inches and other lengths in the general form with up to 15 significant digits and "." under
// any locale (0.393700787401575 for 10 mm).
String InvariantGeneral15(double v) {
    char buf[40];
    // to_chars ignores the locale, and 40 bytes hold any 15-digit general form, sign and exponent
    // included.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    return String(buf, r.ptr);
}

// Appends the decimal digits straight to out, without a temporary string.
void AppendInt(String& out, Integer v) {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Any alignment other than left or right, centre included, is written as "Center".
const char* AlignmentName(TAlignment a) {
    switch (a) {
    case TAlignment::taLeftJustify:
        return "Left";
    case TAlignment::taRightJustify:
        return "Right";
    default:
        return "Center";
    }
}

} // namespace

// The distinct looks in order of first use. A look is found through a hash of everything it
// compares (names folded the way SameText compares them), which gives the same first index as a
// search from the start of the list.
class TXMLStyleTable {
public:
    // The font name as the cell had it, plus the rest of the look.
    struct TEntry {
        String FontName;
        TQuarlexGridExportToXMLStyle Style;
    };

    // Font name and number format compare through SameText and every other field compares exactly;
    // this test alone decides whether two looks share a style.
    static bool Same(const TEntry& e, const String& font, const TQuarlexGridExportToXMLStyle& s) {
        return SameText(e.FontName, font) && e.Style.Size == s.Size && e.Style.Color == s.Color &&
               e.Style.Bold == s.Bold && e.Style.Italic == s.Italic && e.Style.Background == s.Background &&
               e.Style.Alignment == s.Alignment && e.Style.Borders == s.Borders &&
               SameText(e.Style.NumberFormat, s.NumberFormat);
    }

    // Every field Same compares goes in, and the SameText fields go through the folded hash, so
    // looks that Same calls equal hash alike; Find resolves collisions through Same. Bold sits in
    // bit 0, italic in bit 1, alignment from bit 2 and the border bits from bit 4 of one word.
    static size_t Hash(const String& font, const TQuarlexGridExportToXMLStyle& s) {
        size_t h = FoldedHash(font);
        h = Mix(h, static_cast<size_t>(static_cast<uint32_t>(s.Size)));
        h = Mix(h, static_cast<size_t>(static_cast<uint32_t>(s.Color)));
        h = Mix(h, (s.Bold ? 1u : 0u) | (s.Italic ? 2u : 0u) | (static_cast<unsigned>(s.Alignment) << 2) |
                       (static_cast<unsigned>(s.Borders.Bits()) << 4));
        h = Mix(h, static_cast<size_t>(static_cast<uint32_t>(s.Background)));
        return Mix(h, FoldedHash(s.NumberFormat));
    }

    // The one-entry cache compares exactly, case included. A look differing only in case misses
    // it, and Find still returns the matching entry.
    Integer IndexOf(const String& font, const TQuarlexGridExportToXMLStyle& s) {
        // Neighbouring cells mostly share their look; the same look always finds the same entry.
        if (FLastIndex >= 0 && font == FLastFont && Identical(s, FLastStyle)) return FLastIndex;
        FLastIndex = Find(font, s);
        FLastFont = font;
        FLastStyle = s;
        return FLastIndex;
    }

    // Index 0 is the first look registered, which WritePrefixSpreadsheet makes the grid's own.
    std::vector<TEntry> Entries;

private:
    static bool Identical(const TQuarlexGridExportToXMLStyle& a, const TQuarlexGridExportToXMLStyle& b) {
        return a.Size == b.Size && a.Color == b.Color && a.Bold == b.Bold && a.Italic == b.Italic &&
               a.Background == b.Background && a.Alignment == b.Alignment && a.Borders == b.Borders &&
               a.NumberFormat == b.NumberFormat;
    }

    // equal_range visits only entries with the same hash. A new look is appended and indexed under
    // its hash.
    Integer Find(const String& font, const TQuarlexGridExportToXMLStyle& s) {
        const size_t h = Hash(font, s);
        auto [first, last] = FIndex.equal_range(h);
        for (auto it = first; it != last; ++it)
            if (Same(Entries[static_cast<size_t>(it->second)], font, s)) return it->second;
        Entries.push_back({font, s});
        const auto index = static_cast<Integer>(Entries.size() - 1);
        FIndex.emplace(h, index);
        return index;
    }

    // Maps a hash to entry indices, and several indices can share one hash.
    std::unordered_multimap<size_t, Integer> FIndex;
    // Stays -1 until the first lookup, so the cache cannot answer before then.
    Integer FLastIndex = -1;
    String FLastFont;
    TQuarlexGridExportToXMLStyle FLastStyle;
};

// ================================================================ life
TQuarlexGridExportToXML::TQuarlexGridExportToXML(TComponent* AOwner) : TQuarlexGridExport(AOwner) {
    FDefaultExt = "xml";
}

TQuarlexGridExportToXML::~TQuarlexGridExportToXML() = default;

void TQuarlexGridExportToXML::ExportToStream(TStream* Stream) {
    // Whatever an export leaves behind goes with it, also when it fails half-way.
    struct TRelease {
        TQuarlexGridExportToXML* Self;
        // Runs on normal return and on exceptions alike, dropping the body stream, style table,
        // transcoder and cached grid view so the next export starts without them.
        ~TRelease() {
            Self->FBody.reset();
            Self->FStyles.reset();
            Self->FTranscoder.reset();
            Self->FGridInfo = nullptr;
        }
    } release{this};
    TQuarlexGridExport::ExportToStream(Stream);
}

// ================================================================ styles
Integer TQuarlexGridExportToXML::GetStyleIndex() {
    const TExportCellEventArgs& a = *CellArgs();
    TQuarlexGridExportToXMLStyle s;
    s.Size = a.Font->Size();
    s.Color = a.Font->Color();
    // With font styles switched off, bold and italic never become part of a look.
    const bool styles = ExportOptions()->UseFontStyles();
    s.Bold = styles && a.Font->Style().Contains(fsBold);
    s.Italic = styles && a.Font->Style().Contains(fsItalic);
    s.Background = a.Color;
    s.Alignment = a.Alignment;
    s.Borders = a.Borders;
    s.NumberFormat = a.FormatString;
    // Created on first use if no table exists yet; WritePrefixSpreadsheet creates a fresh one for
    // each spreadsheet export.
    if (!FStyles) FStyles = std::make_unique<TXMLStyleTable>();
    // The index is the cell's style number; 0 is the default style and gets no ss:StyleID.
    return FStyles->IndexOf(a.Font->Name(), s);
}

void TQuarlexGridExportToXML::WriteStyle(Integer Index) {
    const TXMLStyleTable::TEntry& e = FStyles->Entries[static_cast<size_t>(Index)];
    const TQuarlexGridExportToXMLStyle& s = e.Style;
    // Style 0 is written as the named default style with all its child elements present. Later
    // styles list only what differs from the defaults.
    const bool first = Index == 0;
    WriteOpenTag(first ? String("Style ss:ID=\"Default\" ss:Name=\"Normal\"") : "Style ss:ID=\"s" + IntToStr(Index) + "\"");
    if (first)
        WriteLn("<Alignment ss:Vertical=\"Bottom\"/>");
    else if (s.Alignment != DefaultAlignment())
        WriteLn(String("<Alignment ss:Horizontal=\"") + AlignmentName(s.Alignment) + "\" ss:Vertical=\"Center\"/>");
    if (!s.Borders.Empty()) {
        WriteOpenTag("Borders");
        // Borders are written in this fixed order, whatever order the set holds them in.
        const std::pair<TkvCellBorder, const char*> order[] = {{TkvCellBorder::cbBottom, "Bottom"},
                                                                {TkvCellBorder::cbLeft, "Left"},
                                                                {TkvCellBorder::cbRight, "Right"},
                                                                {TkvCellBorder::cbTop, "Top"}};
        for (const auto& [border, name] : order)
            if (s.Borders.Contains(border))
                WriteLn(String("<Border ss:Position=\"") + name + "\" ss:LineStyle=\"Continuous\" ss:Weight=\"1\"/>");
        WriteCloseTag("Borders");
    } else if (first) {
        WriteLn("<Borders/>");
    }
    if (first) {
        WriteLn("<Font ss:FontName=\"" + StringToXML(DefaultFontName()) + "\" x:CharSet=\"" +
                IntToStr(DefaultCharset()) + "\"/>");
    } else {
        String attrs;
        auto add = [&](const String& attr) {
            if (!attrs.empty()) attrs += ' ';
            attrs += attr;
        };
        if (s.Size != DefaultFontSize()) add("ss:Size=\"" + IntToStr(s.Size) + "\"");
        if (s.Color != DefaultFontColor()) add("ss:Color=\"" + GetColor(s.Color) + "\"");
        if (s.Bold != DefaultFontBold()) add("ss:Bold=\"1\"");
        if (s.Italic != DefaultFontItalic()) add("ss:Italic=\"1\"");
        // The Font element is left out when nothing differs. The name comparison here is exact, so
        // a name differing only in case still produces one.
        if (!attrs.empty() || e.FontName != DefaultFontName())
            WriteLn("<Font ss:FontName=\"" + StringToXML(e.FontName) + "\" " + attrs + "/>");
    }
    if (s.Background != DefaultBackground())
        WriteLn("<Interior ss:Color=\"" + GetColor(s.Background) + "\" ss:Pattern=\"Solid\"/>");
    else if (first)
        WriteLn("<Interior/>");
    // Written only when it differs from DefaultFormat, and escaped because it goes inside an
    // attribute value.
    if (s.NumberFormat != DefaultFormat()) WriteLn("<NumberFormat ss:Format=\"" + StringToXML(s.NumberFormat) + "\"/>");
    WriteCloseTag("Style");
}

// ================================================================ worksheet
String TQuarlexGridExportToXML::WorksheetName() const {
    // The cube name takes precedence over the component's name.
    String name = !FCubeName.empty() ? FCubeName : Name();
    // Characters a sheet name cannot hold; the office renames a sheet that has them.
    for (char& c : name)
        if (c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\') c = '_';
    // Cut to the first 31 characters as Utf8Copy counts them.
    name = Utf8Copy(name, 1, 31);
    // A name that escapes to nothing, whether empty or only dropped control characters, becomes
    // "Sheet1".
    if (StringToXML(name).empty()) name = "Sheet1";
    return name;
}

void TQuarlexGridExportToXML::WritePrefixSpreadsheet() {
    // Written before FBody exists, so the Workbook tag goes straight to the target, ahead of the
    // styles.
    WriteOpenTag(String("Workbook\n  xmlns=\"") + kSpreadsheetNs + "\"\n  xmlns:o=\"" + kOfficeNs + "\"\n  xmlns:x=\"" +
                 kExcelNs + "\"\n  xmlns:ss=\"" + kSpreadsheetNs + "\"\n  xmlns:html=\"" + kHtmlNs + "\"");
    // Style 0 is the grid's own look.
    FStyles = std::make_unique<TXMLStyleTable>();
    // CellArgs is borrowed to describe the default look. Cleared, and given the grid's font and
    // the default colour, alignment and borders, it becomes style 0; cells overwrite it later.
    TExportCellEventArgs& a = *CellArgs();
    a.Clear();
    if (Grid() != nullptr) a.Font->Assign(Grid()->Font());
    a.Color = DefaultBackground();
    a.Alignment = DefaultAlignment();
    a.Borders = TkvCellBorders();
    GetStyleIndex();
    // From here on, Write sends output to memory until WriteSuffixSpreadsheet takes FBody away.
    FBody = std::make_unique<TMemoryStream>();
    WriteOpenTag("Worksheet", "ss:Name=\"" + StringToXML(WorksheetName()) + "\"");
    WriteOpenTag("Table", "ss:ExpandedColumnCount=\"" + IntToStr(GetColsCount()) + "\" ss:ExpandedRowCount=\"" +
                              IntToStr(GetTableRowsCount()) + "\" x:FullColumns=\"1\" x:FullRows=\"1\"");
}

void TQuarlexGridExportToXML::WriteCellSpreadsheet(Integer Col, Integer Row) {
    const TExportCellEventArgs& a = *CellArgs();
    const Integer style = GetStyleIndex();
    // A cell of no type, or one with the default style and no text, is left out; FSkip makes the
    // next written cell state its column.
    if (a.CellType == enNone || (style == 0 && a.ValueString.empty())) {
        FSkip = true;
        return;
    }
    // One write per cell: the lines WriteOpenTag, WriteLn and WriteCloseTag would give.
    const size_t indent = static_cast<size_t>(std::max<Integer>(FTagIndent, 0));
    const size_t outer = static_cast<size_t>(std::max<Integer>(FTagLevel, 0)) * indent;
    String& out = FCell;
    out.clear();
    out.append(outer, ' ');
    out += "<Cell";
    const size_t bare = out.size();
    auto add = [&out](const char* name, const char* prefix, Integer value) {
        out += ' ';
        out += name;
        out += "=\"";
        out += prefix;
        AppendInt(out, value);
        out += '"';
    };
    // A span counts the extra cells, so a span of 3 columns gives ss:MergeAcross="2".
    if (a.ColSpan > 1) add("ss:MergeAcross", "", a.ColSpan - 1);
    if (a.RowSpan > 1) add("ss:MergeDown", "", a.RowSpan - 1);
    // After left-out cells the position is stated explicitly: ss:Index is GetColNum(Col) + 1, a
    // 1-based number, so when GetColNum gives 2 it reads "3".
    if (FSkip) {
        add("ss:Index", "", GetColNum(Col) + 1);
        FSkip = false;
    }
    if (style != 0) add("ss:StyleID", "s", style);
    if (a.ValueString.empty()) {
        // A cell with no attributes becomes "<Cell />".
        if (out.size() == bare) out += ' ';
        out += "/>\r\n";
        Write(out);
        return;
    }
    // A data cell with a value of its own is a number, written so that any reader takes it
    // whatever its locale; its style's number format shows it as the grid does.
    const bool number = IsData(Col, Row) && !a.ValueStringSet && !a.IsNull && std::isfinite(a.Value);
    out += ">\r\n";
    out.append(outer + indent, ' ');
    if (number) {
        out += "<Data ss:Type=\"Number\">";
        // The shortest digits that read back as the value, as FloatToStrInvariant gives them.
        char digits[32];
        // Without a precision, to_chars gives the shortest form that reads back as the same value;
        // the isfinite test above keeps infinities and NaN out of number cells.
        const auto r = std::to_chars(digits, digits + sizeof digits, a.Value);
        out.append(digits, r.ptr);
    } else {
        out += "<Data ss:Type=\"String\">";
        // Overridden text, non-data cells and null or non-finite values all go out as escaped
        // text.
        out += StringToXML(a.ValueString);
    }
    out += "</Data>\r\n";
    out.append(outer, ' ');
    out += "</Cell>\r\n";
    Write(out);
}

void TQuarlexGridExportToXML::WriteSpreadsheetColontitle() {
    const TExportCellEventArgs& a = *CellArgs();
    String attrs;
    auto add = [&](const String& attr) {
        if (!attrs.empty()) attrs += ' ';
        attrs += attr;
    };
    if (a.ColSpan > 1) add("ss:MergeAcross=\"" + IntToStr(a.ColSpan - 1) + "\"");
    if (a.RowSpan > 1) add("ss:MergeDown=\"" + IntToStr(a.RowSpan - 1) + "\"");
    const Integer style = GetStyleIndex();
    if (style != 0) add("ss:StyleID=\"s" + IntToStr(style) + "\"");
    // Each colontitle fills a row of its own with one cell, and the skip state is cleared because
    // that row is complete.
    WriteOpenTag("Row");
    if (!a.ValueString.empty()) {
        WriteOpenTag("Cell", attrs);
        WriteLn("<Data ss:Type=\"String\">" + StringToXML(a.ValueString) + "</Data>");
        WriteCloseTag("Cell");
    } else {
        WriteLn(attrs.empty() ? String("<Cell/>") : "<Cell " + attrs + "/>");
    }
    WriteCloseTag("Row");
    FSkip = false;
}

void TQuarlexGridExportToXML::WriteSuffixSpreadsheet() {
    WriteCloseTag("Table");
    // Moving FBody out makes Write fall back to the target, so the styles and everything after
    // land there, behind the Workbook tag.
    std::unique_ptr<TMemoryStream> body = std::move(FBody);
    // Every style index is known only now, after the last cell; each entry becomes one Style
    // element, in index order.
    if (FStyles && !FStyles->Entries.empty()) {
        WriteOpenTag("Styles");
        for (size_t k = 0; k < FStyles->Entries.size(); ++k)
            WriteStyle(static_cast<Integer>(k));
        WriteCloseTag("Styles");
    }
    // The buffered bytes have already been transcoded by Write, so they are copied raw.
    if (body->Size() > 0) Stream()->WriteBuffer(body->Memory(), body->Size());
    body.reset();

    WriteOpenTag("WorksheetOptions", String("xmlns=\"") + kExcelNs + "\"");
    WriteOpenTag("PageSetup");
    WriteLn(Page()->GetOrientation() == TPrinterOrientation::poLandscape ? "<Layout x:Orientation=\"Landscape\"/>"
                                                                         : "<Layout x:Orientation=\"Portrait\"/>");
    // Page lengths are held in millimetres and written in inches.
    auto inches = [](Integer mm) { return InvariantGeneral15(MMToInches(mm)); };
    auto colontitle = [&](const char* tag, TkvColontitle* c, const String& stored) {
        // Hidden headers and footers are left out.
        if (!c->GetVisible()) return;
        // CR becomes LF and each doubled LF is then collapsed, so a CR LF between two words ends
        // up as one LF. StringToXML then writes that LF as a reference so it survives inside the
        // attribute.
        String text = StringReplace(stored, "\r", "\n", TReplaceFlags{TReplaceFlag::rfReplaceAll});
        text = StringReplace(text, "\n\n", "\n", TReplaceFlags{TReplaceFlag::rfReplaceAll});
        WriteLn(String("<") + tag + " x:Margin=\"" + inches(c->Margin()) + "\" x:Data=\"" + StringToXML(text) +
                "\"/>");
    };
    colontitle("Header", Page()->Header(), FPageHeaderText);
    colontitle("Footer", Page()->Footer(), FPageFooterText);
    const TkvPageMargins& m = *Page()->Margins();
    WriteLn("<PageMargins x:Bottom=\"" + inches(m.Bottom()) + "\" x:Left=\"" + inches(m.Left()) + "\" x:Right=\"" +
            inches(m.Right()) + "\" x:Top=\"" + inches(m.Top()) + "\"/>");
    WriteCloseTag("PageSetup");
    WriteOpenTag("Print");
    WriteLn("<PaperSizeIndex>" + IntToStr(Page()->PaperIndex()) + "</PaperSizeIndex>");
    WriteCloseTag("Print");
    WriteCloseTag("WorksheetOptions");
    WriteCloseTag("Worksheet");
    WriteCloseTag("Workbook");
    // The style table goes with the export; the next spreadsheet export creates a new one.
    FStyles.reset();
}

} // namespace kv
