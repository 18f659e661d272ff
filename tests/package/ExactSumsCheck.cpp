// A summary whose facts differ in size by twenty orders of magnitude: 1.2e14 in one region, -1e-9
// and 1.23456e-7 in two others. Each region holds one fact, and the grid, its view and the XML
// spreadsheet export show each fact as it is; the grand total is the double nearest to the exact
// sum of the three, which is 1.2e14 itself (the two small ones together are far below half of its
// last digit, 2^-7).

#include <bit>
#include <cstdint>
#include <memory>

#include "Consumer.h"

#include "engine/kvQuarlex.h"
#include "export/kvExport.h"
#include "grid/kvGrid.h"
#include "platform/data/SQLiteDB.h"
#include "platform/ui/qt/Forms.h"

using namespace kv;
using consumer::Fail;
using consumer::ReadText;

namespace {

TDimSum* AddExactItem(TQuarlex& cube, const String& field, TFieldType type, TDimSumType kind) {
    TDimSum* item = cube.DimensionMap()->Add();
    item->SetBaseFieldName(field);
    item->SetBaseFieldType(type);
    item->SetDisplayName(field);
    item->SetDimSumType(kind);
    if (kind == TDimSumType::dsDimension) item->SetDimGroup(TDimGroup::dgRow);
    return item;
}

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
    auto* connection = new TSQLiteConnection(form.get());
    connection->SetDatabaseName(folder + "facts.db");
    auto* query = new TSQLiteQuery(form.get());
    query->SetConnection(connection);
    query->SQL().SetText("select * from facts");
    auto* cube = new TQuarlex(form.get());
    cube->Options()->SetShowProgressBar(false);
    AddExactItem(*cube, "region", TFieldType::ftString, TDimSumType::dsDimension);
    AddExactItem(*cube, "amount", TFieldType::ftFloat, TDimSumType::dsSummary);
    cube->SetDataSet(query);
    cube->SetActive(true);
    auto* grid = new TQuarlexGrid(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, 620, 380);
    grid->SetQuarlex(cube);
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
