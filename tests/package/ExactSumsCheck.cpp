// A summary whose facts differ in size by twenty orders of magnitude: 1.2e14 in one region, -1e-9
// and 1.23456e-7 in two others. Each region holds one fact, and the grid, its view and the XML
// spreadsheet export show each fact as it is; the grand total is the double nearest to the exact
// sum of the three, which is 1.2e14 itself (the two small ones together are far below half of its
// last digit, 2^-7).

#include <bit>
#include <cstdint>
#include <memory>

#include "Consumer.h"
#include "ConsumerCube.h"

#include "export/kvExport.h"

using namespace kv;
using namespace consumer;

namespace {

bool SameBits(Double a, Double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

} // namespace

KV_CONSUMER_CHECK(ExactSumsOfFactsFarApartInSize) {
    {
        TSQLiteConnection writer(nullptr);
        writer.SetReadOnly(false);
        writer.SetDatabaseName(folder + "facts.db");
        writer.Execute("CREATE TABLE facts (region TEXT, amount REAL)");
        writer.Execute("INSERT INTO facts VALUES (:r, :a)", {Variant(String("Big")), Variant(1.2e14)});
        writer.Execute("INSERT INTO facts VALUES (:r, :a)", {Variant(String("Small")), Variant(-1e-9)});
        writer.Execute("INSERT INTO facts VALUES (:r, :a)", {Variant(String("Tiny")), Variant(1.23456e-7)});
    }
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 640, 400);
    auto* cube = NewCube(*form, NewConnection(*form, folder + "facts.db"), "select * from facts");
    AddItem(*cube, "region", TFieldType::ftString, TDimSumType::dsDimension);
    AddItem(*cube, "amount", TFieldType::ftFloat, TDimSumType::dsSummary);
    cube->SetActive(true);
    auto* grid = NewGrid(*form, cube);
    form->Show();
    Application()->ProcessMessages();

    // The values the grid shows, row by row: Big, Small, Tiny in the order the facts came, then
    // the total.
    TGridInfo* view = grid->GridInfo();
    if (view == nullptr || view->GetVisibleDataRows() != 4)
        return Fail("the grid shows no four rows of regions and their total");
    const Double expected[] = {1.2e14, -1e-9, 1.23456e-7, 1.2e14};
    for (Integer row = 0; row < 4; ++row) {
        Double value = 0;
        if (!view->GetDataAsDouble(row, 0, value)) return Fail("row " + IntToStr(row) + " shows no value");
        if (!SameBits(value, expected[row]))
            return Fail("row " + IntToStr(row) + " shows " + FloatToStr(value) + " instead of " +
                        FloatToStr(expected[row]));
    }

    auto* xml = new TQuarlexGridExportToXML(form.get());
    xml->SetSpecification(TkvXMLSpecification::xmlSpreadsheet);
    xml->SetGrid(grid);
    xml->ExportToFile(folder + "facts.xml");
    const String sheet = ReadText(folder + "facts.xml");
    for (const char* number : {"1.2e+14", "-1e-09", "1.23456e-07"})
        if (sheet.find(String("<Data ss:Type=\"Number\">") + number + "</Data>") == String::npos)
            return Fail(String("the spreadsheet lacks the number ") + number);
    return 0;
}
