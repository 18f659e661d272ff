// The main window's components and their configuration: the program's data (dimension map,
// queries, calculated fields, summaries and exporters) set up as a form file would set it.

#include "demo/MainFRM.h"

#include "demo/DemoShell.h"
#include "platform/data/Fields.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/SysUtils.h"

namespace vxdemo {

// Cleared by the destructor when it points at the form being destroyed.
TMainFRM* MainFRM = nullptr;

namespace {

// Creates a component owned by owner, which frees it later, and gives it the name of the member it
// is stored in, as a form file would.
template <class T> T* Make(TComponent* owner, const String& name) {
    auto* c = new T(owner);
    c->SetName(name);
    return c;
}

// Make, plus a visual parent, for controls that must appear inside another control.
template <class T> T* Put(TComponent* owner, TWinControl* parent, const String& name) {
    auto* c = Make<T>(owner, name);
    c->SetParent(parent);
    return c;
}

// One persistent field of a query, as the form declares it.
TField* AddField(TDataSet* dataSet, TComponent* owner, TFieldType type, const String& name,
                 TFieldKind kind = TFieldKind::fkData, Integer size = 0) {
    // The component name joins the data set's name to the field's name, so "qrFact" and
    // "UnitPrice" give "qrFactUnitPrice", the name of the member that keeps it.
    TField* f = CreateFieldOfType(type, owner);
    f->SetName(dataSet->Name() + name);
    f->SetFieldName(name);
    f->SetFieldKind(kind);
    // A size of 0, the default, leaves the type's own size in place; only the string fields pass
    // one.
    if (size > 0) f->SetSize(size);
    f->SetDataSet(dataSet);
    return f;
}

// Applied to copies of the grid's fonts; only the face and the size change, and the rest of each
// font is kept.
void SetSansFont(TFont* font) {
    font->SetName("Sans Serif");
    font->SetSize(8);
}

} // namespace

// The month is clamped to 1..12 first, so no index leaves the table. For example, 5 gives (5-1)/3
// = 1, "2nd quarter"; 0 acts as 1 and gives index 0; 13 acts as 12 and gives index 3.
String QuarterCaption(Word Month) {
    static const char* const captions[] = {"1st quarter", "2nd quarter", "3d quarter", "4th quarter"};
    return captions[(std::clamp<Word>(Month, 1, 12) - 1) / 3];
}

// The form's own handlers are attached only after every component exists.
TMainFRM::TMainFRM(TComponent* AOwner) : TForm(AOwner) {
    SetName("MainFRM");
    SetCaption(DemoTitle);
    SetBounds(0, 0, 873, 623);
    SetPosition(TPosition::poScreenCenter);
    CreateComponents();
    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
    OnCloseQuery = [this](TObject* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); };
}

TMainFRM::~TMainFRM() {
    if (MainFRM == this) MainFRM = nullptr;
}

// The order of steps matters: the image list comes first because the menus and tool bar use it,
// the queries come before the cube that reads them, the menus come before the chart page whose
// drop-down buttons take them, and the summary settings come before the cube is bound to the grid.
void TMainFRM::CreateComponents() {
    ImageList1 = Make<TImageList>(this, "ImageList1");
    ImageList1->SetWidth(24);
    ImageList1->SetHeight(24);
    // Throws when a picture is missing, so construction fails instead of showing a short list.
    LoadToolbarImages(*ImageList1);

    CreateDataAccess();

    Quarlex1 = Make<TQuarlex>(this, "Quarlex1");
    Quarlex1->Options()->SetShowProgressBar(false);
    Quarlex1->Options()->SetLookupHasntTheValue(TLookupHasntTheValue::lvIgnoreSumValue);
    // qrFact becomes the cube's fact source; the other queries are reached only as lookups through
    // the dimension map.
    Quarlex1->SetDataSet(qrFact);
    DefineDimensionMap();
    Quarlex1->DefineKeyFields({"OrderID", "ProductID"});
    Quarlex1->AfterOpen = [this](TObject* Sender) { Quarlex1AfterOpen(Sender); };
    Quarlex1->AfterClose = [this](TObject* Sender) { Quarlex1AfterClose(Sender); };

    // The chart page's drop-down buttons take these popup menus, so the menus must exist first.
    CreateMenus();

    PageControl1 = Put<TPageControl>(this, this, "PageControl1");
    PageControl1->SetAlign(TAlign::alClient);
    PageControl1->SetMultiLine(true);
    TabSheet1 = Make<TTabSheet>(this, "TabSheet1");
    TabSheet1->SetCaption("Grid View");
    TabSheet1->SetPageControl(PageControl1);
    TabSheet2 = Make<TTabSheet>(this, "TabSheet2");
    TabSheet2->SetCaption("Diagram View");
    TabSheet2->SetPageControl(PageControl1);
    PageControl1->SetActivePage(TabSheet1);

    Grid = Put<TQuarlexGrid>(this, TabSheet1, "Grid");
    Grid->SetAlign(TAlign::alClient);
    Grid->SetOptions(TQuarlexGridOptions{qgRangeSelect, qgColSizing, qgThumbTracking, qgEditing});
    Grid->SetEditable(true);
    TVisualSettings* vs = Grid->VisualSettings();
    // Each current font is copied, set to the sans face at 8 points, adjusted for its role (bold
    // captions, black data) and passed to the matching setter; the copy is freed at the end of
    // each pass. Each role is compared with its getter before that role's own setter runs, so the
    // match still holds even if a setter swaps the object.
    for (TFont* font : {vs->CaptionFont(), vs->LabelFont(), vs->DataFont(), vs->DimPanelFont()}) {
        auto copy = std::make_unique<TFont>();
        copy->Assign(font);
        SetSansFont(copy.get());
        if (font == vs->CaptionFont()) {
            copy->SetStyle(TFontStyles{TFontStyle::fsBold});
            vs->SetCaptionFont(copy.get());
        } else if (font == vs->LabelFont()) {
            vs->SetLabelFont(copy.get());
        } else if (font == vs->DataFont()) {
            copy->SetColor(clBlack);
            vs->SetDataFont(copy.get());
        } else {
            vs->SetDimPanelFont(copy.get());
        }
    }
    vs->SetDataColor(clWindow);
    vs->SetVisualStyle(vsXP);
    vs->SetWordWrap(true);
    vs->SetShowMoreIconsButton(true);
    // Each grid event forwards to a member of this form, which also owns the grid, so this stays
    // valid for as long as the events can fire.
    Grid->SetOnDrawCell([this](TObject* Sender, TEventArgs* Args) { GridDrawCell(Sender, Args); });
    Grid->SetOnInternalGridMouseMove(
        [this](TObject* Sender, TShiftState Shift, Integer X, Integer Y) { GridMouseMove(Sender, Shift, X, Y); });
    Grid->SetOnCompareDimensionMembers(
        [this](TDimensionState* s, Integer a, Integer b) { return GridCompareDimensionMembers(s, a, b); });
    Grid->SetOnEditFactTable(
        [this](TObject* Sender, TDataSet* Records, bool& Accept) { GridEditFactTable(Sender, Records, Accept); });
    // The settings come first, as from a form file, so binding the cube keeps their order and
    // formats and only adds what the map has beyond them.
    DefineSummarySettings();
    Grid->SetQuarlex(Quarlex1);

    CreateChartPage();

    SaveDialog = Make<TSaveDialog>(this, "SaveDialog");
    LoadDialog = Make<TOpenDialog>(this, "LoadDialog");
    // The cast gives the braced list a single element type, so both dialogs share one set-up.
    for (TOpenDialog* d : {static_cast<TOpenDialog*>(SaveDialog), LoadDialog}) {
        d->SetDefaultExt("vx");
        d->SetFileName("*.vx");
        d->SetFilter("*.vx|Quarlex saved data");
    }
    ExportDialog = Make<TSaveDialog>(this, "ExportDialog");
    ExportDialog->SetTitle("Export to ...");
    ExportDialog->SetFilter("XLS-file|*.XLS");
    // A file that is there already is replaced only when the user says so.
    for (TSaveDialog* d : {SaveDialog, ExportDialog})
        d->SetOptions(d->Options() + TOpenOption::ofOverwritePrompt);
    PrintDialog = Make<TPrintDialog>(this, "PrintDialog");
    CreateExporters();
    WireExportMenu();
}

void TMainFRM::CreateDataAccess() {
    ADOConnection = Make<TSQLiteConnection>(this, "ADOConnection");
    ADOConnection->SetLoginPrompt(false);
    // Every query shares the one connection, so OpenDatabase only has to switch that connection's
    // file.
    auto query = [this](const String& name, const String& sql) {
        auto* q = Make<TSQLiteQuery>(this, name);
        q->SetConnection(ADOConnection);
        q->SQL().SetText(sql);
        return q;
    };
    qrFact = query("qrFact", FactSqlBefore);
    // Only the type is set here; FormCreate assigns the value.
    qrFact->ParamByName("orderdate")->SetDataType(TFieldType::ftDateTime);
    qrCustomers = query("qrCustomers", "select * from customers");
    qrEmployees = query("qrEmployees", "select * from employees");
    qrShippers = query("qrShippers", "select * from shippers");
    qrProducts = query("qrProducts", "select * from products");
    qrCategories = query("qrCategories", "select * from categories");

    using FT = TFieldType;
    using FK = TFieldKind;
    qrFactUnitPrice = AddField(qrFact, this, FT::ftBCD, "UnitPrice");
    // The static_cast relies on ftBCD producing a TBCDField.
    static_cast<TBCDField*>(qrFactUnitPrice)->SetPrecision(19);
    qrFactQuantity = AddField(qrFact, this, FT::ftSmallint, "Quantity");
    qrFactDiscount = AddField(qrFact, this, FT::ftFloat, "Discount");
    AddField(qrFact, this, FT::ftInteger, "CustomerID");
    AddField(qrFact, this, FT::ftInteger, "EmployeeID");
    qrFactOrderDate = AddField(qrFact, this, FT::ftDateTime, "OrderDate");
    AddField(qrFact, this, FT::ftInteger, "ShipVia");
    AddField(qrFact, this, FT::ftInteger, "ProductID");
    AddField(qrFact, this, FT::ftAutoInc, "CategoryID");
    AddField(qrFact, this, FT::ftInteger, "OrderID");
    // Calculated fields store nothing; qrFactCalcFields fills all five of them for each record.
    qrFactAmount = AddField(qrFact, this, FT::ftFloat, "Amount", FK::fkCalculated);
    qrFactYear = AddField(qrFact, this, FT::ftInteger, "Year", FK::fkCalculated);
    qrFactQuarter = AddField(qrFact, this, FT::ftString, "Quarter", FK::fkCalculated, 30);
    qrFactMonth = AddField(qrFact, this, FT::ftString, "Month", FK::fkCalculated, 30);
    qrFactDiscountPrice = AddField(qrFact, this, FT::ftFloat, "DiscountPrice", FK::fkCalculated);
    qrFact->OnCalcFields = [this](TDataSet* ds) { qrFactCalcFields(ds); };

    AddField(qrEmployees, this, FT::ftAutoInc, "EmployeeID");
    qrEmployeesLastName = AddField(qrEmployees, this, FT::ftWideString, "LastName", FK::fkData, 20);
    qrEmployeesFirstName = AddField(qrEmployees, this, FT::ftWideString, "FirstName", FK::fkData, 10);
    AddField(qrEmployees, this, FT::ftWideString, "Title", FK::fkData, 30);
    AddField(qrEmployees, this, FT::ftWideString, "TitleOfCourtesy", FK::fkData, 25);
    AddField(qrEmployees, this, FT::ftDateTime, "BirthDate");
    AddField(qrEmployees, this, FT::ftDateTime, "HireDate");
    AddField(qrEmployees, this, FT::ftWideString, "Address", FK::fkData, 60);
    AddField(qrEmployees, this, FT::ftWideString, "City", FK::fkData, 15);
    AddField(qrEmployees, this, FT::ftWideString, "Region", FK::fkData, 15);
    AddField(qrEmployees, this, FT::ftWideString, "PostalCode", FK::fkData, 10);
    AddField(qrEmployees, this, FT::ftWideString, "Country", FK::fkData, 15);
    AddField(qrEmployees, this, FT::ftWideString, "HomePhone", FK::fkData, 24);
    AddField(qrEmployees, this, FT::ftWideString, "Extension", FK::fkData, 4);
    AddField(qrEmployees, this, FT::ftWideString, "Notes", FK::fkData, 255);
    AddField(qrEmployees, this, FT::ftInteger, "ReportsTo");
    // Filled by qrEmployeesCalcFields; the Employees dimension uses it as its default attribute.
    qrEmployeesName = AddField(qrEmployees, this, FT::ftString, "Name", FK::fkCalculated, 255);
    qrEmployees->OnCalcFields = [this](TDataSet* ds) { qrEmployeesCalcFields(ds); };
}

void TMainFRM::DefineDimensionMap() {
    TDimSums* map = Quarlex1->DimensionMap();
    using FT = TFieldType;
    // Returns the new item, so the caller can go on configuring it.
    auto item = [&](const String& field, FT type, const String& display, TDimSumType kind) {
        TDimSum* d = map->Add();
        d->SetBaseFieldName(field);
        d->SetBaseFieldType(type);
        d->SetDisplayName(display);
        d->SetDimSumType(kind);
        return d;
    };
    // The lookup is set only when a data set is given; the date parts pass nullptr and keep the
    // fact query's own calculated values.
    auto part = [&](TDimSum* d, const String& field, TDataSet* lookup, const String& id, const String& name) {
        TDimCollectionItem* p = d->DimCollection()->Add();
        p->SetFieldName(field);
        if (lookup) {
            p->SetLookupDataSet(lookup);
            p->SetID_Field(id);
            p->SetName_Field(name);
        }
    };
    const auto dim = TDimSumType::dsDimension, sum = TDimSumType::dsSummary, none = TDimSumType::dsUnknown;

    // A composite dimension whose members come from CategoryID and then ProductID; each part gets
    // its caption through its own lookup query. Totals come first and the members keep the
    // database's order.
    TDimSum* products = item("CategoryID; ProductID", FT::ftString, "Products", dim);
    products->SetComposite(true);
    products->SetComposedFields("CategoryID; ProductID");
    part(products, "CategoryID", qrCategories, "CategoryID", "CategoryName");
    part(products, "ProductID", qrProducts, "ProductID", "ProductName");
    products->SetDimGroup(TDimGroup::dgRow);
    products->SetTotalAppearance(TTotalAppearance::taFirst);
    products->SetSortType(TDimSortType::dsDatabase);

    TDimSum* customers = item("CustomerID", FT::ftInteger, "Customers", dim);
    customers->SetLookupDataSet(qrCustomers);
    customers->SetID_Field("CustomerID");
    // The customers lookup's Parent_ID column is named as the parent of each CustomerID.
    customers->SetParentID_Field("Parent_ID");
    customers->SetAttributes("Name");
    customers->SetDefaultAttribute("Name");
    customers->SetDimGroup(TDimGroup::dgRow);
    customers->SetTotalAppearance(TTotalAppearance::taLast);
    customers->SetSortType(TDimSortType::dsNameAsc);

    // The fact field ShipVia is matched to the lookup's ShipperID, which has a different name.
    TDimSum* shippers = item("ShipVia", FT::ftInteger, "Shippers", dim);
    shippers->SetLookupDataSet(qrShippers);
    shippers->SetID_Field("ShipperID");
    shippers->SetAttributes("CompanyName; Phone");
    shippers->SetDefaultAttribute("CompanyName");
    shippers->SetDimGroup(TDimGroup::dgRow);
    shippers->SetTotalAppearance(TTotalAppearance::taLast);
    shippers->SetSortType(TDimSortType::dsNameAsc);

    TDimSum* employees = item("EmployeeID", FT::ftInteger, "Employees", dim);
    employees->SetLookupDataSet(qrEmployees);
    employees->SetID_Field("EmployeeID");
    employees->SetAttributes("Title; BirthDate; HireDate; HomePhone; Name");
    employees->SetDefaultAttribute("Name");
    employees->SetDimGroup(TDimGroup::dgRow);
    employees->SetTotalAppearance(TTotalAppearance::taLast);
    employees->SetSortType(TDimSortType::dsNameAsc);

    // Built from the three calculated fields Year, Quarter and Month. With dsCustom, ordering is
    // handed to GridCompareDimensionMembers, wired in CreateComponents; month and quarter captions
    // sorted as plain text would not follow the calendar.
    TDimSum* date = item("Year; Quarter; Month", FT::ftString, "OrderDate", dim);
    date->SetComposite(true);
    date->SetComposedFields("Year; Quarter; Month");
    part(date, "Year", nullptr, "", "");
    part(date, "Quarter", nullptr, "", "");
    part(date, "Month", nullptr, "", "");
    date->SetDimGroup(TDimGroup::dgCol);
    date->SetTotalAppearance(TTotalAppearance::taLast);
    date->SetSortType(TDimSortType::dsCustom);

    // Amount is used twice: here as a page dimension that buckets its values into 15 ranges of
    // equal density, and again below as a summary.
    TDimSum* ranged = item("Amount", FT::ftFloat, "Amount Ranged", dim);
    ranged->SetRangeBased(true);
    ranged->SetRangeMemberCount(15);
    ranged->SetRangeTransformMethod(TTransformMethod::tmEqualDensity);
    ranged->SetDimGroup(TDimGroup::dgPage);
    ranged->SetTotalAppearance(TTotalAppearance::taLast);
    ranged->SetSortType(TDimSortType::dsDatabase);

    item("UnitPrice", FT::ftBCD, "UnitPrice", sum);
    item("Amount", FT::ftFloat, "Amount", sum);
    item("Quantity", FT::ftSmallint, "Quantity", sum);
    item("DiscountPrice", FT::ftFloat, "DiscountPrice", sum);

    // Fields the map knows of but uses for neither.
    const std::pair<const char*, FT> unused[] = {{"Month", FT::ftString},     {"ProductID", FT::ftInteger},
                                                 {"CategoryID", FT::ftAutoInc}, {"Discount", FT::ftFloat},
                                                 {"OrderDate", FT::ftDateTime}, {"OrderID", FT::ftInteger},
                                                 {"Year", FT::ftInteger},       {"Quarter", FT::ftString}};
    // Each such field is added with its own name as the display name and dsUnknown as its type.
    for (const auto& [field, type] : unused)
        item(field, type, field, none);
}

void TMainFRM::DefineSummarySettings() {
    TSummarySettings* settings = Grid->SummarySettings();
    // The three additions are batched between BeginUpdate and EndUpdate.
    settings->BeginUpdate();
    struct TSum {
        const char* Field;
        const char* SumFormat;
    };
    // Only the sum of each field gets its own format. For example, a Quantity sum of 1234 shows as
    // "1,234", and a DiscountPrice sum of 1234.5 as "$1,234.50"; every other function falls back
    // to the default "0.00".
    for (const TSum& s : {TSum{"Quantity", "#,##0"}, TSum{"DiscountPrice", "$#,##0.00"}, TSum{"Amount", "0.00"}}) {
        TSummaryInfo* info = settings->Add();
        info->SetFieldName(s.Field);
        info->SetDisplayName(s.Field);
        info->SetDefaultFormat("0.00");
        // Run before FunctionSum is used below.
        info->InitAllChilds();
        info->FunctionSum()->SubFunctionValue()->SetFormatString(s.SumFormat);
    }
    settings->EndUpdate();

    TFunctionDefs* defs = Grid->FunctionDefs();
    static const char* const names[] = {"Sum",      "Count",    "Average",            "Min",
                                        "Max",      "Variance", "Standard deviation", "Average deviation",
                                        "Skewness", "Kurtosis", "Median"};
    defs->InitFunctions();
    // Bounded by both BuiltInCount and Count, so a shorter function list is not indexed past its
    // end.
    for (int i = 0; i < TFunctionDefs::BuiltInCount && i < defs->Count(); ++i) {
        defs->Items(i)->SetDisplayName(names[i]);
        // Only the first two functions, Sum and Count, are offered to the user.
        defs->Items(i)->SetUserAllowed(i < 2);
    }
}

// The item is owned by the form. Items added without a handler, such as the entries under Export,
// get no OnClick here.
TMenuItem* TMainFRM::AddItem(TMenuItem* Parent, const String& Name, const String& Caption, TNotifyEvent OnClick,
                             Integer ImageIndex) {
    auto* item = Make<TMenuItem>(this, Name);
    item->SetCaption(Caption);
    item->SetImageIndex(ImageIndex);
    item->OnClick = std::move(OnClick);
    Parent->Add(item);
    return item;
}

// Forwards a TNotifyEvent to the named member. It captures this, which stays valid because the
// form owns every item.
#define DEMO_HANDLER(method) [this](TObject* Sender) { method(Sender); }

void TMainFRM::CreateMenus() {
    MainMenu1 = Make<TMainMenu>(this, "MainMenu1");
    TMenuItem* root = MainMenu1->Items();
    TMenuItem* cube = AddItem(root, "WorkingwithCube1", "Working with Cube");
    AddItem(cube, "Fetchfromdatabase1", "Fetch from database", DEMO_HANDLER(Fetchfromdatabase1Click));
    AddItem(cube, "SaveCubedatatofile1", "Save Cube data to file", DEMO_HANDLER(SaveCubedatatofile1Click));
    AddItem(cube, "LoadCubedatafromfile1", "Load Cube data from file", DEMO_HANDLER(LoadCubedatafromfile1Click));
    AddItem(cube, "UpdateFactTable1", "Update Fact Table", DEMO_HANDLER(UpdateFactTable1Click));
    AddItem(cube, "Closecube1", "Close Cube", DEMO_HANDLER(Closecube1Click));
    TMenuItem* grid = AddItem(root, "WorkingwithGrid1", "Working with Grid");
    AddItem(grid, "SaveGriddatatofile1", "Save Grid data to file", DEMO_HANDLER(SaveGriddatatofile1Click));
    AddItem(grid, "LoadGriddatafromfile1", "Load Grid data from file", DEMO_HANDLER(LoadGriddatafromfile1Click));
    AddItem(grid, "Savegridstatetofile1", "Save grid state to file", DEMO_HANDLER(Savegridstatetofile1Click));
    AddItem(grid, "Loadgridstatefromfile1", "Load grid state from file", DEMO_HANDLER(Loadgridstatefromfile1Click));
    AddItem(root, "Gridhelper1", "Grid explorer", DEMO_HANDLER(Gridhelper1Click));
    AddItem(root, "Settings1", "Settings...", DEMO_HANDLER(Settings1Click));
    TMenuItem* exp = AddItem(root, "Export1", "Export");
    TMenuItem* excel = AddItem(exp, "MSExcel1", "MS Excel");
    AddItem(excel, "ExporttoMSExcelFile", "XLS-file");
    AddItem(excel, "UsingOLE1", "Using OLE");
    TMenuItem* html = AddItem(exp, "HTML1", "HTML");
    AddItem(html, "SimpleHTMLreport1", "Simple HTML report");
    AddItem(html, "AdvancedHTMLreport1", "Advanced HTML report");
    TMenuItem* xml = AddItem(exp, "XML1", "XML");
    AddItem(xml, "XMLforMSOffice1", "XML for MS Office");
    AddItem(xml, "XMLforAnalysis1", "XML for Analysis");
    TMenuItem* qr = AddItem(exp, "QuickReport1", "QuickReport");
    AddItem(qr, "Linesarecarriedconsistently1", "Lines are carried consistently");
    AddItem(qr, "Gridsimilar1", "Grid similar");
    AddItem(exp, "RTF1", "RTF");
    AddItem(exp, "Exporttometafile1", "Metafile (WMF)");
    AddItem(exp, "Directprint1", "Print to canvas");
    AddItem(root, "About1", "About...");
    // Attaches the finished main menu to the form.
    SetMenu(MainMenu1);

    DimMenu = Make<TPopupMenu>(this, "DimMenu");
    ColorMenu = Make<TPopupMenu>(this, "ColorMenu");
    SortMenu = Make<TPopupMenu>(this, "SortMenu");
    SeriesMenu = Make<TPopupMenu>(this, "SeriesMenu");
    // All four popups draw from ImageList1; their image indexes 0 to 12 fall within its 14
    // tool-bar pictures, and 13 is used by ToolButton4.
    for (TPopupMenu* m : {DimMenu, ColorMenu, SortMenu, SeriesMenu})
        m->SetImages(ImageList1);
    AddItem(DimMenu->Items(), "Userows1", "Use rows", DEMO_HANDLER(Userows1Click), 0);
    AddItem(DimMenu->Items(), "Usecolumns1", "Use columns", DEMO_HANDLER(Usecolumns1Click), 1);
    AddItem(ColorMenu->Items(), "Highestvaluesishot1", "Highest values is hot", DEMO_HANDLER(Highestvaluesishot1Click),
            3);
    AddItem(ColorMenu->Items(), "Lowestvaluesishot1", "Lowest values is hot", DEMO_HANDLER(Lowestvaluesishot1Click), 2);
    AddItem(SortMenu->Items(), "Sortinglikeinthegrid1", "Sorting like in the grid",
            DEMO_HANDLER(Sortinglikeinthegrid1Click), 6);
    AddItem(SortMenu->Items(), "Sortingbynames1", "Sorting by names", DEMO_HANDLER(Sortingbynames1Click), 5);
    AddItem(SortMenu->Items(), "Sortingbyvalues1", "Sorting by values", DEMO_HANDLER(Sortingbyvalues1Click), 4);
    AddItem(SeriesMenu->Items(), "Bar1", "Bar", DEMO_HANDLER(Bar1Click), 8);
    AddItem(SeriesMenu->Items(), "Line1", "Line", DEMO_HANDLER(Line1Click), 10);
    AddItem(SeriesMenu->Items(), "Horizontalbar1", "Horizontal bar", DEMO_HANDLER(Horizontalbar1Click), 9);
    AddItem(SeriesMenu->Items(), "Point1", "Point", DEMO_HANDLER(Point1Click), 7);
    AddItem(SeriesMenu->Items(), "Pie1", "Pie", DEMO_HANDLER(Pie1Click), 11);
    AddItem(SeriesMenu->Items(), "Area1", "Area", DEMO_HANDLER(Area1Click), 12);
}

void TMainFRM::CreateChartPage() {
    ControlBar1 = Put<TControlBar>(this, TabSheet2, "ControlBar1");
    ControlBar1->SetAlign(TAlign::alTop);
    ControlBar1->SetHeight(38);
    ChartToolBar = Put<TToolBar>(this, ControlBar1, "ChartToolBar");
    ChartToolBar->SetBounds(11, 2, 300, 32);
    ChartToolBar->SetButtonWidth(31);
    ChartToolBar->SetButtonHeight(30);
    ChartToolBar->SetFlat(true);
    ChartToolBar->SetImages(ImageList1);
    // A button's parent is set last, after its style, menu and image are in place. Separators pass
    // image -1 and no menu.
    auto button = [this](const String& name, TToolButtonStyle style, TPopupMenu* menu, Integer image) {
        auto* b = Make<TToolButton>(this, name);
        b->SetStyle(style);
        if (menu) b->SetDropdownMenu(menu);
        b->SetImageIndex(image);
        if (style == TToolButtonStyle::tbsDropDown) b->SetShowHint(true);
        b->SetParent(ChartToolBar);
        return b;
    };
    // Each drop-down button starts with the picture of one item in its own menu: 0 Use rows, 3
    // Highest values, 4 Sorting by values, 8 Bar.
    DimBtn = button("DimBtn", TToolButtonStyle::tbsDropDown, DimMenu, 0);
    button("ToolButton1", TToolButtonStyle::tbsSeparator, nullptr, -1);
    ColorBtn = button("ColorBtn", TToolButtonStyle::tbsDropDown, ColorMenu, 3);
    button("ToolButton2", TToolButtonStyle::tbsSeparator, nullptr, -1);
    SortBtn = button("SortBtn", TToolButtonStyle::tbsDropDown, SortMenu, 4);
    button("ToolButton3", TToolButtonStyle::tbsSeparator, nullptr, -1);
    SeriesBtn = button("SeriesBtn", TToolButtonStyle::tbsDropDown, SeriesMenu, 8);
    button("ToolButton5", TToolButtonStyle::tbsSeparator, nullptr, -1);
    ToolButton4 = button("ToolButton4", TToolButtonStyle::tbsButton, nullptr, 13);

    CreateChart();
}

void TMainFRM::OpenDatabase(const String& FileName) {
    // Checked first, so a missing file gives a message that names it and says how to make it.
    if (!FileExists(FileName))
        throw Exception("The sample database \"" + FileName +
                        "\" was not found. Create it with demo/data/make_demo_db.py or start the demo with "
                        "scripts/demo.sh.");
    // Closed before the file name changes, so a connection that is open on another file is not
    // left in use.
    ADOConnection->Close();
    ADOConnection->SetDatabaseName(FileName);
    ADOConnection->SetReadOnly(true);
    ADOConnection->Open();
}

// ---------------------------------------------------------------- start-up and calculations
void TMainFRM::FormCreate(TObject* Sender) {
    // The platform's themed look is Qt's own style; there is no manifest component to create.
    qrFact->ParamByName("orderdate")->SetAsDateTime(EncodeDate(1996, 1, 1));
    // Nothing has been written back to the fact table yet.
    FactTableUpdated = false;
}

// Runs for each record of qrFact and fills the five calculated fields from the stored ones.
void TMainFRM::qrFactCalcFields(TDataSet* DataSet) {
    Word year, month, day;
    DecodeDate(qrFactOrderDate->AsDateTime(), year, month, day);
    qrFactYear->SetAsInteger(year);
    // Month runs 1..12 and the names array starts at 0, hence month - 1. For example, July (7)
    // reads entry 6 and, through QuarterCaption, gets (7-1)/3 = 2, "3d quarter".
    qrFactMonth->SetAsString(FormatSettings.LongMonthNames[month - 1]);
    qrFactQuarter->SetAsString(QuarterCaption(month));
    // For example, a quantity of 10 at a unit price of 2.5 gives 25, and a discount of 0.15 then
    // gives a DiscountPrice of 3.75. DiscountPrice is the discount's share of the amount, not the
    // price after the discount.
    const Double amount = qrFactQuantity->AsFloat() * qrFactUnitPrice->AsFloat();
    qrFactAmount->SetAsFloat(amount);
    qrFactDiscountPrice->SetAsFloat(qrFactDiscount->AsFloat() * amount);
}

void TMainFRM::qrEmployeesCalcFields(TDataSet* DataSet) {
    // A first name "A" and a last name "B" give "A B".
    qrEmployeesName->SetAsString(qrEmployeesFirstName->AsString() + " " + qrEmployeesLastName->AsString());
}

} // namespace vxdemo
