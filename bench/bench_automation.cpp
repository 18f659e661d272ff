// The spreadsheet application over a headless Calc: what one call costs, and what filling and
// saving a 5,000 x 50 sheet costs next to soffice converting the same sheet from an XML
// spreadsheet file. Skips (with a message) where no office can be started.

#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/automation/ComObj.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

constexpr Integer kRows = 5000, kCols = 50;

// A scratch folder, removed when the program ends.
struct TScratch {
    fs::path Dir;
    TScratch() {
        String t = (fs::temp_directory_path() / "kvbench-automation-XXXXXX").string();
        if (mkdtemp(t.data()) == nullptr) std::abort();
        Dir = t;
    }
    ~TScratch() {
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
};

fs::path Folder() {
    static const TScratch scratch;
    return scratch.Dir;
}

// The sheet's values: a text column, then numbers.
Variant Values() {
    Variant v = VarArrayCreate({1, kRows, 1, kCols}, varVariant);
    for (Integer r = 1; r <= kRows; ++r) {
        v.PutElement({r, 1}, "Member " + IntToStr(r));
        for (Integer c = 2; c <= kCols; ++c)
            v.PutElement({r, c}, r * 1000.0 + c + 0.25);
    }
    return v;
}

long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

Variant StartOrSkip(benchmark::State& state) {
    Variant app = CreateOleObject("Excel.Application");
    if (!VarIsDispatch(app))
        state.SkipWithError(("No spreadsheet application: " + LastOleStartError()).c_str());
    return app;
}

void BM_CalcStartAndQuit(benchmark::State& state) {
    for (auto _ : state) {
        Variant app = StartOrSkip(state);
        if (app.IsEmpty()) return;
        OleInvoke(app, "Quit");
    }
}
BENCHMARK(BM_CalcStartAndQuit)->Iterations(1)->Unit(benchmark::kMillisecond);

// One round trip: a cell's font weight read through the helper.
void BM_CalcCallRoundTrip(benchmark::State& state) {
    Variant app = StartOrSkip(state);
    if (app.IsEmpty()) return;
    OleInvoke(OleGet(app, "Workbooks"), "Add");
    const Variant font = OleGet(OleGet(OleGet(app, "ActiveSheet"), "Cells", {3, 4}), "Font");
    for (auto _ : state)
        benchmark::DoNotOptimize(OleGet(font, "Bold"));
    OleInvoke(app, "Quit");
}
BENCHMARK(BM_CalcCallRoundTrip)->Unit(benchmark::kMicrosecond);

// The exporter's shape of work: one Value put, the area formats, SaveAs.
void BM_CalcPutAndSave5000x50(benchmark::State& state) {
    Variant app = StartOrSkip(state);
    if (app.IsEmpty()) return;
    const Variant values = Values();
    const long rssBefore = PeakRssKb();
    for (auto _ : state) {
        const Variant book = OleInvoke(OleGet(app, "Workbooks"), "Add");
        const Variant sheet = OleGet(app, "ActiveSheet");
        const Variant all =
            OleGet(sheet, "Range", {OleGet(sheet, "Cells", {1, 1}), OleGet(sheet, "Cells", {kRows, kCols})});
        const Variant numbers =
            OleGet(sheet, "Range", {OleGet(sheet, "Cells", {1, 2}), OleGet(sheet, "Cells", {kRows, kCols})});
        OlePut(all, "HorizontalAlignment", -4152);
        OlePut(OleGet(all, "Borders"), "Weight", 2);
        OlePut(numbers, "NumberFormat", "#,##0.00");
        OlePut(all, "Value", values);
        OleInvoke(book, "SaveAs", {(Folder() / "ours.xlsx").string()});
        OleInvoke(OleGet(app, "Workbooks"), "Close");
    }
    state.counters["peak_rss_growth_MB"] = double(PeakRssKb() - rssBefore) / 1024.0;
    state.counters["values_array_MB"] = double(kRows) * kCols * sizeof(Variant) / 1048576.0;
    OleInvoke(app, "Quit");
}
BENCHMARK(BM_CalcPutAndSave5000x50)->Iterations(2)->Unit(benchmark::kMillisecond);

// The reference: soffice (start-up included) converting the same sheet, with the same number
// format and borders, from an XML spreadsheet.
void BM_SofficeConvertXmlSpreadsheet5000x50(benchmark::State& state) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
        state.SkipWithError("soffice is not installed");
        return;
    }
    const fs::path xml = Folder() / "same.xml";
    {
        std::ofstream out(xml);
        out.precision(15);
        out << "<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
               "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
               "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n<Styles>";
        for (const char* id : {"t", "n"}) {
            out << "<Style ss:ID=\"" << id << "\"><Alignment ss:Horizontal=\"Right\"/><Borders>";
            for (const char* p : {"Left", "Top", "Right", "Bottom"})
                out << "<Border ss:Position=\"" << p << "\" ss:LineStyle=\"Continuous\" ss:Weight=\"1\"/>";
            out << "</Borders>";
            if (id[0] == 'n') out << "<NumberFormat ss:Format=\"#,##0.00\"/>";
            out << "</Style>";
        }
        out << "</Styles>\n<Worksheet ss:Name=\"Sheet1\"><Table>\n";
        for (Integer r = 1; r <= kRows; ++r) {
            out << "<Row><Cell ss:StyleID=\"t\"><Data ss:Type=\"String\">Member " << r << "</Data></Cell>";
            for (Integer c = 2; c <= kCols; ++c)
                out << "<Cell ss:StyleID=\"n\"><Data ss:Type=\"Number\">" << r * 1000.0 + c + 0.25
                    << "</Data></Cell>";
            out << "</Row>\n";
        }
        out << "</Table></Worksheet>\n</Workbook>\n";
    }
    const String dir = Folder().string();
    const String cmd = "cd '" + dir + "' && HOME='" + dir +
                       "' soffice --headless --norestore -env:UserInstallation=file://" + dir +
                       "/convert-profile --convert-to xlsx same.xml >/dev/null 2>&1";
    // The first run creates the profile; it is not timed.
    if (std::system(cmd.c_str()) != 0) {
        state.SkipWithError("soffice could not convert the file");
        return;
    }
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("soffice could not convert the file");
}
BENCHMARK(BM_SofficeConvertXmlSpreadsheet5000x50)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
