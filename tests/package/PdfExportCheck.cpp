// A grid with Cyrillic and Greek member names exported to an A4 PDF, read back by the outside
// programs a user would open it with: the names come back whole and the page is A4.

#include <sys/wait.h>

#include <cstdio>
#include <memory>

#include "Consumer.h"
#include "ConsumerCube.h"

#include "engine/kvQuarlex.h"
#include "export/kvExport.h"
#include "grid/kvGrid.h"
#include "platform/data/SQLiteDB.h"
#include "platform/ui/qt/Forms.h"

using namespace kv;
using consumer::AddItem;
using consumer::Fail;
using consumer::NewConnection;
using consumer::NewCube;
using consumer::NewGrid;

namespace {

// What a shell command prints; empty when it cannot be run or fails.
std::string Output(const std::string& command) {
    // popen runs the command through the shell, which is why callers wrap the file path in single
    // quotes.
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return std::string();
    std::string out;
    char buf[4096];
    size_t n;
    // Reads in 4096-byte chunks until fread returns 0 at the end of the output.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int status = pclose(p);
    // Only a normal exit with status 0 keeps the output, so a missing tool, a crash or an error
    // all come back as an empty string, which the check treats as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

} // namespace

KV_CONSUMER_CHECK(PdfExportOfNamesInOtherScripts) {
    const std::string north = "\xD0\xA1\xD0\xB5\xD0\xB2\xD0\xB5\xD1\x80";          // Север
    const std::string south = "\xCE\x9D\xCF\x8C\xCF\x84\xCE\xBF\xCF\x82";          // Νότος
    const std::string apples = "\xD0\xAF\xD0\xB1\xD0\xBB\xD0\xBE\xD0\xBA\xD0\xB8"; // Яблоки
    {
        TSQLiteConnection writer(nullptr);
        writer.SetReadOnly(false);
        writer.SetDatabaseName(folder + "sales.db");
        // Each name is spliced into the statement as a quoted literal; one region gets the
        // Cyrillic product and 10, the other Bolts and 20.5.
        writer.Execute("CREATE TABLE sales (region TEXT, product TEXT, amount REAL);"
                       "INSERT INTO sales VALUES ('" +
                       north + "', '" + apples + "', 10), ('" + south + "', 'Bolts', 20.5)");
    }
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 640, 400);
    auto* cube = NewCube(*form, NewConnection(*form, folder + "sales.db"), "select * from sales");
    AddItem(*cube, "region", TFieldType::ftString, TDimSumType::dsDimension, TDimGroup::dgRow);
    AddItem(*cube, "product", TFieldType::ftString, TDimSumType::dsDimension, TDimGroup::dgCol);
    AddItem(*cube, "amount", TFieldType::ftFloat, TDimSumType::dsSummary);
    cube->SetActive(true);
    auto* grid = NewGrid(*form, cube);
    form->Show();
    Application()->ProcessMessages();

    auto* pdf = new TQuarlexGridExportToPDF(form.get());
    pdf->SetGrid(grid);
    // 210 x 297 mm is A4, which pdfinfo reports in points: 210 / 25.4 * 72 = 595.3 and 297 / 25.4
    // * 72 = 841.9, rounded to 595 x 842.
    pdf->Page()->SetWidth(210);
    pdf->Page()->SetHeight(297);
    const std::string file = folder + "sales.pdf";
    pdf->ExportToFile(file);

    // -layout keeps the text in its page positions and "-" sends it to standard output, where
    // Output collects it.
    const std::string text = Output("pdftotext -layout '" + file + "' -");
    if (text.empty()) return Fail("pdftotext cannot read the export");
    // The amount 20.5 is looked for with two decimals, as 20.50.
    for (const std::string& name : {north, south, apples, std::string("20.50")})
        if (text.find(name) == std::string::npos) return Fail("pdftotext finds no " + name + " in:\n" + text);
    const std::string info = Output("pdfinfo '" + file + "'");
    if (info.find("595 x 842 pts (A4)") == std::string::npos) return Fail("the page is not A4:\n" + info);
    return 0;
}
