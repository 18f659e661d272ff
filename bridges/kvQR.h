#pragma once
// The pivot grid inside a banded report. TQRTrelmGridBand is a loop band that holds the grid to
// print, the fonts and colours of its cells and the layout mode; TQRTrelmGridControl, placed on
// it, turns the grid's export structure into a table of prepared cells, column widths and column
// pages before the report runs, and draws one grid row of one column page at every print of its
// band.
//
// Two layouts: xrmAllRowsConsistently frames every row on its own, one column page after the
// other (the header rows of every column page first, then each data row once per column page,
// marked with as many dots as the number of its column page); xrmGridSimilar prints the grid as
// it looks on the screen, all rows of the first column page, then all rows of the next, with the
// row captions repeated on every page, and the column page's header rows kept with its first data
// row and repeated at the top of every printed page that starts among its data rows.
//
// Units: the cell table is measured in band pixels at 96 dpi; every print turns band pixels into
// millimetres through the band's scale and millimetres into device pixels through the report
// printer's XPos and YPos, and draws text with the printer canvas's own metrics.

#include <functional>
#include <memory>
#include <vector>

#include "grid/kvGrid.h"
#include "grid/kvOptions.h"
#include "platform/report/qrReport.h"

namespace kv {

enum class TkvQRReportMode { xrmAllRowsConsistently, xrmGridSimilar };
constexpr auto xrmAllRowsConsistently = TkvQRReportMode::xrmAllRowsConsistently;
constexpr auto xrmGridSimilar = TkvQRReportMode::xrmGridSimilar;

// A cell's font, as the prepared table keeps it: the size in points, so it keeps its size on
// the printer.
struct TFontCellData {
    String Name;
    TColor Color = 0;
    Integer Size = 0;
    TFontStyles Style;
    TFontPitch Pitch = TFontPitch::fpDefault;
    bool operator==(const TFontCellData&) const = default;
};
extern const TFontCellData QRDefaultFont;

class TQRTrelmGridBand;
class TQRTrelmGridControl;

// The handler may change the node (its kind, null flag, spans, references), the font and the
// background colour of the cell being prepared.
using TQRPrintCellEvent =
    std::function<void(TQRTrelmGridBand* Sender, TExportNode& ExportNode, TFont* AFont, TColor& BgColor)>;

class TQRTrelmGridBand : public TQRLoopBand {
public:
    explicit TQRTrelmGridBand(TComponent* AOwner);
    ~TQRTrelmGridBand() override;

    // A plain reference that the band drops when the grid is freed.
    TCustomQuarlexGrid* QuarlexGrid() const { return FQuarlexGrid; }
    void SetQuarlexGrid(TCustomQuarlexGrid* Value);
    TkvQRReportMode ReportMode() const { return FReportMode; }
    void SetReportMode(TkvQRReportMode Value) { FReportMode = Value; }

    TExportOptions* ExportOptions() const { return FExportOptions.get(); }
    // Copies the caller's options into the band's own (the caller keeps its object); the band's
    // own object or nullptr changes nothing.
    void SetExportOptions(const TExportOptions* Value);
    // Takes the object over in place of the band's own; nullptr changes nothing.
    void SetExportOptions(std::unique_ptr<TExportOptions> Value);

    String BandTypeName() const override;

    TQRPrintCellEvent OnPrintCell;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TCustomQuarlexGrid* FQuarlexGrid = nullptr;
    TkvQRReportMode FReportMode = xrmAllRowsConsistently;
    std::unique_ptr<TExportOptions> FExportOptions;
};

// One prepared cell. Fonts are shared: Font indexes the control's font table.
struct TkvQRCell {
    String Text;
    Integer RowSpan = 0;
    Integer ColSpan = 0;
    // The cell whose span covers this one (its own column and row for a node cell and for an
    // empty cell that no span covers).
    Integer OwnerCol = 0;
    Integer OwnerRow = 0;
    // Band pixels, measured with the cell's font.
    Integer TextWidth = 0;
    TColor Color = 0;
    Integer Font = 0;
    // No node here: covered by a span, or an empty corner.
    bool Empty = false;
    // 0 row captions (fixed columns), 1 data, 2 column headers (fixed rows; wins in the corner).
    Byte Area = 0;
};
static_assert(sizeof(TkvQRCell) <= 64, "a prepared cell must stay small: grids can have millions of cells");

struct TQRColumnInfo {
    Integer TextWidth = -1; // the widest text of the column's single-column cells; -1: none
    Integer Page = 0;       // the column page that holds the column; -1 for a repeated fixed column
    Integer Width = 0;      // TextWidth + 7
    Integer Left = 0;       // band pixels from the band's left on its page
};

struct TQRLevelInfo {
    Integer Width = 0; // used width in band pixels (0 for the last page)
    Integer FirstCol = 0;
    Integer LastCol = 0; // 0 for the last page
};

// [column][row]
using TQRGridData = std::vector<std::vector<TkvQRCell>>;
using TQRColumnData = std::vector<TQRColumnInfo>;
using TQRLevelData = std::vector<TQRLevelInfo>;

class TQRTrelmGridControl : public TQRPrintable {
public:
    explicit TQRTrelmGridControl(TComponent* AOwner);
    ~TQRTrelmGridControl() override;

    // The band the control is placed on (nullptr on any other parent).
    TQRTrelmGridBand* BandParent() const;

    void Prepare() override;
    void Print(double OfsX, double OfsY) override;
    void UnPrepare() override;
    // The grid-like layout keeps a column page's header rows with its first data row, and repeats
    // them at the top of a printed page that starts inside a column page.
    double KeepHeight() const override;
    double HeadHeight() const override;
    void PrintHead(double OfsX, double OfsY) override;
    void DisposeArray();

    void SetName(const String& Name) override;
    void SetParent(TWinControl* AParent) override;

    // Millimetres across the band for a distance in band pixels; 0 on a band without width.
    double Pixel2Ofs(double Pixels) const;

    // The prepared state, for a look from outside.
    const TQRGridData& Cells() const { return FCells; }
    const TQRColumnData& Columns() const { return FColumns; }
    const TQRLevelData& Levels() const { return FLevels; }
    const std::vector<TFontCellData>& Fonts() const { return FFonts; }
    const TFontCellData& CellFont(const TkvQRCell& Cell) const {
        return FFonts[static_cast<size_t>(Cell.Font)];
    }
    Integer PageCount() const { return FPageCount; }
    Integer HeaderRows() const { return FHeaderRows; }
    Integer RowCount() const { return FRowCount; }
    Integer FixedCols() const { return FFixedCols; }
    Integer LastPageNumber() const { return FLastPageNumber; }

protected:
    void Paint() override;
    // The tables from a structure the caller built (and frees).
    void PrepareStructure(TGridExportStructure& Structure);
    void PrepareConsistent(TGridExportStructure& Structure);
    void PrepareGridSimilar(TGridExportStructure& Structure);
    void PrintConsistent(double OfsX, double OfsY);
    void PrintGridSimilar(double OfsX, double OfsY);
    // Grid row Row of column page Page at (OfsX, OfsY). PageTop: the first row of a printed
    // page's body, where a span that began above shows its text again; TopLine: the heavy line
    // above the row.
    void PrintGridSimilarRow(double OfsX, double OfsY, Integer Row, Integer Page, bool PageTop, bool TopLine);
    void PrintLevelMark(Integer Level, double X, double Y);

private:
    struct TGeometry;
    Integer FontIndex(const TFontCellData& Font);
    void SizeToName();
    bool BeginPrint(double OfsX, double OfsY, TGeometry& G);
    void DrawCellText(TGeometry& G, const TRect& Rect, const TkvQRCell& Cell, const String& Text,
                      TColor BgColor);
    void Line(TGeometry& G, double PenPixels, double X1, double Y1, double X2, double Y2);
    // The band's print being made: its grid row and column page in the grid-like layout (false
    // when there is none).
    bool GridSimilarPrint(Integer& Row, Integer& Page) const;
    // Millimetres of a given number of band rows.
    double RowsHeight(Integer Rows) const;

    TQRGridData FCells;
    TQRColumnData FColumns;
    TQRLevelData FLevels;
    std::vector<TFontCellData> FFonts;
    Integer FPageCount = 0;
    Integer FHeaderRows = 0;
    Integer FRowCount = 0;
    Integer FFixedCols = 0;
    double FXScale = 0;
    double FYScale = 0;
    Integer FLastPageNumber = -1;
    // The header rows were just repeated above the print that comes next.
    bool FHeadPrinted = false;
};

namespace kvQR {
// Puts the control and the band on the designer's "Quarlex" palette page.
void Register();
} // namespace kvQR

} // namespace kv
