// The chart tool bar, the export menu and the report commands, with the files checked by the
// outside programs that read them: xmllint for HTML, wmf2svg for the metafile, qpdf and
// pdftotext for what is printed.

#include "DemoFixture.h"

#include <QFile>

#include "design/kvAboutForm.h"
#include "platform/chart/ChartPreview.h"
#include "platform/report/qrPreview.h"
#include "platform/ui/qt/Printers.h"
#include "ui/PrintTestSupport.h"

namespace demotest {
namespace {

using printtest::RunTool;
using printtest::ToolOutput;

bool HaveTool(const char* name) {
    // The shell builtin command -v exits with 0 only when the program is on the PATH; its output
    // is discarded.
    return Shell(String("command -v ") + name + " >/dev/null 2>&1") == 0;
}

QByteArray Bytes(const fs::path& file) {
    QFile f(QString::fromStdString(file.string()));
    // Gives an empty array when the file cannot be opened, so later contains or startsWith checks
    // fail rather than throw.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Qt-side arguments for RunTool and QImage take QString paths.
QString Q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// Converts a file with the headless office into format ("txt", "csv") in the same folder; the
// converted file's name, empty when the office is missing or failed.
fs::path OfficeConvert(const fs::path& file, const String& format) {
    if (!HaveTool("soffice")) return {};
    const fs::path dir = file.parent_path();
    // HOME and UserInstallation point into the folder, so each run uses its own office profile;
    // timeout stops a hung conversion after 180 seconds.
    const String cmd = "cd '" + dir.string() + "' && HOME='" + dir.string() +
                       "' timeout 180 soffice --headless -env:UserInstallation=file://" + dir.string() +
                       "/office-profile --convert-to " + format + " --outdir '" + dir.string() + "' '" +
                       file.string() + "' >/dev/null 2>&1";
    if (Shell(cmd) != 0) return {};
    fs::path out = file;
    // The extension is the part before any colon: "txt:Text" gives .txt, and "csv" (find returns
    // npos) is kept whole.
    out.replace_extension(format.substr(0, format.find(':')));
    return fs::exists(out) ? out : fs::path();
}

bool OfficeRequired() {
    // When this variable is set, a missing office fails the tests instead of skipping them.
    return std::getenv("KV_REQUIRE_OFFICE") != nullptr;
}

struct DemoCommands : DemoFixture {
    void SetUp() override {
        DemoFixture::SetUp();
        // The counter is reset and a fresh printer is swapped in; TearDown restores the saved
        // printer.
        PrintDialogs = 0;
        SavedPrinter = SetPrinter(std::make_unique<TPrinter>());
        TDialogHooks hooks = DialogHooks();
        auto execute = hooks.Execute;
        // Wraps the fixture's Execute hook, so every other dialog still goes through it.
        hooks.Execute = [this, execute](TCommonDialog& d) {
            // The user chooses "Print to File (PDF)" and names the file (none: cancels).
            if (auto* print = dynamic_cast<TPrintDialog*>(&d)) {
                ++PrintDialogs;
                // An empty PrintFile makes the print dialog return false, as a cancel.
                if (PrintFile.empty()) return false;
                print->SetPrintToFile(true);
                print->SetFileName(PrintFile.string());
                return true;
            }
            return execute(d);
        };
        PrintHooks = std::make_unique<TDialogHooksScope>(hooks);
    }
    void TearDown() override {
        // The hooks are undone before the printer is restored, the reverse of SetUp.
        PrintHooks.reset();
        SetPrinter(std::move(SavedPrinter));
        DemoFixture::TearDown();
    }
    std::unique_ptr<TDialogHooksScope> PrintHooks;
    std::unique_ptr<TPrinter> SavedPrinter;
    fs::path PrintFile;
    int PrintDialogs = 0;
};

TEST_F(DemoCommands, ChartToolBarItemsSetTheChartAndTheirButton) {
    Choose("Fetchfromdatabase1");
    TQuarlexChart* chart = MainFRM->xChart;
    struct TCase {
        const char* Item;
        TToolButton* Button;
        Integer Image;
        const char* Hint;
        std::function<bool()> Holds;
    };
    // Each case pairs a menu item with the chart setting it must select and the image and hint its
    // tool button must then show.
    const TCase cases[] = {
        {"Usecolumns1", MainFRM->DimBtn, 1, "Use columns",
         [&] { return chart->UseDimension() == TkvDimensionType::kvcColumns; }},
        {"Userows1", MainFRM->DimBtn, 0, "Use rows",
         [&] { return chart->UseDimension() == TkvDimensionType::kvcRows; }},
        {"Lowestvaluesishot1", MainFRM->ColorBtn, 2, "Lowest values is hot",
         [&] { return chart->ColorSchema() == TkvcColorSchema::kvcHighestIsCold; }},
        {"Highestvaluesishot1", MainFRM->ColorBtn, 3, "Highest values is hot",
         [&] { return chart->ColorSchema() == TkvcColorSchema::kvcHighestIsHot; }},
        {"Sortingbynames1", MainFRM->SortBtn, 5, "Sorting by names",
         [&] { return chart->SortType() == TkvcSortType::kvcName; }},
        {"Sortingbyvalues1", MainFRM->SortBtn, 4, "Sorting by values",
         [&] { return chart->SortType() == TkvcSortType::kvcValue; }},
        {"Sortinglikeinthegrid1", MainFRM->SortBtn, 6, "Sorting like in the grid",
         [&] { return chart->SortType() == TkvcSortType::kvcGrid; }},
        {"Line1", MainFRM->SeriesBtn, 10, "Line series",
         [&] { return chart->DefaultSeries() == TkvSeries::csLine; }},
        {"Horizontalbar1", MainFRM->SeriesBtn, 9, "Horizontal bar series",
         [&] { return chart->DefaultSeries() == TkvSeries::csHorBar; }},
        {"Point1", MainFRM->SeriesBtn, 7, "Point series",
         [&] { return chart->DefaultSeries() == TkvSeries::csPoint; }},
        {"Pie1", MainFRM->SeriesBtn, 11, "Pie series",
         [&] { return chart->DefaultSeries() == TkvSeries::csPie; }},
        {"Area1", MainFRM->SeriesBtn, 12, "Area series",
         [&] { return chart->DefaultSeries() == TkvSeries::csArea; }},
        {"Bar1", MainFRM->SeriesBtn, 8, "Bar series",
         [&] { return chart->DefaultSeries() == TkvSeries::csBar; }},
    };
    for (const TCase& c : cases) {
        Choose(c.Item);
        EXPECT_TRUE(c.Holds()) << c.Item;
        EXPECT_EQ(c.Button->ImageIndex(), c.Image) << c.Item;
        EXPECT_EQ(c.Button->Hint(), c.Hint) << c.Item;
    }
    // A fetch puts the tool bar back to rows, hot highest values, the grid's order and bars.
    Choose("Usecolumns1");
    Choose("Pie1");
    // Closing and fetching again must reset the chart and its buttons, undoing the columns and pie
    // chosen just before.
    Choose("Closecube1");
    Choose("Fetchfromdatabase1");
    EXPECT_EQ(chart->UseDimension(), TkvDimensionType::kvcRows);
    EXPECT_EQ(chart->DefaultSeries(), TkvSeries::csBar);
    EXPECT_EQ(MainFRM->SeriesBtn->ImageIndex(), 8);
    EXPECT_EQ(chart->ControlSummaryName(), "Amount");
    EXPECT_GT(chart->SeriesCount(), 0);

    MainFRM->PageControl1->SetActivePage(MainFRM->TabSheet2);
    QApplication::processEvents();
    Grab(MainFRM, "main_form_chart");
    bool previewed = false;
    SetChartPreviewHook([&](TChartPreviewForm& f) {
        // The zero-delay timer runs the checks from the event loop once the preview is up;
        // clicking Close then ends the preview.
        QTimer::singleShot(0, [&] {
            previewed = true;
            Grab(&f, "chart_preview");
            f.CloseButton->Click();
        });
    });
    // ToolButton4 opens the chart preview, which the hook above handles.
    MainFRM->ToolButton4->Click();
    SetChartPreviewHook(nullptr);
    EXPECT_TRUE(previewed);
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

// The chart tool bar has its five buttons in order, separated, on one row inside the bar, each
// one where a click finds it: laid out again as the window is resized, it must not shuffle them
// or push the last ones off the bar. The arrows drop the buttons' menus, whose items work.
TEST_F(DemoCommands, ChartToolBarShowsEveryButtonInItsOrderAndEachReacts) {
    Choose("Fetchfromdatabase1");
    MainFRM->PageControl1->SetActivePage(MainFRM->TabSheet2);
    QApplication::processEvents();
    TToolBar* bar = MainFRM->ChartToolBar;
    // Buttons alternate with separators, so the separators sit at the odd indexes checked below.
    const std::vector<const char*> order = {"DimBtn",      "ToolButton1", "ColorBtn",
                                            "ToolButton2", "SortBtn",     "ToolButton3",
                                            "SeriesBtn",   "ToolButton5", "ToolButton4"};
    std::vector<TPopupMenu*> dropped;
    const TMenuPopupHook saved = MenuPopupHook();
    SetMenuPopupHook([&](TMenuItem* items, TCustomImageList*, const TPoint&) -> TMenuItem* {
        dropped.push_back(dynamic_cast<TPopupMenu*>(items->GetParentMenu()));
        // Records which popup each arrow drops and chooses its second item, or none when the menu
        // has only one.
        return items->Count() > 1 ? items->Items(1) : nullptr;
    });
    // Shrinks, widens, then returns to the first width, so the layout is checked after changes in
    // both directions.
    for (Integer width : {873, 700, 1000, 873}) {
        SCOPED_TRACE(width);
        MainFRM->SetBounds(MainFRM->Left(), MainFRM->Top(), width, MainFRM->Height());
        QApplication::processEvents();
        ASSERT_EQ(bar->ButtonCount(), static_cast<Integer>(order.size()));
        for (size_t i = 0; i < order.size(); ++i) {
            TToolButton* b = bar->Buttons(static_cast<Integer>(i));
            EXPECT_EQ(b->Name(), order[i]);
            EXPECT_TRUE(b->Visible());
            EXPECT_EQ(b->Top(), bar->Buttons(0)->Top()) << b->Name();
            EXPECT_LE(b->Left() + b->Width(), bar->ClientWidth()) << b->Name();
            EXPECT_LE(b->Top() + b->Height(), bar->ClientHeight()) << b->Name();
            // Each button starts exactly where the one before ends, so there are neither gaps nor
            // overlaps.
            if (i > 0) EXPECT_EQ(b->Left(), bar->Buttons(static_cast<Integer>(i - 1))->BoundsRect().Right);
            const bool separator = b->Style() == TToolButtonStyle::tbsSeparator;
            EXPECT_EQ(separator, i % 2 == 1) << b->Name();
            if (separator) continue;
            // A hit test at the button's centre must find that very button, as a click would.
            EXPECT_EQ(
                bar->ControlAtPos(TPoint(b->Left() + b->Width() / 2, b->Top() + b->Height() / 2), false), b);
        }
    }
    // The arrow of each drop-down button drops its own menu; the second item is chosen.
    dropped.clear();
    for (TToolButton* b : {MainFRM->DimBtn, MainFRM->ColorBtn, MainFRM->SortBtn, MainFRM->SeriesBtn})
        uitest::ClickAt(bar, QPoint(b->Left() + b->Width() - 4, b->Top() + b->Height() / 2));
    SetMenuPopupHook(saved);
    EXPECT_EQ(dropped, (std::vector<TPopupMenu*>{MainFRM->DimMenu, MainFRM->ColorMenu, MainFRM->SortMenu,
                                                 MainFRM->SeriesMenu}));
    TQuarlexChart* chart = MainFRM->xChart;
    // The second item of each menu: columns, lowest values hot (kvcHighestIsCold), names and line,
    // which gives image 10 as in the case table.
    EXPECT_EQ(chart->UseDimension(), TkvDimensionType::kvcColumns);
    EXPECT_EQ(chart->ColorSchema(), TkvcColorSchema::kvcHighestIsCold);
    EXPECT_EQ(chart->SortType(), TkvcSortType::kvcName);
    EXPECT_EQ(chart->DefaultSeries(), TkvSeries::csLine);
    EXPECT_EQ(MainFRM->SeriesBtn->ImageIndex(), 10);
    Grab(MainFRM, "chart_tool_bar");
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

TEST_F(DemoCommands, ExportsDoNothingWhileTheCubeIsInactive) {
    // No fetch has run, so the cube is inactive and each command must return without showing a
    // dialog or message.
    for (const char* item : {"ExporttoMSExcelFile", "UsingOLE1", "SimpleHTMLreport1", "AdvancedHTMLreport1",
                             "XMLforMSOffice1", "XMLforAnalysis1", "RTF1", "Exporttometafile1",
                             "Directprint1", "Linesarecarriedconsistently1", "Gridsimilar1"})
        Choose(item);
    EXPECT_TRUE(Dialogs.empty());
    EXPECT_EQ(PrintDialogs, 0);
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

TEST_F(DemoCommands, HtmlReportsPassXmllintAndShowTheCellRules) {
    if (!HaveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed (scripts/setup.sh installs it)";
    const fs::path dir = WorkDir("html");
    Choose("Fetchfromdatabase1");
    // The save dialogs take the answers in order: the simple report first, then the advanced one.
    FileAnswers = {(dir / "simple.htm").string(), (dir / "advanced.htm").string()};
    Choose("SimpleHTMLreport1");
    Choose("AdvancedHTMLreport1");
    EXPECT_EQ(Opened, (std::vector<String>{(dir / "simple.htm").string(), (dir / "advanced.htm").string()}));
    EXPECT_EQ(Screen()->Cursor(), crDefault);
    for (const char* page : {"simple.htm", "advanced.htm"}) {
        const QByteArray html = Bytes(dir / page);
        // xmllint --html --noout returns nonzero when the page does not parse.
        EXPECT_EQ(RunTool("xmllint", {"--html", "--noout", Q(dir / page)}), 0) << page;
        EXPECT_TRUE(html.contains("Products")) << page;
    }
    // The simple report carries the grid's cell rules: the category without 1995 sales shows
    // "N/A", low sums are red, totals cream.
    const QByteArray simple = Bytes(dir / "simple.htm");
    EXPECT_TRUE(simple.contains("N/A"));
    EXPECT_TRUE(simple.contains("FF0000")) << "red font of a sum under 1000";
    EXPECT_TRUE(simple.contains("F8F4D6")) << "cream background of totals";
    EXPECT_TRUE(simple.contains("Simple HTML export"));
    const QByteArray advanced = Bytes(dir / "advanced.htm");
    EXPECT_TRUE(advanced.contains("logo.gif"));
    EXPECT_TRUE(advanced.contains("C0C0C0")) << "silver labels and captions";
    // A single opening html tag shows the table is inside the page, not a second document.
    EXPECT_EQ(advanced.count("<html"), 1) << "one page, the table inside its body";
    for (const char* gif : {"bg.gif", "logo.gif", "shade.gif"})
        EXPECT_TRUE(Bytes(dir / gif).startsWith("GIF89a")) << gif;
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

TEST_F(DemoCommands, MetafileExportIsAWmfThatPreviewsAndSavesAsEmf) {
    const fs::path dir = WorkDir("wmf");
    Choose("Fetchfromdatabase1");
    // The first answer names the exported file and the second the EMF saved from the preview.
    FileAnswers = {(dir / "grid.wmf").string(), (dir / "saved.emf").string()};
    bool shown = false;
    WhenShown<TfmPreview>([&](TfmPreview& f) {
        shown = true;
        EXPECT_TRUE(f.Image->Stretch());
        EXPECT_EQ(f.Image->Align(), TAlign::alClient);
        Grab(&f, "metafile_preview");
        f.ImageClick(f.Image);
        f.ImageClick(f.Image);
        f.ImageClick(f.Image);
        EXPECT_FALSE(f.Image->Stretch()) << "three clicks leave it unstretched";
        EXPECT_EQ(f.Image->Align(), TAlign::alNone);
        f.acExecute(f.acSave);
        f.acExecute(f.acExit);
    });
    Choose("Exporttometafile1");
    EXPECT_TRUE(shown);
    // A placeable Windows metafile, read by libwmf; the copy saved from the preview is an EMF.
    const QByteArray wmf = Bytes(dir / "grid.wmf");
    ASSERT_GT(wmf.size(), 100);
    EXPECT_EQ(static_cast<unsigned char>(wmf[0]), 0xD7);
    EXPECT_EQ(static_cast<unsigned char>(wmf[1]), 0xCD);
    const QByteArray emf = Bytes(dir / "saved.emf");
    ASSERT_GT(emf.size(), 44);
    // An EMF header has the " EMF" signature at byte offset 40, hence the 44-byte minimum.
    EXPECT_EQ(emf.mid(40, 4), QByteArray(" EMF"));
    // wmf2svg is optional; without it only the header bytes are checked.
    if (HaveTool("wmf2svg")) {
        EXPECT_EQ(RunTool("wmf2svg", {"-o", Q(dir / "grid.svg"), Q(dir / "grid.wmf")}), 0);
        EXPECT_TRUE(Bytes(dir / "grid.svg").contains("<svg"));
    }
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

// Every print goes through a print dialog answered with "Print to File (PDF)": the file named
// there is written and no job reaches the print system's queue.
TEST_F(DemoCommands, PrintAndBothReportsGiveCheckedPdfs) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext")) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const fs::path dir = WorkDir("print");
    // The process id makes the title unique, so the job counts taken before and after belong to
    // this run only.
    const String canvasTitle = "Print to canvas " + IntToStr(getpid());
    MainFRM->PrintExport->SetTitle(canvasTitle);
    const int canvasJobs = printtest::JobsTitled(canvasTitle), reportJobs = printtest::JobsTitled(DemoTitle);
    Choose("Fetchfromdatabase1");
    PrintFile = dir / "canvas.pdf";
    Choose("Directprint1");
    EXPECT_EQ(PrintDialogs, 1);
    EXPECT_EQ(Messages, std::vector<String>{"Print completed!"});
    int previews = 0;
    SetQRPreviewHook([&](TQRPreviewForm& f) {
        QTimer::singleShot(0, [&] {
            ++previews;
            EXPECT_GT(f.PageCount(), 0);
            // The first preview is the lines report and the second the grid-like one, each printed
            // to its own PDF.
            Grab(&f, previews == 1 ? "report_lines" : "report_grid");
            PrintFile = dir / (previews == 1 ? "lines.pdf" : "similar.pdf");
            f.PrintButton->Click();
            f.CloseButton->Click();
        });
    });
    Choose("Linesarecarriedconsistently1");
    Choose("Gridsimilar1");
    SetQRPreviewHook(nullptr);
    EXPECT_EQ(previews, 2);
    // The chart's preview prints through a dialog too.
    SetChartPreviewHook([&](TChartPreviewForm& f) {
        QTimer::singleShot(0, [&] {
            PrintFile = dir / "chart.pdf";
            f.PrintButton->Click();
            f.CloseButton->Click();
        });
    });
    MainFRM->ToolButton4->Click();
    SetChartPreviewHook(nullptr);
    // Four dialogs: direct print, the two reports and the chart preview.
    EXPECT_EQ(PrintDialogs, 4);
    ASSERT_TRUE(fs::exists(dir / "chart.pdf"));
    EXPECT_EQ(RunTool("qpdf", {"--check", Q(dir / "chart.pdf")}), 0);
    EXPECT_NE(ToolOutput("pdftotext", {Q(dir / "chart.pdf"), "-"}).find("Amount (Sum)"), String::npos);
    // Equal job counts before and after show that nothing reached the print queue.
    EXPECT_EQ(printtest::JobsTitled(canvasTitle), canvasJobs);
    EXPECT_EQ(printtest::JobsTitled(DemoTitle), reportJobs);
    // A page of the printed grid, as the user would see it.
    printtest::RunTool("pdftoppm", {"-png", "-r", "50", "-f", "1", "-l", "1", "-singlefile",
                                    Q(dir / "canvas.pdf"), ScreenshotDir() + "/printed_canvas"});
    for (const char* pdf : {"canvas.pdf", "lines.pdf", "similar.pdf"}) {
        ASSERT_TRUE(fs::exists(dir / pdf)) << pdf;
        EXPECT_EQ(RunTool("qpdf", {"--check", Q(dir / pdf)}), 0) << pdf;
        const String text = ToolOutput("pdftotext", {Q(dir / pdf), "-"});
        // The grid's header texts; the printed grid also shows its dimension captions.
        for (const char* caption : {"1994", "Quantity", "Total", "Sauces"})
            EXPECT_NE(text.find(caption), String::npos) << pdf << " lacks " << caption;
        if (String(pdf) == "canvas.pdf")
            for (const char* caption : {"Products", "OrderDate"})
                EXPECT_NE(text.find(caption), String::npos) << pdf << " lacks " << caption;
        // Only the two reports are expected to carry the demo title.
        if (String(pdf) != "canvas.pdf") EXPECT_NE(text.find(DemoTitle), String::npos) << pdf;
    }
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

// A print that writes nothing is not reported as done: a file the system cannot write fails
// the print (and says so), and a cancelled dialog prints and says nothing.
TEST_F(DemoCommands, APrintThatWritesNothingIsNotReportedAsCompleted) {
    const fs::path dir = WorkDir("print_fails");
    const String title = "Unwritable " + IntToStr(getpid());
    MainFRM->PrintExport->SetTitle(title);
    const int jobs = printtest::JobsTitled(title);
    Choose("Fetchfromdatabase1");
    // The folder does not exist, so writing the PDF must fail.
    PrintFile = dir / "no such folder" / "canvas.pdf";
    Choose("Directprint1");
    EXPECT_EQ(NewErrors(), 1);
    EXPECT_NE(Application()->LastExceptionMessage().find("canvas.pdf"), String::npos)
        << Application()->LastExceptionMessage();
    PrintFile.clear();
    Choose("Directprint1");
    EXPECT_EQ(PrintDialogs, 2);
    EXPECT_TRUE(Messages.empty());
    // Still only one error: the cancelled dialog added none and showed no message.
    EXPECT_EQ(NewErrors(), 1);
    // The failed print must not have created the missing folder.
    EXPECT_FALSE(fs::exists(dir / "no such folder"));
    EXPECT_EQ(printtest::JobsTitled(title), jobs);
}

// The rows of an image area that hold a long horizontal run of dark pixels, each run of such
// rows counted once: the row lines of a table, whatever its texts.
int LongLines(const QImage& image, const QRect& area, int minLength) {
    int lines = 0;
    bool previous = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int run = 0, longest = 0;
        for (int x = area.left(); x <= area.right(); ++x) {
            // A pixel is dark below gray 200; any lighter pixel ends the run.
            run = qGray(image.pixel(x, y)) < 200 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        const bool line = longest >= minLength;
        // Only the first row of each band counts, so rows marked no, yes, yes, no, yes give 2
        // lines.
        lines += line && !previous;
        previous = line;
    }
    return lines;
}

// At "Fit width" the report's page is shrunk to about a sixth of the printer's pixels, its lines
// to less than a pixel: each still shows, as many as the printed page has in the same place.
TEST_F(DemoCommands, ReportPreviewAtFitWidthShowsEveryLineOfThePrintedPage) {
    if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is needed";
    const fs::path dir = WorkDir("report_lines");
    Choose("Fetchfromdatabase1");
    QImage shown;
    TRect page;
    SetQRPreviewHook([&](TQRPreviewForm& f) {
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(f.FitWidth());
            // The page size in preview pixels, which the printed PDF is also scaled to below.
            page = f.PageRect();
            // The part of the page the window shows, in the page's own pixels.
            const QImage shot = uitest::Grab(&f);
            const TPoint origin = f.PageBox->ClientToScreen(TPoint(0, 0)),
                         form = f.ClientToScreen(TPoint(0, 0));
            const TPoint box = f.ScrollBox->ClientToScreen(TPoint(0, 0));
            // The scroll box's viewport intersected with the page box, both in form coordinates,
            // so the shot keeps only the visible part of the page.
            const QRect visible = QRect(box.X - form.X, box.Y - form.Y, f.ScrollBox->ClientWidth(),
                                        f.ScrollBox->ClientHeight()) &
                                  QRect(origin.X - form.X, origin.Y - form.Y, page.Width(), page.Height());
            shown = shot.copy(visible);
            PrintFile = dir / "lines.pdf";
            f.PrintButton->Click();
            f.CloseButton->Click();
        });
    });
    Choose("Linesarecarriedconsistently1");
    SetQRPreviewHook(nullptr);
    ASSERT_FALSE(shown.isNull());
    // Rasterises the printed page at exactly the preview's pixel size, so both images share
    // coordinates.
    ASSERT_EQ(RunTool("pdftoppm", {"-png", "-f", "1", "-l", "1", "-singlefile", "-scale-to-x",
                                   QString::number(page.Width()), "-scale-to-y",
                                   QString::number(page.Height()), Q(dir / "lines.pdf"), Q(dir / "printed")}),
              0);
    const QImage printed(Q(dir / "printed.png"));
    ASSERT_EQ(printed.width(), page.Width());
    // Beside the page's top and bottom edges, where the window may cut a line in two.
    const QRect area(0, 4, shown.width(), shown.height() - 8);
    // A quarter of the page width is too long for runs of text, so only table rules count.
    const int printedLines = LongLines(printed, area, page.Width() / 4);
    // At least 10 lines keep the equality below from passing on an almost empty page.
    EXPECT_GE(printedLines, 10);
    EXPECT_EQ(LongLines(shown, area, page.Width() / 4), printedLines);
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

TEST_F(DemoCommands, RtfExportReadsBackInTheOfficeWithTheProductNames) {
    const fs::path dir = WorkDir("rtf");
    Choose("Fetchfromdatabase1");
    // Every product shows: the categories opened down to their products.
    TGridInfo* view = MainFRM->Grid->GridInfo();
    // Opens every category, so product names appear in the export and not only category totals.
    view->ExpandAllNodes("Products");
    Application()->ProcessMessages();
    FileAnswers = {(dir / "grid.rtf").string()};
    Choose("RTF1");
    EXPECT_EQ(Messages, std::vector<String>{"Export completed!"});
    ASSERT_TRUE(Bytes(dir / "grid.rtf").startsWith("{\\rtf"));
    // "txt:Text" names the office's text filter; the result is a .txt file.
    const fs::path text = OfficeConvert(dir / "grid.rtf", "txt:Text");
    if (text.empty()) {
        if (OfficeRequired()) FAIL() << "the headless office could not convert the RTF file";
        GTEST_SKIP() << "no headless office (scripts/setup.sh installs it)";
    }
    const QByteArray content = Bytes(text);
    for (const char* product : {"Mountain Spring Water", "Smoked Salmon", "Farm Butter", "Sauces"})
        EXPECT_TRUE(content.contains(product)) << product;
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

// The spreadsheet files, read by the office as CSV, hold the grid's grand total of Amount as
// SQLite sums it, to the cent.
void ExpectAmountTotalInSpreadsheet(DemoFixture& f, const fs::path& file) {
    // Converts with the headless office; an empty path means it is missing or failed.
    const fs::path csv = OfficeConvert(file, "csv");
    if (csv.empty()) {
        if (OfficeRequired()) FAIL() << "the headless office could not convert " << file;
        GTEST_SKIP() << "no headless office (scripts/setup.sh installs it)";
    }
    // The expected value is the SQL sum of the rows dated before 1996, formatted to two decimals,
    // so 1234.5 becomes "1234.50".
    const double total = f.SqlSum("where OrderDate < '1996-01-01'");
    const String expected = FormatFloat("0.00", total);
    const QByteArray content = Bytes(csv);
    EXPECT_TRUE(content.contains(QByteArray::fromStdString(expected))) << expected << " in " << csv;
    EXPECT_TRUE(content.contains("Amount"));
}

TEST_F(DemoCommands, XlsExportGivesTheDatabaseTotalInTheOffice) {
    const fs::path dir = WorkDir("xls");
    Choose("Fetchfromdatabase1");
    FileAnswers = {(dir / "grid.xls").string()};
    Choose("ExporttoMSExcelFile");
    EXPECT_EQ(Messages, std::vector<String>{"Export completed!"});
    EXPECT_EQ(Dialogs, std::vector<String>{"ExportDialog"});
    // The export dialog's default extension is set to xls for this command.
    EXPECT_EQ(MainFRM->ExportDialog->DefaultExt(), "xls");
    ExpectAmountTotalInSpreadsheet(*this, dir / "grid.xls");
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

TEST_F(DemoCommands, XmlExportsPassTheirReaders) {
    const fs::path dir = WorkDir("xml");
    Choose("Fetchfromdatabase1");
    FileAnswers = {(dir / "analysis.xml").string(), (dir / "sheet.xml").string()};
    Choose("XMLforAnalysis1");
    Choose("XMLforMSOffice1");
    EXPECT_EQ(Messages, (std::vector<String>{"Export completed!", "Export completed!"}));
    // After the office-format export, the exporter's specification stays at spreadsheet.
    EXPECT_EQ(MainFRM->XMLExport->Specification(), TkvXMLSpecification::xmlSpreadsheet);
    if (HaveTool("xmllint")) {
        EXPECT_EQ(RunTool("xmllint", {"--noout", Q(dir / "analysis.xml")}), 0);
        EXPECT_EQ(RunTool("xmllint", {"--noout", Q(dir / "sheet.xml")}), 0);
    }
    EXPECT_TRUE(Bytes(dir / "analysis.xml").contains(DemoTitle));
    // The spreadsheet XML goes through the same office conversion and total check as the xls file.
    ExpectAmountTotalInSpreadsheet(*this, dir / "sheet.xml");
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

TEST_F(DemoCommands, AboutShowsTheTitleAndTheVersion) {
    bool shown = false;
    WhenShown<TAboutFRM>([&](TAboutFRM& f) {
        shown = true;
        EXPECT_EQ(f.lblBig->Caption(), DemoTitle);
        // The small label shows the library's own version string after "version ".
        EXPECT_EQ(f.lblSmall->Caption(), "version " + TCustomQuarlex::GetVersion());
        Grab(&f, "about");
        f.SetModalResult(mrOk);
    });
    Choose("About1");
    EXPECT_TRUE(shown);
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

} // namespace
} // namespace demotest
