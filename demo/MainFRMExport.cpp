// The chart tool bar, the export menu and the about command of the main window.

#include "demo/MainFRM.h"

#include <memory>

#include "demo/DemoShell.h"
#include "design/kvAboutForm.h"
#include "demo/PreviewFRM.h"
#include "demo/QRReportFRM.h"
#include "platform/automation/ComObj.h"
#include "platform/ui/qt/BusyCursor.h"
#include "platform/chart/ChartPreview.h"
#include "platform/ui/Metafile.h"
#include "platform/ui/qt/Printers.h"

namespace vxdemo {

// Makes a drop-down tool button show the choice last made. The image index picks the button's
// picture from the bar's image list, and the hint names the choice, so the button always mirrors
// the chart's current setting.
void TMainFRM::SetButton(TToolButton* Button, Integer ImageIndex, const String& Hint) {
    Button->SetImageIndex(ImageIndex);
    Button->SetHint(Hint);
}

// Each menu handler below sets one chart property and then updates the matching tool button.
// Sender is never read, so a handler can be called with nullptr, as ResetChartToolbar does. The
// images used per button: DimBtn 0 and 1, ColorBtn 2 and 3, SortBtn 4 to 6, SeriesBtn 7 to 12.
void TMainFRM::Userows1Click(TObject* Sender) {
    xChart->SetUseDimension(TkvDimensionType::kvcRows);
    SetButton(DimBtn, 0, "Use rows");
}
void TMainFRM::Usecolumns1Click(TObject* Sender) {
    xChart->SetUseDimension(TkvDimensionType::kvcColumns);
    SetButton(DimBtn, 1, "Use columns");
}
void TMainFRM::Highestvaluesishot1Click(TObject* Sender) {
    xChart->SetColorSchema(TkvcColorSchema::kvcHighestIsHot);
    SetButton(ColorBtn, 3, "Highest values is hot");
}
// The "Lowest values is hot" choice is the chart's kvcHighestIsCold schema. It takes image 2, one
// below the "highest is hot" image.
void TMainFRM::Lowestvaluesishot1Click(TObject* Sender) {
    xChart->SetColorSchema(TkvcColorSchema::kvcHighestIsCold);
    SetButton(ColorBtn, 2, "Lowest values is hot");
}
void TMainFRM::Sortinglikeinthegrid1Click(TObject* Sender) {
    xChart->SetSortType(TkvcSortType::kvcGrid);
    SetButton(SortBtn, 6, "Sorting like in the grid");
}
void TMainFRM::Sortingbynames1Click(TObject* Sender) {
    xChart->SetSortType(TkvcSortType::kvcName);
    SetButton(SortBtn, 5, "Sorting by names");
}
void TMainFRM::Sortingbyvalues1Click(TObject* Sender) {
    xChart->SetSortType(TkvcSortType::kvcValue);
    SetButton(SortBtn, 4, "Sorting by values");
}
void TMainFRM::Bar1Click(TObject* Sender) {
    xChart->SetDefaultSeries(TkvSeries::csBar);
    SetButton(SeriesBtn, 8, "Bar series");
}
void TMainFRM::Line1Click(TObject* Sender) {
    xChart->SetDefaultSeries(TkvSeries::csLine);
    SetButton(SeriesBtn, 10, "Line series");
}
void TMainFRM::Horizontalbar1Click(TObject* Sender) {
    xChart->SetDefaultSeries(TkvSeries::csHorBar);
    SetButton(SeriesBtn, 9, "Horizontal bar series");
}
void TMainFRM::Point1Click(TObject* Sender) {
    xChart->SetDefaultSeries(TkvSeries::csPoint);
    SetButton(SeriesBtn, 7, "Point series");
}
void TMainFRM::Pie1Click(TObject* Sender) {
    xChart->SetDefaultSeries(TkvSeries::csPie);
    SetButton(SeriesBtn, 11, "Pie series");
}
void TMainFRM::Area1Click(TObject* Sender) {
    xChart->SetDefaultSeries(TkvSeries::csArea);
    SetButton(SeriesBtn, 12, "Area series");
}

// Returns the chart and all four tool buttons to the first choice of each menu: rows, highest is
// hot, grid sorting, bar series. It runs the menu handlers themselves, so the chart state and the
// button pictures cannot drift apart.
void TMainFRM::ResetChartToolbar() {
    Userows1Click(nullptr);
    Highestvaluesishot1Click(nullptr);
    Sortinglikeinthegrid1Click(nullptr);
    Bar1Click(nullptr);
}

// The chart fills the second tab and is tied to Grid through SetTrelmGrid, so Grid must exist
// before this runs. ToolButton4's handler is attached here. WireExportMenu enables that button
// only when it has a handler, so CreateChart has to run before WireExportMenu.
void TMainFRM::CreateChart() {
    xChart = new TQuarlexChart(this);
    xChart->SetName("xChart");
    xChart->SetParent(TabSheet2);
    xChart->SetAlign(TAlign::alClient);
    xChart->Title()->SetVisible(false);
    xChart->BottomAxis()->Title()->SetCaption("OrderDate");
    xChart->LeftAxis()->Title()->SetCaption("Amount (Sum)");
    xChart->BackWall()->SetColor(clWhite);
    xChart->BackWall()->Brush()->SetStyle(TBrushStyle::bsClear);
    xChart->SetUseDimension(TkvDimensionType::kvcRows);
    xChart->SetColorSchemaDimension(TkvRangeType::kvrDefault);
    xChart->SetControlSummaryName("Amount");
    xChart->SetTrelmGrid(Grid);
    ToolButton4->OnClick = [this](TObject* Sender) { ToolButton4Click(Sender); };
}

// Passes no owner and the chart created in CreateChart. xChart must already exist, which the
// enabling order in WireExportMenu ensures.
void TMainFRM::ToolButton4Click(TObject* Sender) {
    ChartPreview(nullptr, xChart);
}

namespace {

// The cell colour that the advanced HTML report gives to every caption cell and every label cell.
constexpr TColor Silver = static_cast<TColor>(0xC0C0C0);

// What every exporter of the demo shares: Arial 10 for captions, labels and data, no colour of
// their own, and "." as the decimal separator.
template <class T> T* MakeExporter(TMainFRM* form, const String& name) {
    // The form is the owner, so every exporter made here is freed together with the main window.
    auto* e = new T(form);
    e->SetName(name);
    e->SetGrid(form->Grid);
    TExportOptions* o = e->ExportOptions();
    TFont font;
    font.SetName("Arial");
    font.SetSize(10);
    o->SetCaptionFont(&font);
    o->SetLabelFont(&font);
    o->SetDataFont(&font);
    o->SetCaptionColor(clNone);
    o->SetLabelColor(clNone);
    o->SetDataColor(clNone);
    o->SetDecimalSeparator(".");
    return e;
}

// Shows the application-start cursor while the desktop opens a document.
class TAppStartCursor {
public:
    // Saves the current screen cursor when it is built and puts it back when it is destroyed, so
    // the cursor returns even if the call it guards throws. Declare it just before that call.
    TAppStartCursor() : FSaved(Screen()->Cursor()) { Screen()->SetCursor(crAppStart); }
    ~TAppStartCursor() { Screen()->SetCursor(FSaved); }

private:
    TCursor FSaved;
};

} // namespace

// Builds every exporter through MakeExporter, then attaches menu handlers by component name. A
// name that FindComponent does not find, or that is not a TMenuItem, is skipped without a message.
// WireExportMenu later disables any item still lacking a handler, so this method must run before
// WireExportMenu.
void TMainFRM::CreateExporters() {
    HTMLExport_Simple = MakeExporter<TQuarlexGridExportToHTML>(this, "HTMLExport_Simple");
    HTMLExport_Simple->ExportOptions()->SetUseFontStyles(true);
    HTMLExport_Simple->SetTitle("Simple HTML export");
    HTMLExport_Simple->SetBGColor(clWindow);
    // The simple report sends each exported cell through ApplyCellRules, by way of
    // HTMLExport_SimpleExportCell.
    HTMLExport_Simple->OnExportCell = [this](TObject* Sender, TEventArgs* Args) {
        HTMLExport_SimpleExportCell(Sender, Args);
    };
    HTMLExport_Advanced = MakeExporter<TQuarlexGridExportToHTML>(this, "HTMLExport_Advanced");
    HTMLExport_Advanced->SetBorder(0);
    HTMLExport_Advanced->SetCellPadding(5);
    HTMLExport_Advanced->SetBGColor(static_cast<TColor>(13395456));
    // The page head comes from the resource, so the exporter writes the table alone.
    HTMLExport_Advanced->SetTableOnly(true);
    HTMLExport_Advanced->OnExportLabelCell = [this](TObject* S, String& V, TFont*& F, TColor& C, bool& B,
                                                    TLabelNode* N) {
        HTMLExport_AdvancedExportLabelCell(S, V, F, C, B, N);
    };
    HTMLExport_Advanced->OnExportCaptionCell = [this](TObject* S, String& V, TFont*& F, TColor& C, bool& B,
                                                      TCaptionNode* N) {
        HTMLExport_AdvancedExportCaptionCell(S, V, F, C, B, N);
    };
    WMFExport = MakeExporter<TQuarlexGridExportToMF>(this, "WMFExport");
    // The menu offers a Windows metafile.
    WMFExport->SetEnhanced(false);
    PrintExport = MakeExporter<TQuarlexGridPrint>(this, "PrintExport");
    RTFExport = MakeExporter<TQuarlexGridExportToRTF>(this, "RTFExport");
    XLSExport = MakeExporter<TQuarlexGridExportToXLS>(this, "XLSExport");
    XMLExport = MakeExporter<TQuarlexGridExportToXML>(this, "XMLExport");
    XMLExport->SetSpecification(TkvXMLSpecification::xmlSpreadsheet);
    // The single XML exporter serves both XML menu commands. Each command sets the specification
    // again just before exporting, so this initial value matters only until the first XML export.
    XMLExport->SetCubeName(DemoTitle);
    ExcelExport = MakeExporter<TQuarlexGridExportToExcel>(this, "ExcelExport");

    // Attaches a handler only when the name resolves to a menu item. The handler is moved into
    // OnClick.
    auto wire = [this](const char* name, TNotifyEvent handler) {
        if (auto* item = dynamic_cast<TMenuItem*>(FindComponent(name))) item->OnClick = std::move(handler);
    };
    wire("ExporttoMSExcelFile", [this](TObject* S) { ExporttoMSExcelFileClick(S); });
    wire("XMLforMSOffice1", [this](TObject* S) { XMLforMSOffice1Click(S); });
    wire("XMLforAnalysis1", [this](TObject* S) { XMLforAnalysis1Click(S); });
    wire("About1", [this](TObject* S) { About1Click(S); });
    wire("UsingOLE1", [this](TObject* S) { UsingOLE1Click(S); });
    wire("RTF1", [this](TObject* S) { RTF1Click(S); });
    wire("SimpleHTMLreport1", [this](TObject* S) { SimpleHTMLreport1Click(S); });
    wire("AdvancedHTMLreport1", [this](TObject* S) { AdvancedHTMLreport1Click(S); });
    wire("Exporttometafile1", [this](TObject* S) { Exporttometafile1Click(S); });
    wire("Directprint1", [this](TObject* S) { Directprint1Click(S); });
    wire("Linesarecarriedconsistently1", [this](TObject* S) { Linesarecarriedconsistently1Click(S); });
    wire("Gridsimilar1", [this](TObject* S) { Gridsimilar1Click(S); });
}

// Returns false when the user cancels; every caller then does nothing further. Example: if the
// last file chosen was "sales.xls" and RTF is exported next, the dialog proposes "sales.rtf".
bool TMainFRM::ExecuteExportDialog(const String& DefaultExt, const String& Filter) {
    ExportDialog->SetDefaultExt(DefaultExt);
    ExportDialog->SetFilter(Filter);
    // The type first in the filter is the one of the extension proposed.
    ExportDialog->SetFilterIndex(1);
    // One dialog serves every format: the name chosen last comes back with this format's
    // extension, so that confirming it never writes one format into a file of another.
    if (!ExportDialog->FileName().empty())
        ExportDialog->SetFileName(ChangeFileExt(ExportDialog->FileName(), "." + DefaultExt));
    return ExportDialog->Execute();
}

void TMainFRM::ExporttoMSExcelFileClick(TObject* Sender) {
    // Every export command first checks Quarlex1->Active(). While the cube is inactive, the
    // command returns silently.
    if (!Quarlex1->Active()) return;
    if (!ExecuteExportDialog("xls", "MS Excel files|*.XLS")) return;
    XLSExport->ExportToFile(ExportDialog->FileName());
    ShowMessage("Export completed!");
}

void TMainFRM::XMLforMSOffice1Click(TObject* Sender) {
    if (!Quarlex1->Active()) return;
    if (!ExecuteExportDialog("xml", "XML files|*.XML")) return;
    XMLExport->SetSpecification(TkvXMLSpecification::xmlSpreadsheet);
    XMLExport->ExportToFile(ExportDialog->FileName());
    ShowMessage("Export completed!");
}

void TMainFRM::XMLforAnalysis1Click(TObject* Sender) {
    if (!Quarlex1->Active()) return;
    if (!ExecuteExportDialog("xml", "XML files|*.XML")) return;
    XMLExport->SetSpecification(TkvXMLSpecification::xmlAnalysis);
    XMLExport->ExportToFile(ExportDialog->FileName());
    ShowMessage("Export completed!");
}

void TMainFRM::About1Click(TObject* Sender) {
    // The about form is given the application as owner, but it is deleted here on both paths:
    // after ShowAboutForm returns, or before the exception is rethrown unchanged.
    auto* about = new TAboutFRM(UIApplication());
    try {
        about->ShowAboutForm(DemoTitle, "version " + TCustomQuarlex::GetVersion());
    } catch (...) {
        delete about;
        throw;
    }
    delete about;
}

// The office runs without a window of its own, so the workbook it fills is saved where the user
// says and the office ends with the export: nothing is left running that the user cannot see.
void TMainFRM::UsingOLE1Click(TObject* Sender) {
    if (!Quarlex1->Active()) return;
    // The workbook filter comes first, so FilterIndex 1 and the default extension "xlsx" agree.
    // The name chosen is passed to ExcelExport as it is.
    if (!ExecuteExportDialog("xlsx", "Excel workbook|*.xlsx|OpenDocument spreadsheet|*.ods|"
                                     "Excel 97-2003 workbook|*.xls"))
        return;
    try {
        // The busy cursor lives only inside the try block. It is therefore restored before the
        // exception leaves and before the completion message is shown.
        TBusyCursor busy;
        ExcelExport->ExportToFile(ExportDialog->FileName());
    } catch (Exception& e) {
        // Why the office did not start is what the user can act on.
        if (e.Detail().empty() && !LastOleStartError().empty()) e.SetDetail(LastOleStartError());
        throw;
    }
    ShowMessage("Export completed!");
}

void TMainFRM::RTF1Click(TObject* Sender) {
    if (!Quarlex1->Active()) return;
    if (!ExecuteExportDialog("rtf", "RTF files|*.rtf")) return;
    RTFExport->ExportToFile(ExportDialog->FileName());
    ShowMessage("Export completed!");
}

void TMainFRM::SimpleHTMLreport1Click(TObject* Sender) {
    if (!Quarlex1->Active()) return;
    if (!ExecuteExportDialog("htm", "HTML files|*.htm*")) return;
    HTMLExport_Simple->ExportToFile(ExportDialog->FileName());
    // The file is written before the cursor guard exists, so the application-start cursor covers
    // only the opening of the document.
    TAppStartCursor cursor;
    OpenDocument(ExportDialog->FileName());
}

void TMainFRM::AdvancedHTMLreport1Click(TObject* Sender) {
    if (!Quarlex1->Active()) return;
    if (!ExecuteExportDialog("htm", "HTML files|*.htm*")) return;
    // The folder carries a trailing delimiter, so the picture names join correctly. Example:
    // "D:\web\r.htm" gives "D:\web\bg.gif". The three pictures are written next to the page.
    const String name = ExportDialog->FileName();
    const String folder = IncludeTrailingPathDelimiter(ExtractFilePath(name));
    SaveRawResource("BG", folder + "bg.gif");
    SaveRawResource("LOGO", folder + "logo.gif");
    SaveRawResource("SHADE", folder + "shade.gif");
    // The page is built in one stream in a fixed order: the head from the resource, then the
    // table, then the closing tail. It is saved once, and only then opened.
    TMemoryStream page;
    LoadRawResource("HTML", page);
    HTMLExport_Advanced->ExportToStream(&page);
    // The head opens the page's body; the page is closed after the table.
    const String tail = "\r\n</body>\r\n</html>\r\n";
    page.WriteBuffer(tail.data(), static_cast<Int64>(tail.size()));
    page.SaveToFile(name);
    TAppStartCursor cursor;
    OpenDocument(name);
}

void TMainFRM::Exporttometafile1Click(TObject* Sender) {
    if (!Quarlex1->Active()) return;
    if (!ExecuteExportDialog("wmf", "WMF files|*.wmf")) return;
    WMFExport->ExportToFile(ExportDialog->FileName());
    // The picture is read back from the file just written, so the preview shows exactly what was
    // saved. ShowMetafilePreview shows modally, so the unique_ptr frees the picture only after the
    // preview has closed.
    auto picture = std::make_unique<TPicture>();
    picture->LoadFromFile(ExportDialog->FileName());
    ShowMetafilePreview(picture.get());
}

void TMainFRM::Directprint1Click(TObject* Sender) {
    if (!Quarlex1->Active()) return;
    // Cancelling the print dialog prints nothing and shows no message.
    if (!PrintDialog->Execute()) return;
    PrintExport->PrintTo(Printer());
    ShowMessage("Print completed!");
}

// The report form has no owner. The unique_ptr frees it when this method returns, including when
// Preview throws.
void TMainFRM::PreviewReport(TkvQRReportMode Mode) {
    if (!Quarlex1->Active()) return;
    auto report = std::make_unique<TfmQRReport>(nullptr, Grid);
    report->QRTrelmGridBand1->SetReportMode(Mode);
    report->QuickRep->Preview();
}

// The two report commands differ only in the report mode handed to PreviewReport.
void TMainFRM::Linesarecarriedconsistently1Click(TObject* Sender) {
    PreviewReport(xrmAllRowsConsistently);
}

void TMainFRM::Gridsimilar1Click(TObject* Sender) {
    PreviewReport(xrmGridSimilar);
}

void TMainFRM::HTMLExport_SimpleExportCell(TObject* Sender, TEventArgs* Args) {
    // Only arguments of type TDrawCellEventArgs are passed to ApplyCellRules; any other event
    // argument leaves the cell untouched.
    if (auto* args = dynamic_cast<TDrawCellEventArgs*>(Args)) ApplyCellRules(*args);
}

void TMainFRM::HTMLExport_AdvancedExportLabelCell(TObject* Sender, String& Value, TFont*& AFont, TColor& AColor,
                                                  bool& DrawBorders, TLabelNode* LabelNode) {
    // Every label cell gets Silver. Subtotal labels are also made bold by adding fsBold to their
    // existing style. A null node or a null font skips the bold step but keeps the colour.
    AColor = Silver;
    if (LabelNode != nullptr && LabelNode->IsSubTotal() && AFont != nullptr)
        AFont->SetStyle(AFont->Style() + TFontStyle::fsBold);
}

void TMainFRM::HTMLExport_AdvancedExportCaptionCell(TObject* Sender, String& Value, TFont*& AFont, TColor& AColor,
                                                    bool& DrawBorders, TCaptionNode* CaptionNode) {
    // Caption cells change colour only; the value, the font and the border flag stay as the
    // exporter gave them.
    AColor = Silver;
}

// Enables each listed menu item only if CreateExporters gave it a handler, and ToolButton4 only if
// CreateChart did. Run before those two methods, it would disable every one of these commands. A
// name that is not found as a menu item is skipped.
void TMainFRM::WireExportMenu() {
    // Commands whose library part is not in this build stay visible but cannot be chosen.
    for (const char* name : {"ExporttoMSExcelFile", "UsingOLE1", "SimpleHTMLreport1", "AdvancedHTMLreport1",
                             "XMLforMSOffice1", "XMLforAnalysis1", "Linesarecarriedconsistently1", "Gridsimilar1",
                             "RTF1", "Exporttometafile1", "Directprint1", "About1"})
        if (auto* item = dynamic_cast<TMenuItem*>(FindComponent(name))) item->SetEnabled(item->OnClick != nullptr);
    ToolButton4->SetEnabled(ToolButton4->OnClick != nullptr);
}

} // namespace vxdemo
