// A cube over a SQLite database, a grid laid out on the offscreen platform, and the grid exported
// to HTML, first as a batch job does it (bound and exported at once, with no turn of the event
// loop), then from a shown form.

#include <memory>

#include "Consumer.h"
#include "ConsumerCube.h"

#include "export/kvExport.h"

using namespace kv;
using namespace consumer;

KV_CONSUMER_CHECK(HtmlExportOfABoundGrid) {
    {
        TSQLiteConnection writer(nullptr);
        writer.SetReadOnly(false);
        writer.SetDatabaseName(folder + "sales.db");
        writer.Execute("CREATE TABLE sales (region TEXT, product TEXT, amount REAL);"
                       "INSERT INTO sales VALUES ('North', 'Bolts', 10), ('North', 'Nuts', 5),"
                       " ('South', 'Bolts', 20), ('South', 'Nuts', 2.5)");
    }

    auto form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 640, 400);
    auto* cube = NewCube(*form, NewConnection(*form, folder + "sales.db"), "select * from sales");
    AddItem(*cube, "region", TFieldType::ftString, TDimSumType::dsDimension, TDimGroup::dgRow);
    AddItem(*cube, "product", TFieldType::ftString, TDimSumType::dsDimension, TDimGroup::dgCol);
    AddItem(*cube, "amount", TFieldType::ftFloat, TDimSumType::dsSummary, TDimGroup::dgNone);
    cube->SetActive(true);
    auto* grid = NewGrid(*form, cube);

    // Region totals, product totals and the grand total, as the export formats them.
    const char* const totals[] = {"North", "South", "Bolts", "Nuts", "15.00",
                                  "22.50", "30.00", "7.50",  "37.50"};
    auto* html = new TQuarlexGridExportToHTML(form.get());
    html->SetGrid(grid);
    html->ExportToFile(folder + "batch.html");
    const String batch = ReadText(folder + "batch.html");
    for (const char* text : totals)
        if (batch.find(text) == String::npos)
            return Fail(String("the export right after binding lacks ") + text);

    form->Show();
    Application()->ProcessMessages();

    // Two regions and their total down, two products and their total across.
    auto structure = grid->BuildExportStructure();
    if (structure->RowCount - structure->FixedRows != 3 || structure->ColCount - structure->FixedCols != 3)
        return Fail("the grid shows " + IntToStr(structure->RowCount) + " rows and " +
                    IntToStr(structure->ColCount) + " columns");

    html->ExportToFile(folder + "sales.html");
    const String page = ReadText(folder + "sales.html");
    for (const char* text : totals)
        if (page.find(text) == String::npos) return Fail(String("the export lacks ") + text);
    if (page != batch) return Fail("the export right after binding differs from the one of the shown grid");
    return 0;
}
