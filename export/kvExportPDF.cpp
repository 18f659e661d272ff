// The PDF writer: pages of fills, texts and line segments in uncompressed content streams, the
// standard Type 1 fonts, a page tree, a catalog and a classic cross-reference table, written in
// one pass straight into the target stream.

#include <algorithm>
#include <charconv>
#include <cmath>

#include "export/kvExport.h"
#include "export/kvExportPDFFonts.h"
#include "grid/kvCellText.h"
#include "grid/kvGrid.h"
#include "platform/runtime/DateTime.h"
#include "platform/ui/qt/FontFiles.h"

namespace kv {

namespace {

// One table for every font and style; the entries sum to 123990, so the average advance is
// 123990 / 256 thousandths of the size.
// clang-format off
const std::array<int32_t, 256> kCharWidths = {
    300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300,
    300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300,
    275, 278, 355, 556, 556, 1000, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
    1000, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 889, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
    333, 500, 556, 500, 556, 556, 278, 556, 556, 278, 222, 500, 222, 820, 556, 556,
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584, 519,
    519, 519, 519, 519, 519, 519, 519, 519, 519, 519, 519, 519, 519, 518, 518, 518,
    518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518,
    518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518,
    518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518,
    518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518,
    518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518,
    518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518, 518,
    518, 518, 518, 518, 518, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278,
};
// clang-format on

constexpr Integer kWidthSum = 123990;

// Writes the integer's decimal digits with std::to_chars, which ignores the locale; 24 bytes hold
// any 64-bit value with its sign.
void AppendInt(String& s, Int64 v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

// A colour component with two decimals and "." under any locale (192 gives 0.75).
void AppendComponent(String& s, int c) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, c / 255.0, std::chars_format::fixed, 2);
    s.append(buf, r.ptr);
}

// Turns millimetres into whole points, cut toward zero. Margins and colontitle offsets use this,
// while RoundPt gives the page sizes and the first cell's corner.
Integer TruncPt(Double mm) {
    return static_cast<Integer>(Trunc(MMToPoints(mm)));
}

Integer RoundPt(Double mm) {
    return static_cast<Integer>(Round(MMToPoints(mm)));
}

// The colour a fill or a text is drawn in: system colours resolved; no colour is white for a
// cell and black for a font.
TColor CellRGB(TColor c) {
    // The top byte is masked off, so only red, green and blue are compared and written.
    return c == clNone ? clWhite : ColorToRGB(c) & 0xFFFFFF;
}

TColor FontRGB(TColor c) {
    return c == clNone ? clBlack : ColorToRGB(c) & 0xFFFFFF;
}

// Mixes the four coordinates into one hash by multiply and xor; the final shift folds high bits
// into the low ones, which the table's mask keeps.
size_t SegmentHash(Integer x1, Integer y1, Integer x2, Integer y2) {
    uint64_t h = static_cast<uint32_t>(x1);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(y1);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(x2);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(y2);
    return static_cast<size_t>(h ^ (h >> 29));
}

// The Windows-1252 byte of a character; -1 when the code page has none.
int Cp1252Code(char32_t c) {
    // ASCII and the range 0xA0 to 0xFF have the same code in Windows-1252, so only 0x80 to 0x9F
    // needs the table.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    // Built once, on the first call: slot k holds the character that byte 0x80 + k stands for, or
    // 0 where the code page has none.
    static const std::array<char32_t, 32> high = [] {
        std::array<char32_t, 32> t{};
        for (int k = 0; k < 32; ++k) {
            const String u = Cp1252ToUtf8(String(1, static_cast<char>(0x80 + k)));
            // The code page's holes come back as the C1 controls.
            char32_t cp = 0;
            // Reassembles the code point from the two- or three-byte UTF-8 that the conversion
            // returns.
            if (u.size() == 3)
                cp = char32_t(u[0] & 0x0F) << 12 | char32_t(u[1] & 0x3F) << 6 | char32_t(u[2] & 0x3F);
            else if (u.size() == 2)
                cp = char32_t(u[0] & 0x1F) << 6 | char32_t(u[1] & 0x3F);
            t[static_cast<size_t>(k)] = cp >= 0x80 && cp < 0xA0 ? 0 : cp;
        }
        return t;
    }();
    // A linear search of the 32 slots; a 0 slot never matches, because characters below 0x80
    // returned earlier.
    for (int k = 0; k < 32; ++k)
        if (high[static_cast<size_t>(k)] == c) return 0x80 + k;
    return -1;
}

// The characters of UTF-8 text; a malformed sequence is one replacement character.
std::u32string Decode(const String& s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length: 110xxxxx two, 1110xxxx three, 11110xxx four. A
        // stray continuation byte or any other lead gives 0, which is rejected below.
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // Example: bytes C3 A9 give n = 2 and c = 0x03, then in the loop c = 0x03 << 6 | 0x29 =
        // 0xE9.
        char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        bool ok = n != 0 && i + n <= s.size();
        for (size_t k = 1; ok && k < n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            ok = (t & 0xC0) == 0x80;
            c = c << 6 | (t & 0x3F);
        }
        // A bad sequence consumes only its first byte, so the next byte is read again as a
        // possible lead.
        if (!ok || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            out += U'\uFFFD';
            i += 1;
            continue;
        }
        out += c;
        i += n;
    }
    return out;
}

} // namespace

// ================================================================ segments
TkvSegmentList::TkvSegmentList() = default;
TkvSegmentList::~TkvSegmentList() = default;

// The chunks are freed too, so indices handed out before a Clear no longer name any item.
void TkvSegmentList::Clear() {
    FChunks.clear();
    FSlots.clear();
    FCount = 0;
}

// Doubles the open-addressing table (1024 slots at first) and reinserts every segment by linear
// probing. A slot holds index + 1, so that 0 marks it empty. The size stays a power of two, which
// lets & mask replace a modulo.
void TkvSegmentList::Grow() {
    std::vector<uint32_t> table(FSlots.empty() ? 1024 : FSlots.size() * 2, 0);
    const size_t mask = table.size() - 1;
    for (size_t i = 0; i < FCount; ++i) {
        const TSegment& s = Item(i);
        size_t at = SegmentHash(s.X1, s.Y1, s.X2, s.Y2) & mask;
        while (table[at] != 0)
            at = (at + 1) & mask;
        table[at] = static_cast<uint32_t>(i + 1);
    }
    FSlots.swap(table);
}

bool TkvSegmentList::Add(Integer X1, Integer Y1, Integer X2, Integer Y2) {
    // Keeps the table at most half full, so probing always finds an empty slot and runs stay
    // short.
    if ((FCount + 1) * 2 > FSlots.size()) Grow();
    const size_t mask = FSlots.size() - 1;
    size_t at = SegmentHash(X1, Y1, X2, Y2) & mask;
    // Probes until it reaches an empty slot; an equal segment met on the way means it is stored
    // already, and nothing is added.
    for (; FSlots[at] != 0; at = (at + 1) & mask) {
        const TSegment& s = Item(FSlots[at] - 1);
        if (s.X1 == X1 && s.Y1 == Y1 && s.X2 == X2 && s.Y2 == Y2) return false;
    }
    // Segments live in chunks of 1 << kChunkBits that are never reallocated, so the list can grow
    // without moving stored items.
    if ((FCount >> kChunkBits) >= FChunks.size())
        FChunks.push_back(std::make_unique<TSegment[]>(size_t(1) << kChunkBits));
    FChunks[FCount >> kChunkBits][FCount & kChunkMask] = {X1, Y1, X2, Y2};
    // The slot stores the new count, which is the item's index plus one.
    FSlots[at] = static_cast<uint32_t>(++FCount);
    return true;
}

// ================================================================ life
TQuarlexGridExportToPDF::TQuarlexGridExportToPDF(TComponent* AOwner) : TQuarlexGridExport(AOwner) {
    // TextMargin is in points. It sets the text's gap from a cell's edges and scales the indent in
    // WriteTextIn.
    FDefaultExt = "pdf";
    TextMargin = 1;
    LineWidth = 1;
}

TQuarlexGridExportToPDF::~TQuarlexGridExportToPDF() = default;

const std::array<int32_t, 256>& TQuarlexGridExportToPDF::CharWidths() {
    return kCharWidths;
}

// Reuses one buffer for every line and ends each line with CR LF.
void TQuarlexGridExportToPDF::WriteLn(const String& S) {
    FLine.assign(S);
    FLine += "\r\n";
    Write(FLine);
}

void TQuarlexGridExportToPDF::Clear() {
    TQuarlexGridExport::Clear();
}

// Runs before the first page, after the trailer and from ExportToStream's guard. FLastFontIndex
// goes to -1 so that GetFontIndex cannot return an index into the cleared FontNames.
void TQuarlexGridExportToPDF::ReleaseLists() {
    FLastFontIndex = -1;
    FEmbedded.clear();
    FPrimaryFaces.clear();
    FEmbeddedUsed = 0;
    ObjectOffsets = {};
    PageRefs = {};
    FontNames = {};
    Lines.Clear();
    ColSpans = {};
    RowSpans = {};
}

void TQuarlexGridExportToPDF::ExportToStream(TStream* Stream) {
    // The lists go with the export on every path, a failed one included.
    struct TRelease {
        // The destructor runs when ExportToStream returns or when an exception leaves it.
        TQuarlexGridExportToPDF* Self;
        ~TRelease() { Self->ReleaseLists(); }
    } release{this};
    TQuarlexGridExport::ExportToStream(Stream);
}

void TQuarlexGridExportToPDF::ExportToFile(const String& FileName) {
    TQuarlexGridExport::ExportToFile(FileName);
}

// ================================================================ geometry
Integer TQuarlexGridExportToPDF::PixelsToPDF(Integer Pixels) const {
    // Example: at 96 pixels per inch, 100 pixels are 100 / 96 * 72 = 75 points.
    return static_cast<Integer>(Round(Double(Pixels) / ScreenPixelsPerInch() * 72));
}

// The page is the size asked for, to the nearest point (an A4 page is 595 x 842), as readers and
// print dialogs know the paper sizes.
Integer TQuarlexGridExportToPDF::GetPDFPageWidth() const {
    const TkvPageMargins& m = *Page()->Margins();
    // A page width below 1 mm means a page as wide as the table plus the left and right margins.
    if (PageWidth() >= 1) return RoundPt(PageWidth());
    return static_cast<Integer>(Round(MMToPoints(m.Left() + m.Right()) + GetTableWidth()));
}

Integer TQuarlexGridExportToPDF::GetPDFPageHeight() const {
    const TkvPageMargins& m = *Page()->Margins();
    if (PageHeight() >= 1) return RoundPt(PageHeight());
    // A page sized to the table has room for the grid's header and footer too, which take the
    // rows' place otherwise and push the last rows and the footer off the page.
    Integer colontitles = GridTopShift() + GridBottomShift();
    if (GridHeader()->GetVisible()) colontitles += TruncPt(GridHeader()->Margin());
    if (GridFooter()->GetVisible()) colontitles += TruncPt(GridFooter()->Margin());
    return static_cast<Integer>(Round(MMToPoints(m.Top() + m.Bottom()) + GetTableHeight() + colontitles));
}

Integer TQuarlexGridExportToPDF::PageColontitleRoom(TkvColontitle* C) const {
    // A colontitle with no text takes no room.
    if (PageColontitleText(C).empty()) return 0;
    // The text's box is its size and a margin above and below; a header's descenders reach a
    // quarter of the size below its baseline, past the box. A footer keeps the text's margin
    // between its box and the last row.
    const Integer size = C->Font()->Size();
    // Example: margin 5 mm (14 pt after truncation), size 10, TextMargin 1 give box = 14 + 10 + 2
    // = 26. A header adds (10 + 3) / 4 = 3 for a room of 29; a footer adds 1 for 27.
    const Integer box = TruncPt(C->Margin()) + size + 2 * TextMargin;
    return C == Page()->Header() ? box + (size + 3) / 4 : box + TextMargin;
}

Integer TQuarlexGridExportToPDF::GridTopShift() const {
    // Only the part of the page header's room that the top margin cannot hold pushes the rows
    // down. With a 10 mm margin (28 pt), a room of 29 gives a shift of 1, and any room under 28
    // gives 0.
    return std::max<Integer>(0, PageColontitleRoom(Page()->Header()) - TruncPt(Page()->Margins()->Top()));
}

Integer TQuarlexGridExportToPDF::GridBottomShift() const {
    return std::max<Integer>(0, PageColontitleRoom(Page()->Footer()) - TruncPt(Page()->Margins()->Bottom()));
}

// The rectangle is in top-down page coordinates, as the cells are laid out; ExportSuffix writes
// the PDF's bottom-up TrimBox by itself.
TRect TQuarlexGridExportToPDF::TrimBoxRect() const {
    const TkvPageMargins& m = *Page()->Margins();
    return TRect(TruncPt(m.Left()), TruncPt(m.Top()), PDFPageWidth - TruncPt(m.Right()),
                 PDFPageHeight - TruncPt(m.Bottom()));
}

// How much larger than the grid's the export's fonts of a column are: a column of fixed (caption)
// columns holds row labels and, above them, dimension captions; a data column data and, above,
// column labels. Never below 1: smaller fonts keep the grid's widths.
Double TQuarlexGridExportToPDF::FontGrowth(bool FixedCol, bool FixedRow) const {
    TInternalGrid* cells = Grid() != nullptr ? Grid()->InternalGrid() : nullptr;
    if (cells == nullptr) return 1;
    auto growth = [](const TFont* exported, const TFont* shown) {
        // Example: an export data font of 12 over a grid data font of 8 gives 1.5; a grid font
        // with no size gives 1.
        return shown != nullptr && shown->Size() > 0 ? std::max(1.0, Double(exported->Size()) / shown->Size())
                                                     : 1.0;
    };
    const TExportOptions& o = *ExportOptions();
    const Double label = growth(o.LabelFont(), cells->LabelFont());
    // A fixed column holds labels and, where the fixed rows are printed, the captions above them;
    // the larger of the two growths wins.
    if (FixedCol) return std::max(label, FixedRow ? growth(o.CaptionFont(), cells->CaptionFont()) : 1.0);
    return std::max(growth(o.DataFont(), cells->DataFont()), FixedRow ? label : 1.0);
}

// The grid's widths in points, widened where the export's fonts are larger than the grid's, so
// that what the grid shows whole fits its cell on the page too.
void TQuarlexGridExportToPDF::CalcColsWidths() {
    const bool captions = ExportOptions()->PrintColCaptions();
    const Double fixed = FontGrowth(true, captions), data = FontGrowth(false, captions);
    auto width = [&](Integer c, Double growth) {
        // With no growth, the plain pixel conversion is used. Otherwise the growth is applied
        // before rounding, so an earlier rounding cannot lose it.
        return growth == 1 ? PixelsToPDF(GetColWidth(c))
                           : static_cast<Integer>(
                                 Round(Double(GetColWidth(c)) / ScreenPixelsPerInch() * 72 * growth));
    };
    // The fixed columns come first in ColWidths, and only when row captions are printed; the
    // page's data columns follow.
    if (ExportOptions()->PrintRowCaptions())
        for (Integer c = 0; c < ExportStructure()->FixedCols; ++c)
            ColWidths.push_back(width(c, fixed));
    for (Integer c = FirstDataCol; c <= LastDataCol; ++c)
        ColWidths.push_back(width(c, data));
}

// The grid's heights in points, each at least what the row's fonts need.
void TQuarlexGridExportToPDF::CalcRowsHeights() {
    const TExportOptions& o = *ExportOptions();
    const bool captions = ExportOptions()->PrintRowCaptions();
    // TextRowHeight is given the largest font size that may appear in this kind of row.
    const Integer fixed =
        TextRowHeight(std::max(o.LabelFont()->Size(), captions ? o.CaptionFont()->Size() : 0));
    const Integer data = TextRowHeight(std::max(o.DataFont()->Size(), captions ? o.LabelFont()->Size() : 0));
    if (ExportOptions()->PrintColCaptions())
        for (Integer r = 0; r < ExportStructure()->FixedRows; ++r)
            RowHeights.push_back(std::max(PixelsToPDF(GetRowHeight(r)), fixed));
    for (Integer r = FirstDataRow; r <= LastDataRow; ++r)
        RowHeights.push_back(std::max(PixelsToPDF(GetRowHeight(r)), data));
}

void TQuarlexGridExportToPDF::CalcHorzPages() {
    // Splits greedily: columns go onto a page until one overflows the room left after the margins
    // and the caption columns, and that column starts the next page. A page always holds at least
    // one column, even one wider than the room.
    if (PageWidth() >= 1) {
        const TkvPageMargins& m = *Page()->Margins();
        const Integer avail = PDFPageWidth - RoundPt(m.Left() + m.Right()) - CaptionRowsWidth();
        Integer sum = 0;
        for (Integer c = FirstDataCol; c <= LastDataCol; ++c) {
            sum += GetColWidth(c);
            if (sum > avail && c != FirstDataCol) {
                AddHorzPage(c - 1);
                sum = GetColWidth(c);
            }
        }
    }
    // The last page always ends at the last data column; with no page width, this is the only
    // page.
    AddHorzPage(LastDataCol);
}

// The grid header takes room from the rows of the first vertical page and the grid footer from
// those of the last; a footer that no longer fits takes the last row with it onto a page of
// their own.
void TQuarlexGridExportToPDF::CalcVertPages() {
    if (PageHeight() >= 1) {
        const TkvPageMargins& m = *Page()->Margins();
        const Integer avail = PDFPageHeight - RoundPt(m.Top() + m.Bottom()) - GridTopShift() -
                              GridBottomShift() - CaptionColsHeight();
        // The grid header and footer take their margins in points, or nothing when hidden.
        const Integer header = GridHeader()->GetVisible() ? TruncPt(GridHeader()->Margin()) : 0;
        const Integer footer = GridFooter()->GetVisible() ? TruncPt(GridFooter()->Margin()) : 0;
        Integer pageAvail = avail - header;
        Integer sum = 0, pageFirst = FirstDataRow;
        for (Integer r = FirstDataRow; r <= LastDataRow; ++r) {
            sum += GetRowHeight(r);
            // A row that overflows starts the next page, unless it is the page's first row, so no
            // page is left empty. Pages after the first get the full room.
            if (sum > pageAvail && r != pageFirst) {
                AddVertPage(r - 1);
                sum = GetRowHeight(r);
                pageFirst = r;
                pageAvail = avail;
            }
        }
        // Example: room 700, rows on the last page summing to 690, footer 20. Since 710 > 700, a
        // break goes before the last row, which moves with the footer onto a page of its own.
        if (footer > 0 && sum + footer > pageAvail && LastDataRow > pageFirst) AddVertPage(LastDataRow - 1);
    }
    AddVertPage(LastDataRow);
}

// Records the offset where the next object starts, so ObjectOffsets[k - 1] is object k's offset in
// the cross-reference table. The caller must write "k 0 obj" next.
Integer TQuarlexGridExportToPDF::AddObj() {
    ObjectOffsets.push_back(Stream()->Position());
    return ++ObjectCount;
}

String TQuarlexGridExportToPDF::DateToPDF(TDateTime DateTime) {
    // Gives year through second as 14 digits with no separators.
    return FormatDateTime("yyyymmddhhnnss", DateTime);
}

// Maps a grid column to its slot in ColSpans and RowSpans: fixed columns come first, then the
// page's data columns, shifted past the fixed ones only when row captions are printed. Example:
// with 2 fixed columns, captions printed and PageFirstCol 10, column 12 maps to 12 - 10 + 2 = 4.
Integer TQuarlexGridExportToPDF::SpanIndex(Integer Col) const {
    const Integer fixed = ExportStructure()->FixedCols;
    const bool captions = ExportOptions()->PrintRowCaptions();
    const Integer i = Col < fixed ? Col : Col - PageFirstCol + (captions ? fixed : 0);
    // A column outside the page's slots gives -1, so its span reads as 0 and setting it does
    // nothing.
    return i >= 0 && i < static_cast<Integer>(ColSpans.size()) ? i : -1;
}

Integer TQuarlexGridExportToPDF::GetColSpan(Integer Col) const {
    const Integer i = SpanIndex(Col);
    return i < 0 ? 0 : ColSpans[static_cast<size_t>(i)];
}

void TQuarlexGridExportToPDF::SetColSpan(Integer Col, Integer Value) {
    const Integer i = SpanIndex(Col);
    if (i >= 0) ColSpans[static_cast<size_t>(i)] = Value;
}

Integer TQuarlexGridExportToPDF::GetRowSpan(Integer Col) const {
    const Integer i = SpanIndex(Col);
    return i < 0 ? 0 : RowSpans[static_cast<size_t>(i)];
}

void TQuarlexGridExportToPDF::SetRowSpan(Integer Col, Integer Value) {
    const Integer i = SpanIndex(Col);
    if (i >= 0) RowSpans[static_cast<size_t>(i)] = Value;
}

// ================================================================ fonts and drawing
String TQuarlexGridExportToPDF::BaseFontName(const TFont* Font) {
    // The name is compared upper-cased, so any case matches.
    const String name = AnsiUpperCase(Font->Name());
    const bool bold = Font->Style().Contains(fsBold), italic = Font->Style().Contains(fsItalic);
    auto pick = [&](const char* regular, const char* b, const char* i, const char* bi) {
        return String(bold && italic ? bi : bold ? b : italic ? i : regular);
    };
    // Later tests override earlier ones, and a name that none of them matches gets Times. The four
    // styles map onto each standard family's four faces.
    String result = "Times-Roman";
    if (name.find("COURIER") != String::npos)
        result = pick("Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique");
    if (name.find("ARIAL") != String::npos)
        result = pick("Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique");
    if (name.find("TIMES") != String::npos)
        result = pick("Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic");
    if (name.find("WINGDINGS") != String::npos) result = "ZapfDingbats";
    return result;
}

Integer TQuarlexGridExportToPDF::GetFontIndex(const TFont* Font) {
    // Most cells use the font of the cell before.
    if (FLastFontIndex >= 0 && FLastFontIndex < static_cast<Integer>(FontNames.size()) &&
        Font->Name() == FLastFontName && Font->Style() == FLastFontStyle)
        return FLastFontIndex;
    FLastFontName = Font->Name();
    FLastFontStyle = Font->Style();
    // Different grid fonts that map to one standard font share an index.
    FLastFontIndex = GetFontIndexOf(BaseFontName(Font));
    return FLastFontIndex;
}

// Index j becomes the resource /Fj that ExportSuffix writes, in the order the names were first
// seen; a name seen before keeps its index.
Integer TQuarlexGridExportToPDF::GetFontIndexOf(const String& name) {
    const auto it = std::find(FontNames.begin(), FontNames.end(), name);
    if (it != FontNames.end()) return static_cast<Integer>(it - FontNames.begin());
    FontNames.push_back(name);
    return static_cast<Integer>(FontNames.size() - 1);
}

// rg sets the fill colour, which both rectangles and text use. The old colour is returned so that
// a caller can put it back.
TColor TQuarlexGridExportToPDF::ChangeColor(TColor Color) {
    const TColor rgb = ColorToRGB(Color) & 0xFFFFFF;
    String line;
    AppendComponent(line, GetRValue(rgb));
    line += ' ';
    AppendComponent(line, GetGValue(rgb));
    line += ' ';
    AppendComponent(line, GetBValue(rgb));
    line += " rg";
    WriteLn(line);
    const TColor previous = CurrentColor;
    CurrentColor = rgb;
    return previous;
}

void TQuarlexGridExportToPDF::WriteLine(Integer X1, Integer Y1, Integer X2, Integer Y2, TColor Color) {
    // Y values are flipped into PDF's bottom-up space. A segment already added is dropped, so the
    // edge that two adjacent cells share is stroked once.
    Lines.Add(X1, PDFPageHeight - Y1, X2, PDFPageHeight - Y2);
}

void TQuarlexGridExportToPDF::FillRect(const TRect& Rect, TColor Color) {
    const TColor rgb = CellRGB(Color);
    // The colour is changed only when it differs, and restored afterwards, so the colour that was
    // current before stays current.
    const bool change = rgb != CurrentColor;
    TColor previous = 0;
    if (change) previous = ChangeColor(rgb);
    String line;
    // PDF's re takes the lower-left corner, a width and a height. Example: page height 842 and a
    // rectangle from top 100 to bottom 120 give y = 722 and height 20.
    AppendInt(line, Rect.Left);
    line += ' ';
    AppendInt(line, PDFPageHeight - Rect.Bottom);
    line += ' ';
    AppendInt(line, Rect.Right - Rect.Left);
    line += ' ';
    AppendInt(line, Rect.Bottom - Rect.Top);
    line += " re f";
    WriteLn(line);
    if (change) ChangeColor(previous);
}

Integer TQuarlexGridExportToPDF::FaceIndex(std::shared_ptr<const plat::TFontFile> File) {
    // A face is found by file identity. A file whose face is not valid stays in the list, so it is
    // loaded once and keeps answering -1.
    if (File == nullptr) return -1;
    for (size_t i = 0; i < FEmbedded.size(); ++i)
        if (FEmbedded[i]->File() == File.get()) return FEmbedded[i]->Valid() ? static_cast<Integer>(i) : -1;
    FEmbedded.push_back(std::make_unique<TkvPdfEmbeddedFont>(std::move(File)));
    return FEmbedded.back()->Valid() ? static_cast<Integer>(FEmbedded.size() - 1) : -1;
}

Integer TQuarlexGridExportToPDF::PrimaryFace(const TFont* Font) {
    // Memoises by font name and style bits, a -1 answer included, so the system's font file is
    // looked up once per name and style.
    const auto key = std::make_pair(Font->Name(), static_cast<Integer>(Font->Style().Bits()));
    if (auto it = FPrimaryFaces.find(key); it != FPrimaryFaces.end()) return it->second;
    const Integer face = FaceIndex(plat::TFontFile::ForFont(Font->Data()));
    FPrimaryFaces.emplace(key, face);
    return face;
}

Integer TQuarlexGridExportToPDF::FallbackFace(char32_t C, const TFont* Font) {
    // Asks the system for a file that has the character in the font's weight and slant; the answer
    // goes through FaceIndex's cache.
    return FaceIndex(
        plat::TFontFile::ForCharacter(C, Font->Style().Contains(fsBold), Font->Style().Contains(fsItalic)));
}

void TQuarlexGridExportToPDF::LayoutText(const String& Text, const TFont* Font, TTextLayout& Layout) {
    Layout.Runs.clear();
    Layout.Width = 0;
    // Layout.Width is in thousandths of the font size: standard widths are per 1000 units, and
    // callers multiply by size / 1000.
    const std::u32string chars = Decode(Text);
    // Most texts are in the font of the text before.
    if (!FWidthsKnown || Font->Name() != FWidthsFontName || Font->Style() != FWidthsFontStyle) {
        FWidthsKnown = true;
        FWidthsFontName = Font->Name();
        FWidthsFontStyle = Font->Style();
        // When StandardFontWidths gives a null table, kCharWidths is used instead.
        FStandardWidths = StandardFontWidths(BaseFontName(Font));
    }
    const auto* standard = FStandardWidths;
    auto standardWidth = [&](int code) {
        return Int64(standard != nullptr ? (*standard)[static_cast<size_t>(code)]
                                         : kCharWidths[static_cast<size_t>(code)]);
    };
    auto add = [&](Integer face, uint32_t code, char32_t c) {
        // Consecutive characters in one face share a run. Face -1 is the standard font, whose
        // codes are Windows-1252 bytes; any other face's codes are glyph numbers.
        if (Layout.Runs.empty() || Layout.Runs.back().Face != face) Layout.Runs.push_back({face, {}, {}});
        Layout.Runs.back().Codes.push_back(code);
        Layout.Runs.back().Chars.push_back(c);
        Layout.Width += face < 0 ? standardWidth(static_cast<int>(code))
                                 : FEmbedded[static_cast<size_t>(face)]->Advance(code);
    };
    // A text Windows-1252 holds is written in the standard font, as every reader has it.
    bool single = true;
    // An empty text counts as single and gives no runs and a width of 0.
    for (char32_t c : chars)
        if (Cp1252Code(c) < 0) {
            single = false;
            break;
        }
    if (single) {
        for (char32_t c : chars)
            add(-1, static_cast<uint32_t>(Cp1252Code(c)), c);
        return;
    }
    // Any other text in the face the system draws the font with, each character it lacks in a face
    // that has it, and what no face has as "?".
    const Integer primary = PrimaryFace(Font);
    for (char32_t c : chars) {
        if (primary >= 0) {
            if (const uint32_t g = FEmbedded[static_cast<size_t>(primary)]->Glyph(c); g != 0) {
                add(primary, g, c);
                continue;
            }
        }
        // Each character is tried in this order: the primary face, a fallback face, the standard
        // font's Windows-1252 code, the primary face's "?", and last the standard font's "?".
        const Integer fallback = FallbackFace(c, Font);
        if (fallback >= 0) {
            add(fallback, FEmbedded[static_cast<size_t>(fallback)]->Glyph(c), c);
        } else if (Cp1252Code(c) >= 0) {
            add(-1, static_cast<uint32_t>(Cp1252Code(c)), c);
        } else if (primary >= 0 && FEmbedded[static_cast<size_t>(primary)]->Glyph(U'?') != 0) {
            add(primary, FEmbedded[static_cast<size_t>(primary)]->Glyph(U'?'), U'?');
        } else {
            add(-1, '?', U'?');
        }
    }
}

void TQuarlexGridExportToPDF::WriteText() {
    WriteTextIn(CellRect, false);
}

void TQuarlexGridExportToPDF::WriteTextIn(const TRect& Box, bool ClipBelow) {
    const TExportCellEventArgs& a = *CellArgs();
    const Integer size = a.Font->Size();
    // The margin in points times the average advance of kCharWidths at this size. Example:
    // TextMargin 1 and size 10 give 1 * 123990 * 10 / 256 / 1000 = 4.84, cut to 4.
    const Integer indent = static_cast<Integer>(Trunc(Double(TextMargin) * kWidthSum * size / 256 / 1000));
    // The text keeps at least a point from either edge; a number that does not fit shows the
    // grid's mark, any other text its start and "...", so that what is seen is what is copied.
    const Integer boxWidth = Box.Right - Box.Left;
    const Double room = std::max<Double>(boxWidth - 2, 0);
    const TFont* font = a.Font;
    auto measure = [&](const String& t) {
        LayoutText(t, font, FMeasureLayout);
        return Double(FMeasureLayout.Width) * size / 1000;
    };
    String text = ControlsAsBlanks(a.ValueString);
    // A long name is shortened from the longest start that fits and one character more, which
    // shortens to what the whole would, without measuring it once per character.
    if (a.CellType != enData && text.size() > 64 && measure(text) > room) {
        Integer fits = 0, over = Utf8Length(text);
        // Invariant: the first fits characters fit and the first over do not. The loop ends with
        // over = fits + 1, after about log2 of the length measurements.
        while (over - fits > 1) {
            const Integer mid = (fits + over) / 2;
            (measure(Utf8Copy(text, 1, mid)) <= room ? fits : over) = mid;
        }
        // Utf8Copy counts characters from 1.
        text = Utf8Copy(text, 1, over);
    }
    const String shown =
        a.CellType == enData ? NumberOrMark(text, room, measure) : EllipsizedText(text, room, measure);
    if (shown.empty()) return;
    // The last text measured is the one shown when it fits.
    TTextLayout& layout = FLayout;
    if (shown == text)
        std::swap(layout, FMeasureLayout);
    else
        LayoutText(shown, font, layout);
    // The laid-out width is turned into points and cut toward zero.
    const Integer textW = static_cast<Integer>(Trunc(Double(layout.Width) * size / 1000));
    // A text that fits only without the full margin moves toward the edge it leans on.
    const Integer margin = std::max<Integer>(0, std::min(indent, (boxWidth - textW) / 2));
    Integer x;
    switch (a.Alignment) {
    case TAlignment::taLeftJustify:
        x = Box.Left + margin;
        break;
    case TAlignment::taRightJustify:
        x = Box.Right - margin - textW;
        break;
    default:
        // Centred text uses no margin, only half the spare width, which may be negative.
        x = Box.Left + (boxWidth - textW) / 2;
        break;
    }
    // The baseline lies the size plus the margin below the box top, turned bottom-up. Example:
    // page 842, top 100, size 10 and TextMargin 1 give 731.
    const Integer y = PDFPageHeight - (Box.Top + size + TextMargin);
    const TColor colour = FontRGB(a.Font->Color());
    if (colour != CurrentColor) ChangeColor(colour);
    // FText is reused from cell to cell, and the whole text object goes out in one Write.
    String& line = FText;
    line.clear();
    // Descenders below the box (a font a handler made larger than its row) are cut at its edge.
    const bool clip = ClipBelow && Box.Top + size + TextMargin + (size + 3) / 4 > Box.Bottom;
    if (clip) {
        // q saves the graphics state, and re W n intersects the clip with the box without painting
        // it. The matching Q after ET restores the state, so later cells are not clipped.
        line += "q\r\n";
        AppendInt(line, Box.Left);
        line += ' ';
        AppendInt(line, PDFPageHeight - Box.Bottom);
        line += ' ';
        AppendInt(line, boxWidth);
        line += ' ';
        AppendInt(line, Box.Bottom - Box.Top);
        line += " re W n\r\n";
    }
    line += "BT\r\n";
    bool placed = false;
    // -2 matches no face, so the first run always sets its font.
    Integer lastFace = -2;
    for (TTextRun& run : layout.Runs) {
        if (run.Face != lastFace) {
            if (run.Face < 0) {
                line += "/F";
                // GetFontIndex gives the /F resource of the standard font that stands in for the
                // cell's font.
                AppendInt(line, GetFontIndex(a.Font));
            } else {
                TkvPdfEmbeddedFont& face = *FEmbedded[static_cast<size_t>(run.Face)];
                // Resource names are handed out on first use as U0, U1 and so on; ExportSuffix
                // writes only the faces named this way.
                if (face.ResourceName.empty()) face.ResourceName = "U" + IntToStr(FEmbeddedUsed++);
                line += "/" + face.ResourceName;
            }
            line += ' ';
            AppendInt(line, size);
            line += " Tf\r\n";
            lastFace = run.Face;
        }
        // Td is written once; each later run continues where the previous Tj left the text
        // position.
        if (!placed) {
            AppendInt(line, x);
            line += ' ';
            AppendInt(line, y);
            line += " Td ";
            placed = true;
        }
        if (run.Face < 0) {
            line += '(';
            for (uint32_t code : run.Codes) {
                const char ch = static_cast<char>(code);
                // Backslash and parentheses are escaped, as PDF literal strings need; other bytes
                // go in as they are.
                if (ch == '\\' || ch == '(' || ch == ')') line += '\\';
                line += ch;
            }
            line += ") Tj\r\n";
        } else {
            TkvPdfEmbeddedFont& face = *FEmbedded[static_cast<size_t>(run.Face)];
            static const char digits[] = "0123456789ABCDEF";
            line += '<';
            for (size_t i = 0; i < run.Codes.size(); ++i) {
                // Each glyph becomes a two-byte code written as four hex digits; Use maps it and
                // records it for the face's objects written at the end.
                const uint16_t cid = face.Use(run.Codes[i], run.Chars[i]);
                for (int shift = 12; shift >= 0; shift -= 4)
                    line += digits[(cid >> shift) & 0xF];
            }
            line += "> Tj\r\n";
        }
    }
    line += "ET\r\n";
    if (clip) line += "Q\r\n";
    Write(line);
}

void TQuarlexGridExportToPDF::WriteCellBorders() {
    // Each border is one segment through WriteLine; a side shared with a neighbouring cell has the
    // same coordinates and is kept once.
    const TkvCellBorders b = CellArgs()->Borders;
    const TRect& r = CellRect;
    if (b.Contains(TkvCellBorder::cbLeft)) WriteLine(r.Left, r.Top, r.Left, r.Bottom);
    if (b.Contains(TkvCellBorder::cbTop)) WriteLine(r.Left, r.Top, r.Right, r.Top);
    if (b.Contains(TkvCellBorder::cbBottom)) WriteLine(r.Left, r.Bottom, r.Right, r.Bottom);
    if (b.Contains(TkvCellBorder::cbRight)) WriteLine(r.Right, r.Top, r.Right, r.Bottom);
}

// ================================================================ the walk
void TQuarlexGridExportToPDF::ExportPrefix() {
    TQuarlexGridExport::ExportPrefix();
    // Column widths and row heights come first, because the page size and the page splits are
    // computed from them.
    CalcColsWidths();
    CalcRowsHeights();
    PDFPageWidth = GetPDFPageWidth();
    PDFPageHeight = GetPDFPageHeight();
    CalcHorzPages();
    CalcVertPages();
    // Runs after the page splits, so each export starts with empty font and object lists.
    ReleaseLists();
    ObjectCount = 0;
    // Every content stream begins in black, whatever a failed export left behind.
    CurrentColor = clBlack;
    WriteLn("%PDF-1.3");
    // Registering the export's three fonts first gives them the lowest /F numbers, in this order,
    // when they map to different standard fonts.
    GetFontIndex(ExportOptions()->CaptionFont());
    GetFontIndex(ExportOptions()->DataFont());
    GetFontIndex(ExportOptions()->LabelFont());
}

void TQuarlexGridExportToPDF::ExportPage(Integer HorzPage, Integer VertPage) {
    Lines.Clear();
    const size_t cols = static_cast<size_t>(std::max<Integer>(ColsPerPage(HorzPage), 0));
    // One span slot for each column of this horizontal page.
    ColSpans.assign(cols, 0);
    RowSpans.assign(cols, 0);
    const TkvPageMargins& m = *Page()->Margins();
    // CellRect.Bottom is the vertical cursor that the grid header, the rows and the footer move
    // down the page.
    CellRect.Left = RoundPt(m.Left());
    CellRect.Top = RoundPt(m.Top());
    CellRect.Right = CellRect.Left;
    CellRect.Bottom = CellRect.Top;
    const Integer n = AddObj();
    // The page objects themselves are written in ExportSuffix; here only the reference to this
    // content stream is kept.
    PageRefs.push_back(IntToStr(n) + " 0 R");
    WriteLn(IntToStr(n) + " 0 obj");
    // The length goes into an indirect object, because it is known only after the stream is
    // written.
    WriteLn("<< /Length " + IntToStr(n + 1) + " 0 R >>");
    WriteLn("stream");
    const Int64 start = Stream()->Position();
    TQuarlexGridExport::ExportPage(HorzPage, VertPage);
    // Each content stream starts with a black fill in the reader, so the tracked colour is set
    // back to black to match the next page's start.
    if (CurrentColor != clBlack) ChangeColor(clBlack);
    String width = IntToStr(LineWidth) + " w ";
    String line;
    // Borders are stroked after all fills and texts, so no fill covers them.
    for (size_t i = 0; i < Lines.Count(); ++i) {
        const TkvSegmentList::TSegment& s = Lines.Item(i);
        WriteLn(width);
        line.clear();
        AppendInt(line, s.X1);
        line += ' ';
        AppendInt(line, s.Y1);
        line += " m ";
        WriteLn(line);
        line.clear();
        AppendInt(line, s.X2);
        line += ' ';
        AppendInt(line, s.Y2);
        line += " l ";
        WriteLn(line);
        WriteLn("S");
    }
    // Counts the bytes from after "stream" and its line end up to "endstream".
    const Int64 length = Stream()->Position() - start;
    WriteLn("endstream");
    WriteLn("endobj");
    // This object is the n + 1 that /Length names only as long as no AddObj runs while the page's
    // content is written.
    WriteLn(IntToStr(AddObj()) + " 0 obj");
    WriteLn(IntToStr(length) + " ");
    WriteLn("endobj");
    Lines.Clear();
    ColSpans.clear();
    RowSpans.clear();
}

void TQuarlexGridExportToPDF::ExportSuffix() {
    // The outline has no entries, but the catalog refers to it.
    const Integer outline = AddObj();
    WriteLn(IntToStr(outline) + " 0 obj");
    WriteLn("<< /Type /Outlines");
    WriteLn("/Count 0");
    WriteLn(">>");
    WriteLn("endobj");

    String resources;
    for (size_t j = 0; j < FontNames.size(); ++j) {
        const Integer f = AddObj();
        const String name = "F" + IntToStr(static_cast<Integer>(j));
        WriteLn(IntToStr(f) + " 0 obj");
        WriteLn("<< /Type /Font ");
        WriteLn("/Subtype /Type1 ");
        WriteLn("/Name /" + name + " ");
        WriteLn("/BaseFont /" + FontNames[j] + " ");
        // ZapfDingbats is a symbol font and keeps StandardEncoding; the text fonts use WinAnsi,
        // matching the Windows-1252 codes that LayoutText writes.
        WriteLn(FontNames[j] == "ZapfDingbats" ? "/Encoding /StandardEncoding "
                                               : "/Encoding /WinAnsiEncoding ");
        WriteLn("/FirstChar 0 ");
        WriteLn("/LastChar 255 ");
        WriteLn(">>");
        WriteLn("endobj");
        resources += "/" + name + " " + IntToStr(f) + " 0 R ";
    }
    // The embedded faces, in the order the pages first used them.
    std::vector<TkvPdfEmbeddedFont*> embedded;
    for (const auto& face : FEmbedded)
        if (!face->ResourceName.empty()) embedded.push_back(face.get());
    // The numbers after the U compare as integers, so U10 sorts after U9.
    std::sort(embedded.begin(), embedded.end(), [](const TkvPdfEmbeddedFont* x, const TkvPdfEmbeddedFont* y) {
        return StrToInt(x->ResourceName.substr(1)) < StrToInt(y->ResourceName.substr(1));
    });
    for (size_t k = 0; k < embedded.size(); ++k) {
        // WriteObjects numbers its objects through AddObj and returns the number that the resource
        // dictionary refers to.
        const Integer f = embedded[k]->WriteObjects(
            [this] { return AddObj(); }, [this](const String& S) { Write(S); }, static_cast<Integer>(k));
        resources += "/" + embedded[k]->ResourceName + " " + IntToStr(f) + " 0 R ";
    }
    const Integer r = AddObj();
    WriteLn(IntToStr(r) + " 0 obj");
    // One resource dictionary serves every page.
    WriteLn("<< /Font <<" + resources + " >> /ProcSet [ /PDF /Text ] >>");
    WriteLn("endobj");

    const Integer pages = static_cast<Integer>(PageRefs.size());
    // The tree takes number c + 1 and the pages take c + 2 through c + pages + 1; the loop below
    // writes them in the same order that Kids lists them.
    const Integer c = ObjectCount;
    String kids;
    for (Integer k = c + 2; k <= c + pages + 1; ++k)
        kids += IntToStr(k) + " 0 R ";
    const Integer tree = AddObj();
    WriteLn(IntToStr(tree) + " 0 obj");
    WriteLn("<< /Type /Pages");
    WriteLn("/Count " + IntToStr(pages));
    WriteLn("/Kids [" + kids + "]");
    WriteLn(">>");
    WriteLn("endobj");
    const TkvPageMargins& m = *Page()->Margins();
    // In bottom-up PDF coordinates: left margin, bottom margin, width less the right margin,
    // height less the top margin.
    const String trim = "/TrimBox [" + IntToStr(TruncPt(m.Left())) + " " + IntToStr(TruncPt(m.Bottom())) +
                        " " + IntToStr(PDFPageWidth - TruncPt(m.Right())) + " " +
                        IntToStr(PDFPageHeight - TruncPt(m.Top())) + "]";
    const String media = "/MediaBox [0 0 " + IntToStr(PDFPageWidth) + " " + IntToStr(PDFPageHeight) + "]";
    // Every page gets the same media and trim boxes.
    for (const String& ref : PageRefs) {
        WriteLn(IntToStr(AddObj()) + " 0 obj");
        WriteLn("<< /Type /Page");
        WriteLn("/Parent " + IntToStr(tree) + " 0 R");
        WriteLn("/Resources " + IntToStr(r) + " 0 R");
        WriteLn(media);
        WriteLn(trim);
        WriteLn("/Contents " + ref);
        WriteLn(">>");
        WriteLn("endobj");
    }
    const Integer catalog = AddObj();
    WriteLn(IntToStr(catalog) + " 0 obj");
    WriteLn("<< /Type /Catalog ");
    WriteLn("/Pages " + IntToStr(tree) + " 0 R ");
    WriteLn("/Outlines " + IntToStr(outline) + " 0 R ");
    WriteLn(">>");
    WriteLn("endobj");

    // startxref must point at the "xref" keyword itself.
    const Int64 xref = Stream()->Position();
    WriteLn("xref");
    // One subsection covers objects 0 through ObjectCount.
    WriteLn("0 " + IntToStr(ObjectCount + 1));
    // Object 0 heads the free list with generation 65535.
    WriteLn("0000000000 65535 f");
    for (Int64 offset : ObjectOffsets) {
        char entry[32];
        // Each entry is 18 characters plus CR LF, the 20 bytes that a cross-reference entry must
        // take.
        std::snprintf(entry, sizeof entry, "%010lld 00000 n", static_cast<long long>(offset));
        WriteLn(entry);
    }
    WriteLn("trailer");
    WriteLn("<< /Size " + IntToStr(ObjectCount + 1));
    WriteLn("/Root " + IntToStr(catalog) + " 0 R");
    WriteLn(">>");
    WriteLn("startxref");
    WriteLn(IntToStr(xref));
    WriteLn("%%EOF");
    // The export is over; the lists are released here as well as by ExportToStream's guard.
    ReleaseLists();
    TQuarlexGridExport::ExportSuffix();
}

void TQuarlexGridExportToPDF::ExportPageData(Integer HorzPage, Integer VertPage) {
    // The rows start at the top margin, below the page header, or below the grid header where it
    // was written.
    const Integer top = TruncPt(Page()->Margins()->Top()) + GridTopShift();
    // On the first vertical page the grid header has already moved the cursor, and the rows start
    // below whichever of the two is lower.
    if (!(GridHeader()->GetVisible() && VertPage == 0))
        CellRect.Bottom = top;
    else
        CellRect.Bottom = std::max(CellRect.Bottom, top);
    TQuarlexGridExport::ExportPageData(HorzPage, VertPage);
}

void TQuarlexGridExportToPDF::ExportRow(Integer Row) {
    CellRect.Left = TruncPt(Page()->Margins()->Left());
    CellRect.Right = CellRect.Left;
    // The row starts where the last one ended.
    CellRect.Top = CellRect.Bottom;
    CellRect.Bottom = CellRect.Bottom + GetRowHeight(Row);
    TQuarlexGridExport::ExportRow(Row);
    // Each row ends one row of every open span; a span whose last row is done frees its column's
    // slot.
    for (size_t i = 0; i < RowSpans.size(); ++i)
        if (RowSpans[i] > 0 && --RowSpans[i] == 0) ColSpans[i] = 0;
}

void TQuarlexGridExportToPDF::ExportCell(Integer Col, Integer Row) {
    TQuarlexGridExport::ExportCell(Col, Row);
    const TExportCellEventArgs& a = *CellArgs();
    // Widths add up from the left margin that ExportRow set.
    CellRect.Left = CellRect.Right;
    CellRect.Right = CellRect.Right + GetColWidth(Col);
    // White is the page itself, so white cells get no fill.
    if (CellRGB(a.Color) != clWhite) FillRect(CellRect, a.Color);
    // The text may spread over a span's whole box, clipped at the bottom when the font is too tall
    // for it.
    if (!a.ValueString.empty()) WriteTextIn(CellTextBox(Col, Row), true);
    if (GridLines()) WriteCellBorders();
}

TRect TQuarlexGridExportToPDF::CellTextBox(Integer Col, Integer Row) const {
    const TExportCellEventArgs& a = *CellArgs();
    TRect box = CellRect;
    const TGridExportStructure& s = *ExportStructure();
    // A span runs on over the columns and rows it covers on this page, the fixed ones over the
    // fixed ones only.
    const Integer lastCol = Col < s.FixedCols ? s.FixedCols - 1 : PageLastCol;
    for (Integer c = Col + 1; c < Col + a.ColSpan && c <= lastCol; ++c)
        box.Right += GetColWidth(c);
    const Integer lastRow = Row < s.FixedRows ? s.FixedRows - 1 : PageLastRow;
    for (Integer r = Row + 1; r < Row + a.RowSpan && r <= lastRow; ++r)
        box.Bottom += GetRowHeight(r);
    // A column wider than the page keeps its text on the page.
    if (PageWidth() >= 1) box.Right = std::max(box.Left, std::min(box.Right, TrimBoxRect().Right));
    return box;
}

void TQuarlexGridExportToPDF::SetCellArgs(Integer Col, Integer Row) {
    TQuarlexGridExport::SetCellArgs(Col, Row);
    TExportCellEventArgs& a = *CellArgs();
    // Only caption cells, in fixed columns or fixed rows, carry spans; data cells get none.
    if (Col < FirstDataCol || Row < FirstDataRow) {
        Integer cs = 0, rs = 0;
        // ColsLeft counts the columns of the current span from this cell on; it restarts at a
        // row's first column and at the first data column.
        if (Col == 0 || Col == FirstDataCol) {
            ColsLeft = 0;
        } else if (Col == PageFirstCol) {
            // A span that began on the page to the left: the part of it on this page.
            Integer k = Col;
            TailColSpans(k, Row, cs, rs);
            // The part of the span past this page's left edge. Example: a span of 5 handed back as
            // starting at column 8, with PageFirstCol 10, has 3 columns on this page.
            ColsLeft = cs - (PageFirstCol - k);
            RowsLeft = rs;
            // Only spans that cover more than one row are kept in the slots for the rows below.
            if (RowsLeft > 1) {
                SetRowSpan(Col, RowsLeft);
                SetColSpan(Col, ColsLeft);
            }
        }
        if (Row == FirstDataRow) {
            RowsLeft = 0;
        } else if (Row == PageFirstRow) {
            // A span that began on the page above.
            Integer r = Row;
            TailRowSpans(Col, r, cs, rs);
            // The rows the span still covers from this page's first row on.
            RowsLeft = rs - (Row - r);
            if (RowsLeft > 1 && ColsLeft == 0) {
                ColsLeft = cs;
                SetRowSpan(Col, RowsLeft);
                SetColSpan(Col, ColsLeft);
            }
        }
        // A slot set by a row above may still hold a span that covers this cell.
        if (ColsLeft == 0) {
            // A span that began in a row above.
            ColsLeft = GetColSpan(Col);
            RowsLeft = GetRowSpan(Col);
        }
        // A new span that starts at this cell.
        if (ColsLeft == 0) {
            ColsLeft = a.ColSpan;
            RowsLeft = a.RowSpan;
            if (RowsLeft > 1) {
                SetRowSpan(Col, RowsLeft);
                SetColSpan(Col, ColsLeft);
            }
        }
    } else {
        ColsLeft = 0;
        RowsLeft = 0;
    }
    if (GridLines()) {
        // Borders outline a whole span, also one cut by a page edge.
        if (ColsLeft > 1) a.Borders.Exclude(TkvCellBorder::cbRight);
        if (RowsLeft > 1) a.Borders.Exclude(TkvCellBorder::cbBottom);
        // Cells of type enNone lose every border except those forced below.
        if (a.CellType == enNone) a.Borders = TkvCellBorders();
        // The page's outer edges are always drawn, even where they cut through a span.
        if (Col == 0 || Col == PageFirstCol) a.Borders.Include(TkvCellBorder::cbLeft);
        if (Col == PageLastCol || ColsLeft < 2) a.Borders.Include(TkvCellBorder::cbRight);
        if (Row == 0 || Row == PageFirstRow) a.Borders.Include(TkvCellBorder::cbTop);
        if (Row == PageLastRow || RowsLeft < 2) a.Borders.Include(TkvCellBorder::cbBottom);
    }
    // This cell uses up one column of the span.
    if (ColsLeft > 0) --ColsLeft;
}

void TQuarlexGridExportToPDF::ExportColontitle(TkvColontitle* Colontitle) {
    TQuarlexGridExport::ExportColontitle(Colontitle);
    const TExportCellEventArgs& a = *CellArgs();
    if (a.ValueString.empty()) return;
    // Starts from the area inside the margins, in top-down coordinates.
    TRect b = TrimBoxRect();
    const Integer gw = GetPageGridWidth();
    const Integer t = a.Font->Size() + 2 * TextMargin;
    const Integer margin = TruncPt(Colontitle->Margin());
    if (Colontitle == Page()->Header()) {
        // A page header sits margin points below the page top and is one text height tall; a page
        // footer ends margin points above the page bottom.
        b.Top = margin;
        b.Bottom = std::min(b.Top + t, b.Bottom);
    } else if (Colontitle == Page()->Footer()) {
        b.Bottom = PDFPageHeight - margin;
        b.Top = std::max(b.Bottom - t, b.Top);
    } else {
        // Between the page header and footer, as the rows are.
        b.Top += GridTopShift();
        b.Bottom -= GridBottomShift();
        if (gw < b.Right - b.Left) b.Right = b.Left + gw;
        // The grid footer starts below the last row written; each grid colontitle's box is margin
        // points tall.
        if (Colontitle == GridFooter()) b.Top = CellRect.Bottom;
        b.Bottom = std::min(b.Top + margin, b.Bottom);
    }
    // A box squeezed to nothing draws nothing.
    if (b.Top >= b.Bottom) return;
    CellRect = b;
    WriteText();
    // Borders are drawn only where the colontitle's cell has some set.
    if (!a.Borders.Empty()) WriteCellBorders();
}

} // namespace kv
