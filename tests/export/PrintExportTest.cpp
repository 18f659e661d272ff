// The metafile writer and the printer output: pictures into the caller's metafiles or a stream,
// the unsized picture's extent, the 16-bit limit of Windows metafiles, a replay against direct
// painting, the device mode of a custom page, the page split, and jobs that fail or are cancelled.

#include <QDir>
#include <QImage>

#include <fstream>
#include <sstream>

#include "ExportFixture.h"
#include "platform/runtime/Streams.h"
#include "platform/ui/qt/Dialogs.h"
#include "platform/ui/qt/QtGraphics.h"
#include "ui/PrintTestSupport.h"

namespace {

using namespace exporttest;

// Each test gets its own folder under the temp directory, named after the test and the process id
// so that parallel runs don't share it; whatever an earlier run left there is removed before the
// folder is made again.
String TempFolder(const char* name) {
    const String folder =
        IncludeTrailingPathDelimiter(GetTempDir()) + "kv_print_" + name + "_" + IntToStr(getpid());
    QDir(QString::fromStdString(folder)).removeRecursively();
    QDir().mkpath(QString::fromStdString(folder));
    return folder;
}

// Reads the whole file as raw bytes; a missing file gives an empty string.
String ReadFile(const String& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Paints straight onto a canvas of the test's, one page.
class TDirectPainter : public TQuarlexGridExportToCanvas {
public:
    using TQuarlexGridExportToCanvas::TQuarlexGridExportToCanvas;
    // Must be set before each export, because ExportPrefix hands it to the base class as the
    // canvas to paint on.
    TCanvas* Target = nullptr;
    void ExportPrefix() override {
        SetCanvas(Target);
        TQuarlexGridExportToCanvas::ExportPrefix();
        // One page that ends at the last data column and the last data row, so the whole grid is
        // painted in a single pass, as in an unsized metafile.
        AddHorzPage(LastDataCol);
        AddVertPage(LastDataRow);
    }
};

// The printer's page split, kept after the job.
class TPrintProbe : public TQuarlexGridPrint {
public:
    using TQuarlexGridPrint::TQuarlexGridPrint;
    // These are copied right after the base ExportPrefix has worked out the split, so each PrintTo
    // call overwrites them with that job's values. Each entry of Horz and Vert is the last column
    // or row of one page.
    std::vector<Integer> Horz, Vert, Heights;
    TRect Data;
    Integer Line = 0, HeaderRoom = 0, FooterRoom = 0;
    void ExportPrefix() override {
        TQuarlexGridPrint::ExportPrefix();
        Horz = HorzPages;
        Vert = VertPages;
        Data = DataRect;
        Heights = RowHeights;
        Line = LineWidth;
        HeaderRoom = GridHeaderRoom();
        FooterRoom = GridFooterRoom();
    }
};

struct PrintExportFixture : ExportGridFixture {
    String folder;
    void SetUp() override {
        ExportGridFixture::SetUp();
        folder = TempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        QDir(QString::fromStdString(folder)).removeRecursively();
        ExportGridFixture::TearDown();
    }
    // A virtual printer writing PDF files into the test's folder.
    std::unique_ptr<TPrinter> VirtualPrinter(const String& file) {
        auto p = std::make_unique<TPrinter>();
        // Index -1 together with a file name gives the virtual PDF printer rather than a real
        // queue.
        p->SetPrinterIndex(-1);
        p->SetFileName(folder + "/" + file);
        return p;
    }
};

TEST_F(PrintExportFixture, MetafilesGoToTheCallersPicturesOrToTheirOwn) {
    MakeGrid(StandardFacts(), {"region", "product"}, {"year"});
    auto* mf = new TQuarlexGridExportToMF(form);
    mf->SetGrid(grid);
    EXPECT_EQ(mf->GetDefaultFileExt(), "emf");
    mf->SetEnhanced(false);
    EXPECT_EQ(mf->GetDefaultFileExt(), "wmf");
    mf->SetEnhanced(true);

    // The exporter is enhanced but second is not, so the format of each picture must come from the
    // caller's metafile and not from the exporter.
    TMetafile first, second;
    second.SetEnhanced(false);
    mf->ExportToMetaFile(&first);
    ASSERT_FALSE(first.Empty());
    const std::vector<Byte> firstRecords = first.Records();
    mf->SetHeader("Second picture");
    mf->GridHeader()->SetMargin(8);
    mf->ExportToMetaFile(&second);
    ASSERT_FALSE(second.Empty());
    EXPECT_FALSE(second.Enhanced()); // each picture keeps its own format
    // The second export must not touch the picture written first.
    EXPECT_EQ(first.Records(), firstRecords);
    EXPECT_GT(second.Height(), first.Height()); // the grid header's room
    // After exporting into a caller's picture, the exporter keeps no pointer to it.
    EXPECT_EQ(mf->Metafile(), nullptr);

    // A stream export makes a picture of its own and leaves the caller's alone.
    const std::vector<Byte> secondRecords = second.Records();
    TMemoryStream s;
    mf->ExportToStream(&s);
    // The stream must be large enough to hold a header record before its first byte is checked.
    ASSERT_GT(s.Size(), 108);
    EXPECT_EQ(static_cast<const Byte*>(s.Memory())[0], 1); // EMR_HEADER
    EXPECT_EQ(first.Records(), firstRecords);
    EXPECT_EQ(second.Records(), secondRecords);
    // The stream is rewound first, since LoadFromStream reads from the current position.
    s.SetPosition(0);
    TMetafile back;
    back.LoadFromStream(s);
    EXPECT_EQ(back.Width(), second.Width());
    EXPECT_EQ(back.Height(), second.Height());
}

TEST_F(PrintExportFixture, AnUnsizedPictureIsMarginsAndGridAndASizedOneThePage) {
    MakeGrid(StandardFacts(), {"region", "product"}, {"year"});
    auto* mf = new TQuarlexGridExportToMF(form);
    mf->SetGrid(grid);
    TkvPageMargins* m = mf->Page()->Margins();
    m->SetLeft(10);
    m->SetRight(5);
    m->SetTop(10);
    m->SetBottom(20);
    auto* probe = new TDirectPainter(form); // the grid's painted size, measured alike
    probe->SetGrid(grid);
    TBitmap sink;
    sink.SetSize(10, 10);
    probe->Target = sink.Canvas();
    probe->OnAfterExportData = [&](TObject*) {};
    Integer gridWidth = 0, gridHeight = 0;
    probe->OnBeforeExportData = [&](TObject*) {
        gridWidth = probe->GetPaintGridWidth();
        gridHeight = probe->GetPaintGridHeight();
    };
    TMemoryStream none;
    // The stream's content is not used; the export only serves to run the handlers, and it paints
    // into the small sink bitmap.
    probe->ExportToStream(&none);
    ASSERT_GT(gridWidth, 0);
    // Millimetres to 96-dpi pixels, truncated: 10 mm gives 37, 5 mm gives 18 and 20 mm gives 75.
    // So the unsized width is 37 + gridWidth + 18.
    auto mm = [](Integer v) { return Integer(v * 96 / 25.4); };
    TMetafile pic;
    mf->ExportToMetaFile(&pic);
    EXPECT_EQ(pic.Width(), mm(10) + gridWidth + mm(5));
    EXPECT_EQ(pic.Height(), mm(10) + gridHeight + mm(20));

    // Once the page has a size, the picture takes that size and the margins no longer add to it:
    // 160 mm gives 604 and 120 mm gives 453.
    mf->Page()->SetWidth(160);
    mf->Page()->SetHeight(120);
    mf->ExportToMetaFile(&pic);
    EXPECT_EQ(pic.Width(), mm(160));
    EXPECT_EQ(pic.Height(), mm(120));
    // Landscape swaps the two sides, so the width becomes 453 and the height 604.
    mf->Page()->SetOrientation(TPrinterOrientation::poLandscape);
    mf->ExportToMetaFile(&pic);
    EXPECT_EQ(pic.Width(), mm(120));
    EXPECT_EQ(pic.Height(), mm(160));
}

TEST_F(PrintExportFixture, AWindowsMetafileBeyond16BitsRaisesAndKeepsTheOldFile) {
    MakeGrid(StandardFacts(), {"region", "product"}, {"year"});
    TInternalGrid* g = grid->InternalGrid();
    // Each row is made 3000 pixels high, so the grid's height goes past 32767, the largest value a
    // 16-bit Windows metafile coordinate can hold.
    for (Integer r = 0; r < g->RowCount(); ++r)
        g->SetRowHeights(r, 3000);
    auto* mf = new TQuarlexGridExportToMF(form);
    mf->SetGrid(grid);
    mf->SetEnhanced(false);
    const String target = folder + "/big.wmf";
    { std::ofstream(target) << "before"; }
    EXPECT_THROW(mf->ExportToFile(target), EkvExportException);
    EXPECT_EQ(ReadFile(target), "before");
    // The failed export must not leave a second file behind either.
    EXPECT_EQ(QDir(QString::fromStdString(folder)).entryList(QDir::Files).size(), 1);
    TMetafile kept;
    kept.SetEnhanced(false);
    {
        // The canvas records only while it exists; closing the scope finishes the recording, so
        // kept holds records before the export is tried.
        TMetafileCanvas c(&kept, nullptr);
        c.FillRect(TRect(0, 0, 10, 10));
    }
    const std::vector<Byte> records = kept.Records();
    // A failed export into a caller's picture must leave the records already in it unchanged.
    EXPECT_THROW(mf->ExportToMetaFile(&kept), EkvExportException);
    EXPECT_EQ(kept.Records(), records);
    // An enhanced metafile holds it.
    mf->SetEnhanced(true);
    mf->ExportToFile(folder + "/big.emf");
    TMetafile back;
    back.LoadFromFile(folder + "/big.emf");
    EXPECT_GT(back.Height(), 32767);
}

TEST_F(PrintExportFixture, PlayedMetafilesMatchPaintingStraightOntoTheBitmap) {
    std::vector<TFact> facts = {
        {"Größe €", "x", "2001", 1.5}, {"a&b", "x", "2002", 2}, {"{x}", "x", "2001", 3}};
    MakeGrid(facts, {"region"}, {"year"});
    auto* mf = new TQuarlexGridExportToMF(form);
    mf->SetGrid(grid);
    mf->ExportOptions()->SetDataColor(clYellow);
    mf->ExportOptions()->SetLabelColor(clSilver);
    auto* direct = new TDirectPainter(form);
    direct->SetGrid(grid);
    // Assign gives the direct painter the same colours and options, so both outputs should match
    // pixel for pixel.
    direct->Assign(mf);
    for (bool enhanced : {true, false}) {
        SCOPED_TRACE(enhanced ? "EMF" : "WMF");
        TMetafile pic;
        pic.SetEnhanced(enhanced);
        mf->ExportToMetaFile(&pic);
        const Integer w = pic.Width(), h = pic.Height();
        TBitmap played, painted;
        for (TBitmap* b : {&played, &painted}) {
            b->SetSize(w, h);
            b->Canvas()->Brush()->SetColor(clWhite);
            b->Canvas()->FillRect(TRect(0, 0, w, h));
        }
        // The picture is drawn into a rectangle of its own size, so playback is not scaled.
        played.Canvas()->StretchDraw(TRect(0, 0, w, h), &pic);
        direct->Target = painted.Canvas();
        TMemoryStream none;
        direct->ExportToStream(&none);
        const QImage a = played.Image(), b = painted.Image();
        int differ = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) ++differ;
        EXPECT_EQ(differ, 0);
        // Sampled: a data cell's fill, a label's fill, a grid line.
        auto s = grid->BuildExportStructure();
        // x0 is one pixel past column 0, and y0 is two pixels below rows 0 and 1, which puts it
        // inside the first data row.
        const Integer x0 = grid->InternalGrid()->ColWidths(0) + 1,
                      y0 = grid->InternalGrid()->RowHeights(0) + grid->InternalGrid()->RowHeights(1) + 2;
        EXPECT_EQ(QColor(a.pixel(x0 + 5, y0 + 3)), QColor(Qt::yellow));
        EXPECT_EQ(QColor(a.pixel(3, y0 + 3)), QColor(0xC0, 0xC0, 0xC0));
        EXPECT_EQ(QColor(a.pixel(x0, y0 + 5)), QColor(Qt::black));
    }
}

TEST_F(PrintExportFixture, ACustomPageGoesIntoTheDeviceModeAndAnUnsizedPageLeavesIt) {
    MakeGrid(StandardFacts(), {"region", "product"}, {"year"});
    auto* pr = new TQuarlexGridPrint(form);
    pr->SetGrid(grid);
    auto printer = VirtualPrinter("custom.pdf");
    TPrinterText device, driver, port;
    // GetPrinter fills in the handle of the printer's device mode.
    THandle handle = 0;
    printer->GetPrinter(device, driver, port, handle);
    // Takes a copy of the locked device mode and unlocks it at once, so the test keeps a snapshot
    // while the printer is free to change it.
    auto devMode = [&] {
        TDevMode copy = *LockDevMode(handle);
        UnlockDevMode(handle);
        return copy;
    };
    const TDevMode before = devMode();
    // With no page size set, printing must leave the paper size, length and orientation as they
    // were.
    pr->PrintTo(printer.get());
    const TDevMode untouched = devMode();
    EXPECT_EQ(untouched.dmPaperSize, before.dmPaperSize);
    EXPECT_EQ(untouched.dmPaperLength, before.dmPaperLength);
    EXPECT_EQ(untouched.dmOrientation, before.dmOrientation);

    pr->Page()->SetWidth(100);
    pr->Page()->SetHeight(150);
    pr->Page()->SetPaperIndex(kCustomPaper);
    pr->Page()->SetOrientation(TPrinterOrientation::poLandscape);
    pr->PrintTo(printer.get());
    const TDevMode custom = devMode();
    // Device-mode lengths are in tenths of a millimetre: 150 mm gives 1500 and 100 mm gives 1000.
    // The portrait sides are kept, and landscape is set through dmOrientation.
    EXPECT_EQ(custom.dmPaperLength, 1500);
    EXPECT_EQ(custom.dmPaperWidth, 1000);
    EXPECT_EQ(custom.dmPaperSize, 256);
    EXPECT_EQ(custom.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_TRUE((custom.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH | DM_PAPERSIZE | DM_ORIENTATION)) ==
                (DM_PAPERLENGTH | DM_PAPERWIDTH | DM_PAPERSIZE | DM_ORIENTATION));
    // 150 x 100 mm landscape: 425 x 283 points.
    EXPECT_EQ(printtest::PageSizePoints(QString::fromStdString(folder + "/custom.pdf")), "425 x 283");
}

TEST_F(PrintExportFixture, PagesSplitWhereColumnsAndRowsStopFitting) {
    MakeGrid(StandardFacts(), {"region", "product"}, {"year"});
    auto* pr = new TPrintProbe(form);
    pr->SetGrid(grid);
    auto printer = VirtualPrinter("split.pdf");
    pr->PrintTo(printer.get());
    // A narrow grid: one page across.
    ASSERT_EQ(pr->Horz.size(), 1u);
    // Column 4 and row 11 are the grid's last column and last row, so a single page holds
    // everything.
    EXPECT_EQ(pr->Horz[0], 4);
    EXPECT_EQ(pr->Vert, std::vector<Integer>{11});

    // A first data column wider than the page still starts page 1; the next column gets its own.
    grid->InternalGrid()->SetColWidths(2, 5000);
    pr->PrintTo(printer.get());
    EXPECT_EQ(pr->Horz, (std::vector<Integer>{2, 4}));

    // A short page: several pages down; the grid header and footer take their room on the first
    // and the last page, and no page holds more rows than its room.
    grid->InternalGrid()->SetColWidths(2, 64);
    pr->Page()->SetWidth(200);
    pr->Page()->SetHeight(40);
    pr->Page()->SetPaperIndex(kCustomPaper);
    pr->PrintTo(printer.get());
    // The page count without header and footer, against which the count with them is compared
    // below.
    const size_t plain = pr->Vert.size();
    EXPECT_GE(plain, 2u);
    pr->SetHeader("Head");
    pr->GridHeader()->SetMargin(6);
    pr->SetFooter("Foot");
    pr->GridFooter()->SetMargin(6);
    pr->PrintTo(printer.get());
    ASSERT_GT(pr->HeaderRoom, 0);
    ASSERT_GT(pr->FooterRoom, 0);
    // The first data row is row 2, since rows 0 and 1 are caption rows.
    Integer first = 2;
    for (size_t i = 0; i < pr->Vert.size(); ++i) {
        // The header's room counts only on the first page and the footer's only on the last; every
        // row on a page also adds one grid line.
        Integer used = i == 0 ? pr->HeaderRoom : 0;
        if (i + 1 == pr->Vert.size()) used += pr->FooterRoom;
        for (Integer r = first; r <= pr->Vert[i]; ++r)
            used += pr->Heights[size_t(r)] + pr->Line; // two caption rows come first in Heights
        EXPECT_LE(used, pr->Data.Height()) << "page " << i;
        EXPECT_LE(first, pr->Vert[i]) << "page " << i;
        first = pr->Vert[i] + 1;
    }
    EXPECT_EQ(pr->Vert.back(), 11);
    EXPECT_GE(pr->Vert.size(), plain);
}

TEST_F(PrintExportFixture, AFailedJobIsAbortedAndTheNextOnePrints) {
    MakeGrid(StandardFacts(), {"region", "product"}, {"year"});
    auto* pr = new TQuarlexGridPrint(form);
    pr->SetGrid(grid);
    pr->Page()->SetWidth(100);
    pr->Page()->SetHeight(60);
    pr->Page()->SetPaperIndex(kCustomPaper);
    auto printer = VirtualPrinter("job.pdf");
    const String file = folder + "/job.pdf";
    // Throws when the handler is called with page 1, so the job fails after it has started.
    pr->OnExportPage = [](TObject*, Integer page) {
        if (page == 1) throw EkvExportException("out of paper");
    };
    EXPECT_THROW(pr->PrintTo(printer.get()), EkvExportException);
    // After the exception the job must be ended and aborted, and no PDF file may be left.
    EXPECT_FALSE(printer->Printing());
    EXPECT_TRUE(printer->Aborted());
    EXPECT_FALSE(FileExists(file));
    // The exporter drops its printer pointer even when the job fails.
    EXPECT_EQ(pr->Printer(), nullptr);

    pr->OnExportPage = nullptr;
    pr->PrintTo(printer.get());
    EXPECT_FALSE(printer->Aborted());
    ASSERT_TRUE(FileExists(file));
    // A 100 x 60 mm page is too small for the grid, so the second job must print at least two
    // pages.
    EXPECT_GE(printtest::PageCount(QString::fromStdString(file)), 2);

    // A cancelled dialog prints and reports nothing; on OK the application's printer prints.
    DeleteFile(file);
    // SetPrinter installs the virtual printer as the application's printer and returns the old
    // one. TRestore's destructor puts the old one back at scope exit, even after a failed ASSERT.
    std::unique_ptr<TPrinter> saved = SetPrinter(VirtualPrinter("app.pdf"));
    struct TRestore {
        std::unique_ptr<TPrinter>& Saved;
        ~TRestore() { SetPrinter(std::move(Saved)); }
    } restore{saved};
    // This is the result the hooked dialog returns: false stands for Cancel and true for OK.
    bool answer = false;
    int shown = 0;
    // Jobs with this title already in the queue are counted first, so that leftover jobs can't
    // change the result.
    const int jobs = printtest::JobsTitled("Quarterly");
    TDialogHooks hooks;
    hooks.Execute = [&](TCommonDialog& d) {
        // The user chooses "Print to File (PDF)" and names a file of their own.
        if (auto* print = dynamic_cast<TPrintDialog*>(&d)) {
            ++shown;
            print->SetPrintToFile(true);
            print->SetFileName(folder + "/chosen.pdf");
        }
        return answer;
    };
    TDialogHooksScope scope(hooks);
    pr->SetShowDialog(true);
    pr->SetTitle("Quarterly");
    // Cancelled: the dialog was shown once, and neither the job file nor the chosen file may
    // exist.
    pr->PrintTo(printer.get());
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(FileExists(file));
    EXPECT_FALSE(FileExists(folder + "/chosen.pdf"));
    answer = true;
    pr->PrintTo(printer.get());
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(FileExists(folder + "/chosen.pdf"));
    // After OK the output goes to the file chosen in the dialog, not to the file set on the
    // application's printer, and no queue job appears.
    EXPECT_FALSE(FileExists(folder + "/app.pdf"));
    EXPECT_EQ(printtest::JobsTitled("Quarterly"), jobs);
    // The job title is passed on to the application's printer.
    EXPECT_EQ(Printer()->Title(), "Quarterly");
}

} // namespace
