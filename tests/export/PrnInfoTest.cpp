// Printer and paper information: the standard paper table, the virtual printer, a printer that
// answers through a stand-in (many papers, no answer, no device mode, an error) and the CUPS queue.

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "export/kvPrnInfo.h"
#include "ui/PrintTestSupport.h"

using namespace kv;

namespace {

// Describes itself as the device "Fake" with the virtual printer's device mode.
class TFakePrinter : public TPrinter {
public:
    enum class TMode { Normal, NoDeviceMode, Raise } Mode = TMode::Normal;
    int Calls = 0;
    TkvPrinterInfo* Reenter = nullptr;

    TFakePrinter() { SetPrinterIndex(-1); }
    void GetPrinter(TPrinterText& device, TPrinterText& driver, TPrinterText& port,
                    THandle& deviceMode) override {
        ++Calls;
        if (Reenter != nullptr) Reenter->Update();
        if (Mode == TMode::Raise) throw EPrinter("The printer cannot be reached");
        TPrinter::GetPrinter(device, driver, port, deviceMode);
        std::strcpy(device, "Fake");
        if (Mode == TMode::NoDeviceMode) deviceMode = 0;
    }
};

// The stand-in print system: 300 papers "P<i>" with ids 1000 + i, except a custom one at 5.
struct TManyPapers {
    int Count = 300;
    Integer LargestCapacity = 0;
    TDeviceCapabilitiesScope Scope{
        [this](const char* device, Word capability, void* output, Integer capacity) {
            if (std::strcmp(device, "Fake") != 0) return -1;
            LargestCapacity = std::max(LargestCapacity, capacity);
            if (Count < 0) return -1;
            for (int i = 0; i < std::min(Count, capacity); ++i) {
                if (capability == DC_PAPERS)
                    static_cast<Word*>(output)[i] = static_cast<Word>(i == 5 ? kCustomPaper : 1000 + i);
                else
                    std::snprintf(static_cast<char*>(output) + i * kPaperNameSize, kPaperNameSize, "P%d", i);
            }
            return Count;
        }};
};

std::vector<String> Lines(const TStrings& papers) {
    std::vector<String> lines;
    for (int i = 0; i < papers.Count(); ++i)
        lines.push_back(papers.Strings(i));
    return lines;
}

} // namespace

TEST(PaperTable, HoldsTheStandardPapersInOrder) {
    ASSERT_EQ(PaperInfos.size(), 66u);
    std::vector<Integer> ids;
    std::set<Integer> doubleBlank;
    for (const TkvPaperInfo& p : PaperInfos) {
        ids.push_back(p.Id);
        if (std::strstr(p.Name, "  ") != nullptr) doubleBlank.insert(p.Id);
    }
    std::vector<Integer> expected;
    for (Integer id = 1; id <= 68; ++id)
        if (id != 48 && id != 49) expected.push_back(id);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(doubleBlank, (std::set<Integer>{20, 29, 30, 31, 33, 34, 35}));
    EXPECT_STREQ(PaperInfos[0].Name, "Letter, 8 1/2 x 11\"");
    EXPECT_STREQ(PaperInfos[19].Name, "#10 Envelope, 4 1/8  x 9 1/2\"");
    EXPECT_STREQ(PaperInfos[65].Name, "A3 Extra Transverse 322 x 445 mm");
}

TEST(PaperTable, SizesAndIds) {
    TkvPrinterInfo info;
    struct TCase {
        TPoint Size;
        Integer Id;
    };
    for (const TCase& c :
         std::initializer_list<TCase>{{{210, 297}, 9},   // A4, not A4 small sheet or A4 Transverse
                                      {{216, 279}, 256}, // Letter is 215.9 x 279.4 mm, truncated
                                      {{215, 279}, 1},   // Letter, not Letter small or Note
                                      {{235, 304}, 50},  // Letter Extra, not its transverse twin
                                      {{297, 420}, 8},
                                      {{220, 220}, 47},
                                      {{297, 210}, 256}, // sizes are not turned
                                      {{0, 0}, 256}})
        EXPECT_EQ(info.GetPaperIndex(c.Size), c.Id) << c.Size.X << " x " << c.Size.Y;

    TPoint size(1, 2);
    info.GetPaperSize(50, size);
    EXPECT_EQ(size, TPoint(235, 304));
    info.GetPaperSize(35, size);
    EXPECT_EQ(size, TPoint(176, 125));
    for (Integer id : {256, 48, 0, 69}) {
        size = TPoint(1, 2);
        info.GetPaperSize(id, size);
        EXPECT_EQ(size, TPoint(1, 2)) << id;
    }
    info.SetPaperIndex(11);
    info.GetPaperSize(size);
    EXPECT_EQ(size, TPoint(148, 210));
    EXPECT_EQ(info.GetDefaultPaperIndex(), 9);
}

TEST(PrinterInfo, VirtualPrinterOffersTheStandardPapers) {
    TkvPrinterInfo info;
    info.SetVirtualPrinter();
    ASSERT_EQ(info.Papers()->Count(), 66);
    for (int i = 0; i < 66; ++i) {
        EXPECT_EQ(info.Papers()->Strings(i), PaperInfos[i].Name);
        EXPECT_EQ(TkvPrinterInfo::PaperIdOf(*info.Papers(), i), PaperInfos[i].Id);
    }
    EXPECT_EQ(info.PaperIndex(), 9);
    EXPECT_FALSE(info.Landscape());
    EXPECT_EQ(info.GetPaperNum(256), -1);
    EXPECT_EQ(info.GetPaperNum(50), 47);
    EXPECT_EQ(info.GetPaperName(9), "A4 210 x 297 mm");
    EXPECT_EQ(info.GetPaperName(256), "Custom");
    EXPECT_EQ(info.GetPaperName(1003), "");
}

TEST(PrinterInfo, DescribesTheGivenPrinterAndTakesAtMost256Papers) {
    TManyPapers system;
    TFakePrinter printer;
    TPrinterText device, driver, port;
    THandle handle = 0;
    printer.GetPrinter(device, driver, port, handle);
    LockDevMode(handle)->dmOrientation = DMORIENT_LANDSCAPE;
    LockDevMode(handle)->dmPaperSize = 1003;
    UnlockDevMode(handle);
    UnlockDevMode(handle);

    TkvPrinterInfo info;
    printer.Reenter = &info; // an Update from inside the query is ignored
    printer.Calls = 0;
    info.SetPrinter(&printer);
    EXPECT_EQ(printer.Calls, 2);
    EXPECT_EQ(info.Printer(), &printer);
    EXPECT_STREQ(info.Device(), "Fake");
    EXPECT_EQ(info.DeviceMode(), handle);
    EXPECT_EQ(system.LargestCapacity, 256);
    // "Custom" first, then the first 256 papers less the custom one among them.
    ASSERT_EQ(info.Papers()->Count(), 256);
    EXPECT_EQ(info.Papers()->Strings(0), "Custom");
    EXPECT_EQ(info.GetPaperNum(256), 0);
    EXPECT_EQ(info.Papers()->Strings(5), "P4");
    EXPECT_EQ(info.Papers()->Strings(6), "P6");
    EXPECT_EQ(info.Papers()->Strings(255), "P255");
    EXPECT_EQ(info.GetPaperNum(1255), 255);
    EXPECT_EQ(info.GetPaperNum(1256), -1);
    EXPECT_EQ(info.PaperIndex(), 1003);
    EXPECT_TRUE(info.Landscape());
    // A printer's own paper is named as the printer names it.
    EXPECT_EQ(info.GetPaperName(1003), "P3");
    EXPECT_EQ(info.GetPaperName(9), "A4 210 x 297 mm");
    EXPECT_EQ(info.GetPaperName(256), "Custom");
    EXPECT_EQ(info.GetPaperName(77), "");
    EXPECT_EQ(info.GetPaperName(1005), "");
}

TEST(PrinterInfo, FailuresOfThePrinterQuery) {
    TManyPapers system;
    TFakePrinter printer;
    TkvPrinterInfo info;
    info.SetPrinter(&printer);
    ASSERT_EQ(info.Papers()->Count(), 256);

    // No device-mode block: the printer is dropped and the papers stay.
    printer.Mode = TFakePrinter::TMode::NoDeviceMode;
    printer.Calls = 0;
    info.Update();
    EXPECT_EQ(printer.Calls, 3); // asked once more for the block
    EXPECT_EQ(info.Printer(), nullptr);
    EXPECT_EQ(info.Papers()->Count(), 256);

    // No paper list: "Custom" alone.
    printer.Mode = TFakePrinter::TMode::Normal;
    system.Count = -1;
    info.Update();
    EXPECT_EQ(info.Printer(), &printer);
    EXPECT_EQ(Lines(*info.Papers()), std::vector<String>{"Custom"});

    // A printer that cannot be asked gives the virtual printer, not an error.
    printer.Mode = TFakePrinter::TMode::Raise;
    EXPECT_NO_THROW(info.Update());
    EXPECT_EQ(info.Printer(), nullptr);
    EXPECT_EQ(info.Papers()->Count(), 66);
    EXPECT_EQ(info.PaperIndex(), 9);
}

TEST(PrinterInfo, ForgetsAFreedPrinter) {
    TManyPapers system;
    TkvPrinterInfo info;
    {
        TFakePrinter printer;
        info.SetPrinter(&printer);
        EXPECT_EQ(info.Printer(), &printer);
    }
    EXPECT_EQ(info.Printer(), nullptr);
    // Back to the application's printer: a queue, or the virtual printer without one.
    info.Update();
    if (Printer()->PrinterIndex() >= 0)
        EXPECT_EQ(info.Printer(), Printer());
    else
        EXPECT_EQ(info.Papers()->Count(), 66);
    EXPECT_EQ(PrinterInfo(), PrinterInfo());
}

TEST(PrinterInfo, DescribesTheCupsQueue) {
    REQUIRE_PRINT_QUEUE();
    TPrinter printer;
    printer.SetPrinterIndex(printer.Printers()->IndexOf("PDF"));
    TkvPrinterInfo info;
    info.SetPrinter(&printer);
    ASSERT_EQ(info.Printer(), &printer);
    EXPECT_STREQ(info.Device(), "PDF");
    EXPECT_EQ(info.Papers()->Strings(0), "Custom");
    EXPECT_EQ(info.GetPaperNum(256), 0);
    EXPECT_GT(info.GetPaperNum(9), 0);
    EXPECT_GT(info.GetPaperNum(1), 0);
    EXPECT_EQ(info.Papers()->Strings(info.GetPaperNum(9)), "A4");

    // The queue's default paper, as the print system itself reports it.
    const QString options = QString::fromStdString(printtest::ToolOutput("lpoptions", {"-p", "PDF", "-l"}));
    QString paper;
    for (const QString& line : options.split('\n'))
        if (line.startsWith("PageSize/"))
            for (const QString& choice : line.section(':', 1).split(' ', Qt::SkipEmptyParts))
                if (choice.startsWith('*')) paper = choice.mid(1);
    const std::map<QString, Integer> ids{{"A4", 9}, {"Letter", 1}, {"Legal", 5}, {"A3", 8}, {"A5", 11}};
    ASSERT_TRUE(ids.count(paper)) << paper.toStdString();
    EXPECT_EQ(info.PaperIndex(), ids.at(paper));
    EXPECT_FALSE(info.Landscape());
}
