#include "bridges/kvQR.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "engine/kvQuarlex.h"
#include "foundation/kvdConst.h"
#include "grid/kvInternalGrid.h"
#include "platform/runtime/ClassRegistry.h"
#include "platform/design/DesignIntf.h"
#include "platform/runtime/Filer.h"

namespace kv {

const TFontCellData QRDefaultFont{"Arial", 0, 10, TFontStyles{}, TFontPitch::fpDefault};

namespace {

constexpr double kMMPerInch = 25.4;
// Band pixels: the frame's inset from the band's edges in the consistent layout, the gap a
// column keeps beyond its widest text, and the text's inset within its cell.
constexpr Integer kInset = 15;
constexpr Integer kColumnGap = 7;
constexpr double kTextPad = 3;
// More column pages than this in the grid-like layout means the row captions alone fill a page.
constexpr Integer kMaxGridSimilarPages = 100;
constexpr Integer kPrefetchRows = 16;
// Texts whose widths are kept per font while preparing.
constexpr size_t kMeasuredTexts = 1 << 16;

TFontCellData CellFontOf(const TFont& font) {
    return TFontCellData{font.Name(), font.Color(), font.Size(), font.Style(), font.Pitch()};
}

// The font as a canvas of the given resolution needs it: the same size in points.
TFontData FontDataAt(const TFontCellData& font, Integer pixelsPerInch) {
    TFontData d;
    d.Name = font.Name;
    d.Height = -MulDiv(font.Size, pixelsPerInch, 72);
    d.Style = font.Style;
    d.Color = font.Color;
    d.Pitch = font.Pitch;
    return d;
}

void SetFontCellData(TFont& font, const TFontCellData& data) {
    font.SetName(data.Name);
    font.SetColor(data.Color);
    font.SetSize(data.Size);
    font.SetStyle(data.Style);
    font.SetPitch(data.Pitch);
}

} // namespace

// ================================================================ TQRTrelmGridBand
TQRTrelmGridBand::TQRTrelmGridBand(TComponent* AOwner)
    : TQRLoopBand(AOwner), FExportOptions(std::make_unique<TExportOptions>()) {
    FExportOptions->SetUseFontStyles(true);
    TFont font;
    SetFontCellData(font, QRDefaultFont);
    FExportOptions->SetDataFont(&font);
    FExportOptions->SetLabelFont(&font);
    FExportOptions->SetCaptionFont(&font);
    FExportOptions->SetDataColor(0xFFFFFF);
    FExportOptions->SetCaptionColor(0xFFFFFF);
    FExportOptions->SetLabelColor(0xFFFFFF);
}

TQRTrelmGridBand::~TQRTrelmGridBand() {
    SetQuarlexGrid(nullptr);
}

void TQRTrelmGridBand::SetQuarlexGrid(TCustomQuarlexGrid* Value) {
    if (Value == FQuarlexGrid) return;
    if (FQuarlexGrid != nullptr) FQuarlexGrid->RemoveFreeNotification(this);
    FQuarlexGrid = Value;
    if (FQuarlexGrid != nullptr) FQuarlexGrid->FreeNotification(this);
}

void TQRTrelmGridBand::Notification(TComponent* AComponent, TOperation Operation) {
    TQRLoopBand::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FQuarlexGrid) FQuarlexGrid = nullptr;
}

void TQRTrelmGridBand::SetExportOptions(const TExportOptions* Value) {
    if (Value == nullptr || Value == FExportOptions.get()) return;
    FExportOptions->Assign(Value);
}

void TQRTrelmGridBand::SetExportOptions(std::unique_ptr<TExportOptions> Value) {
    if (Value == nullptr || Value.get() == FExportOptions.get()) return;
    FExportOptions = std::move(Value);
}

String TQRTrelmGridBand::BandTypeName() const {
    return "TrelmGridBand";
}

// ================================================================ TQRTrelmGridControl
// What one print needs: where the band is, its scale and the printer's canvas.
struct TQRTrelmGridControl::TGeometry {
    TQRTrelmGridBand* Band = nullptr;
    const TQRPrinter* Printer = nullptr;
    TCanvas* Canvas = nullptr;
    double OfsX = 0, OfsY = 0;
    double XScale = 0, YScale = 0;
    Integer W = 0, H = 0;        // band pixels
    Integer Top = 0, Bottom = 0; // device pixels
    Integer FontOnCanvas = -1;

    // Band pixels from the band's top-left corner to device pixels on the page.
    Integer X(double px) const { return Printer->XPos(OfsX + px * XScale); }
    Integer Y(double px) const { return Printer->YPos(OfsY + px * YScale); }
    // A distance in band pixels as device pixels, at least one.
    Integer PenX(double px) const {
        return std::max<Integer>(
            1, static_cast<Integer>(Round(px * XScale * Printer->PixelsPerInch() / kMMPerInch)));
    }
    Integer PenY(double px) const {
        return std::max<Integer>(
            1, static_cast<Integer>(Round(px * YScale * Printer->PixelsPerInch() / kMMPerInch)));
    }
};

TQRTrelmGridControl::TQRTrelmGridControl(TComponent* AOwner) : TQRPrintable(AOwner) {
    SetParentFont(true);
    SetAlignment(TAlignment::taLeftJustify);
}

TQRTrelmGridControl::~TQRTrelmGridControl() {
    DisposeArray();
}

TQRTrelmGridBand* TQRTrelmGridControl::BandParent() const {
    return dynamic_cast<TQRTrelmGridBand*>(Parent());
}

void TQRTrelmGridControl::DisposeArray() {
    TQRGridData().swap(FCells);
    TQRColumnData().swap(FColumns);
    TQRLevelData().swap(FLevels);
    FFonts.clear();
    FPageCount = 0;
    FHeaderRows = 0;
    FRowCount = 0;
    FFixedCols = 0;
}

void TQRTrelmGridControl::SetName(const String& Name) {
    TQRPrintable::SetName(Name);
    SizeToName();
}

void TQRTrelmGridControl::SetParent(TWinControl* AParent) {
    TQRPrintable::SetParent(AParent);
    SizeToName();
}

void TQRTrelmGridControl::SizeToName() {
    // In the designer the control is just its name on the band.
    if (Parent() == nullptr) return;
    TCanvas* c = Canvas();
    c->Font()->Assign(Font());
    const TSize size = c->TextExtent(Name());
    SetBounds(Left(), Top(), size.cx, size.cy);
}

void TQRTrelmGridControl::Paint() {
    TQRPrintable::Paint();
    TCanvas* c = Canvas();
    c->Font()->Assign(Font());
    c->Brush()->SetStyle(TBrushStyle::bsClear);
    c->TextOut(0, 0, Name());
}

double TQRTrelmGridControl::Pixel2Ofs(double Pixels) const {
    const TQRTrelmGridBand* band = BandParent();
    if (band == nullptr || band->Width() <= 0) return 0;
    return band->Size()->Width() * Pixels / band->Width();
}

Integer TQRTrelmGridControl::FontIndex(const TFontCellData& Font) {
    for (size_t i = FFonts.size(); i-- > 0;)
        if (FFonts[i] == Font) return static_cast<Integer>(i);
    FFonts.push_back(Font);
    return static_cast<Integer>(FFonts.size() - 1);
}

// ---------------------------------------------------------------- preparing
void TQRTrelmGridControl::Prepare() {
    TQRPrintable::Prepare();
    DisposeArray();
    TQRTrelmGridBand* band = BandParent();
    if (band == nullptr) return;
    band->SetPrintCount(0);
    TCustomQuarlexGrid* grid = band->QuarlexGrid();
    if (grid == nullptr || grid->Quarlex() == nullptr || !grid->Quarlex()->Active()) return;
    std::unique_ptr<TGridExportStructure> structure = grid->BuildExportStructure();
    if (structure == nullptr) return;
    try {
        PrepareStructure(*structure);
    } catch (...) {
        DisposeArray();
        band->SetPrintCount(0);
        throw;
    }
}

void TQRTrelmGridControl::PrepareStructure(TGridExportStructure& S) {
    DisposeArray();
    TQRTrelmGridBand* band = BandParent();
    if (band == nullptr) return;
    band->SetPrintCount(0);
    const Integer cols = S.ColCount, rows = S.RowCount;
    if (cols <= 0 || rows <= 0) return;
    const TExportOptions& options = *band->ExportOptions();
    const TQRPrintCellEvent& onPrintCell = band->OnPrintCell;

    // Cells no span covers are told apart from covered ones by an owner still unset.
    TkvQRCell blank;
    blank.OwnerCol = -1;
    blank.OwnerRow = -1;
    FCells.assign(static_cast<size_t>(cols), std::vector<TkvQRCell>(static_cast<size_t>(rows), blank));
    FColumns.assign(static_cast<size_t>(cols), TQRColumnInfo{});

    // The fonts of the three kinds of cell, at the measuring canvas's resolution.
    TFont* kindFonts[3] = {options.DataFont(), options.CaptionFont(), options.LabelFont()};
    const TColor kindColors[3] = {options.DataColor(), options.CaptionColor(), options.LabelColor()};
    Integer kindFontIndex[3];
    for (int k = 0; k < 3; ++k)
        kindFontIndex[k] = FontIndex(CellFontOf(*kindFonts[k]));
    TFont work;
    work.SetPixelsPerInch(QRDesignPixelsPerInch);

    // Texts are measured in the fonts they print in and brought back to band pixels, rounded up:
    // the fonts of the band's coarser pixels are a little narrower, and a column sized by them
    // leaves the printed text on its borders or cuts it.
    const Integer ppi = ParentReport() != nullptr ? QRPrinter().PixelsPerInch() : QRDesignPixelsPerInch;
    const double toBand = static_cast<double>(QRDesignPixelsPerInch) / std::max<Integer>(1, ppi);
    TCanvas* canvas = Canvas();
    const TFontData savedFont = canvas->Font()->Data();
    std::vector<TFontData> measureFonts;
    std::vector<std::unordered_map<String, Integer>> widths;
    Integer fontOnCanvas = -1;
    try {
        for (Integer i = 0; i < cols; ++i) {
            std::vector<TkvQRCell>& column = FCells[static_cast<size_t>(i)];
            Integer widest = -1;
            for (Integer j = 0; j < rows; ++j) {
                // Down a column the nodes lie a whole structure row apart, on a new memory page
                // each: fetched ahead, or every read waits for memory.
                if (j + kPrefetchRows < rows) __builtin_prefetch(S.GetItem(i, j + kPrefetchRows));
                TExportNode& N = *S.GetItem(i, j);
                TkvQRCell& c = column[static_cast<size_t>(j)];
                if (N.NodeType == enNone) {
                    c.Empty = true;
                    // An empty cell under no span stands for itself.
                    if (c.OwnerCol < 0) {
                        c.OwnerCol = i;
                        c.OwnerRow = j;
                    }
                    continue;
                }
                const Integer lastCol = std::min(cols - 1, i + std::max(N.ColSpan, 1) - 1);
                const Integer lastRow = std::min(rows - 1, j + std::max(N.RowSpan, 1) - 1);
                for (Integer a = i; a <= lastCol; ++a) {
                    std::vector<TkvQRCell>& spanned = FCells[static_cast<size_t>(a)];
                    for (Integer b = j; b <= lastRow; ++b) {
                        spanned[static_cast<size_t>(b)].OwnerCol = i;
                        spanned[static_cast<size_t>(b)].OwnerRow = j;
                    }
                }
                const int kind = N.NodeType == enData ? 0 : N.NodeType == enDimCaption ? 1 : 2;
                TColor color = kindColors[kind];
                c.Empty = false;
                Integer fontIndex = kindFontIndex[kind];
                if (onPrintCell) {
                    work.Assign(kindFonts[kind]);
                    onPrintCell(band, N, &work, color);
                    fontIndex = FontIndex(CellFontOf(work));
                }

                switch (N.NodeType) {
                case enData:
                    if (N.IsNull)
                        c.Text.clear();
                    else if (!onPrintCell && N.Text().size() < 50)
                        // The structure formatted the value with the same format already; only a
                        // text it had to cut is formatted again.
                        c.Text.assign(N.Text());
                    else
                        c.Text = FormatFloat(N.FormatString(), N.Value());
                    break;
                case enDimLabel: {
                    const TLabelNode* label = N.RowNode != nullptr ? N.RowNode : N.ColNode;
                    if (label != nullptr) c.Text = label->GetLabelText();
                    break;
                }
                case enFunction:
                case enSubFunction:
                case enSummary:
                    if (N.SubLevelNode != nullptr) c.Text = N.SubLevelNode->GetText();
                    break;
                default:
                    break;
                }
                // A tab or line break of a member name is a blank on paper, as on every page.
                c.Text = ControlsAsBlanks(c.Text);

                if (c.Text.empty())
                    c.TextWidth = 0;
                else {
                    // Grids repeat their texts (counts, totals, member names): a text measured
                    // once in a font keeps its width.
                    if (widths.size() < FFonts.size()) widths.resize(FFonts.size());
                    auto& known = widths[static_cast<size_t>(fontIndex)];
                    const auto hit = known.find(c.Text);
                    if (hit != known.end())
                        c.TextWidth = hit->second;
                    else {
                        if (fontIndex != fontOnCanvas) {
                            while (measureFonts.size() < FFonts.size())
                                measureFonts.push_back(FontDataAt(FFonts[measureFonts.size()], ppi));
                            canvas->Font()->SetData(measureFonts[static_cast<size_t>(fontIndex)]);
                            fontOnCanvas = fontIndex;
                        }
                        c.TextWidth =
                            static_cast<Integer>(std::ceil(canvas->TextWidth(c.Text) * toBand - 1e-9));
                        if (known.size() >= kMeasuredTexts) known.clear();
                        known.emplace(c.Text, c.TextWidth);
                    }
                }
                c.Font = fontIndex;
                c.Color = color;
                c.RowSpan = N.RowSpan;
                c.ColSpan = N.ColSpan;
                c.Area = j < S.FixedRows ? 2 : i < S.FixedCols ? 0 : 1;
                if (c.ColSpan < 2) widest = std::max(widest, c.TextWidth);
            }
            FColumns[static_cast<size_t>(i)].TextWidth = widest;
        }
    } catch (...) {
        canvas->Font()->SetData(savedFont);
        throw;
    }
    canvas->Font()->SetData(savedFont);

    FRowCount = rows;
    FFixedCols = std::min(S.FixedCols, cols);
    FHeaderRows = S.FixedRows;
    if (TCustomQuarlexGrid* grid = band->QuarlexGrid()) {
        Integer col = 0, row = 0;
        grid->DataToRawCoord(col, row);
        FHeaderRows = row;
    }
    FHeaderRows = std::clamp<Integer>(FHeaderRows, 0, rows);

    if (band->ReportMode() == xrmGridSimilar)
        PrepareGridSimilar(S);
    else
        PrepareConsistent(S);
}

void TQRTrelmGridControl::PrepareConsistent(TGridExportStructure& S) {
    TQRTrelmGridBand* band = BandParent();
    const Integer W = band->Width();
    const Integer cols = static_cast<Integer>(FColumns.size());
    FLevels.assign(1, TQRLevelInfo{});
    Integer x = kInset;
    for (Integer i = 0; i < cols;) {
        TQRColumnInfo& column = FColumns[static_cast<size_t>(i)];
        if (x + column.TextWidth + kColumnGap > W - (kInset + 1)) {
            column.TextWidth = std::min(column.TextWidth, W - (2 * kInset + 1) - kColumnGap);
            // A column too wide for any page goes, cut, on the page that still has room for it
            // alone, rather than leaving that page empty.
            if (FLevels.back().FirstCol != i) {
                FLevels.back().Width = x - kInset;
                FLevels.back().LastCol = i - 1;
                FLevels.push_back(TQRLevelInfo{0, i, 0});
                x = kInset;
                continue;
            }
        }
        column.Width = column.TextWidth + kColumnGap;
        column.Page = static_cast<Integer>(FLevels.size()) - 1;
        column.Left = x;
        x += column.Width;
        ++i;
    }
    FPageCount = static_cast<Integer>(FLevels.size());
    band->SetPrintCount(static_cast<Integer>(
        std::min<Int64>(Int64(S.RowCount) * FPageCount, std::numeric_limits<Integer>::max())));
}

void TQRTrelmGridControl::PrepareGridSimilar(TGridExportStructure& S) {
    TQRTrelmGridBand* band = BandParent();
    const Integer W = band->Width();
    const Integer cols = static_cast<Integer>(FColumns.size());
    Integer fixedWidth = 0;
    for (Integer i = 0; i < FFixedCols; ++i) {
        TQRColumnInfo& column = FColumns[static_cast<size_t>(i)];
        column.Width = column.TextWidth + kColumnGap;
        column.Page = -1;
        column.Left = fixedWidth;
        fixedWidth += column.Width;
    }
    FLevels.assign(1, TQRLevelInfo{0, FFixedCols, 0});
    Integer x = fixedWidth;
    for (Integer i = FFixedCols; i < cols;) {
        TQRColumnInfo& column = FColumns[static_cast<size_t>(i)];
        if (x + column.TextWidth + kColumnGap > W) {
            FLevels.back().Width = x;
            FLevels.back().LastCol = i - 1;
            FLevels.push_back(TQRLevelInfo{0, i, 0});
            x = fixedWidth;
            if (static_cast<Integer>(FLevels.size()) > kMaxGridSimilarPages)
                throw Exception(
                    "В этом режиме отчет не может быть распечатан - названия измерений по оси строк не "
                    "помещаются на листе");
            continue;
        }
        column.Width = column.TextWidth + kColumnGap;
        column.Page = static_cast<Integer>(FLevels.size()) - 1;
        column.Left = x;
        x += column.Width;
        ++i;
    }
    FPageCount = static_cast<Integer>(FLevels.size());
    band->SetPrintCount(static_cast<Integer>(
        std::min<Int64>(Int64(S.RowCount) * FPageCount, std::numeric_limits<Integer>::max())));
}

void TQRTrelmGridControl::UnPrepare() {
    TQRPrintable::UnPrepare();
    DisposeArray();
    if (TQRTrelmGridBand* band = BandParent()) band->SetPrintCount(0);
    FLastPageNumber = -1;
    FHeadPrinted = false;
}

// ---------------------------------------------------------------- printing
bool TQRTrelmGridControl::BeginPrint(double OfsX, double OfsY, TGeometry& G) {
    G.Band = BandParent();
    if (G.Band == nullptr || FCells.empty() || FPageCount <= 0 || FRowCount <= 0) return false;
    G.W = G.Band->Width();
    G.H = G.Band->Height();
    // A band without pixels has no scale to print with.
    if (G.W <= 0 || G.H <= 0) return false;
    FXScale = G.Band->Size()->Width() / G.W;
    FYScale = G.Band->Size()->Height() / G.H;
    G.XScale = FXScale;
    G.YScale = FYScale;
    G.Printer = &QRPrinter();
    G.Canvas = G.Printer->Canvas();
    if (G.Canvas == nullptr) return false;
    G.OfsX = OfsX;
    G.OfsY = OfsY;
    G.Top = G.Printer->YPos(OfsY);
    G.Bottom = G.Printer->YPos(OfsY + G.Band->Size()->Height());
    G.Canvas->SetTextAlign(TA_LEFT | TA_TOP);
    return true;
}

void TQRTrelmGridControl::Print(double OfsX, double OfsY) {
    TQRPrintable::Print(OfsX, OfsY);
    const TQRTrelmGridBand* band = BandParent();
    if (band == nullptr) return;
    if (band->ReportMode() == xrmGridSimilar)
        PrintGridSimilar(OfsX, OfsY);
    else
        PrintConsistent(OfsX, OfsY);
}

void TQRTrelmGridControl::DrawCellText(TGeometry& G, const TRect& Rect, const TkvQRCell& Cell,
                                       const String& Text, TColor BgColor) {
    TCanvas& canvas = *G.Canvas;
    if (Cell.Font != G.FontOnCanvas) {
        canvas.Font()->SetData(FontDataAt(CellFont(Cell), G.Printer->PixelsPerInch()));
        G.FontOnCanvas = Cell.Font;
    }
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.Brush()->SetColor(BgColor);
    // Placed by the printer's own measure of the text; the layout's widths came from 96 dpi.
    const TSize ext = canvas.TextExtent(Text);
    const Integer pad = G.X(kTextPad) - G.X(0);
    const Integer y =
        Rect.Top + std::max<Integer>(static_cast<Integer>(Round((Rect.Height() - ext.cy) / 2.0)), 0);
    Integer x = Rect.Left + pad;
    if (Cell.Area == 1)
        x = std::max(Rect.Left + pad, Rect.Right - pad - ext.cx);
    else if (Cell.Area == 2)
        x = std::max<Integer>(Rect.Left + pad,
                              static_cast<Integer>(Round((Rect.Left + Rect.Right - ext.cx) / 2.0)));
    canvas.TextRect(Rect, x, y, Text);
    canvas.Brush()->SetColor(0);
}

void TQRTrelmGridControl::Line(TGeometry& G, double PenPixels, double X1, double Y1, double X2, double Y2) {
    TCanvas& canvas = *G.Canvas;
    canvas.Pen()->SetStyle(TPenStyle::psSolid);
    canvas.Pen()->SetColor(clBlack);
    canvas.Pen()->SetWidth(Y1 == Y2 ? G.PenY(PenPixels) : G.PenX(PenPixels));
    canvas.MoveTo(G.X(X1), G.Y(Y1));
    canvas.LineTo(G.X(X2), G.Y(Y2));
}

void TQRTrelmGridControl::PrintConsistent(double OfsX, double OfsY) {
    TGeometry G;
    if (!BeginPrint(OfsX, OfsY, G)) return;
    const Integer n = G.Band->Count(), P = FPageCount, F = FHeaderRows;
    const Integer cols = static_cast<Integer>(FColumns.size());
    // Header rows block by block, one block per column page; then each data row once per page.
    const bool header = F > 0 && n / P < F;
    const Integer row = header ? n % F : n / P;
    const Integer page = header ? n / F : n % P;
    if (row < 0 || row >= FRowCount || page < 0 || page >= P) return;

    if (P > 1 && (!header || row == 0)) {
        PrintLevelMark(page + 1, OfsX + Pixel2Ofs(kColumnGap), OfsY);
        PrintLevelMark(page + 1, OfsX + Pixel2Ofs(G.W - kColumnGap), OfsY);
    }

    struct TPiece {
        double Left, Right;
        bool LeftBorder, RightBorder;
    };
    std::vector<TPiece> pieces;
    double lastRight = kInset;
    const Integer first = FLevels[static_cast<size_t>(page)].FirstCol;
    for (Integer i = first; i < cols && FColumns[static_cast<size_t>(i)].Page == page; ++i) {
        const TkvQRCell& c = FCells[static_cast<size_t>(i)][static_cast<size_t>(row)];
        const TkvQRCell* owner;
        double left;
        bool leftBorder = false;
        if (i == first) {
            // A span that began on an earlier page shows its owner's text here.
            owner = &FCells[static_cast<size_t>(c.OwnerCol)][static_cast<size_t>(c.OwnerRow)];
            left = kInset;
            leftBorder = i == c.OwnerCol;
        } else {
            owner = &FCells[static_cast<size_t>(i)][static_cast<size_t>(c.OwnerRow)];
            if (owner->Empty) continue;
            left = FColumns[static_cast<size_t>(i)].Left;
        }
        const Integer end =
            std::clamp<Integer>(c.OwnerCol + std::max<Integer>(1, owner->ColSpan) - 1, 0, cols - 1);
        double right;
        bool rightBorder;
        if (FColumns[static_cast<size_t>(end)].Page == page) {
            right = FColumns[static_cast<size_t>(end)].Left + FColumns[static_cast<size_t>(end)].Width;
            rightBorder = true;
        } else {
            right = G.W - kInset;
            rightBorder = false;
        }
        const TRect rect(G.X(left), G.Top, G.X(right), G.Bottom);
        if (!owner->Text.empty())
            DrawCellText(G, rect, *owner, owner->Text, owner->Color);
        else if (!owner->Empty) {
            G.Canvas->Brush()->SetStyle(TBrushStyle::bsSolid);
            G.Canvas->Brush()->SetColor(owner->Color);
            G.Canvas->FillRect(rect);
            G.Canvas->Brush()->SetColor(0);
        }
        pieces.push_back({left, right, leftBorder, rightBorder});
        lastRight = right;
    }

    // Borders after every fill, so no cell paints over its neighbour's.
    for (const TPiece& p : pieces) {
        if (p.LeftBorder) Line(G, 1, p.Left + 0.5, 0, p.Left + 0.5, G.H);
        if (p.RightBorder) Line(G, 1, p.Right - 0.5, 0, p.Right - 0.5, G.H);
    }

    const Integer prints = G.Band->PrintCount();
    Integer next = page;
    if (n + 1 < prints) next = header ? (n + 1) / F : (n + 1) % P;
    if (next < 0 || next >= P) next = page;
    const bool separator = P > 1 && (header ? row == F - 1 : page == P - 1);
    if (separator)
        Line(G, 1.5, 0, G.H - 0.75, G.W, G.H - 0.75);
    else {
        const Integer used =
            std::max(FLevels[static_cast<size_t>(page)].Width, FLevels[static_cast<size_t>(next)].Width);
        Line(G, 1, kInset, G.H - 0.5, std::max<double>(kInset + used, lastRight), G.H - 0.5);
    }
    // The frame's top edge: on the first print, and on the first print of every later report
    // page, whose pieces would otherwise stand open at the top.
    const TQuickRep* report = ParentReport();
    const Integer pageNumber = report != nullptr ? report->PageNumber() : 0;
    if (n == 0 || pageNumber != FLastPageNumber)
        Line(G, 1, kInset, 0.5,
             std::max<double>(kInset + FLevels[static_cast<size_t>(page)].Width, lastRight), 0.5);
    FLastPageNumber = pageNumber;
}

bool TQRTrelmGridControl::GridSimilarPrint(Integer& Row, Integer& Page) const {
    const TQRTrelmGridBand* band = BandParent();
    if (band == nullptr || band->ReportMode() != xrmGridSimilar || FCells.empty() || FRowCount <= 0)
        return false;
    const Integer n = band->Count();
    Row = n % FRowCount;
    Page = n / FRowCount;
    return n >= 0 && Page < FPageCount;
}

double TQRTrelmGridControl::RowsHeight(Integer Rows) const {
    const TQRTrelmGridBand* band = BandParent();
    return band != nullptr ? band->Size()->Height() * Rows : 0;
}

double TQRTrelmGridControl::KeepHeight() const {
    // A header row goes with the rest of its column page's header and the first data row below
    // it, so the header is never left at a page's foot apart from its data.
    Integer row = 0, page = 0;
    if (!GridSimilarPrint(row, page) || row >= FHeaderRows) return 0;
    return RowsHeight(std::min(FHeaderRows - row + 1, FRowCount - row));
}

double TQRTrelmGridControl::HeadHeight() const {
    // A printed page that starts with a data row shows which columns these are first.
    Integer row = 0, page = 0;
    if (!GridSimilarPrint(row, page) || FHeaderRows <= 0 || row < FHeaderRows) return 0;
    return RowsHeight(FHeaderRows);
}

void TQRTrelmGridControl::PrintHead(double OfsX, double OfsY) {
    Integer row = 0, page = 0;
    if (!GridSimilarPrint(row, page) || FHeaderRows <= 0 || row < FHeaderRows) return;
    const double height = RowsHeight(1);
    for (Integer r = 0; r < FHeaderRows; ++r)
        PrintGridSimilarRow(OfsX, OfsY + height * r, r, page, r == 0, r == 0);
    const TQuickRep* report = ParentReport();
    FLastPageNumber = report != nullptr ? report->PageNumber() : 0;
    FHeadPrinted = true;
}

void TQRTrelmGridControl::PrintGridSimilar(double OfsX, double OfsY) {
    Integer row = 0, page = 0;
    if (!GridSimilarPrint(row, page)) return;
    const TQuickRep* report = ParentReport();
    const Integer pageNumber = report != nullptr ? report->PageNumber() : 0;
    const bool newReportPage = pageNumber != FLastPageNumber;
    PrintGridSimilarRow(OfsX, OfsY, row, page, newReportPage || FHeadPrinted, newReportPage || row == 0);
    FHeadPrinted = false;
    FLastPageNumber = pageNumber;
}

void TQRTrelmGridControl::PrintGridSimilarRow(double OfsX, double OfsY, Integer Row, Integer Page,
                                              bool PageTop, bool TopLine) {
    TGeometry G;
    if (!BeginPrint(OfsX, OfsY, G)) return;
    const Integer rows = FRowCount, row = Row, page = Page;
    const Integer cols = static_cast<Integer>(FColumns.size());
    const TColor labelColor = G.Band->ExportOptions()->LabelColor();

    // The fixed columns on every page, then this page's own.
    std::vector<Integer> printed;
    for (Integer i = 0; i < FFixedCols; ++i)
        printed.push_back(i);
    const Integer pageFirst = FLevels[static_cast<size_t>(page)].FirstCol;
    for (Integer i = pageFirst; i < cols && FColumns[static_cast<size_t>(i)].Page == page; ++i)
        printed.push_back(i);

    struct TPiece {
        double Left, Right;
        bool LeftBorder, RightBorder, BottomBorder;
    };
    std::vector<TPiece> pieces;
    pieces.reserve(printed.size());
    double x = 0;
    const String noText;
    auto sameOwner = [](const TkvQRCell& a, const TkvQRCell& b) {
        return a.OwnerCol == b.OwnerCol && a.OwnerRow == b.OwnerRow;
    };
    for (size_t k = 0; k < printed.size(); ++k) {
        const Integer i = printed[k];
        const TkvQRCell& c = FCells[static_cast<size_t>(i)][static_cast<size_t>(row)];
        const TkvQRCell& owner = FCells[static_cast<size_t>(c.OwnerCol)][static_cast<size_t>(c.OwnerRow)];
        // A header spanning columns from an earlier column page ("1994" over its quarters) shows
        // its caption again where this page takes it up.
        const bool continued =
            i == pageFirst && i >= FFixedCols && c.OwnerCol >= FFixedCols && c.OwnerCol < i;
        const TkvQRCell& source =
            continued ? owner : FCells[static_cast<size_t>(i)][static_cast<size_t>(c.OwnerRow)];
        const double left = x, right = x + FColumns[static_cast<size_t>(i)].TextWidth + kColumnGap;
        x = right;
        const TColor bg = owner.Empty ? labelColor : owner.Color;
        // A vertical span shows its text on its first row and again on the first row of a new
        // report page, so that it stays labelled after the break.
        const String& text = c.OwnerRow == row ? (continued ? owner.Text : c.Text)
                             : PageTop         ? source.Text
                                               : noText;
        const TRect rect(G.X(left), G.Top, G.X(right), G.Bottom);
        if (!text.empty())
            DrawCellText(G, rect, source, text, bg);
        else {
            G.Canvas->Brush()->SetStyle(TBrushStyle::bsSolid);
            G.Canvas->Brush()->SetColor(bg);
            G.Canvas->FillRect(rect);
            G.Canvas->Brush()->SetColor(0);
        }
        // The right edge closes a span where the next printed cell starts one of its own, and
        // always at the edge of the page; a span taken up from an earlier page is closed off
        // from the row captions before it.
        bool rightBorder = true;
        if (k + 1 < printed.size()) {
            const Integer next = printed[k + 1];
            rightBorder =
                !FCells[static_cast<size_t>(next)][static_cast<size_t>(c.OwnerRow)].Empty ||
                (next != i + 1 && !sameOwner(c, FCells[static_cast<size_t>(next)][static_cast<size_t>(row)]));
        }
        const bool bottomBorder =
            row < rows - 1 && !FCells[static_cast<size_t>(c.OwnerCol)][static_cast<size_t>(row + 1)].Empty;
        pieces.push_back({left, right, i == 0, rightBorder, bottomBorder});
    }

    for (const TPiece& p : pieces) {
        if (p.LeftBorder) Line(G, 1, p.Left + 0.5, 0, p.Left + 0.5, G.H);
        if (p.RightBorder) Line(G, 1, p.Right - 0.5, 0, p.Right - 0.5, G.H);
        if (p.BottomBorder) Line(G, 1, p.Left, G.H - 0.5, p.Right, G.H - 0.5);
    }
    if (TopLine) Line(G, 1.5, 0, 0.75, x, 0.75);
    if (row == rows - 1) Line(G, 1.5, 0, G.H - 0.75, x, G.H - 0.75);
}

void TQRTrelmGridControl::PrintLevelMark(Integer Level, double X, double Y) {
    const TQRTrelmGridBand* band = BandParent();
    if (band == nullptr || band->Width() <= 0 || band->Height() <= 0) return;
    const TQRPrinter& printer = QRPrinter();
    TCanvas& canvas = *printer.Canvas();
    const double xs = band->Size()->Width() / band->Width(), ys = band->Size()->Height() / band->Height();
    const double height = band->Size()->Height();
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.Brush()->SetColor(clBlack);
    canvas.Pen()->SetStyle(TPenStyle::psSolid);
    canvas.Pen()->SetColor(clBlack);
    canvas.Pen()->SetWidth(1);
    for (Integer d = 1; d <= Level; ++d) {
        const double cy = Y + height * d / (FPageCount + 1);
        canvas.Ellipse(printer.XPos(X - 2 * xs), printer.YPos(cy - 2 * ys), printer.XPos(X + 2 * xs),
                       printer.YPos(cy + 2 * ys));
    }
}

// ================================================================ registration
namespace {

// The band and the control as a form keeps them: their place, the grid (resolved when the form
// is read), the layout mode and the export options.
const bool registered = [] {
    RegisterProperties<TQRTrelmGridBand, TComponent>([](TPropertyList<TQRTrelmGridBand>& p) {
        using B = TQRTrelmGridBand;
        p.IntegerProp("Top", &B::Top, &B::SetTop).NoDefault();
        p.IntegerProp("Height", &B::Height, &B::SetHeight).NoDefault();
        p.ComponentProp("QuarlexGrid", &B::QuarlexGrid, &B::SetQuarlexGrid);
        p.EnumProp("ReportMode", &B::ReportMode, &B::SetReportMode,
                   {"xrmAllRowsConsistently", "xrmGridSimilar"})
            .Default(xrmAllRowsConsistently);
        p.ObjectProp("ExportOptions", [](B& b) -> TPersistent* { return b.ExportOptions(); });
    });
    RegisterProperties<TQRTrelmGridControl, TComponent>([](TPropertyList<TQRTrelmGridControl>& p) {
        using C = TQRTrelmGridControl;
        p.IntegerProp("Left", &C::Left, &C::SetLeft).NoDefault();
        p.IntegerProp("Top", &C::Top, &C::SetTop).NoDefault();
    });
    RegisterClasses<TQRTrelmGridBand, TQRTrelmGridControl>();
    return true;
}();

} // namespace

void kvQR::Register() {
    RegisterComponents<TQRTrelmGridControl, TQRTrelmGridBand>(LoadResString(_kvComponentTabName));
}

} // namespace kv
