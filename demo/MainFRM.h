#pragma once
// The demo's main window: a pivot grid over the sample order database on one page and a chart
// that follows it on the other, with menus of cube, grid, export and settings commands. Every
// component carries its name, so FindComponent reaches it as a form file would.

#include "bridges/kvChart.h"
#include "bridges/kvQR.h"
#include "engine/kvQuarlex.h"
#include "export/kvExport.h"
#include "grid/kvGrid.h"
#include "platform/data/SQLiteDB.h"
#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/Dialogs.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/Menus.h"
#include "platform/runtime/Variants.h"

namespace vxdemo {

using namespace plat;
using namespace kv;

// The demo's title, shown by the about box, the XML cube and the report pages.
inline constexpr const char* DemoTitle = "Quarlex Demo";
// Stored with saved cube data as the user's own block and shown again after loading.
inline constexpr const char* UserDataText =
    "Here is any binary data that a user can write into the stream together with the cube data";
inline constexpr const char* FactSqlBefore = "select * from factquery where orderdate < :orderdate";
inline constexpr const char* FactSqlFrom = "select * from factquery where orderdate >= :orderdate";

class TMainFRM : public TForm {
public:
    explicit TMainFRM(TComponent* AOwner);
    ~TMainFRM() override;

    // The sample database; connecting opens it read-only. A missing file raises.
    void OpenDatabase(const String& FileName);

    // ---------------------------------------------------------------- components
    TPageControl* PageControl1 = nullptr;
    TTabSheet* TabSheet1 = nullptr;
    TTabSheet* TabSheet2 = nullptr;
    TQuarlexGrid* Grid = nullptr;
    TControlBar* ControlBar1 = nullptr;
    TToolBar* ChartToolBar = nullptr;
    TQuarlexChart* xChart = nullptr;
    TToolButton *DimBtn = nullptr, *ColorBtn = nullptr, *SortBtn = nullptr, *SeriesBtn = nullptr,
                *ToolButton4 = nullptr;
    TImageList* ImageList1 = nullptr;
    TPopupMenu *DimMenu = nullptr, *ColorMenu = nullptr, *SortMenu = nullptr, *SeriesMenu = nullptr;
    TMainMenu* MainMenu1 = nullptr;
    TQuarlex* Quarlex1 = nullptr;
    TSaveDialog* SaveDialog = nullptr;
    TOpenDialog* LoadDialog = nullptr;
    TSaveDialog* ExportDialog = nullptr;
    TPrintDialog* PrintDialog = nullptr;
    TSQLiteConnection* ADOConnection = nullptr;
    TSQLiteQuery *qrFact = nullptr, *qrCustomers = nullptr, *qrEmployees = nullptr, *qrShippers = nullptr,
                 *qrProducts = nullptr, *qrCategories = nullptr;

    // The exporters, each bound to Grid.
    TQuarlexGridExportToHTML *HTMLExport_Simple = nullptr, *HTMLExport_Advanced = nullptr;
    TQuarlexGridExportToMF* WMFExport = nullptr;
    TQuarlexGridPrint* PrintExport = nullptr;
    TQuarlexGridExportToRTF* RTFExport = nullptr;
    TQuarlexGridExportToXLS* XLSExport = nullptr;
    TQuarlexGridExportToXML* XMLExport = nullptr;
    TQuarlexGridExportToExcel* ExcelExport = nullptr;

    // Persistent fields of qrFact and qrEmployees that the calculations use.
    TField *qrFactUnitPrice = nullptr, *qrFactQuantity = nullptr, *qrFactDiscount = nullptr,
           *qrFactOrderDate = nullptr, *qrFactAmount = nullptr, *qrFactYear = nullptr, *qrFactQuarter = nullptr,
           *qrFactMonth = nullptr, *qrFactDiscountPrice = nullptr;
    TField *qrEmployeesFirstName = nullptr, *qrEmployeesLastName = nullptr, *qrEmployeesName = nullptr;

    // Set once "Update Fact Table" has appended the newer orders; cleared when the cube closes.
    bool FactTableUpdated = false;
    // Edits accepted in the fact table editor since the cube opened or was last saved to a file.
    bool FactTableEdited = false;
    // The grid's named pivot states as they were last saved to or read from a file (their stream).
    String SavedPivotStates;

    // ---------------------------------------------------------------- start-up and calculations
    void FormCreate(TObject* Sender);
    void qrFactCalcFields(TDataSet* DataSet);
    void qrEmployeesCalcFields(TDataSet* DataSet);

    // ---------------------------------------------------------------- cube and grid commands
    void Fetchfromdatabase1Click(TObject* Sender);
    void SaveCubedatatofile1Click(TObject* Sender);
    void LoadCubedatafromfile1Click(TObject* Sender);
    void UpdateFactTable1Click(TObject* Sender);
    void Closecube1Click(TObject* Sender);
    void Quarlex1AfterOpen(TObject* Sender);
    void Quarlex1AfterClose(TObject* Sender);
    void SaveGriddatatofile1Click(TObject* Sender);
    void Savegridstatetofile1Click(TObject* Sender);
    void LoadGriddatafromfile1Click(TObject* Sender);
    void Loadgridstatefromfile1Click(TObject* Sender);
    void GridEditFactTable(TObject* Sender, TDataSet* ModifiedRecords, bool& Accept);

    // What closing the open cube would lose: fact edits not saved to a cube file, and named pivot
    // states that differ from those last saved to or read from a grid file.
    bool HasUnsavedFactEdits() const;
    bool HasUnsavedPivotStates() const;
    // Asks, before the open cube is thrown away by Action ("closing the cube"), whether to save
    // what would be lost, discard it or cancel; true when the command may go on.
    bool ConfirmDiscardCube(const String& Action);
    // Quitting asks the same.
    void FormCloseQuery(TObject* Sender, bool& CanClose);

    // ---------------------------------------------------------------- chart tool bar
    void Userows1Click(TObject* Sender);
    void Usecolumns1Click(TObject* Sender);
    void Highestvaluesishot1Click(TObject* Sender);
    void Lowestvaluesishot1Click(TObject* Sender);
    void Sortinglikeinthegrid1Click(TObject* Sender);
    void Sortingbynames1Click(TObject* Sender);
    void Sortingbyvalues1Click(TObject* Sender);
    void Bar1Click(TObject* Sender);
    void Line1Click(TObject* Sender);
    void Horizontalbar1Click(TObject* Sender);
    void Point1Click(TObject* Sender);
    void Pie1Click(TObject* Sender);
    void Area1Click(TObject* Sender);
    void ResetChartToolbar();
    void ToolButton4Click(TObject* Sender);

    // ---------------------------------------------------------------- export commands
    void ExporttoMSExcelFileClick(TObject* Sender);
    void XMLforMSOffice1Click(TObject* Sender);
    void XMLforAnalysis1Click(TObject* Sender);
    void UsingOLE1Click(TObject* Sender);
    void RTF1Click(TObject* Sender);
    void SimpleHTMLreport1Click(TObject* Sender);
    void AdvancedHTMLreport1Click(TObject* Sender);
    void Exporttometafile1Click(TObject* Sender);
    void Directprint1Click(TObject* Sender);
    void Linesarecarriedconsistently1Click(TObject* Sender);
    void Gridsimilar1Click(TObject* Sender);
    void HTMLExport_SimpleExportCell(TObject* Sender, TEventArgs* Args);
    void HTMLExport_AdvancedExportLabelCell(TObject* Sender, String& Value, TFont*& AFont, TColor& AColor,
                                            bool& DrawBorders, TLabelNode* LabelNode);
    void HTMLExport_AdvancedExportCaptionCell(TObject* Sender, String& Value, TFont*& AFont, TColor& AColor,
                                              bool& DrawBorders, TCaptionNode* CaptionNode);

    // ---------------------------------------------------------------- other commands
    void About1Click(TObject* Sender);
    void Gridhelper1Click(TObject* Sender);
    void Settings1Click(TObject* Sender);

    // ---------------------------------------------------------------- drawing and ordering
    void GridDrawCell(TObject* Sender, TEventArgs* Args);
    Integer GridCompareDimensionMembers(TDimensionState* DimState, Integer Index1, Integer Index2);
    void GridMouseMove(TObject* Sender, TShiftState Shift, Integer X, Integer Y);

    // The explorer's lines for the data cell at data coordinates (Col, Row); false when there is
    // no such cell.
    bool ExplorerLines(Integer DataCol, Integer DataRow, std::vector<String>& Lines);

private:
    void CreateComponents();
    void CreateMenus();
    void CreateChartPage();
    // The chart on the diagram page and the export menu's handlers.
    void CreateChart();
    void CreateExporters();
    void WireExportMenu();
    // The export dialog with the command's extension and filter; true when a name was confirmed.
    bool ExecuteExportDialog(const String& DefaultExt, const String& Filter);
    // Shows a report of the grid in the mode given, in a report window made for the command.
    void PreviewReport(TkvQRReportMode Mode);
    void CreateDataAccess();
    void DefineDimensionMap();
    void DefineSummarySettings();
    TMenuItem* AddItem(TMenuItem* Parent, const String& Name, const String& Caption,
                       TNotifyEvent OnClick = nullptr, Integer ImageIndex = -1);
    // The chart tool bar's item handlers give their button the item's picture and hint.
    void SetButton(TToolButton* Button, Integer ImageIndex, const String& Hint);
    // Shows a dialog for a ".vx" file; true when the user confirmed.
    bool ExecuteVxDialog(TOpenDialog* Dialog);
    // The cube's data with the user's block, and the grid's file of Flags; true when saved.
    bool SaveCubeFile();
    bool SaveGridFile(Integer Flags);
    // The named pivot states as a stream, to tell whether they changed since they were saved.
    String PivotStatesImage() const;
};

// The program's forms, created at start in this order and kept for the program's lifetime.
extern TMainFRM* MainFRM;

// The rules the grid and the simple HTML export share for coloring and labelling one cell.
void ApplyCellRules(TDrawCellEventArgs& Args);
// The quarter caption of a month (1 to 12): "1st quarter" ... "4th quarter".
String QuarterCaption(Word Month);

} // namespace vxdemo
