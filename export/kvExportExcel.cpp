// The spreadsheet automation writer: fills a worksheet of a spreadsheet application through late-bound
// calls instead of writing a file format itself.
//
// Every call may cross a process boundary, so the writer keeps their number down: the texts and
// numbers of the whole table go in with one Value assignment, fonts, fills, alignment and borders
// are set once per area, and a cell gets calls of its own only for what differs from its area.

#include <algorithm>
#include <cmath>
#include <exception>

#include "export/kvExport.h"
#include "platform/automation/ComObj.h"

namespace kv {

namespace {

// The spreadsheet's constants.
constexpr Integer xlLeft = -4131, xlRight = -4152, xlCenter = -4108;
constexpr Integer xlEdgeLeft = 7, xlEdgeTop = 8, xlEdgeBottom = 9, xlEdgeRight = 10;
constexpr Integer xlLineStyleNone = -4142, xlContinuous = 1;
constexpr Integer xlPortrait = 1, xlLandscape = 2;

const char* const kNoApplication = "Cannot open Microsoft Excel.\r\nInstall Microsoft Office";

// Whether what the application reports equals the wanted value; a mixed range (Null), nothing
// known (Empty) or a value of another kind counts as different.
bool SameValue(const Variant& current, const Variant& wanted) {
    if (current.IsEmpty() || current.IsNull() || current.IsArray() || VarIsDispatch(current)) return false;
    try {
        return current == wanted;
    } catch (const Exception&) {
        return false;
    }
}

// The model reports underlining as a style (none -4142, single 2, ...) or a Boolean.
bool IsUnderlined(const Variant& v) {
    if (v.Type() == varBoolean) return v.AsBoolean();
    try {
        const Integer style = v.AsInteger();
        return style != xlLineStyleNone && style != 0;
    } catch (const Exception&) {
        return false;
    }
}

String LineBreaksAsLF(String text) {
    String out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

} // namespace

TQuarlexGridExportToExcel::TQuarlexGridExportToExcel(TComponent* AOwner) : TQuarlexGridExport(AOwner) {
    // A file of its own is a binary workbook, which the application saves for this extension.
    FDefaultExt = "xls";
}

TQuarlexGridExportToExcel::~TQuarlexGridExportToExcel() = default;

// ================================================================ helpers
bool TQuarlexGridExportToExcel::EqualFonts(const TFont* F1, const TFont* F2) {
    return SameText(F1->Name(), F2->Name()) && F1->Color() == F2->Color() && F1->Size() == F2->Size() &&
           F1->Style() == F2->Style();
}

Variant TQuarlexGridExportToExcel::GetAlignment(TAlignment A) {
    switch (A) {
    case TAlignment::taLeftJustify:
        return Variant(xlLeft);
    case TAlignment::taCenter:
        return Variant(xlCenter);
    case TAlignment::taRightJustify:
        break;
    }
    return Variant(xlRight);
}

void TQuarlexGridExportToExcel::AssignExcelFont(const Variant& Font, const TFont* F) {
    const Variant name(F->Name());
    if (!SameValue(OleGet(Font, "Name"), name)) OlePut(Font, "Name", name);
    const Variant size(F->Size());
    if (!SameValue(OleGet(Font, "Size"), size)) OlePut(Font, "Size", size);
    const Variant bold(F->Style().Contains(fsBold));
    if (!SameValue(OleGet(Font, "Bold"), bold)) OlePut(Font, "Bold", bold);
    const Variant italic(F->Style().Contains(fsItalic));
    if (!SameValue(OleGet(Font, "Italic"), italic)) OlePut(Font, "Italic", italic);
    const bool underline = F->Style().Contains(fsUnderline);
    const Variant current = OleGet(Font, "Underline");
    if (current.IsEmpty() || current.IsNull() || IsUnderlined(current) != underline)
        OlePut(Font, "Underline", Variant(underline));
    if (F->Color() != clNone) {
        // System colours (the default text colour among them) mean nothing to the application.
        const Variant color(ColorToRGB(F->Color()));
        if (!SameValue(OleGet(Font, "Color"), color)) OlePut(Font, "Color", color);
    }
}

String TQuarlexGridExportToExcel::ExcelNumberFormat(const String& Format) {
    // Our formats know digits, separators, exponents, sections and quoted literals; every other
    // character is literal text to us but may be a code to the spreadsheet ("%" multiplies by
    // 100, "d" is a day), so literal text goes in double quotes.
    String out, literal;
    auto flush = [&] {
        if (literal.empty()) return;
        out += '"';
        out += literal;
        out += '"';
        literal.clear();
    };
    for (size_t i = 0; i < Format.size(); ++i) {
        const char c = Format[i];
        if (c == '"' || c == '\'') {
            const size_t close = Format.find(c, i + 1);
            const size_t end = close == String::npos ? Format.size() : close;
            for (size_t k = i + 1; k < end; ++k)
                // A double quote inside single quotes cannot be quoted; it is dropped.
                if (Format[k] != '"') literal += Format[k];
            i = end;
            continue;
        }
        if ((c == 'E' || c == 'e') && i + 1 < Format.size() &&
            (Format[i + 1] == '+' || Format[i + 1] == '-')) {
            flush();
            out += 'E';
            out += Format[++i];
            continue;
        }
        if (c == '0' || c == '#' || c == '.' || c == ',' || c == ';') {
            flush();
            out += c;
            continue;
        }
        literal += c;
    }
    flush();
    return out;
}

Variant TQuarlexGridExportToExcel::Cell(Integer Row, Integer Col) const {
    return OleGet(FSheet, "Cells", {Row, Col});
}

Variant TQuarlexGridExportToExcel::Area(Integer Top, Integer Left, Integer Bottom, Integer Right) const {
    return OleGet(FSheet, "Range", {Cell(Top, Left), Cell(Bottom, Right)});
}

Integer TQuarlexGridExportToExcel::TableRight() const {
    return FStartCol + GetColsCount() - 1;
}

void TQuarlexGridExportToExcel::FormatArea(Integer Top, Integer Left, Integer Bottom, Integer Right,
                                           const TFont* Font, TColor Color) {
    // An area of no rows or columns (no fixed columns, no data left in the range) is skipped:
    // its corners would name a range outside it.
    if (Bottom < Top || Right < Left) return;
    const Variant range = Area(Top, Left, Bottom, Right);
    if (ExportOptions()->UseFontStyles()) AssignExcelFont(OleGet(range, "Font"), Font);
    if (Color != clNone) {
        const Variant interior = OleGet(range, "Interior");
        const Variant color(ColorToRGB(Color));
        if (!SameValue(OleGet(interior, "Color"), color)) OlePut(interior, "Color", color);
    }
}

// ================================================================ entry points
void TQuarlexGridExportToExcel::ExportTo(const Variant& Application, Integer Col, Integer Row) {
    FApplication = Application;
    FStartCol = Col;
    FStartRow = Row;
    FWorkbook.Clear();
    FSheet.Clear();
    // The values can be large: they live for one export only, whatever ends it.
    struct TDropValues {
        TQuarlexGridExportToExcel* Self;
        ~TDropValues() {
            Self->FValues.Clear();
            Self->FNumberFormats.Clear();
            Self->FAlignments.Clear();
        }
    } drop{this};
    TQuarlexGridExport::ExportTo();
}

void TQuarlexGridExportToExcel::ExportToFile(const String& FileName) {
    Variant application = CreateOleObject("Excel.Application");
    if (!VarIsDispatch(application)) throw EkvExportException(kNoApplication);
    SetFileName(FileName);
    // The application is closed whatever happens; the first failure is the one the caller hears.
    std::exception_ptr failure;
    try {
        ExportTo(application, 1, 1);
        // An export that wrote nothing (no grid, no cells) made no workbook: no file either.
        if (VarIsDispatch(FWorkbook)) OleInvoke(FWorkbook, "SaveAs", {Variant(FileName)});
    } catch (...) {
        failure = std::current_exception();
    }
    FSheet.Clear();
    FWorkbook.Clear();
    try {
        OleInvoke(OleGet(application, "WorkBooks"), "Close");
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    try {
        OleInvoke(application, "Quit");
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    FApplication.Clear();
    application.Clear();
    if (failure) std::rethrow_exception(failure);
}

// ================================================================ the steps
void TQuarlexGridExportToExcel::ExportPrefix() {
    TQuarlexGridExport::ExportPrefix();
    AddHorzPage(LastDataCol);
    AddVertPage(LastDataRow);

    FWorkbook = OleInvoke(OleGet(FApplication, "Workbooks"), "Add");
    FSheet = OleGet(FApplication, "ActiveSheet");

    const TGridExportStructure& s = *ExportStructure();
    TExportOptions& o = *ExportOptions();
    const Integer c0 = FStartCol;
    FTableRow = FStartRow + (GridHeader()->GetVisible() ? 1 : 0);
    const Integer r0 = FTableRow;
    const Integer lastRow = r0 + GetRowsCount() - 1, lastCol = TableRight();

    if (o.PrintColCaptions() && o.PrintRowCaptions())
        FormatArea(r0, c0, r0 + s.FixedRows - 1, c0 + s.FixedCols - 1, o.CaptionFont(), o.CaptionColor());
    if (o.PrintColCaptions())
        FormatArea(r0, c0 + GetDataColsOffset(), r0 + s.FixedRows - 1, lastCol, o.LabelFont(),
                   o.LabelColor());
    if (o.PrintRowCaptions())
        FormatArea(r0 + GetDataRowsOffset(), c0, lastRow, c0 + s.FixedCols - 1, o.LabelFont(),
                   o.LabelColor());
    FormatArea(r0 + GetDataRowsOffset(), c0 + GetDataColsOffset(), lastRow, lastCol, o.DataFont(),
               o.DataColor());

    const Variant table = Area(FStartRow, c0, lastRow + (GridFooter()->GetVisible() ? 1 : 0), lastCol);
    OlePut(table, "HorizontalAlignment", GetAlignment(DefaultAlignment()));
    if (GridLines()) OlePut(OleGet(table, "Borders"), "Weight", Variant(o.GetExcelBorders()));

    FValues = VarArrayCreate({r0, lastRow, c0, lastCol}, varVariant);
    FNumberFormats.Start(c0, GetColsCount());
    FAlignments.Start(c0, GetColsCount());
}

void TQuarlexGridExportToExcel::ExportCell(Integer Col, Integer Row) {
    TQuarlexGridExport::ExportCell(Col, Row);
    TExportCellEventArgs& a = *CellArgs();
    const Integer row = GetRowNum(Row) + FTableRow, col = GetColNum(Col) + FStartCol;

    // A number goes in as a number, so that the sheet can compute with it and shows it in its own
    // locale; its look comes from a number format. Texts go in as they stand and stay texts.
    if (a.CellType == enData && !a.ValueStringSet && !a.IsNull && std::isfinite(a.Value))
        FValues.PutElement({row, col}, Variant(a.Value));
    else if (!a.ValueString.empty())
        FValues.PutElement({row, col}, Variant(a.ValueString));
    // Empty and text cells among the numbers take the format too: it changes nothing for them and
    // keeps the runs long.
    if (a.CellType == enData && !a.FormatString.empty()) FNumberFormats.Note(row, col, a.FormatString);

    Variant cell;
    auto sheetCell = [&]() -> const Variant& {
        if (cell.IsEmpty()) cell = Cell(row, col);
        return cell;
    };
    if (!EqualFonts(a.Font, GetDefaultCellFont(Col, Row)))
        AssignExcelFont(OleGet(sheetCell(), "Font"), a.Font);
    // A handler's "no colour" is the default background, as everywhere in the export settings.
    const TColor color = CheckColor(a.Color);
    if (color != GetDefaultCellBackground(Col, Row))
        OlePut(OleGet(sheetCell(), "Interior"), "Color", Variant(ColorToRGB(color)));
    // Labels and captions differ from the table's alignment as a rule: they are aligned by areas
    // in the suffix, not cell by cell.
    if (a.Alignment != DefaultAlignment())
        FAlignments.Note(row, col, IntToStr(GetAlignment(a.Alignment).AsInteger()));
    if (GridLines()) {
        static const std::pair<TkvCellBorder, Integer> edges[] = {{TkvCellBorder::cbLeft, xlEdgeLeft},
                                                                  {TkvCellBorder::cbTop, xlEdgeTop},
                                                                  {TkvCellBorder::cbRight, xlEdgeRight},
                                                                  {TkvCellBorder::cbBottom, xlEdgeBottom}};
        for (const auto& [border, edge] : edges)
            if (!a.Borders.Contains(border))
                OlePut(OleGet(sheetCell(), "Borders", {edge}), "LineStyle", Variant(xlLineStyleNone));
    }
}

void TQuarlexGridExportToExcel::ExportColontitle(TkvColontitle* Colontitle) {
    TQuarlexGridExport::ExportColontitle(Colontitle);
    TExportCellEventArgs& a = *CellArgs();
    if (Colontitle == Page()->Header() || Colontitle == Page()->Footer()) {
        OlePut(OleGet(FSheet, "PageSetup"), Colontitle == Page()->Header() ? "CenterHeader" : "CenterFooter",
               Variant(LineBreaksAsLF(a.ValueString)));
        return;
    }
    const Integer row = Colontitle == GridHeader() ? FStartRow : FStartRow + GetTableRowsCount() - 1;
    const Integer col = FStartCol;
    const Variant cell = Cell(row, col);
    if (!EqualFonts(a.Font, GetDefaultCellFont(col, row))) AssignExcelFont(OleGet(cell, "Font"), a.Font);
    if (ExportOptions()->UseFontStyles()) AssignExcelFont(OleGet(cell, "Font"), a.Font);
    if (a.Color != DefaultBackground())
        OlePut(OleGet(cell, "Interior"), "Color", Variant(ColorToRGB(a.Color)));
    if (a.Alignment != DefaultAlignment()) OlePut(cell, "HorizontalAlignment", GetAlignment(a.Alignment));
    static const std::pair<TkvCellBorder, Integer> edges[] = {{TkvCellBorder::cbLeft, xlEdgeLeft},
                                                              {TkvCellBorder::cbTop, xlEdgeTop},
                                                              {TkvCellBorder::cbRight, xlEdgeRight},
                                                              {TkvCellBorder::cbBottom, xlEdgeBottom}};
    for (const auto& [border, edge] : edges) {
        const bool has = a.Borders.Contains(border);
        if (GridLines() && !has) {
            OlePut(OleGet(cell, "Borders", {edge}), "LineStyle", Variant(xlLineStyleNone));
        } else if (!GridLines() && has) {
            const Variant b = OleGet(cell, "Borders", {edge});
            OlePut(b, "Weight", Variant(ExportOptions()->GetExcelBorders()));
            OlePut(b, "LineStyle", Variant(xlContinuous));
        }
    }
    // A cell breaks its lines at LF alone.
    OlePut(cell, "Value", Variant(LineBreaksAsLF(a.ValueString)));
}

void TQuarlexGridExportToExcel::ExportSuffix() {
    TQuarlexGridExport::ExportSuffix();
    const TGridExportStructure& s = *ExportStructure();
    TExportOptions& o = *ExportOptions();
    const Integer r0 = FTableRow, c0 = FStartCol;
    const Integer lastRow = r0 + GetRowsCount() - 1, lastCol = TableRight();

    OlePut(Area(r0, c0, lastRow, lastCol), "Value", FValues);
    FValues.Clear();
    for (const TFormatRuns::TArea& f : FNumberFormats.Finish())
        OlePut(Area(f.Top, f.Left, f.Bottom, f.Right), "NumberFormat", Variant(ExcelNumberFormat(f.Value)));
    for (const TFormatRuns::TArea& f : FAlignments.Finish())
        OlePut(Area(f.Top, f.Left, f.Bottom, f.Right), "HorizontalAlignment", Variant(StrToInt(f.Value)));

    // Spanned captions and labels. A span that runs past the exported range (a range of some
    // data columns only) is merged only as far as the table goes, never over cells beside it.
    auto mergeSpans = [&](Integer firstCol, Integer lastStructCol, Integer firstRow, Integer lastStructRow) {
        for (Integer c = firstCol; c <= lastStructCol; ++c)
            for (Integer r = firstRow; r <= lastStructRow; ++r) {
                const TExportNode* n = s.GetItem(c, r);
                if (n->ColSpan <= 1 && n->RowSpan <= 1) continue;
                const Integer top = GetRowNum(r) + r0, left = GetColNum(c) + c0;
                const Integer spanCols = std::max<Integer>(n->ColSpan, 1),
                              spanRows = std::max<Integer>(n->RowSpan, 1);
                Merge(top, left, std::min(top + spanRows - 1, lastRow),
                      std::min(left + spanCols - 1, lastCol));
            }
    };
    if (o.PrintColCaptions() && o.PrintRowCaptions()) mergeSpans(0, s.FixedCols - 1, 0, s.FixedRows - 1);
    if (o.PrintColCaptions()) mergeSpans(FirstDataCol, LastDataCol, 0, s.FixedRows - 1);
    if (o.PrintRowCaptions()) mergeSpans(0, s.FixedCols - 1, FirstDataRow, LastDataRow);

    // Without a visible grid header its row is the table's first, which must not be merged.
    if (GridHeader()->GetVisible()) Merge(FStartRow, c0, FStartRow, lastCol);
    if (GridFooter()->GetVisible()) {
        const Integer footerRow = FStartRow + GetTableRowsCount() - 1;
        Merge(footerRow, c0, footerRow, lastCol);
    }

    TkvPage& page = *Page();
    const Variant setup = OleGet(FSheet, "PageSetup");
    OlePut(setup, "LeftMargin", Variant(MMToPoints(page.Margins()->Left())));
    OlePut(setup, "RightMargin", Variant(MMToPoints(page.Margins()->Right())));
    OlePut(setup, "TopMargin", Variant(MMToPoints(page.Margins()->Top())));
    OlePut(setup, "BottomMargin", Variant(MMToPoints(page.Margins()->Bottom())));
    OlePut(setup, "HeaderMargin", Variant(MMToPoints(page.Header()->Margin())));
    OlePut(setup, "FooterMargin", Variant(MMToPoints(page.Footer()->Margin())));
    OlePut(setup, "Orientation",
           Variant(page.GetOrientation() == TPrinterOrientation::poLandscape ? xlLandscape : xlPortrait));
    if (page.PaperIndex() > 0) OlePut(setup, "PaperSize", Variant(page.PaperIndex()));
}

void TQuarlexGridExportToExcel::Merge(Integer Top, Integer Left, Integer Bottom, Integer Right) {
    if (Bottom <= Top && Right <= Left) return;
    OleInvoke(Area(Top, Left, Bottom, Right), "Merge");
}

// ================================================================ runs of cell formats
void TQuarlexGridExportToExcel::TFormatRuns::Start(Integer firstCol, Integer cols) {
    FFirstCol = firstCol;
    FOpen.assign(static_cast<size_t>(std::max<Integer>(cols, 0)), TRun{0, -1, 0, String()});
    FDone.clear();
}

void TQuarlexGridExportToExcel::TFormatRuns::Note(Integer Row, Integer Col, const String& Value) {
    TRun& run = FOpen[static_cast<size_t>(Col - FFirstCol)];
    if (run.Bottom == Row - 1 && run.Value == Value) {
        run.Bottom = Row;
        return;
    }
    if (run.Bottom >= run.Top) FDone.push_back(run);
    run = TRun{Row, Row, Col, Value};
}

std::vector<TQuarlexGridExportToExcel::TFormatRuns::TArea> TQuarlexGridExportToExcel::TFormatRuns::Finish() {
    for (const TRun& run : FOpen)
        if (run.Bottom >= run.Top) FDone.push_back(run);
    FOpen.clear();
    std::sort(FDone.begin(), FDone.end(), [](const TRun& a, const TRun& b) {
        if (a.Top != b.Top) return a.Top < b.Top;
        if (a.Bottom != b.Bottom) return a.Bottom < b.Bottom;
        if (a.Value != b.Value) return a.Value < b.Value;
        return a.Col < b.Col;
    });
    std::vector<TArea> areas;
    for (size_t i = 0; i < FDone.size();) {
        size_t j = i + 1;
        while (j < FDone.size() && FDone[j].Top == FDone[i].Top && FDone[j].Bottom == FDone[i].Bottom &&
               FDone[j].Value == FDone[i].Value && FDone[j].Col == FDone[j - 1].Col + 1)
            ++j;
        areas.push_back(TArea{FDone[i].Top, FDone[i].Col, FDone[i].Bottom, FDone[j - 1].Col, FDone[i].Value});
        i = j;
    }
    FDone.clear();
    return areas;
}

void TQuarlexGridExportToExcel::TFormatRuns::Clear() {
    FOpen.clear();
    FDone.clear();
}

// Forms name the writer by its class.
namespace {
const bool registered = [] {
    RegisterClass<TQuarlexGridExportToExcel>();
    return true;
}();
} // namespace

} // namespace kv
