// The base exporter: the paged walk over the export structure that every writer shares.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "export/kvExport.h"
#include "grid/kvGrid.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Filer.h"
#include "platform/runtime/Streams.h"

namespace kv {

namespace {

// Replaces every occurrence of name in text, letters compared without regard to case.
void ReplaceNoCase(String& text, const String& name, const String& value) {
    // An empty name returns at once; an empty search string would match at every position and the
    // loop would never move past it.
    if (name.empty()) return;
    const String upperName = AnsiUpperCase(name);
    // Both copies are upper-cased once, so the fast path can use a plain find on the copy and
    // still cut pieces out of the original text at the same offsets.
    String upperText = AnsiUpperCase(text);
    // Upper-casing keeps the byte length only for the ASCII letters macros are made of; a text
    // whose length changes is searched letter by letter instead.
    const bool sameLength = upperText.size() == text.size();
    String out;
    size_t from = 0;
    for (;;) {
        size_t at;
        if (sameLength) {
            at = upperText.find(upperName, from);
        } else {
            at = String::npos;
            // Slow path: each window of the original, the length of name, is compared
            // case-insensitively in turn, so offsets always refer to the original text.
            for (size_t i = from; i + name.size() <= text.size(); ++i)
                if (AnsiCompareText(text.substr(i, name.size()), name) == 0) {
                    at = i;
                    break;
                }
        }
        if (at == String::npos) break;
        // The search resumes after the inserted value, so a value that itself contains the name is
        // never replaced again.
        out.append(text, from, at - from);
        out += value;
        from = at + name.size();
    }
    // From still being zero means no match was found, since any match moves it past a non-empty
    // name; the text is then left untouched and nothing is reassigned.
    if (from == 0) return;
    out.append(text, from, String::npos);
    text = std::move(out);
}

// Swaps the global decimal and thousands separators for one formatting call and restores them
// on every path; exports run on the UI thread only.
class TSeparatorScope {
public:
    // The old separators are saved before any change so the destructor can put both back, even
    // when formatting throws.
    TSeparatorScope(char decimal) : FDecimal(FormatSettings.DecimalSeparator), FThousand(FormatSettings.ThousandSeparator) {
        FormatSettings.DecimalSeparator = decimal;
        // The thousands separator must differ from the decimal one; when they would collide it
        // takes the other of '.' and ','. For example, decimal ',' with thousands ',' makes
        // thousands '.'.
        if (FormatSettings.ThousandSeparator == decimal) FormatSettings.ThousandSeparator = decimal == '.' ? ',' : '.';
    }
    ~TSeparatorScope() {
        FormatSettings.DecimalSeparator = FDecimal;
        FormatSettings.ThousandSeparator = FThousand;
    }
    TSeparatorScope(const TSeparatorScope&) = delete;
    TSeparatorScope& operator=(const TSeparatorScope&) = delete;

private:
    char FDecimal, FThousand;
};

// These messages are the texts of the errors raised when ExportTo or ExportToFile finds nothing it
// can write.
const char* const kNoGrid = "Cannot export data.\r\nThe exporter's Grid is not set.";
const char* const kNoCube = "Cannot export data.\r\nGrid.Quarlex is not set.";
const char* const kCubeNotActive = "Cannot export data.\r\nGrid.Quarlex is not active.";
const char* const kNoCells = "Cannot export data.\r\nThe grid has no cells in the range to export.";
const char* const kNothingWritten = "Cannot export data.\r\nThe export wrote nothing.";

} // namespace

// ================================================================ life
TQuarlexGridExport::TQuarlexGridExport(TComponent* AOwner)
    : TComponent(AOwner), FPage(std::make_unique<TkvPage>()), FGridHeader(std::make_unique<TkvColontitle>()),
      FGridFooter(std::make_unique<TkvColontitle>()), FExportOptions(std::make_unique<TExportOptions>()),
      FMacroValues(std::make_unique<TkvMacros>()), FCellArgs(std::make_unique<TExportCellEventArgs>()) {}

TQuarlexGridExport::~TQuarlexGridExport() = default;

void TQuarlexGridExport::Assign(const TPersistent* Source) {
    const auto* src = dynamic_cast<const TQuarlexGridExport*>(Source);
    if (src == nullptr) {
        TComponent::Assign(Source);
        return;
    }
    // The grid goes through SetGrid so the free-notification link moves from the old grid to the
    // new one. Only the range, options, colontitles and page are copied; event handlers are not
    // touched here.
    SetGrid(src->FGrid);
    FStartDataCol = src->FStartDataCol;
    FStartDataRow = src->FStartDataRow;
    FFinishDataCol = src->FFinishDataCol;
    FFinishDataRow = src->FFinishDataRow;
    FExportOptions->Assign(src->FExportOptions.get());
    FGridHeader->Assign(src->FGridHeader.get());
    FGridFooter->Assign(src->FGridFooter.get());
    FPage->Assign(src->FPage.get());
}

void TQuarlexGridExport::Loaded() {
    TComponent::Loaded();
    // Once the stored properties are read, the paper index is looked up from the stored page size;
    // a size of zero by zero keeps whatever index was loaded.
    if (FPage->GetWidth() != 0 || FPage->GetHeight() != 0)
        FPage->SetPaperIndex(PrinterInfo()->GetPaperIndex(TPoint(FPage->GetWidth(), FPage->GetHeight())));
}

void TQuarlexGridExport::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // When the watched grid is destroyed the pointer is dropped, so a later export fails with the
    // no-grid error instead of using a freed grid.
    if (Operation == TOperation::opRemove && AComponent == FGrid) FGrid = nullptr;
}

void TQuarlexGridExport::SetGrid(TCustomQuarlexGrid* value) {
    if (value == FGrid) return;
    // The link with the previous grid is removed first, so that grid no longer notifies this
    // exporter when it is freed.
    if (FGrid != nullptr) FGrid->RemoveFreeNotification(this);
    FGrid = value;
    if (FGrid != nullptr) FGrid->FreeNotification(this);
}

String TQuarlexGridExport::Header() const {
    return FGridHeader->Text()->Text();
}

void TQuarlexGridExport::SetHeader(const String& value) {
    FGridHeader->Text()->SetText(value);
}

String TQuarlexGridExport::Footer() const {
    return FGridFooter->Text()->Text();
}

void TQuarlexGridExport::SetFooter(const String& value) {
    FGridFooter->Text()->SetText(value);
}

// ================================================================ output
void TQuarlexGridExport::Write(const String& S) {
    // FStream is set only while ExportToStream runs, so output may only be written during an
    // export; empty strings write nothing.
    if (!S.empty()) FStream->WriteBuffer(S.data(), static_cast<Integer>(S.size()));
}

void TQuarlexGridExport::WriteLn(const String& S) {
    Write(S + "\r\n");
}

String TQuarlexGridExport::GetDefaultFileExt() {
    return FDefaultExt;
}

// ================================================================ geometry
Integer TQuarlexGridExport::PageWidth() const {
    // In landscape the stored width and height trade places, so the page's width is its stored
    // height.
    return FPage->GetOrientation() == TPrinterOrientation::poLandscape ? FPage->GetHeight() : FPage->GetWidth();
}

Integer TQuarlexGridExport::PageHeight() const {
    return FPage->GetOrientation() == TPrinterOrientation::poLandscape ? FPage->GetWidth() : FPage->GetHeight();
}

bool TQuarlexGridExport::IsCaption(Integer Col, Integer Row) const {
    // A cell in both the fixed columns and the fixed rows is a caption, one in both data ranges is
    // data, and one fixed in a single direction is a label, which is the fallback in the two
    // methods below.
    return Col < FExportStructure->FixedCols && Row < FExportStructure->FixedRows;
}

bool TQuarlexGridExport::IsData(Integer Col, Integer Row) const {
    return Col >= FExportStructure->FixedCols && Row >= FExportStructure->FixedRows;
}

TFont* TQuarlexGridExport::GetDefaultCellFont(Integer Col, Integer Row) const {
    if (IsData(Col, Row)) return FExportOptions->DataFont();
    if (IsCaption(Col, Row)) return FExportOptions->CaptionFont();
    return FExportOptions->LabelFont();
}

TColor TQuarlexGridExport::GetDefaultCellBackground(Integer Col, Integer Row) const {
    // Colors of clNone are replaced through CheckColor by DefaultBackground, so callers never
    // receive clNone.
    if (IsData(Col, Row)) return CheckColor(FExportOptions->DataColor());
    if (IsCaption(Col, Row)) return CheckColor(FExportOptions->CaptionColor());
    return CheckColor(FExportOptions->LabelColor());
}

TColor TQuarlexGridExport::GetCellColor(Integer Col, Integer Row) const {
    const bool fixedCol = Col < FExportStructure->FixedCols, fixedRow = Row < FExportStructure->FixedRows;
    if (fixedCol && fixedRow) return CheckColor(FExportOptions->CaptionColor());
    if (fixedCol || fixedRow) return CheckColor(FExportOptions->LabelColor());
    return CheckColor(FExportOptions->DataColor());
}

TColor TQuarlexGridExport::CheckColor(TColor c) {
    return c == clNone ? DefaultBackground() : c;
}

String TQuarlexGridExport::DefaultFontName() const {
    return FGrid != nullptr ? FGrid->Font()->Name() : String();
}

Integer TQuarlexGridExport::DefaultFontSize() const {
    // With no grid the defaults are size 12, color 0 and charset 1; the font name is empty.
    return FGrid != nullptr ? FGrid->Font()->Size() : 12;
}

TColor TQuarlexGridExport::DefaultFontColor() const {
    return FGrid != nullptr ? FGrid->Font()->Color() : TColor(0);
}

Integer TQuarlexGridExport::DefaultCharset() const {
    return FGrid != nullptr ? static_cast<Integer>(FGrid->Font()->Charset()) : 1;
}

Integer TQuarlexGridExport::GetDataColsOffset() const {
    // The offset counts the fixed columns only when row captions are printed, because only then do
    // they take up output columns ahead of the data.
    return FExportOptions->PrintRowCaptions() ? FExportStructure->FixedCols : 0;
}

Integer TQuarlexGridExport::GetDataRowsOffset() const {
    return FExportOptions->PrintColCaptions() ? FExportStructure->FixedRows : 0;
}

Integer TQuarlexGridExport::GetColNum(Integer Col) const {
    if (Col < FExportStructure->FixedCols) return Col;
    // Fixed columns keep their own index; a data column is moved to follow them. For example, with
    // 2 fixed columns, FirstDataCol 5 and row captions printed, column 5 becomes 2; without
    // captions it becomes 0.
    return Col - FirstDataCol + GetDataColsOffset();
}

Integer TQuarlexGridExport::GetRowNum(Integer Row) const {
    if (Row < FExportStructure->FixedRows) return Row;
    return Row - FirstDataRow + GetDataRowsOffset();
}

Integer TQuarlexGridExport::GetColsCount() const {
    // The clamp turns an empty range into zero data columns. With FirstDataCol 2 and LastDataCol
    // -1 the difference is -2, giving 0 plus the caption offset.
    return std::max<Integer>(LastDataCol - FirstDataCol + 1, 0) + GetDataColsOffset();
}

Integer TQuarlexGridExport::GetRowsCount() const {
    return std::max<Integer>(LastDataRow - FirstDataRow + 1, 0) + GetDataRowsOffset();
}

Integer TQuarlexGridExport::GetTableRowsCount() const {
    // Each visible grid header or footer adds one row to the table.
    return GetRowsCount() + (FGridHeader->GetVisible() ? 1 : 0) + (FGridFooter->GetVisible() ? 1 : 0);
}

Integer TQuarlexGridExport::GetColWidth(Integer Col) const {
    const Integer n = GetColNum(Col);
    // ColWidths, indexed by output column number, overrides the width; outside its range the
    // grid's own width for the structure column is used, and 0 when there is no grid.
    if (n >= 0 && static_cast<size_t>(n) < ColWidths.size()) return ColWidths[static_cast<size_t>(n)];
    return FGrid != nullptr ? FGrid->InternalGrid()->ColWidths(Col) : 0;
}

Integer TQuarlexGridExport::GetRowHeight(Integer Row) const {
    const Integer n = GetRowNum(Row);
    if (n >= 0 && static_cast<size_t>(n) < RowHeights.size()) return RowHeights[static_cast<size_t>(n)];
    return FGrid != nullptr ? FGrid->InternalGrid()->RowHeights(Row) : 0;
}

Integer TQuarlexGridExport::CaptionRowsWidth() {
    if (!FExportOptions->PrintRowCaptions()) return 0;
    Integer w = 0;
    // Only the fixed columns count, and only when row captions are printed.
    for (Integer c = 0; c < FExportStructure->FixedCols; ++c)
        w += GetColWidth(c);
    return w;
}

Integer TQuarlexGridExport::CaptionColsHeight() {
    if (!FExportOptions->PrintColCaptions()) return 0;
    Integer h = 0;
    for (Integer r = 0; r < FExportStructure->FixedRows; ++r)
        h += GetRowHeight(r);
    return h;
}

Integer TQuarlexGridExport::GetPageGridWidth() {
    Integer w = CaptionRowsWidth();
    // PageFirstCol and PageLastCol are the current page's columns, set by ExportData; the repeated
    // caption columns come first.
    for (Integer c = PageFirstCol; c <= PageLastCol; ++c)
        w += GetColWidth(c);
    return w;
}

Integer TQuarlexGridExport::GetPageGridHeight() {
    Integer h = CaptionColsHeight();
    for (Integer r = PageFirstRow; r <= PageLastRow; ++r)
        h += GetRowHeight(r);
    return h;
}

Integer TQuarlexGridExport::GetTableWidth() const {
    // This covers the whole exported range, unlike GetPageGridWidth, which covers only the current
    // page.
    Integer w = 0;
    if (FExportOptions->PrintRowCaptions())
        for (Integer c = 0; c < FExportStructure->FixedCols; ++c)
            w += GetColWidth(c);
    for (Integer c = FirstDataCol; c <= LastDataCol; ++c)
        w += GetColWidth(c);
    return w;
}

Integer TQuarlexGridExport::GetTableHeight() const {
    Integer h = 0;
    if (FExportOptions->PrintColCaptions())
        for (Integer r = 0; r < FExportStructure->FixedRows; ++r)
            h += GetRowHeight(r);
    for (Integer r = FirstDataRow; r <= LastDataRow; ++r)
        h += GetRowHeight(r);
    return h;
}

Integer TQuarlexGridExport::GetPageCount() const {
    // With either page list empty the count is zero.
    return static_cast<Integer>(HorzPages.size() * VertPages.size());
}

Integer TQuarlexGridExport::GetPageNum(Integer HorzPage, Integer VertPage) const {
    // Pages are numbered down each vertical run of pages first. With 2 horizontal and 3 vertical
    // pages, HorzPage 1 and VertPage 0 give 1*3+0+1 = 4.
    return HorzPage * static_cast<Integer>(VertPages.size()) + VertPage + 1;
}

Integer TQuarlexGridExport::ColsPerPage(Integer HorzPage) const {
    // The count is taken from the stored breaks. With HorzPages {7, 12}, page 1 gives 12+1-7 = 6,
    // and with row captions and 2 fixed columns that becomes 6+2+1 = 9.
    Integer n = HorzPages[static_cast<size_t>(HorzPage)] + 1;
    if (HorzPage > 0) n -= HorzPages[static_cast<size_t>(HorzPage) - 1];
    if (FExportOptions->PrintRowCaptions()) n += FExportStructure->FixedCols + 1;
    return n;
}

Integer TQuarlexGridExport::RowsPerPage(Integer VertPage) const {
    // The same calculation as ColsPerPage, using the vertical breaks and the fixed rows.
    Integer n = VertPages[static_cast<size_t>(VertPage)] + 1;
    if (VertPage > 0) n -= VertPages[static_cast<size_t>(VertPage) - 1];
    if (FExportOptions->PrintColCaptions()) n += FExportStructure->FixedRows + 1;
    return n;
}

void TQuarlexGridExport::TailColSpans(Integer& Col, Integer Row, Integer& ColSpan, Integer& RowSpan) const {
    ColSpan = RowSpan = 0;
    // The walk goes left from the column before Col, stays inside the data columns, and skips
    // cells whose ColSpan is below 2.
    for (Integer k = Col - 1; k >= FExportStructure->FixedCols; --k) {
        const TExportNode* n = FExportStructure->GetItem(k, Row);
        if (n->ColSpan < 2) continue;
        // Only the first spanning cell found is considered. If it still reaches Col, Col moves to
        // the span's start and its spans are reported; otherwise both spans stay 0. For example, a
        // span of 3 starting at column 3 covers Col 5 (5-3 = 2 < 3) but not Col 6.
        if (Col - k < n->ColSpan) {
            Col = k;
            ColSpan = n->ColSpan;
            RowSpan = n->RowSpan;
        }
        return;
    }
}

void TQuarlexGridExport::TailRowSpans(Integer Col, Integer& Row, Integer& ColSpan, Integer& RowSpan) const {
    ColSpan = RowSpan = 0;
    // Works like TailColSpans, going up the data rows for the first cell whose RowSpan is 2 or
    // more.
    for (Integer k = Row - 1; k >= FExportStructure->FixedRows; --k) {
        const TExportNode* n = FExportStructure->GetItem(Col, k);
        if (n->RowSpan < 2) continue;
        if (Row - k < n->RowSpan) {
            Row = k;
            ColSpan = n->ColSpan;
            RowSpan = n->RowSpan;
        }
        return;
    }
}

// ================================================================ cells
void TQuarlexGridExport::SetCellArgs(Integer Col, Integer Row) {
    TExportCellEventArgs& a = *FCellArgs;
    const TExportNode& n = *FExportStructure->GetItem(Col, Row);
    // The shared args object is cleared first, so nothing set for the previous cell, or by its
    // handler, carries over.
    a.Clear();
    a.Col = Col;
    a.Row = Row;
    a.CellType = n.NodeType;
    a.ColSpan = n.ColSpan;
    a.RowSpan = n.RowSpan;
    a.Color = GetCellColor(Col, Row);
    a.Alignment = n.Alignment();
    a.DimState = n.DimState;
    a.SubLevelNode = n.SubLevelNode;
    a.ColNode = n.ColNode;
    a.RowNode = n.RowNode;
    // Every border is drawn when DrawBorders is on; otherwise the set is empty. A handler in
    // ExportCell may still change this.
    a.Borders = FExportOptions->DrawBorders() ? AllCellBorders : TkvCellBorders();
    switch (n.NodeType) {
    case enData:
        a.FormatString = n.FormatString();
        a.Value = n.Value();
        a.IsNull = n.IsNull;
        // A data cell starts with no text and ValueStringSet false, so GetCellString formats its
        // value later.
        a.ValueString.clear();
        break;
    case enDimLabel:
        // Labels prefer the row node's label text and captions the dim state's display name; both
        // fall back to the node's stored text when the pointer is null.
        a.ValueString = n.RowNode != nullptr ? n.RowNode->LabelText() : String(n.Text());
        break;
    case enDimCaption:
        a.ValueString = n.DimState != nullptr ? n.DimState->DisplayName() : String(n.Text());
        break;
    case enFunction:
    case enSubFunction:
    case enSummary:
        a.ValueString = String(n.Text());
        break;
    case enNone:
        break;
    }
    // Every cell type except data is marked as already having its text, which GetCellString then
    // returns unchanged.
    a.ValueStringSet = n.NodeType != enData;
    const bool fixedCol = Col < FExportStructure->FixedCols, fixedRow = Row < FExportStructure->FixedRows;
    // The font follows the same caption, label and data split as GetCellColor.
    if (fixedCol && fixedRow)
        a.Font->Assign(FExportOptions->CaptionFont());
    else if (fixedCol || fixedRow)
        a.Font->Assign(FExportOptions->LabelFont());
    else
        a.Font->Assign(FExportOptions->DataFont());
}

void TQuarlexGridExport::ExportCell(Integer Col, Integer Row) {
    SetCellArgs(Col, Row);
    TExportCellEventArgs& a = *FCellArgs;
    // A general OnExportCell handler receives the whole args object and replaces the typed
    // handlers below; none of them run when it is assigned.
    if (OnExportCell) {
        OnExportCell(this, &a);
    } else {
        const TExportNode& n = *FExportStructure->GetItem(Col, Row);
        const bool before = FExportOptions->DrawBorders();
        // The border flag starts at the option's value so that a change by a handler can be
        // detected afterwards.
        bool draw = before;
        bool called = true;
        TFont* font = a.Font;
        switch (a.CellType) {
        case enData:
            if (OnExportDataCell)
                OnExportDataCell(this, Col, Row, a.Value, a.FormatString, font, a.Color, draw);
            else
                called = false;
            break;
        case enDimLabel:
            if (OnExportLabelCell)
                OnExportLabelCell(this, a.ValueString, font, a.Color, draw, n.RowNode);
            else
                called = false;
            break;
        case enDimCaption:
            if (OnExportCaptionCell)
                OnExportCaptionCell(this, a.ValueString, font, a.Color, draw, n.CaptionNode());
            else
                called = false;
            break;
        // Function, sub-function, summary and empty cells all go to the summary handler.
        default:
            if (OnExportSummaryCell)
                OnExportSummaryCell(this, a.ValueString, font, a.Color, draw, n.SubLevelNode);
            else
                called = false;
            break;
        }
        // A handler may hand back another font: its values become the cell's.
        if (font != a.Font && font != nullptr) a.Font->Assign(font);
        // Borders are rebuilt only when a typed handler actually ran and flipped the flag;
        // otherwise the set from SetCellArgs stays.
        if (called && draw != before) a.Borders = draw ? AllCellBorders : TkvCellBorders();
    }
    // The final text is taken after any handler ran, so it reflects whatever the handler left in
    // the args.
    a.ValueString = GetCellString();
}

template <typename F> String TQuarlexGridExport::WithSeparator(F&& format) const {
    const String& option = FExportOptions->DecimalSeparator();
    // When the option is empty or already matches the current decimal separator, formatting runs
    // without touching the global settings.
    if (option.empty() || option[0] == FormatSettings.DecimalSeparator) return format();
    // The scope changes the global separators only for the length of this one call.
    TSeparatorScope scope(option[0]);
    return format();
}

String TQuarlexGridExport::GetCellString() {
    TExportCellEventArgs& a = *FCellArgs;
    // Text that is not data, or that a handler has already supplied, is returned as it stands.
    if (a.CellType != enData || a.ValueStringSet) return a.ValueString;
    // A zero value with PrintEmptyWhenZero is treated as null, and the flag is written back into
    // the args.
    if (a.Value == 0 && FExportOptions->PrintEmptyWhenZero()) a.IsNull = true;
    if (a.IsNull) {
        // Null cells are blank unless FormatNulls is set; in that case zero is formatted with the
        // cell's format string.
        if (!FExportOptions->FormatNulls()) return String();
        return WithSeparator([&] { return FormatFloat(a.FormatString, 0); });
    }
    if (!a.FormatString.empty()) {
        std::string_view built;
        // The text stored when the structure was built is reused when BuiltText confirms it is
        // still valid; otherwise the value is formatted again.
        if (BuiltText(a, built)) return String(built);
        return WithSeparator([&] { return FormatFloat(a.FormatString, a.Value); });
    }
    // A data cell with no format string uses the general float conversion.
    return DataToStr(a.Value);
}

// The structure formatted every data cell with the cell's format when it was built. While the
// cell still holds its node's value and format, formats with the same separators and its text
// was not cut, that text is the one formatting again would give.
bool TQuarlexGridExport::BuiltText(const TExportCellEventArgs& a, std::string_view& text) const {
    // The structure keeps the first 50 characters of a text; a shorter one is whole.
    constexpr size_t kKeptChars = 50;
    const TGridExportStructure* s = FExportStructure.get();
    // Cells outside the structure, or a missing structure, always fall back to formatting.
    if (s == nullptr || a.Col < 0 || a.Row < 0 || a.Col >= s->ColCount || a.Row >= s->RowCount) return false;
    const TExportNode& n = *s->GetItem(a.Col, a.Row);
    if (n.NodeType != enData || n.IsNull) return false;
    const Double value = n.Value();
    // The values are compared bit for bit, so 0.0 and -0.0 count as different, and the same NaN
    // counts as equal.
    if (std::memcmp(&value, &a.Value, sizeof value) != 0 || n.FormatString() != a.FormatString) return false;
    const String& option = FExportOptions->DecimalSeparator();
    if (!option.empty() && option[0] != FormatSettings.DecimalSeparator) return false;
    // FBuiltDecimal and FBuiltThousand are the separators saved in ExportTo right after the
    // structure was built; if either has changed since then, the stored text is out of date.
    if (FormatSettings.DecimalSeparator != FBuiltDecimal || FormatSettings.ThousandSeparator != FBuiltThousand)
        return false;
    text = n.Text();
    // A text of exactly 50 characters may have been cut short, so it is not reused.
    return text.size() < kKeptChars;
}

String TQuarlexGridExport::DataToStr(Double Value) const {
    return WithSeparator([&] { return FloatToStr(Value); });
}

void TQuarlexGridExport::ReplaceChar(String& S, char Old, char New) {
    std::replace(S.begin(), S.end(), Old, New);
}

// ================================================================ colontitles
void TQuarlexGridExport::InitMacroValues() {
    // Entries 0 and 1 start at "1" and are overwritten during the walk: ExportData sets 1 to the
    // page count and ExportPage sets 0 to each page's one-based number.
    FMacroValues->Clear();
    FMacroValues->SetValue(Macros[0], "1");
    FMacroValues->SetValue(Macros[1], "1");
    FMacroValues->SetValue(Macros[2], DateToStr(Date()));
    // The time comes from the "t" format of FormatDateTime applied to the current moment.
    FMacroValues->SetValue(Macros[3], FormatDateTime("t", Now()));
}

String TQuarlexGridExport::GetMacroValue(const String& Name, const String& Value) {
    return Value;
}

void TQuarlexGridExport::SetColontitleArgs(Integer PageIndex, TkvColontitle* Colontitle,
                                           const TExportColontitleEvent& Handler) {
    TExportCellEventArgs& a = *FCellArgs;
    a.Clear();
    String text = Colontitle->Text()->Text();
    // Only a single trailing CRLF is removed, so the last line does not add an empty one.
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
    a.ValueString = text;
    a.Color = clWhite;
    a.Alignment = TAlignment::taCenter;
    a.Margin = Colontitle->Margin();
    a.Visible = Colontitle->GetVisible();
    a.Font->Assign(Colontitle->Font());
    const bool gridColontitle = Colontitle == FGridHeader.get() || Colontitle == FGridFooter.get();
    // Only the grid header and grid footer get borders, and only when DrawBorders is set; page
    // headers and footers never do.
    a.Borders = gridColontitle && FExportOptions->DrawBorders() ? AllCellBorders : TkvCellBorders();
    // Macros are replaced in list order, each over the text left by the ones before it.
    for (int i = 0; i < FMacroValues->GetCount(); ++i) {
        const String name = FMacroValues->GetName(i);
        ReplaceNoCase(a.ValueString, name, GetMacroValue(name, FMacroValues->GetValue(i)));
    }
    // The handler receives the text after macro replacement and may change it and the font.
    if (Handler) Handler(this, PageIndex, a.ValueString, a.Font);
}

String TQuarlexGridExport::PageColontitleText(TkvColontitle* Colontitle) const {
    // An invisible colontitle yields no text, whatever it holds.
    if (!Colontitle->GetVisible()) return String();
    String text = Colontitle->Text()->Text();
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
    if (text.empty()) {
        const bool handled = Colontitle == FPage->Header()   ? bool(OnExportPageHeader)
                             : Colontitle == FPage->Footer() ? bool(OnExportPageFooter)
                                                             : false;
        // An empty page header or footer with its event handler assigned returns a short sample
        // text instead of nothing, so a caller sees that the handler may still fill it. Grid
        // colontitles never get this.
        if (handled) text = "Ag";
    }
    return text;
}

void TQuarlexGridExport::ExportColontitle(TkvColontitle* Colontitle) {
    // The colontitle spans the whole exported width, caption columns included. For example, data
    // columns 5 to 9 with 2 printed caption columns give 5+2 = 7.
    FCellArgs->ColSpan = LastDataCol - FirstDataCol + 1 + GetDataColsOffset();
    FCellArgs->RowSpan = 1;
}

void TQuarlexGridExport::ExportHeader() {
    // The grid header is given page index 1 and the grid footer PageCount(), as the first and last
    // pages.
    SetColontitleArgs(1, FGridHeader.get(), OnExportHeader);
    ExportColontitle(FGridHeader.get());
}

void TQuarlexGridExport::ExportFooter() {
    SetColontitleArgs(PageCount(), FGridFooter.get(), OnExportFooter);
    ExportColontitle(FGridFooter.get());
}

void TQuarlexGridExport::ExportPageHeader(Integer PageIndex) {
    SetColontitleArgs(PageIndex, FPage->Header(), OnExportPageHeader);
    ExportColontitle(FPage->Header());
}

void TQuarlexGridExport::ExportPageFooter(Integer PageIndex) {
    SetColontitleArgs(PageIndex, FPage->Footer(), OnExportPageFooter);
    ExportColontitle(FPage->Footer());
}

// ================================================================ room on the page
TPoint TQuarlexGridExport::PaperSize() {
    return TPoint(PageWidth(), PageHeight());
}

TRect TQuarlexGridExport::PageMargins() {
    const TkvPageMargins& m = *FPage->Margins();
    return TRect(m.Left(), m.Top(), m.Right(), m.Bottom());
}

void TQuarlexGridExport::CheckPageRoom() {
    const TPoint paper = PaperSize();
    // With no paper size in either direction there is nothing to check; check also skips any
    // single side of zero or less.
    if (paper.X <= 0 && paper.Y <= 0) return;
    const TRect margins = PageMargins();
    Integer dpiX = FGrid->Canvas()->GetDeviceCaps(LOGPIXELSX),
            dpiY = FGrid->Canvas()->GetDeviceCaps(LOGPIXELSY);
    // A device that reports no resolution falls back to the screen's pixels per inch.
    if (dpiX <= 0) dpiX = ScreenPixelsPerInch();
    if (dpiY <= 0) dpiY = ScreenPixelsPerInch();
    // The grid's own pixels, as every writer scales them onto its pages.
    const TInternalGrid& g = *FGrid->InternalGrid();
    const TGridExportStructure& s = *FExportStructure;
    Integer width = 0, height = 0;
    if (FExportOptions->PrintRowCaptions())
        for (Integer c = 0; c < s.FixedCols; ++c)
            width += g.ColWidths(c);
    if (FExportOptions->PrintColCaptions())
        for (Integer r = 0; r < s.FixedRows; ++r)
            height += g.RowHeights(r);
    // The narrowest data column and lowest data row stand for the smallest cell a page must hold;
    // -1 marks "none seen yet" and is clamped to 0 for an empty range.
    Integer narrowest = -1, lowest = -1;
    for (Integer c = FirstDataCol; c <= LastDataCol; ++c)
        narrowest = narrowest < 0 ? g.ColWidths(c) : std::min(narrowest, g.ColWidths(c));
    for (Integer r = FirstDataRow; r <= LastDataRow; ++r)
        lowest = lowest < 0 ? g.RowHeights(r) : std::min(lowest, g.RowHeights(r));
    width += std::max<Integer>(narrowest, 0);
    height += std::max<Integer>(lowest, 0);
    // The grid header opens the first page and the footer closes the last; either may be the one
    // page there is.
    const Integer colontitles = std::max(FGridHeader->GetVisible() ? FGridHeader->Margin() : 0,
                                         FGridFooter->GetVisible() ? FGridFooter->Margin() : 0);
    auto mm = [](Integer pixels, Integer dpi) {
        // Pixels become whole millimetres, rounded up. For example, 96 pixels at 96 dpi is 25.4
        // mm, giving 26.
        return static_cast<Integer>(std::ceil(pixels * 25.4 / dpi));
    };
    auto check = [&](Integer side, Integer before, Integer after, Integer needed, const char* what,
                     const char* extent, const char* edges) {
        if (side <= 0) return;
        const Integer room = side - before - after;
        // The export fails when the margins leave no room at all, or less than the caption cells
        // plus one data cell need.
        if (room > 0 && room >= needed) return;
        throw EkvNoRoomOnPage("Cannot export data.\r\nThe margins leave no room for %s of the grid on the "
                                 "page: it is %d mm %s, its %s margins take %d mm, and the grid needs %d mm.",
                                 {String(what), side, String(extent), String(edges), before + after, needed});
    };
    check(paper.X, margins.Left, margins.Right, mm(width, dpiX), "a column", "wide", "left and right");
    // The larger margin of the visible grid header and footer is added, as given, to the height
    // the grid needs.
    check(paper.Y, margins.Top, margins.Bottom, mm(height, dpiY) + colontitles, "a row", "high",
          "top and bottom");
}

// ================================================================ the walk
void TQuarlexGridExport::Clear() {
    // Both page-break lists and both size-override lists are emptied; ColWidths and RowHeights
    // then no longer override the grid's sizes.
    HorzPages.clear();
    VertPages.clear();
    RowHeights.clear();
    ColWidths.clear();
}

void TQuarlexGridExport::ExportPrefix() {
    Clear();
    InitMacroValues();
}

void TQuarlexGridExport::ExportSuffix() {
    Clear();
}

void TQuarlexGridExport::ExportRow(Integer Row) {
    // Caption columns are written ahead of each row, on every page, when row captions are printed.
    if (FExportOptions->PrintRowCaptions())
        for (Integer c = 0; c < FExportStructure->FixedCols; ++c)
            ExportCell(c, Row);
    for (Integer c = PageFirstCol; c <= PageLastCol; ++c)
        ExportCell(c, Row);
}

void TQuarlexGridExport::ExportCol(Integer Col) {
    if (FExportOptions->PrintColCaptions())
        for (Integer r = 0; r < FExportStructure->FixedRows; ++r)
            ExportCell(Col, r);
    // This covers the whole data row range, not only the current page's rows.
    for (Integer r = FirstDataRow; r <= LastDataRow; ++r)
        ExportCell(Col, r);
}

void TQuarlexGridExport::ExportPageData(Integer HorzPage, Integer VertPage) {
    // The fixed caption rows are repeated at the top of every page when column captions are
    // printed.
    if (FExportOptions->PrintColCaptions())
        for (Integer r = 0; r < FExportStructure->FixedRows; ++r)
            ExportRow(r);
    for (Integer r = PageFirstRow; r <= PageLastRow; ++r)
        ExportRow(r);
}

void TQuarlexGridExport::ExportPage(Integer HorzPage, Integer VertPage) {
    // pageIndex is zero-based for the handlers, while the page-number macro receives the one-based
    // number.
    const Integer pageIndex = GetPageNum(HorzPage, VertPage) - 1;
    // OnExportPage runs before the page-number macro is updated for this page.
    if (OnExportPage) OnExportPage(this, pageIndex);
    FMacroValues->SetValue(Macros[0], IntToStr(pageIndex + 1));
    if (FPage->Header()->GetVisible()) ExportPageHeader(pageIndex);
    // The grid header opens only the top page of each horizontal run, and the grid footer closes
    // only the bottom one.
    if (VertPage == 0 && FGridHeader->GetVisible()) ExportHeader();
    ExportPageData(HorzPage, VertPage);
    if (VertPage == static_cast<Integer>(VertPages.size()) - 1 && FGridFooter->GetVisible()) ExportFooter();
    if (FPage->Footer()->GetVisible()) ExportPageFooter(pageIndex);
}

void TQuarlexGridExport::ExportData() {
    // The page lists must be filled between ExportPrefix and this walk; if either list is empty,
    // no page is exported.
    FMacroValues->SetValue(Macros[1], IntToStr(PageCount()));
    for (size_t i = 0; i < HorzPages.size(); ++i) {
        // Each page starts right after the last column or row of the one before it, and each break
        // holds the last index of its page.
        PageFirstCol = i == 0 ? FirstDataCol : PageLastCol + 1;
        PageLastCol = HorzPages[i];
        for (size_t j = 0; j < VertPages.size(); ++j) {
            PageFirstRow = j == 0 ? FirstDataRow : PageLastRow + 1;
            PageLastRow = VertPages[j];
            ExportPage(static_cast<Integer>(i), static_cast<Integer>(j));
        }
    }
}

void TQuarlexGridExport::ExportTo() {
    // ExportToFile reads this flag after the export and treats false as nothing written.
    FExported = false;
    // An export that writes nothing says why instead of returning as if it had written.
    if (FGrid == nullptr) throw EkvNothingToExport(kNoGrid);
    // Freed, and forgotten, on every path out.
    struct TRelease {
        std::unique_ptr<TGridExportStructure>& Slot;
        ~TRelease() { Slot.reset(); }
    } release{FExportStructure};
    // A null structure means the grid could not build one, and the message says whether the cube
    // is missing or merely inactive.
    FExportStructure = FGrid->BuildExportStructure();
    if (!FExportStructure) throw EkvNothingToExport(FGrid->Quarlex() == nullptr ? kNoCube : kCubeNotActive);
    // The separators at build time are saved so BuiltText can tell whether the stored texts still
    // match.
    FBuiltDecimal = FormatSettings.DecimalSeparator;
    FBuiltThousand = FormatSettings.ThousandSeparator;
    const TGridExportStructure& s = *FExportStructure;
    // The start of the range is raised to the first data column and row, so fixed cells are never
    // counted as data.
    FirstDataCol = std::max(FStartDataCol, s.FixedCols);
    FirstDataRow = std::max(FStartDataRow, s.FixedRows);
    LastDataCol = FFinishDataCol;
    // A finish before the start, past the end, or with both start and finish at 0 means "to the
    // last column". For example, with ColCount 10 and both at 0, LastDataCol becomes 9.
    if (FFinishDataCol < FStartDataCol || FFinishDataCol >= s.ColCount || (FFinishDataCol == 0 && FStartDataCol == 0))
        LastDataCol = s.ColCount - 1;
    LastDataRow = FFinishDataRow;
    if (FFinishDataRow < FStartDataRow || FFinishDataRow >= s.RowCount || (FFinishDataRow == 0 && FStartDataRow == 0))
        LastDataRow = s.RowCount - 1;
    // A structure with no data columns gets -1, so the count is just the caption offset, and it is
    // 0 when captions are off.
    if (s.ColCount == s.FixedCols) LastDataCol = -1;
    if (s.RowCount == s.FixedRows) LastDataRow = -1;
    if (GetColsCount() <= 0 || GetRowsCount() <= 0) throw EkvNothingToExport(kNoCells);
    struct TClearLists {
        TQuarlexGridExport* Self;
        ~TClearLists() { Self->Clear(); }
    };
    // The room check comes before FExported is set, so a page that is too small leaves the flag
    // false.
    if (UsesPage()) CheckPageRoom();
    FExported = true;
    ExportPrefix();
    // This guard is created only after ExportPrefix, so the lists are cleared even when a handler
    // or the walk throws.
    TClearLists clearLists{this};
    if (OnBeforeExportData) OnBeforeExportData(this);
    ExportData();
    if (OnAfterExportData) OnAfterExportData(this);
    ExportSuffix();
}

void TQuarlexGridExport::ExportToStream(TStream* Stream) {
    struct TForget {
        TStream*& Slot;
        ~TForget() { Slot = nullptr; }
    } forget{FStream};
    // The guard resets FStream on every way out, so Write cannot reach the stream after the export
    // ends.
    FStream = Stream;
    ExportTo();
}

void TQuarlexGridExport::ExportToFile(const String& FileName) {
    // The target name is kept on the exporter before writing starts.
    FFileName = FileName;
    // The writing happens into a temporary file, which replaces the target only when the export
    // succeeded and got as far as writing: one that fails or finds nothing to write (and says
    // so) leaves an existing file as it was.
    SaveFileSafely(FileName, [&](TStream& stream) {
        ExportToStream(&stream);
        // A return without an export is turned into an error, so the temporary file does not
        // replace the target.
        if (!FExported) throw EkvNothingToExport(kNothingWritten);
    });
}

// ================================================================ one-call exports
void ExportGridToStream(const TQuarlexGridExportClass& ExportClass, TCustomQuarlexGrid* Grid,
                        TStream* Stream) {
    // The class must create a TQuarlexGridExport or a descendant, since the result is cast without
    // a check; the exporter has no owner and is freed on return, or on throw.
    std::unique_ptr<TQuarlexGridExport> exporter(
        static_cast<TQuarlexGridExport*>(ExportClass.Create(nullptr)));
    exporter->SetGrid(Grid);
    exporter->ExportToStream(Stream);
}

void ExportGridToFile(const TQuarlexGridExportClass& ExportClass, TCustomQuarlexGrid* Grid,
                      const String& FileName) {
    std::unique_ptr<TQuarlexGridExport> exporter(
        static_cast<TQuarlexGridExport*>(ExportClass.Create(nullptr)));
    exporter->SetGrid(Grid);
    exporter->ExportToFile(FileName);
}

// ================================================================ forms
namespace {

const bool registered = [] {
    // Properties are registered once, during static initialization, through this flag's
    // initializer.
    RegisterProperties<TQuarlexGridExport, TComponent>([](TPropertyList<TQuarlexGridExport>& p) {
        using X = TQuarlexGridExport;
        p.ObjectProp("Page", &X::Page);
        // PageCount is read-only, with a setter that does nothing, and is never written to a form.
        p.IntegerProp("PageCount", &X::PageCount, [](X&, Integer) {}).NeverStored();
        p.ObjectProp("GridHeader", &X::GridHeader);
        p.ObjectProp("GridFooter", &X::GridFooter);
        // Header and Footer read and write the same text as GridHeader and GridFooter, so they are
        // never stored and the text is not saved twice.
        p.StringProp("Header", &X::Header, &X::SetHeader).NeverStored();
        p.StringProp("Footer", &X::Footer, &X::SetFooter).NeverStored();
        p.ComponentProp("Grid", &X::Grid, &X::SetGrid);
        // A default of 0 matches ExportTo, where a start and finish of 0 exports the whole range.
        p.IntegerProp("StartDataCol", &X::StartDataCol, &X::SetStartDataCol).Default(0);
        p.IntegerProp("StartDataRow", &X::StartDataRow, &X::SetStartDataRow).Default(0);
        p.IntegerProp("FinishDataCol", &X::FinishDataCol, &X::SetFinishDataCol).Default(0);
        p.IntegerProp("FinishDataRow", &X::FinishDataRow, &X::SetFinishDataRow).Default(0);
        p.ObjectProp("ExportOptions", &X::ExportOptions);
    });
    return true;
}();

} // namespace

} // namespace kv
