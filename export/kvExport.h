#pragma once
// Export of what the grid shows. The page model: the printed page of an export (paper, size,
// orientation and margins, all in whole millimetres) with its headers and footers
// ("colontitles"), and the macros that their texts may hold.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "export/kvPrnInfo.h"
#include "grid/kvInternalGrid.h"
#include "grid/kvOptions.h"
#include "platform/runtime/ClassRegistry.h"
#include "platform/runtime/Streams.h"
#include "platform/runtime/Transcode.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Metafile.h"

namespace kv {

// The macros a colontitle's text may hold; the page dialog's macro buttons use these indices.
inline const std::array<String, 4> Macros = {"&[Page]", "&[Pages]", "&[Date]", "&[Time]"};

// Macro names with their current values. Names are matched without regard to case.
class TkvMacros : public TObject {
public:
    TkvMacros();
    ~TkvMacros() override;

    String GetName(int index) const;
    String GetValue(int index) const;
    // EStringListError for a name that is not there.
    String GetValue(const String& name) const;
    // Replaces the value of a name already there, else appends the pair.
    void SetValue(const String& name, const String& value);
    int GetCount() const;
    void Clear();
    int IndexOfName(const String& name) const;

private:
    std::unique_ptr<TStringList> FNames;
    std::unique_ptr<TStringList> FValues;
};

// Change notification shared by the page's parts: a setter that changes a value calls Changed,
// which tells OnChange unless an update is open; EndUpdate always tells.

class TkvPageMargins : public TPersistent {
public:
    void Assign(const TPersistent* source) override;
    void BeginUpdate();
    void EndUpdate();

    // Index 0 Left, 1 Top, 2 Right, 3 Bottom.
    Integer GetMargins(int index) const;
    void SetMargins(int index, Integer value);
    Integer Left() const { return FMargins[0]; }
    void SetLeft(Integer value) { SetMargins(0, value); }
    Integer Top() const { return FMargins[1]; }
    void SetTop(Integer value) { SetMargins(1, value); }
    Integer Right() const { return FMargins[2]; }
    void SetRight(Integer value) { SetMargins(2, value); }
    Integer Bottom() const { return FMargins[3]; }
    void SetBottom(Integer value) { SetMargins(3, value); }

    TNotifyEvent OnChange;

protected:
    virtual void Changed();

private:
    std::array<Integer, 4> FMargins{};
    int FUpdateCount = 0;
};

enum class TkvColontitleValue { cvVisible, cvFont };
using TkvColontitleValues = Set<TkvColontitleValue, 8>;

// A header or footer: lines of text in a font, at a distance from the page edge (or, for the
// grid's own header and footer, of a height) that each writer reads as it needs.
class TkvColontitle : public TPersistent {
public:
    TkvColontitle();
    ~TkvColontitle() override;
    void Assign(const TPersistent* source) override;
    void BeginUpdate();
    void EndUpdate();

    Integer Margin() const { return FMargin; }
    void SetMargin(Integer value);
    TFont* Font() const { return FFont.get(); }
    void SetFont(const TFont* value);
    TStrings* Text() const { return FText.get(); }
    void SetText(const TStrings* value);
    // Explicitly set, or else whether there is text.
    bool GetVisible() const;
    void SetVisible(bool value);
    bool DefaultVisible() const;
    bool IsVisibleStored() const;
    bool IsFontStored() const;
    TkvColontitleValues AssignedValues() const { return FAssignedValues; }

    TNotifyEvent OnChange;

protected:
    virtual void Changed();
    void FontChanged(TObject* sender);

private:
    TkvColontitleValues FAssignedValues;
    bool FVisible = false;
    Integer FMargin = 0;
    std::unique_ptr<TFont> FFont;
    std::unique_ptr<TStringList> FText;
    int FUpdateCount = 0;
};

// The page of an export. Width and Height 0 mean the page of the output device.
class TkvPage : public TPersistent {
public:
    TkvPage();
    ~TkvPage() override;
    void Assign(const TPersistent* source) override;
    void BeginUpdate();
    void EndUpdate();

    Integer PaperIndex() const { return FPaperIndex; }
    void SetPaperIndex(Integer value) { FPaperIndex = value; }
    Integer GetWidth() const { return FWidth; }
    void SetWidth(Integer value);
    Integer GetHeight() const { return FHeight; }
    void SetHeight(Integer value);
    TPrinterOrientation GetOrientation() const { return FOrientation; }
    void SetOrientation(TPrinterOrientation value);
    TPrinterOrientation DefaultOrientation() const { return TPrinterOrientation::poPortrait; }
    bool IsOrientationStored() const { return FOrientation != DefaultOrientation(); }
    String GetPaperName() const;

    TkvPageMargins* Margins() const { return FMargins.get(); }
    TkvColontitle* Header() const { return FHeader.get(); }
    TkvColontitle* Footer() const { return FFooter.get(); }

    TNotifyEvent OnChange;

protected:
    virtual void Changed();
    void PropertyChanged(TObject* sender);

private:
    int FUpdateCount = 0;
    Integer FPaperIndex = kCustomPaper;
    Integer FWidth = 0;
    Integer FHeight = 0;
    TPrinterOrientation FOrientation = TPrinterOrientation::poPortrait;
    std::unique_ptr<TkvPageMargins> FMargins;
    std::unique_ptr<TkvColontitle> FHeader;
    std::unique_ptr<TkvColontitle> FFooter;
};

// ================================================================ the base exporter
class TCustomQuarlexGrid;

// The package's exception class.
class EkvExportException : public Exception {
public:
    using Exception::Exception;
};

// An export that found nothing to write: no grid, a grid that shows no active cube, or no cell
// in the range asked for. Raised before anything is written; a view that shows an empty sheet
// then (the print preview) tells it from a failure by this class.
class EkvNothingToExport : public EkvExportException {
public:
    using EkvExportException::EkvExportException;
};

// A page whose margins leave no room for a column and a row of the grid: its pages would show no
// data. Raised before anything is written.
class EkvNoRoomOnPage : public EkvNothingToExport {
public:
    using EkvNothingToExport::EkvNothingToExport;
};

enum class TkvCellBorder { cbLeft, cbTop, cbRight, cbBottom };
using TkvCellBorders = Set<TkvCellBorder, 8>;
inline const TkvCellBorders AllCellBorders{TkvCellBorder::cbLeft, TkvCellBorder::cbTop,
                                           TkvCellBorder::cbRight, TkvCellBorder::cbBottom};

// What an exporter tells about one cell or colontitle: the drawing arguments plus spans, borders
// and, for colontitles, margin and visibility. Clear leaves the five added fields alone.
class TExportCellEventArgs : public TDrawCellEventArgs {
public:
    Integer ColSpan = 0;
    Integer RowSpan = 0;
    TkvCellBorders Borders;
    Integer Margin = 0;   // mm; colontitles only
    bool Visible = false; // colontitles only
};

using TExportDataCellEvent =
    std::function<void(TObject* Sender, Integer Col, Integer Row, Double& Value, String& Format,
                       TFont*& aFont, TColor& aColor, bool& DrawBorders)>;
using TExportLabelCellEvent = std::function<void(TObject* Sender, String& Value, TFont*& aFont,
                                                 TColor& aColor, bool& DrawBorders, TLabelNode* LabelNode)>;
using TExportCaptionCellEvent =
    std::function<void(TObject* Sender, String& Value, TFont*& aFont, TColor& aColor, bool& DrawBorders,
                       TCaptionNode* CaptionNode)>;
using TExportSummaryCellEvent =
    std::function<void(TObject* Sender, String& Value, TFont*& aFont, TColor& aColor, bool& DrawBorders,
                       TSubLevelNode* SummaryNode)>;
using TExportPageEvent = std::function<void(TObject* Sender, Integer PageIndex)>;
using TExportColontitleEvent =
    std::function<void(TObject* Sender, Integer PageIndex, String& Text, TFont* AFont)>;

// The exporter every writer derives from. It asks the grid for a fresh export structure, clamps
// the requested data range, and walks the structure page by page, row by row and cell by cell
// through the virtual steps below, filling one CellArgs per cell; a writer overrides the steps
// that emit its format. Structure coordinates throughout: data columns and rows start at
// FixedCols and FixedRows.
//
// A writer's ExportPrefix (after the base's) must append at least one entry to HorzPages and to
// VertPages, else nothing is exported; one-page writers append LastDataCol and LastDataRow.
class TQuarlexGridExport : public TComponent {
public:
    explicit TQuarlexGridExport(TComponent* AOwner);
    ~TQuarlexGridExport() override;

    void Assign(const TPersistent* Source) override;

    // ---------------------------------------------------------------- the steps a writer overrides
    virtual void Write(const String& S);
    virtual void WriteLn(const String& S);
    virtual String GetDefaultFileExt();
    virtual void SetCellArgs(Integer Col, Integer Row);
    virtual Integer CaptionRowsWidth();
    virtual Integer CaptionColsHeight();
    virtual Integer GetPageGridWidth();
    virtual Integer GetPageGridHeight();
    virtual String GetMacroValue(const String& Name, const String& Value);
    virtual void ExportPrefix();
    virtual void ExportSuffix();
    virtual void ExportCell(Integer Col, Integer Row);
    virtual void ExportRow(Integer Row);
    virtual void ExportCol(Integer Col);
    virtual void ExportColontitle(TkvColontitle* Colontitle);
    virtual void ExportHeader();
    virtual void ExportFooter();
    virtual void ExportPageHeader(Integer PageIndex);
    virtual void ExportPageFooter(Integer PageIndex);
    virtual void ExportPageData(Integer HorzPage, Integer VertPage);
    virtual void ExportPage(Integer HorzPage, Integer VertPage);
    virtual void ExportData();
    virtual void Clear();
    virtual void ExportTo();
    virtual void ExportToStream(TStream* Stream);
    // Writes through a temporary file beside the target, renamed over it only when the export
    // succeeded; an export that writes nothing leaves the target as it was.
    virtual void ExportToFile(const String& FileName);

    // ---------------------------------------------------------------- properties
    TkvPage* Page() const { return FPage.get(); }
    void SetPage(const TkvPage* value) { FPage->Assign(value); }
    Integer PageCount() const { return GetPageCount(); }
    TkvColontitle* GridHeader() const { return FGridHeader.get(); }
    void SetGridHeader(const TkvColontitle* value) { FGridHeader->Assign(value); }
    TkvColontitle* GridFooter() const { return FGridFooter.get(); }
    void SetGridFooter(const TkvColontitle* value) { FGridFooter->Assign(value); }
    // The text lines of GridHeader / GridFooter as one text.
    String Header() const;
    void SetHeader(const String& value);
    String Footer() const;
    void SetFooter(const String& value);
    TCustomQuarlexGrid* Grid() const { return FGrid; }
    void SetGrid(TCustomQuarlexGrid* value);
    Integer StartDataCol() const { return FStartDataCol; }
    void SetStartDataCol(Integer value) { FStartDataCol = value; }
    Integer StartDataRow() const { return FStartDataRow; }
    void SetStartDataRow(Integer value) { FStartDataRow = value; }
    Integer FinishDataCol() const { return FFinishDataCol; }
    void SetFinishDataCol(Integer value) { FFinishDataCol = value; }
    Integer FinishDataRow() const { return FFinishDataRow; }
    void SetFinishDataRow(Integer value) { FFinishDataRow = value; }
    TExportOptions* ExportOptions() const { return FExportOptions.get(); }
    // Copies the values; no reference to value is kept.
    void SetExportOptions(const TExportOptions* value) { FExportOptions->Assign(value); }
    const String& FileName() const { return FFileName; }
    const String& DefaultExt() const { return FDefaultExt; }
    TStream* Stream() const { return FStream; }
    // Valid only while exporting.
    TGridExportStructure* ExportStructure() const { return FExportStructure.get(); }
    TkvMacros* MacroValues() const { return FMacroValues.get(); }
    TExportCellEventArgs* CellArgs() const { return FCellArgs.get(); }

    TNotifyEvent OnBeforeExportData;
    TNotifyEvent OnAfterExportData;
    TGeneralEvent OnExportCell;
    TExportDataCellEvent OnExportDataCell;
    TExportLabelCellEvent OnExportLabelCell;
    TExportCaptionCellEvent OnExportCaptionCell;
    TExportSummaryCellEvent OnExportSummaryCell;
    TExportPageEvent OnExportPage;
    TExportColontitleEvent OnExportHeader;
    TExportColontitleEvent OnExportFooter;
    TExportColontitleEvent OnExportPageHeader;
    TExportColontitleEvent OnExportPageFooter;

    // ---------------------------------------------------------------- routines for the writers
    Integer PageWidth() const;
    Integer PageHeight() const;
    bool IsCaption(Integer Col, Integer Row) const;
    bool IsData(Integer Col, Integer Row) const;
    TFont* GetDefaultCellFont(Integer Col, Integer Row) const;
    TColor GetDefaultCellBackground(Integer Col, Integer Row) const;
    TColor GetCellColor(Integer Col, Integer Row) const;
    static TColor CheckColor(TColor c);
    String DefaultFontName() const;
    Integer DefaultFontSize() const;
    TColor DefaultFontColor() const;
    Integer DefaultCharset() const;
    static bool DefaultFontBold() { return false; }
    static bool DefaultFontItalic() { return false; }
    static bool DefaultBorders() { return false; }
    static TAlignment DefaultAlignment() { return TAlignment::taRightJustify; }
    static TColor DefaultBackground() { return clWhite; }
    static String DefaultFormat() { return String(); }
    bool GridLines() const { return FExportOptions->DrawBorders(); }
    Integer GetColNum(Integer Col) const;
    Integer GetRowNum(Integer Row) const;
    Integer GetDataColsOffset() const;
    Integer GetDataRowsOffset() const;
    Integer GetColsCount() const;
    Integer GetRowsCount() const;
    Integer GetTableColsCount() const { return GetColsCount(); }
    Integer GetTableRowsCount() const;
    Integer GetColWidth(Integer Col) const;
    Integer GetRowHeight(Integer Row) const;
    Integer GetTableWidth() const;
    Integer GetTableHeight() const;
    Integer GetPageCount() const;
    Integer GetPageNum(Integer HorzPage, Integer VertPage) const;
    Integer ColsPerPage(Integer HorzPage) const;
    Integer RowsPerPage(Integer VertPage) const;
    void TailColSpans(Integer& Col, Integer Row, Integer& ColSpan, Integer& RowSpan) const;
    void TailRowSpans(Integer Col, Integer& Row, Integer& ColSpan, Integer& RowSpan) const;
    void SetColontitleArgs(Integer PageIndex, TkvColontitle* Colontitle,
                           const TExportColontitleEvent& Handler);
    // The text a page header or footer prints on every page before its macros are expanded:
    // its lines, or a placeholder line when they are empty but a handler may give it a text;
    // empty when it prints nothing.
    String PageColontitleText(TkvColontitle* Colontitle) const;
    void InitMacroValues();
    String GetCellString();
    String DataToStr(Double Value) const;
    static void ReplaceChar(String& S, char Old, char New);
    void AddHorzPage(Integer LastCol) { HorzPages.push_back(LastCol); }
    void AddVertPage(Integer LastRow) { VertPages.push_back(LastRow); }

    // The lists the writers fill and read.
    std::vector<Integer> ColWidths, RowHeights;
    std::vector<Integer> HorzPages, VertPages;
    Integer PageFirstCol = 0, PageFirstRow = 0, PageLastCol = 0, PageLastRow = 0;
    Integer FirstDataCol = 0, FirstDataRow = 0, LastDataCol = 0, LastDataRow = 0;

protected:
    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Whether the writer lays its output out on pages of Page; those that do refuse a page that
    // has no room for the grid (CheckPageRoom) before they write anything.
    virtual bool UsesPage() const { return true; }
    // The paper the pages are laid out on, in millimetres as printed (turned for landscape): the
    // page's own size; 0 for a side the writer takes from the grid or learns only while writing.
    virtual TPoint PaperSize();
    // The margins the pages keep, in millimetres (Left, Top, Right, Bottom): the page's own.
    virtual TRect PageMargins();
    // Raises EkvNoRoomOnPage when the paper less its margins cannot hold the row captions and
    // one data column (the narrowest), or the column captions, one data row (the lowest) and the
    // grid header or footer: such pages would show no data. ExportTo calls it before the prefix.
    void CheckPageRoom();
    // Writers that buffer a part of their output point the walk at their own stream meanwhile.
    void SetStream(TStream* value) { FStream = value; }
    // For writers whose ExportToFile does not go through a stream.
    void SetFileName(const String& value) { FFileName = value; }
    String FDefaultExt;

private:
    // Formats as the export options ask: their decimal separator in place of the locale's.
    template <typename F> String WithSeparator(F&& format) const;
    TCustomQuarlexGrid* FGrid = nullptr;
    TStream* FStream = nullptr;
    std::unique_ptr<TkvPage> FPage;
    std::unique_ptr<TkvColontitle> FGridHeader;
    std::unique_ptr<TkvColontitle> FGridFooter;
    std::unique_ptr<TExportOptions> FExportOptions;
    std::unique_ptr<TGridExportStructure> FExportStructure;
    std::unique_ptr<TkvMacros> FMacroValues;
    std::unique_ptr<TExportCellEventArgs> FCellArgs;
    Integer FStartDataCol = 0, FStartDataRow = 0, FFinishDataCol = 0, FFinishDataRow = 0;
    String FFileName;
    bool FExported = false; // the last ExportTo got as far as writing
    // The separators the structure's data texts were formatted with.
    char FBuiltDecimal = 0, FBuiltThousand = 0;
    bool BuiltText(const TExportCellEventArgs& a, std::string_view& text) const;
};

using TQuarlexGridExportClass = TClassRef<TQuarlexGridExport, TComponent*>;

// One-call exports: a temporary exporter of the class, bound to the grid, freed on every path.
void ExportGridToStream(const TQuarlexGridExportClass& ExportClass, TCustomQuarlexGrid* Grid,
                        TStream* Stream);
void ExportGridToFile(const TQuarlexGridExportClass& ExportClass, TCustomQuarlexGrid* Grid,
                      const String& FileName);

inline Double MMToInches(Double mm) {
    return mm / 25.4;
}
inline Double MMToPoints(Double mm) {
    return MMToInches(mm) * 72;
}
inline Double MMToTwips(Double mm) {
    return MMToPoints(mm) * 20;
}

// ================================================================ canvas painter, metafile writer, printer
// Paints the grid page by page onto any canvas, scaled from the grid's screen resolution to the
// canvas's. A descendant sets Canvas and the page split before the painter's prefix runs its own.
// Geometry is in device pixels; column widths and row heights land in ColWidths and RowHeights.
class TQuarlexGridExportToCanvas : public TQuarlexGridExport {
public:
    explicit TQuarlexGridExportToCanvas(TComponent* AOwner);
    ~TQuarlexGridExportToCanvas() override;

    void ExportPrefix() override;
    void ExportSuffix() override;
    void ExportPage(Integer HorzPage, Integer VertPage) override;
    void ExportPageData(Integer HorzPage, Integer VertPage) override;
    void ExportColontitle(TkvColontitle* Colontitle) override;
    Integer CaptionRowsWidth() override;
    Integer CaptionColsHeight() override;
    Integer GetPageGridWidth() override;
    Integer GetPageGridHeight() override;

    virtual void CalcDeviceCaps();
    // Grid pixels to device pixels.
    virtual Integer GetXPixels(Integer n);
    virtual Integer GetYPixels(Integer n);
    // Millimetres to grid pixels.
    Integer MMToPixelsX(Integer mm) const;
    Integer MMToPixelsY(Integer mm) const;

    void CalcColsWidths();
    void CalcRowsHeights();
    Integer CalcMaxColWidth() const { return DataRect.Width(); }
    Integer GetPaintGridWidth() const;
    Integer GetPaintGridHeight() const;
    void ResetSpans();
    Integer GetColSpan(Integer Col) const;
    void SetColSpan(Integer Col, Integer Value);
    Integer GetRowSpan(Integer Col) const;
    void SetRowSpan(Integer Col, Integer Value);
    // One line of text in Position less the margins, clipped to Clip; VAlign 0 top, 1 middle,
    // 2 bottom. With CalcOnly only the text's size is returned.
    TSize DrawText(const TRect& Position, const TRect& Clip, bool CalcOnly, Integer VAlign, TAlignment HAlign,
                   Integer MarginY, Integer MarginX, const String& Text);
    // Appends the borders CellArgs asks for to the page's segments.
    void SetCellBorders(const TRect& R);
    // Paints the block of columns c0..c1 and rows r0..r1 into R.
    void ExportCells(const TRect& R, Integer c0, Integer c1, Integer r0, Integer r1);

    TCanvas* Canvas() const { return FCanvas; }
    void SetCanvas(TCanvas* value) { FCanvas = value; }

    // The text's inner margin and the grid lines' width, in device pixels: 2 and 1 on the grid's
    // screen, as many times more as the device has pixels for each of the screen's.
    Integer CellMargin = 2;
    Integer LineWidth = 1;
    Double ScaleX = 1, ScaleY = 1;
    Double GridPixelsPerMMX = 0, GridPixelsPerMMY = 0;
    TRect PaperRect, PageRect, DataRect, CellRect;
    std::vector<Integer> ColSpans, RowSpans;
    Integer BlockFirstCol = 0, BlockLastCol = -1, BlockFirstRow = 0, BlockLastRow = -1;
    std::vector<TPoint> BorderPoints;
    std::vector<Integer> BorderCounts;

protected:
    // Device pixels of a colontitle's Margin (mm), vertically.
    Integer MarginPixelsY(const TkvColontitle* C);
    // The room the grid header takes on the first vertical page and the grid footer on the last.
    Integer GridHeaderRoom();
    Integer GridFooterRoom();
    // The room the page header (footer) takes from the paper's top (bottom) edge: its distance
    // from the edge, its text and the text's margins; 0 when it prints nothing.
    Integer PageColontitleRoom(TkvColontitle* C);

private:
    void PaintCell(Integer Col, Integer Row, const TExportNode* Shape, Integer ColSpan, Integer RowSpan);
    void WrapText(const TRect& Cell, const TRect& Clip, TAlignment Align, const String& Text);
    TCanvas* FCanvas = nullptr;
};

// Paints the grid as one page into an enhanced or Windows metafile: saved to a stream or a file,
// or drawn into a metafile the caller keeps. An enhanced metafile keeps every character of its
// texts (UTF-16); a Windows metafile holds only those of Windows-1252 and shows any other as "?".
class TQuarlexGridExportToMF : public TQuarlexGridExportToCanvas {
public:
    explicit TQuarlexGridExportToMF(TComponent* AOwner);
    ~TQuarlexGridExportToMF() override;
    void Assign(const TPersistent* Source) override;

    String GetDefaultFileExt() override;
    void CalcDeviceCaps() override;
    void ExportPrefix() override;
    void ExportSuffix() override;
    void ExportTo() override;
    void ExportToFile(const String& FileName) override;
    void ExportToStream(TStream* Stream) override;
    // Draws one export into M, which the caller keeps; nothing is written to a stream. M keeps
    // its previous picture when the export fails.
    void ExportToMetaFile(TMetafile* M);

    bool Enhanced() const { return FEnhanced; }
    void SetEnhanced(bool value) { FEnhanced = value; }
    // The picture being drawn; valid only while exporting.
    TMetafile* Metafile() const { return FMetafile.get(); }

private:
    bool FEnhanced = true;
    TMetafile* FTarget = nullptr; // the caller's, for ExportToMetaFile
    std::unique_ptr<TMetafile> FMetafile;
    std::unique_ptr<TMetafileCanvas> FMetafileCanvas;
};

// Prints the grid in as many pages as the paper needs, optionally after a print dialog, with the
// page's paper, size and orientation handed to the printer. Exported to a stream or a file, the
// same pages are written as a PDF document (default extension "pdf"), never sent to a printer.
class TQuarlexGridPrint : public TQuarlexGridExportToCanvas {
public:
    explicit TQuarlexGridPrint(TComponent* AOwner);
    ~TQuarlexGridPrint() override;
    void Assign(const TPersistent* Source) override;

    void ExportPrefix() override;
    void ExportSuffix() override;
    void ExportPage(Integer HorzPage, Integer VertPage) override;
    // A job that fails once begun is aborted before the failure passes on.
    void ExportTo() override;
    // The pages as PDF, printed by a file printer of the export's own, without a print dialog.
    void ExportToStream(TStream* Stream) override;

    // With the application's printer.
    void Print();
    void PrintTo(TPrinter* P);
    void CalcHorzPages();
    void CalcVertPages();
    void NewPage();
    void SetPrintParams();

    const String& Title() const { return FTitle; }
    void SetTitle(const String& value) { FTitle = value; }
    bool ShowDialog() const { return FShowDialog; }
    void SetShowDialog(bool value) { FShowDialog = value; }
    // The printer of the job in progress (not owned).
    TPrinter* Printer() const { return FPrinter; }

protected:
    // A page without a size of its own is the printer's page; a page without margins of its own
    // keeps those chosen for the printer (in a print dialog).
    TPoint PaperSize() override;
    TRect PageMargins() override;

private:
    // The printer the pages go to: the job's, else the application's.
    TPrinter* Target() const;
    bool HasOwnMargins() const;
    String FTitle;
    bool FShowDialog = false;
    TPrinter* FPrinter = nullptr;
};

// ---------------------------------------------------------------- HTML writer
using TExportHTMLCellEvent =
    std::function<void(TObject* Sender, String& Value, PExportNode ExportNode, String& AdditionalTDTags,
                       String& BeginTags, String& EndTags)>;

// The whole clamped data range as one HTML table, alone (TableOnly) or inside a minimal UTF-8
// page; page and grid colontitles become full-width rows of the same table. Upper-case tags, CR LF
// line ends. Cell texts, the title and font names are escaped; OnExportHTMLCell sees the escaped
// text and may write raw markup into the cell by design, so a handler that passes on outside text
// must escape it itself (StringToHTML).
class TQuarlexGridExportToHTML : public TQuarlexGridExport {
public:
    explicit TQuarlexGridExportToHTML(TComponent* AOwner);

    void ExportPrefix() override;
    void ExportSuffix() override;
    void ExportCell(Integer Col, Integer Row) override;
    void ExportRow(Integer Row) override;
    void ExportColontitle(TkvColontitle* Colontitle) override;
    void ExportToStream(TStream* Stream) override;
    void ExportToFile(const String& FileName) override;

    // RRGGBB of the colour's RGB value; no colour gives "000000".
    static String GetColor(TColor Color);
    void WriteOpenTag(const String& Name, const String& Attributes);
    void WriteCloseTag(const String& Name);
    void WriteTag(const String& Name, const String& Content, const String& Attributes);
    void GetCellTags(String& Spans, String& BeginTags, String& Attributes, String& EndTags);
    // Ampersand, less-than, greater-than and double quote as character references; an empty
    // text is a non-breaking space.
    static String StringToHTML(const String& S);

    const String& Title() const { return FTitle; }
    void SetTitle(const String& value) { FTitle = value; }
    Integer Border() const { return FBorder; }
    void SetBorder(Integer value) { FBorder = value; }
    Integer CellPadding() const { return FCellPadding; }
    void SetCellPadding(Integer value) { FCellPadding = value; }
    Integer CellSpacing() const { return FCellSpacing; }
    void SetCellSpacing(Integer value) { FCellSpacing = value; }
    TColor BGColor() const { return FBGColor; }
    void SetBGColor(TColor value) { FBGColor = value; }
    bool IsBGColorStored() const { return FBGColor != clWhite; }
    bool TableOnly() const { return FTableOnly; }
    void SetTableOnly(bool value) { FTableOnly = value; }

    TExportHTMLCellEvent OnExportHTMLCell;

protected:
    // One table, whatever the page.
    bool UsesPage() const override { return false; }

private:
    void WriteCell(const String& Spans, String Attributes, const String& Content);
    String FTitle;
    Integer FBorder = 1;
    Integer FCellPadding = 1;
    Integer FCellSpacing = 1;
    TColor FBGColor = clWhite;
    bool FTableOnly = false;
    String FLine; // reused for every cell
};

// Spreadsheet automation writer
// Fills the active sheet of a new workbook of a spreadsheet application driven by automation
// ("Excel.Application"): the texts and numbers in one assignment at the end, formats by areas and
// only where a cell differs. ExportTo(app, col, row) works in the caller's application;
// ExportToFile starts one, saves the workbook and quits it.
class TQuarlexGridExportToExcel : public TQuarlexGridExport {
public:
    explicit TQuarlexGridExportToExcel(TComponent* AOwner);
    ~TQuarlexGridExportToExcel() override;

    using TQuarlexGridExport::ExportTo;
    void ExportTo(const Variant& Application, Integer Col, Integer Row);
    void ExportToFile(const String& FileName) override;

    // Writes F's name, size, styles and colour into the automation font, each only where it
    // differs from what the font holds.
    void AssignExcelFont(const Variant& Font, const TFont* F);
    static bool EqualFonts(const TFont* F1, const TFont* F2);
    static Variant GetAlignment(TAlignment A);
    // A number format of the export as the spreadsheet writes it: its literal text quoted.
    static String ExcelNumberFormat(const String& Format);

    Integer StartCol() const { return FStartCol; }
    Integer StartRow() const { return FStartRow; }

    void ExportPrefix() override;
    void ExportSuffix() override;
    void ExportCell(Integer Col, Integer Row) override;
    void ExportColontitle(TkvColontitle* Colontitle) override;

protected:
    // The page goes to the sheet's page setup; the spreadsheet lays out its own pages.
    bool UsesPage() const override { return false; }

private:
    // Formats of single cells, gathered while the cells are walked row by row and put in the
    // suffix as rectangles: vertical runs of one value per column, joined across neighbouring
    // columns whose runs match. A column of labels or of numbers in one format costs one call.
    class TFormatRuns {
    public:
        struct TArea {
            Integer Top, Left, Bottom, Right;
            String Value;
        };
        void Start(Integer firstCol, Integer cols);
        // Cells noted in a column must come in row order; a row left out ends the run.
        void Note(Integer Row, Integer Col, const String& Value);
        std::vector<TArea> Finish();
        void Clear();

    private:
        struct TRun {
            Integer Top, Bottom, Col;
            String Value;
        };
        Integer FFirstCol = 0;
        std::vector<TRun> FOpen, FDone;
    };
    Variant Cell(Integer Row, Integer Col) const;
    Variant Area(Integer Top, Integer Left, Integer Bottom, Integer Right) const;
    void FormatArea(Integer Top, Integer Left, Integer Bottom, Integer Right, const TFont* Font,
                    TColor Color);
    void Merge(Integer Top, Integer Left, Integer Bottom, Integer Right);
    Integer TableRight() const;

    Variant FApplication, FWorkbook, FSheet, FValues;
    Integer FStartCol = 1, FStartRow = 1;
    Integer FTableRow = 1; // the sheet row of the table's first row
    TFormatRuns FNumberFormats, FAlignments;
};

// ---------------------------------------------------------------- RTF writer
// One RTF document: a table written row by row with merged cells, shading, borders and character
// formatting, the page's paper, orientation and margins, its header and footer, and a hard page
// break between horizontal pages. The table goes into Body first, since the colour and font
// tables that open the document are complete only after the last cell. Every text (cells,
// colontitles, font names) is written as 7-bit RTF: braces and backslashes escaped, other
// characters as Unicode escapes, so no text can close a group or start a field.
class TQuarlexGridExportToRTF : public TQuarlexGridExport {
public:
    explicit TQuarlexGridExportToRTF(TComponent* AOwner);
    ~TQuarlexGridExportToRTF() override;

    void ExportPrefix() override;
    void ExportSuffix() override;
    void ExportCell(Integer Col, Integer Row) override;
    void ExportRow(Integer Row) override;
    void ExportColontitle(TkvColontitle* Colontitle) override;
    void ExportPage(Integer HorzPage, Integer VertPage) override;
    void Clear() override;
    void ExportTo() override;
    void ExportToStream(TStream* Stream) override;
    void ExportToFile(const String& FileName) override;

    void CalcHorzPages();
    void CalcVertPages();
    Integer PixelsToRTF(Integer Pixels) const;
    static String GetAlignment(TAlignment Alignment);
    Integer GetFontIndex(const String& Name);
    // The RTF colour number (table position + 1).
    Integer GetColorIndex(TColor Color);
    Integer GetColSpan(Integer Col) const;
    void SetColSpan(Integer Col, Integer Value);
    Integer GetRowSpan(Integer Col) const;
    void SetRowSpan(Integer Col, Integer Value);
    void WriteCellBorders();
    const String& FontDefine(const TFont* Font);
    // The text as 7-bit RTF: \ { } escaped, tab as \tab, characters above 127 as \uN?, other
    // control characters dropped.
    static String EscapeText(std::string_view Text);

    TMemoryStream* Body() const { return FBody.get(); }
    TStringList* Colors() const { return FColors.get(); }
    TStringList* Fonts() const { return FFonts.get(); }
    Integer PixelsPerInch() const { return FPixelsPerInch; }
    const String& HeaderText() const { return FHeaderText; }
    const String& FooterText() const { return FFooterText; }
    static constexpr Integer Spacing = 12;

protected:
    // A page without a size of its own is the printer's current paper, turned as the page is.
    TPoint PaperSize() override;
    // TailColSpans for the pages of one export taken left to right: what lies left of the last
    // page is remembered per row, so each row's cells left of a page are looked at once.
    void TailSpan(Integer& Col, Integer Row, Integer& ColSpan, Integer& RowSpan);

private:
    void WriteCellDefinition(Integer Col, Integer Row, Integer& X, Integer& Left);
    void WriteParagraphStart(bool HasContent);
    // Character formatting, the text (escaped here unless Escaped) and the cell's end.
    void WriteCharacters(std::string_view Text, bool Escaped);
    void FlushRow();
    Integer ColorNumber(TColor Color);
    String ColontitleGroup(const char* Kind, TkvColontitle* Colontitle, const String& Text);
    std::unique_ptr<TMemoryStream> FBody;
    TStream* FTarget = nullptr;
    std::unique_ptr<TStringList> FColors;
    std::unique_ptr<TStringList> FFonts;
    std::unordered_map<TColor, Integer> FColorIndex; // RGB -> table position
    std::vector<TColor> FColorValues;                // RGB by table position
    std::unordered_map<String, Integer> FFontIndex;
    Integer FPixelsPerInch = 96;
    std::vector<Integer> FColSpans, FRowSpans;
    String FHeaderText, FFooterText;
    String FRow; // the row being written
    TColor FLastColor = 0;
    Integer FLastColorIndex = 0; // 0: nothing cached
    TFontData FLastFont;
    Integer FLastFontPpi = 0;
    String FLastFontDefine;
    bool FFontDefineValid = false;
    // Per structure row: the nearest column below FTailBound whose node spans columns (-1: none).
    std::vector<Integer> FTailBound, FTailStart;
};

// ---------------------------------------------------------------- BIFF writer
// One worksheet in BIFF records (a BIFF4 header with cell records of the BIFF2 kind), written
// column by column: fonts, alignment, borders, merged ranges, page header and footer, optional
// sheet protection. Every cell is a text (LABEL) or empty (BLANK) record; texts are Windows-1252
// (any other character is "?"), at most 255 bytes. The cell records go into Body first, since the
// font table before them is complete only after the last cell. A table beyond 256 columns or
// 16,384 rows raises EkvExportException before anything is written.
class TQuarlexGridExportToXLS : public TQuarlexGridExport {
public:
    explicit TQuarlexGridExportToXLS(TComponent* AOwner);
    ~TQuarlexGridExportToXLS() override;

    void ExportPrefix() override;
    void ExportSuffix() override;
    void ExportCell(Integer Col, Integer Row) override;
    void ExportColontitle(TkvColontitle* Colontitle) override;
    void ExportPageData(Integer HorzPage, Integer VertPage) override;
    void Clear() override;
    void ExportTo() override;
    void ExportToStream(TStream* Stream) override;
    void ExportToFile(const String& FileName) override;

    static constexpr Integer MaxCols = 256;
    static constexpr Integer MaxRows = 16384;

    // Merges rows Row..LastRow of columns Col..LastCol (output coordinates).
    void AddMergeCells(Integer Col, Integer Row, Integer LastRow, Integer LastCol);
    static Byte GetAlignment(TAlignment Alignment);
    Integer GetFontIndex(const TFont* Font);
    void WriteByteArr(std::initializer_list<Byte> Bytes);
    void WriteWordArr(std::initializer_list<Word> Words);
    // A length byte and the text as Windows-1252, cut to 255 bytes.
    void WriteStr(const String& Text);
    void WriteCellPos(Integer Col, Integer Row);
    void WriteCellInfo();
    void WriteBlankCell(Integer Col, Integer Row);
    void WriteStrCell(Integer Col, Integer Row, const String& Text);
    // A number record; nothing writes one today, data cells go out as their formatted text.
    void WriteNumberCell(Integer Col, Integer Row, Double Value);
    // The bytes WriteStr writes for a text (without the length byte).
    static String ToRecordText(const String& Text);

    bool Protect() const { return FProtect; }
    void SetProtect(bool value) { FProtect = value; }
    TMemoryStream* Body() const { return FBody.get(); }
    Integer FontCount() const { return static_cast<Integer>(FXlsFonts.size()); }
    TFont* XlsFont(Integer Index) const { return FXlsFonts[static_cast<size_t>(Index)].get(); }
    const String& HeaderText() const { return FHeaderText; }
    const String& FooterText() const { return FFooterText; }

protected:
    // One worksheet, whatever the page.
    bool UsesPage() const override { return false; }

private:
    void WriteRecordHeader(Word Id, Word Length);
    void CellInfo(Byte (&Attributes)[3]);
    void WriteCellRecord(Word Id, Integer Col, Integer Row, const String* Bytes);
    void WriteTextCell(Integer Col, Integer Row, const String& Text);
    std::unique_ptr<TMemoryStream> FBody;
    TStream* FTarget = nullptr;
    std::vector<std::unique_ptr<TFont>> FXlsFonts;
    std::unordered_map<String, Integer> FFontIndex; // name (lower case), size, style -> index
    std::vector<std::array<Word, 4>> FMergedRanges; // first row, last row, first col, last col
    String FHeaderText, FFooterText;
    TFontData FLastFont;
    Integer FLastFontPpi = 0;
    Integer FLastFontIndex = -1; // -1: nothing cached
    bool FProtect = false;
    const bool FLocked = true;
    const bool FHidden = false;
};

// ================================================================ XML writer
// Analysis response (XML for Analysis, in a SOAP envelope) and Office XML spreadsheet.
enum class TkvXMLSpecification { xmlAnalysis, xmlSpreadsheet };

// One distinct cell look of an XML spreadsheet.
struct TQuarlexGridExportToXMLStyle {
    Integer Size = 0;
    TColor Color = 0;
    bool Bold = false;
    bool Italic = false;
    TColor Background = 0;
    TAlignment Alignment = TAlignment::taLeftJustify;
    TkvCellBorders Borders;
    String NumberFormat;
};

class TXMLStyleTable;

class TQuarlexGridExportToXML : public TQuarlexGridExport {
public:
    explicit TQuarlexGridExportToXML(TComponent* AOwner);
    ~TQuarlexGridExportToXML() override;

    const String& CubeName() const { return FCubeName; }
    void SetCubeName(const String& value) { FCubeName = value; }
    // Empty: UTF-8 without an encoding attribute. Any other name is checked when an export
    // starts: one ICU does not know raises EkvExportException before anything is written.
    const String& Encoding() const { return FEncoding; }
    void SetEncoding(const String& value) { FEncoding = value; }
    Integer TagIndent() const { return FTagIndent; }
    void SetTagIndent(Integer value) { FTagIndent = value; }
    TkvXMLSpecification Specification() const { return FSpecification; }
    void SetSpecification(TkvXMLSpecification value) { FSpecification = value; }

    // Output: text is UTF-8 up to here and leaves in the chosen encoding.
    void Write(const String& S) override;
    void WriteLn(const String& S) override;
    String TagIndentStr(Integer Level) const;
    void IncTagLevel() { ++FTagLevel; }
    void DecTagLevel() { --FTagLevel; }
    void WriteOpenTag(const String& Name, const String& Attrs = String());
    void WriteCloseTag(const String& Name);
    void WriteTag(const String& Name, const String& Data, const String& Attrs = String());
    // Character references for & LF CR " < >; the control characters XML forbids are dropped and
    // ill-formed UTF-8 becomes U+FFFD.
    static String StringToXML(std::string_view S);
    static String GetColor(TColor Color);
    String DimName(const TIntegerArray* Dims, Integer Level) const;
    String ColDimName(Integer Level) const;
    String RowDimName(Integer Level) const;

    void WritePrefixAnalysis();
    void WriteSuffixAnalysis();
    void WriteCellAnalysis(Integer Col, Integer Row);

    Integer GetStyleIndex();
    void WritePrefixSpreadsheet();
    void WriteSuffixSpreadsheet();
    void WriteCellSpreadsheet(Integer Col, Integer Row);

    void ExportPrefix() override;
    void ExportSuffix() override;
    void ExportCell(Integer Col, Integer Row) override;
    void ExportRow(Integer Row) override;
    void ExportColontitle(TkvColontitle* Colontitle) override;
    void ExportPageData(Integer HorzPage, Integer VertPage) override;
    void ExportToStream(TStream* Stream) override;
    void ExportToFile(const String& FileName) override;

    Integer TagLevel() const { return FTagLevel; }
    // The worksheet's name as written: CubeName, else the component's Name, else "Sheet1",
    // without the characters a sheet name cannot hold and cut to 31 characters.
    String WorksheetName() const;

protected:
    // One table, whatever the page.
    bool UsesPage() const override { return false; }

private:
    void WriteTuples(const TLabelNodes* Nodes, const TIntegerArray* DimIDs, std::vector<String>& Path);
    void WriteHierarchyInfo(const String& Name);
    void WriteStyle(Integer Index);
    void WriteSchema();
    void WriteSpreadsheetColontitle();

    String FCubeName;
    String FEncoding;
    Integer FTagIndent = 1;
    TkvXMLSpecification FSpecification = TkvXMLSpecification::xmlAnalysis;
    Integer FTagLevel = 0;
    TGridInfo* FGridInfo = nullptr;
    Integer FCellOrdinal = 0;
    bool FSkip = false;
    String FPageHeaderText, FPageFooterText;
    std::unique_ptr<TXMLStyleTable> FStyles;
    std::unique_ptr<TMemoryStream> FBody;
    std::unique_ptr<TTextTranscoder> FTranscoder;
    String FLine, FEncoded, FCell; // reused buffers of one line or one cell
    String FLastFormat, FLastFormatXML;
};

// ================================================================ PDF writer
// The distinct line segments of one page in order of first appearance; a segment that two
// neighbouring cells both draw is kept once. Chunked, so that a page of half a million segments
// never copies them.
class TkvSegmentList {
public:
    struct TSegment {
        Integer X1, Y1, X2, Y2;
    };
    TkvSegmentList();
    ~TkvSegmentList();
    // False when the same segment (same end points in the same order) is there already.
    bool Add(Integer X1, Integer Y1, Integer X2, Integer Y2);
    size_t Count() const { return FCount; }
    const TSegment& Item(size_t Index) const { return FChunks[Index >> kChunkBits][Index & kChunkMask]; }
    void Clear();

private:
    static constexpr size_t kChunkBits = 12, kChunkMask = (size_t(1) << kChunkBits) - 1;
    void Grow();
    std::vector<std::unique_ptr<TSegment[]>> FChunks;
    std::vector<uint32_t> FSlots; // open addressing: index + 1, 0 for a free slot
    size_t FCount = 0;
};

} // namespace kv

namespace plat {
class TFontFile;
} // namespace plat

namespace kv {

class TkvPdfEmbeddedFont;

// PDF 1.3: one page per export page, each drawn by one uncompressed content stream, with a
// classic cross-reference table, all written in one pass. Lengths are points from the page's
// top-left corner, downwards. Texts are written in the standard Type 1 fonts where Windows-1252
// holds them; a text with other characters (Cyrillic, Greek, CJK, ...) is written in the TrueType
// face the system draws the cell's font with, or in one that has the character, embedded as a
// subset of the glyphs used with a map back to Unicode; a character no installed face has is
// written as "?". Each text stays inside its cell: a number whole or as "####", any other text
// shortened with "...", as the grid shows them.
class TQuarlexGridExportToPDF : public TQuarlexGridExport {
public:
    explicit TQuarlexGridExportToPDF(TComponent* AOwner);
    ~TQuarlexGridExportToPDF() override;

    void WriteLn(const String& S) override;
    void SetCellArgs(Integer Col, Integer Row) override;
    void ExportPrefix() override;
    void ExportSuffix() override;
    void ExportCell(Integer Col, Integer Row) override;
    void ExportRow(Integer Row) override;
    void ExportColontitle(TkvColontitle* Colontitle) override;
    void ExportPageData(Integer HorzPage, Integer VertPage) override;
    void ExportPage(Integer HorzPage, Integer VertPage) override;
    void Clear() override;
    void ExportToStream(TStream* Stream) override;
    void ExportToFile(const String& FileName) override;

    Integer PixelsToPDF(Integer Pixels) const;
    Integer GetPDFPageWidth() const;
    Integer GetPDFPageHeight() const;
    TRect MediaBoxRect() const { return TRect(0, 0, PDFPageWidth, PDFPageHeight); }
    TRect TrimBoxRect() const;
    void CalcColsWidths();
    void CalcRowsHeights();
    virtual void CalcHorzPages();
    virtual void CalcVertPages();
    Integer AddObj();
    static String DateToPDF(TDateTime DateTime);
    Integer GetColSpan(Integer Col) const;
    void SetColSpan(Integer Col, Integer Value);
    Integer GetRowSpan(Integer Col) const;
    void SetRowSpan(Integer Col, Integer Value);
    Integer GetFontIndex(const TFont* Font);
    // The base-font name a font is written with.
    static String BaseFontName(const TFont* Font);
    TColor ChangeColor(TColor Color);
    void WriteLine(Integer X1, Integer Y1, Integer X2, Integer Y2, TColor Color = clBlack);
    void FillRect(const TRect& Rect, TColor Color);
    // Writes CellArgs.ValueString into CellRect.
    void WriteText();
    void WriteCellBorders();
    // The average advance widths, in thousandths of the font size, by Windows-1252 byte, that
    // give a cell's text margin; texts are measured by their fonts' own widths.
    static const std::array<int32_t, 256>& CharWidths();
    // The height in points a row needs for a text of that size: its margin above and below, the
    // size and the descenders below the baseline.
    Integer TextRowHeight(Integer Size) const { return Size + 2 * TextMargin + (Size + 3) / 4; }

    Integer TextMargin = 1;
    Integer LineWidth = 1;
    Integer PDFPageWidth = 0, PDFPageHeight = 0;
    TColor CurrentColor = 0;
    TRect CellRect;
    Integer ObjectCount = 0;
    std::vector<Int64> ObjectOffsets;
    std::vector<String> PageRefs;
    std::vector<String> FontNames;
    TkvSegmentList Lines;
    std::vector<Integer> ColSpans, RowSpans;
    Integer ColsLeft = 0, RowsLeft = 0;

private:
    // The output column of a structure column on the page being written; -1 outside it.
    Integer SpanIndex(Integer Col) const;
    // Points from the page's top (bottom) edge that the page header (footer) takes; 0 when it
    // prints nothing.
    Integer PageColontitleRoom(TkvColontitle* C) const;
    // How far the grid moves from the top (bottom) margin so as not to meet the page header
    // (footer): 0 where the margin leaves room.
    Integer GridTopShift() const;
    Integer GridBottomShift() const;
    void ReleaseLists();
    Integer GetFontIndexOf(const String& BaseFont);
    // The text of CellArgs in a box: kept inside it across; with ClipBelow (a cell) cut at the
    // box's edges where its font is taller than the box. A colontitle's descenders may reach
    // below its box, which keeps room for them.
    void WriteTextIn(const TRect& Box, bool ClipBelow);
    // The box the text of the current cell may take: its own cell, or the part of its span on this
    // page, within the page's printable width.
    TRect CellTextBox(Integer Col, Integer Row) const;
    // How a text is written: runs of characters in one font each (the standard font, or an
    // embedded face), with the text's width in thousandths of the size.
    struct TTextRun {
        Integer Face = -1; // -1: the cell's standard font, Codes are Windows-1252 bytes; else glyphs
        std::vector<uint32_t> Codes;
        std::u32string Chars;
    };
    struct TTextLayout {
        std::vector<TTextRun> Runs;
        Int64 Width = 0;
    };
    void LayoutText(const String& Text, const TFont* Font, TTextLayout& Layout);
    // The embedded face the system draws the font with, or one with the character; -1 when none.
    Integer PrimaryFace(const TFont* Font);
    Integer FallbackFace(char32_t C, const TFont* Font);
    Integer FaceIndex(std::shared_ptr<const plat::TFontFile> File);
    // Widens a column for the export's fonts where they are larger than the grid's.
    Double FontGrowth(bool FixedCol, bool FixedRow) const;
    std::vector<std::unique_ptr<TkvPdfEmbeddedFont>> FEmbedded;
    std::map<std::pair<String, Integer>, Integer> FPrimaryFaces;
    Integer FEmbeddedUsed = 0;
    TTextLayout FLayout, FMeasureLayout;
    // The standard widths of the font of the last text measured.
    String FWidthsFontName;
    TFontStyles FWidthsFontStyle;
    const std::array<int16_t, 256>* FStandardWidths = nullptr;
    bool FWidthsKnown = false;
    String FLine, FText;
    // The font of the last text and its index in FontNames.
    String FLastFontName;
    TFontStyles FLastFontStyle;
    Integer FLastFontIndex = -1;
};

} // namespace kv
