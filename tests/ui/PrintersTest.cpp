// Printers: jobs on the virtual PDF printer and on the CUPS queue, checked with the outside PDF
// tools; the device mode; device capabilities; the application's printer and the print dialog.

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "platform/ui/qt/Dialogs.h"
#include "platform/ui/qt/Printers.h"
#include "ui/PrintTestSupport.h"

using namespace plat;
using namespace printtest;

namespace {

// Process id and milliseconds are run together after the stem, so titles from parallel or repeated
// runs do not match each other's files in the shared cups-pdf folder.
QString Unique(const char* stem) {
    return QString::fromLatin1(stem) + QString::number(QCoreApplication::applicationPid()) +
           QString::number(QDateTime::currentMSecsSinceEpoch());
}

// A line of text in a frame, with a cross below it, in the pen the grid's lines get at 600 dpi.
void DrawPage(TCanvas& c, const char* text) {
    // Coordinates are device pixels. The cross's lines run (500, 1200)-(3000, 2400) and (500,
    // 2400)-(3000, 1200) and meet at (1750, 1800); the pen of 6 pixels is a hundredth of an inch.
    c.Font()->SetName("Arial");
    c.Font()->SetSize(10);
    c.TextOut(600, 600, text);
    c.Pen()->SetWidth(6);
    // A clear brush keeps Rectangle from filling over the text inside the frame.
    c.Brush()->SetStyle(TBrushStyle::bsClear);
    c.Rectangle(500, 500, 3000, 800);
    c.MoveTo(500, 1200);
    c.LineTo(3000, 2400);
    c.MoveTo(500, 2400);
    c.LineTo(3000, 1200);
}

// BeginDoc opens page 1, NewPage starts page 2 and EndDoc closes the file, in that order.
void PrintTwoPages(TPrinter& printer, const char* first, const char* second) {
    printer.BeginDoc();
    DrawPage(*printer.Canvas(), first);
    printer.NewPage();
    DrawPage(*printer.Canvas(), second);
    printer.EndDoc();
}

// Index -1 selects the virtual printer that writes Pdf. Dir is declared before Pdf, so it exists
// when Pdf's initializer calls Dir.filePath.
struct TVirtualPrinter : ::testing::Test {
    QTemporaryDir Dir;
    TPrinter Printer;
    QString Pdf = Dir.filePath("job.pdf");
    void SetUp() override {
        Printer.SetPrinterIndex(-1);
        Printer.SetFileName(Pdf.toStdString());
    }
};

} // namespace

// 210 mm / 25.4 * 600 = 4960.6 and 297 mm gives 7015.7, so 3 pixels of rounding are allowed. 10
// points at 600 dpi is 10 * 600 / 72 = 83.3 pixels, hence a height of -83.
TEST_F(TVirtualPrinter, PrintsPagesOfA4At600DpiIntoAValidPdf) {
    Printer.SetTitle("Two pages");
    Printer.BeginDoc();
    EXPECT_TRUE(Printer.Printing());
    EXPECT_EQ(Printer.PageNumber(), 1);
    TCanvas& c = *Printer.Canvas();
    EXPECT_EQ(c.GetDeviceCaps(LOGPIXELSX), 600);
    EXPECT_EQ(c.GetDeviceCaps(LOGPIXELSY), 600);
    // A4 without margins: 210 x 297 mm (595 x 842 pt) at 600 dpi.
    EXPECT_NEAR(c.GetDeviceCaps(HORZRES), 4960, 3);
    EXPECT_NEAR(c.GetDeviceCaps(VERTRES), 7016, 3);
    EXPECT_EQ(Printer.PageWidth(), c.GetDeviceCaps(HORZRES));
    c.Font()->SetSize(10);
    EXPECT_EQ(c.Font()->Height(), -83);
    Printer.EndDoc();
    EXPECT_FALSE(Printer.Printing());

    // The second job writes the same file again; PageNumber still reports its last page after
    // EndDoc.
    PrintTwoPages(Printer, "First page text", "Second page text");
    EXPECT_EQ(Printer.PageNumber(), 2);
    // qpdf --check exits 0 only for a well-formed file; the first page must not carry the second
    // page's text.
    EXPECT_EQ(RunTool("qpdf", {"--check", Pdf}), 0);
    EXPECT_EQ(PageCount(Pdf), 2);
    EXPECT_EQ(PageSizePoints(Pdf), "595 x 842");
    const std::string page1 = PageText(Pdf, 1), page2 = PageText(Pdf, 2);
    EXPECT_NE(page1.find("First page text"), std::string::npos) << page1;
    EXPECT_EQ(page1.find("Second"), std::string::npos) << page1;
    EXPECT_NE(page2.find("Second page text"), std::string::npos) << page2;

    // The frame and the cross are on the page: at 60 dpi the device's pixel (x, y) is (x, y) / 10.
    const QString png = Dir.filePath("page");
    // 60 dpi is a tenth of 600; -singlefile leaves the page number out of the name, so only .png
    // is added.
    ASSERT_EQ(RunTool("pdftoppm", {"-r", "60", "-f", "1", "-l", "1", "-png", "-singlefile", Pdf, png}), 0);
    QImage image(png + ".png");
    ASSERT_FALSE(image.isNull());
    // A 3 x 3 neighbourhood and a grey below 160 allow for smoothing and a pixel of offset.
    auto dark = [&](int x, int y) {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (qGray(image.pixel(x + dx, y + dy)) < 160) return true;
        return false;
    };
    // The frame spans 50 to 300 across and 50 to 80 down at 60 dpi. (150, 300) is device (1500,
    // 3000), below the cross, which ends at 2400.
    EXPECT_TRUE(dark(150, 50));  // the frame's top edge
    EXPECT_TRUE(dark(50, 65));   // its left edge
    EXPECT_TRUE(dark(175, 180)); // where the cross's lines meet
    EXPECT_FALSE(dark(150, 300));
}

// The virtual printer has no device name; its port is the file.
TEST_F(TVirtualPrinter, DeviceModeSetsPaperAndOrientation) {
    TPrinterText device, driver, port;
    THandle handle = 0;
    Printer.GetPrinter(device, driver, port, handle);
    EXPECT_STREQ(device, "");
    EXPECT_EQ(port, Pdf.toStdString());
    TDevMode* dm = LockDevMode(handle);
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(dm->dmPaperSize, DMPAPER_A4);
    EXPECT_EQ(dm->dmOrientation, DMORIENT_PORTRAIT);
    // Paper sizes are in tenths of a millimetre: 2100 is 210 mm.
    EXPECT_EQ(dm->dmPaperWidth, 2100);
    EXPECT_EQ(dm->dmPaperLength, 2970);
    // 100 x 150 mm is 283.5 x 425.2 points; landscape swaps them, hence 425 x 283. The flags mark
    // which fields are meant.
    dm->dmFields |= DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_ORIENTATION;
    dm->dmPaperSize = DMPAPER_USER;
    dm->dmPaperWidth = 1000;
    dm->dmPaperLength = 1500;
    dm->dmOrientation = DMORIENT_LANDSCAPE;
    EXPECT_TRUE(UnlockDevMode(handle));
    // The handle is unlocked already, so a second unlock fails.
    EXPECT_FALSE(UnlockDevMode(handle));
    EXPECT_EQ(Printer.Orientation(), TPrinterOrientation::poLandscape);

    Printer.BeginDoc();
    Printer.Canvas()->TextOut(100, 100, "Custom");
    Printer.EndDoc();
    EXPECT_EQ(PageSizePoints(Pdf), "425 x 283");

    // A standard id wins over the custom size; portrait again through the printer.
    dm = LockDevMode(handle);
    // US Letter is 8.5 x 11 inches, 612 x 792 points.
    dm->dmPaperSize = DMPAPER_LETTER;
    UnlockDevMode(handle);
    Printer.SetOrientation(TPrinterOrientation::poPortrait);
    Printer.BeginDoc();
    Printer.EndDoc();
    EXPECT_EQ(PageSizePoints(Pdf), "612 x 792");
}

TEST_F(TVirtualPrinter, AbortDropsTheFileAndMisuseRaises) {
    // No job is open, and Count is one past the last index while -2 is below the virtual printer's
    // -1.
    EXPECT_THROW(Printer.EndDoc(), EPrinter);
    EXPECT_THROW(Printer.NewPage(), EPrinter);
    EXPECT_THROW(Printer.Abort(), EPrinter);
    EXPECT_THROW(Printer.SetPrinterIndex(Printer.Printers()->Count()), EPrinter);
    EXPECT_THROW(Printer.SetPrinterIndex(-2), EPrinter);

    Printer.BeginDoc();
    // While a job runs, neither a second start nor a change of printer is allowed.
    EXPECT_THROW(Printer.BeginDoc(), EPrinter);
    EXPECT_THROW(Printer.SetPrinterIndex(-1), EPrinter);
    Printer.Canvas()->TextOut(100, 100, "Never printed");
    Printer.Abort();
    EXPECT_TRUE(Printer.Aborted());
    EXPECT_FALSE(Printer.Printing());
    EXPECT_FALSE(QFile::exists(Pdf));
    // Drawing needs a job.
    EXPECT_THROW(Printer.Canvas()->TextOut(0, 0, "x"), EInvalidOperation);

    // Starting again clears Aborted, and a job with nothing drawn still writes the file.
    Printer.BeginDoc();
    EXPECT_FALSE(Printer.Aborted());
    Printer.EndDoc();
    EXPECT_TRUE(QFile::exists(Pdf));
}

// Both a folder that does not exist and an empty name fail at BeginDoc, leaving no job.
TEST_F(TVirtualPrinter, AFileThatCannotBeWrittenFailsTheStart) {
    Printer.SetFileName(Dir.filePath("missing/folder/job.pdf").toStdString());
    EXPECT_THROW(Printer.BeginDoc(), EPrinter);
    EXPECT_FALSE(Printer.Printing());
    Printer.SetFileName("");
    EXPECT_THROW(Printer.BeginDoc(), EPrinter);
    EXPECT_FALSE(Printer.Printing());
}

// The handle belongs to the printer: once it is destroyed, Lock gives null and Unlock false, as
// for 0.
TEST(Printers, DeviceModeHandleOutlivesNoPrinter) {
    THandle handle = 0;
    {
        TPrinter printer;
        TPrinterText device, driver, port;
        printer.GetPrinter(device, driver, port, handle);
        ASSERT_NE(LockDevMode(handle), nullptr);
        EXPECT_TRUE(UnlockDevMode(handle));
    }
    EXPECT_EQ(LockDevMode(handle), nullptr);
    EXPECT_FALSE(UnlockDevMode(handle));
    EXPECT_EQ(LockDevMode(0), nullptr);
}

TEST(Printers, PrinterTextsAreCutWithoutSplittingACharacter) {
    TPrinter printer;
    printer.SetPrinterIndex(-1);
    String name = "/tmp/";
    // 5 bytes plus 98 two-byte characters make 201. At most 127 bytes are kept, and an even count
    // after the prefix means no character was split; 127 itself holds 61 whole ones.
    while (name.size() < 200)
        name += "\xC3\xA9"; // é
    printer.SetFileName(name);
    TPrinterText device, driver, port;
    THandle handle = 0;
    printer.GetPrinter(device, driver, port, handle);
    const size_t length = std::strlen(port);
    EXPECT_LE(length, 127u);
    EXPECT_EQ(String(port, length), name.substr(0, length));
    EXPECT_EQ((length - 5) % 2, 0u); // whole two-byte characters after "/tmp/"
}

TEST(Printers, ApplicationPrinterIsMadeOnFirstUseAndReplaceable) {
    // The first call makes the printer and later calls return the same one, set to the default
    // queue.
    TPrinter* first = Printer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Printer(), first);
    EXPECT_EQ(PrinterInstalled(), first->Printers()->Count() > 0);
    EXPECT_EQ(first->PrinterIndex(), first->Printers()->IndexOf(DefaultPrinterName()));

    auto mine = std::make_unique<TPrinter>();
    TPrinter* raw = mine.get();
    // SetPrinter hands back the one it replaces; putting the first back leaves later tests with
    // it.
    std::unique_ptr<TPrinter> previous = SetPrinter(std::move(mine));
    EXPECT_EQ(previous.get(), first);
    EXPECT_EQ(Printer(), raw);
    std::unique_ptr<TPrinter> back = SetPrinter(std::move(previous));
    EXPECT_EQ(back.get(), raw);
    EXPECT_EQ(Printer(), first);
}

TEST(Printers, DeviceCapabilitiesOfAnUnknownDevice) {
    Word ids[4] = {};
    // An empty, unknown or null device name each gives -1.
    EXPECT_EQ(DeviceCapabilities("", "", DC_PAPERS, ids, 4, nullptr), -1);
    EXPECT_EQ(DeviceCapabilities("no-such-queue", "", DC_PAPERS, ids, 4, nullptr), -1);
    EXPECT_EQ(DeviceCapabilities(nullptr, "", DC_PAPERS, ids, 4, nullptr), -1);
}

TEST(PrintQueue, ListsPapersAndTakesTwoPageJobs) {
    // Skips, or in CI fails, without the PDF queue.
    REQUIRE_PRINT_QUEUE();
    TPrinter printer;
    const int queue = printer.Printers()->IndexOf("PDF");
    ASSERT_GE(queue, 0);
    printer.SetPrinterIndex(queue);

    // With no buffer, the call only returns how many papers there are.
    const Integer count = DeviceCapabilities("PDF", "", DC_PAPERS, nullptr, 0, nullptr);
    ASSERT_GT(count, 2);
    std::vector<Word> ids(static_cast<size_t>(count));
    std::vector<char> names(static_cast<size_t>(count) * kPaperNameSize, '\x7F');
    // Only as many as asked for are written.
    EXPECT_EQ(DeviceCapabilities("PDF", "", DC_PAPERS, ids.data(), count - 1, nullptr), count);
    EXPECT_EQ(ids.back(), 0);
    EXPECT_EQ(DeviceCapabilities("PDF", "", DC_PAPERS, ids.data(), count, nullptr), count);
    EXPECT_EQ(DeviceCapabilities("PDF", "", DC_PAPERNAMES, names.data(), count, nullptr), count);
    // An unknown capability number gives -1.
    EXPECT_EQ(DeviceCapabilities("PDF", "", 9999, ids.data(), count, nullptr), -1);
    auto namesOf = [&](Word id) {
        std::set<String> found;
        for (Integer i = 0; i < count; ++i)
            if (ids[static_cast<size_t>(i)] == id) found.insert(String(names.data() + i * kPaperNameSize));
        return found;
    };
    EXPECT_EQ(namesOf(DMPAPER_A4), std::set<String>{"A4"});
    EXPECT_TRUE(namesOf(DMPAPER_LETTER).count("US Letter"));
    // Papers without a standard id are numbered above 256, each its own.
    std::vector<Word> extra;
    // Ids above DMPAPER_USER must all differ, and 0 and DMPAPER_USER itself never appear.
    for (Word id : ids) {
        EXPECT_NE(id, 0);
        EXPECT_NE(id, DMPAPER_USER);
        if (id > DMPAPER_USER) extra.push_back(id);
    }
    EXPECT_FALSE(extra.empty());
    EXPECT_EQ(std::set<Word>(extra.begin(), extra.end()).size(), extra.size());

    TPrinterText device, driver, port;
    THandle handle = 0;
    printer.GetPrinter(device, driver, port, handle);
    EXPECT_STREQ(device, "PDF");

    // The token in the title is what WaitForJobFile looks for in the backend's file names.
    const QString token = Unique("kvqueue");
    printer.SetTitle(token.toStdString());
    PrintTwoPages(printer, "Queue first page", "Queue second page");
    const QString pdf = WaitForJobFile(token);
    ASSERT_FALSE(pdf.isEmpty()) << "no job file in " << CupsPdfFolder().toStdString();
    // The queue's backend distils the job again through PostScript, which keeps the glyphs but
    // not the text behind them: the pages are checked for their size and their ink.
    EXPECT_EQ(PageCount(pdf), 2);
    EXPECT_EQ(PageSizePoints(pdf), "595 x 842");
    QTemporaryDir dir;
    for (int page : {1, 2}) {
        const QString png = dir.filePath(QString::number(page));
        ASSERT_EQ(RunTool("pdftoppm", {"-r", "30", "-f", QString::number(page), "-l", QString::number(page),
                                       "-png", "-singlefile", pdf, png}),
                  0);
        QImage image(png + ".png");
        ASSERT_FALSE(image.isNull());
        // More than 50 pixels darker than 128 at 30 dpi show that the text and frame reached the
        // page.
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        EXPECT_GT(dark, 50) << "page " << page;
    }
    // The file is removed so the shared folder does not fill with old jobs.
    QFile::remove(pdf);
}

TEST(PrintQueue, AnAbortedJobNeverReachesTheQueue) {
    REQUIRE_PRINT_QUEUE();
    TPrinter printer;
    printer.SetPrinterIndex(printer.Printers()->IndexOf("PDF"));
    // Both titles are unique, so neither can match files left by earlier runs.
    const QString aborted = Unique("kvaborted"), printed = Unique("kvprinted");
    printer.SetTitle(aborted.toStdString());
    printer.BeginDoc();
    printer.Canvas()->TextOut(100, 100, "Dropped");
    printer.Abort();
    // The second job on a paper that has no standard id: the queue's A0 (841 x 1189 mm).
    const Integer count = DeviceCapabilities("PDF", "", DC_PAPERS, nullptr, 0, nullptr);
    std::vector<Word> ids(static_cast<size_t>(count));
    std::vector<char> names(static_cast<size_t>(count) * kPaperNameSize);
    DeviceCapabilities("PDF", "", DC_PAPERS, ids.data(), count, nullptr);
    DeviceCapabilities("PDF", "", DC_PAPERNAMES, names.data(), count, nullptr);
    // A0 is found by its name, since its id is one of those numbered above DMPAPER_USER.
    Word a0 = 0;
    for (Integer i = 0; i < count; ++i)
        if (String(names.data() + i * kPaperNameSize) == "A0") a0 = ids[static_cast<size_t>(i)];
    ASSERT_GT(a0, DMPAPER_USER);
    TPrinterText device, driver, port;
    THandle handle = 0;
    printer.GetPrinter(device, driver, port, handle);
    LockDevMode(handle)->dmPaperSize = static_cast<SmallInt>(a0);
    UnlockDevMode(handle);
    printer.SetTitle(printed.toStdString());
    printer.BeginDoc();
    printer.Canvas()->TextOut(100, 100, "Kept");
    printer.EndDoc();
    // The queue takes jobs in order: once the second is there, the first would be too.
    const QString pdf = WaitForJobFile(printed);
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_TRUE(QDir(CupsPdfFolder()).entryList({"*" + aborted + "*"}).isEmpty());
    // 841 x 1189 mm is 2383.9 x 3370.4 points.
    EXPECT_EQ(PageSizePoints(pdf), "2384 x 3370");
    QFile::remove(pdf);
}

TEST(PrintDialog, ExecuteChoosesTheApplicationPrintersQueue) {
    TPrinter* printer = Printer();
    const int before = printer->PrinterIndex();
    TPrintDialog dialog(nullptr);
    String answer;
    // The hook stands in for showing the dialog: it sets the queue's name and reports the dialog
    // as accepted.
    TDialogHooksScope hooks({nullptr, nullptr, [&](TCommonDialog& d) {
                                 static_cast<TPrintDialog&>(d).SetPrinterName(answer);
                                 return true;
                             }});
    answer = "no-such-queue";
    ASSERT_TRUE(dialog.Execute());
    // An unknown queue leaves the printer where it was.
    EXPECT_EQ(printer->PrinterIndex(), before);
    // The remaining steps need the PDF queue.
    if (!HasPrintQueue()) return;
    printer->SetPrinterIndex(-1);
    answer = "PDF";
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(printer->PrinterIndex(), printer->Printers()->IndexOf("PDF"));
    printer->SetPrinterIndex(-1);
    answer = ""; // the default queue
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(printer->PrinterIndex(), printer->Printers()->IndexOf(DefaultPrinterName()));
    // The application's printer is shared by later tests, so its index is put back.
    printer->SetPrinterIndex(before);
}

// "Print to File (PDF)" names no queue: the print goes to that file, never to the default queue
// (which on a desk is a printer with paper), and without a file it fails instead.
TEST(PrintDialog, PrintToFileWritesThatFileAndSendsNothingToAQueue) {
    // A fresh printer is swapped in; TRestore puts the saved one back when the test ends, even
    // when an ASSERT returns early.
    std::unique_ptr<TPrinter> saved = SetPrinter(std::make_unique<TPrinter>());
    struct TRestore {
        std::unique_ptr<TPrinter>& Saved;
        ~TRestore() { SetPrinter(std::move(Saved)); }
    } restore{saved};
    QTemporaryDir dir;
    const QString token = QStringLiteral("kv-to-file-%1").arg(QDateTime::currentMSecsSinceEpoch());
    String file = dir.filePath(token + ".pdf").toStdString();
    TPrintDialog dialog(nullptr);
    // The hook captures file by reference, so clearing it later makes the next Execute pass an
    // empty name.
    TDialogHooksScope hooks({nullptr, nullptr, [&](TCommonDialog& d) {
                                 auto& print = static_cast<TPrintDialog&>(d);
                                 print.SetPrinterName("");
                                 print.SetPrintToFile(true);
                                 print.SetFileName(file);
                                 return true;
                             }});
    ASSERT_TRUE(dialog.Execute());
    TPrinter* printer = Printer();
    // Printing to a file selects the virtual printer, index -1.
    EXPECT_EQ(printer->PrinterIndex(), -1);
    printer->SetTitle(token.toStdString());
    printer->BeginDoc();
    printer->Canvas()->TextOut(300, 300, "Filed away");
    printer->EndDoc();
    const QString pdf = QString::fromStdString(file);
    ASSERT_TRUE(QFileInfo::exists(pdf));
    EXPECT_EQ(RunTool("qpdf", {"--check", pdf}), 0);
    EXPECT_NE(PageText(pdf, 1).find("Filed away"), std::string::npos);
    // No CUPS job under this title means nothing went to the default queue.
    EXPECT_EQ(JobsTitled(token.toStdString()), 0);

    file.clear();
    ASSERT_TRUE(dialog.Execute());
    // Without a file name the start fails, and no job reaches a queue.
    EXPECT_THROW(printer->BeginDoc(), EPrinter);
    EXPECT_FALSE(printer->Printing());
    EXPECT_EQ(JobsTitled(token.toStdString()), 0);
}
