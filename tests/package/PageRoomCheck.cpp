// A page whose margins leave no room for the grid: every paged writer says so and writes nothing,
// an existing file is left as it was, and a page with room exports as before.

#include <memory>

#include "Consumer.h"
#include "ConsumerCube.h"

#include "export/kvExport.h"
#include "platform/ui/qt/Printers.h"

using namespace kv;
using namespace consumer;

namespace {

// The page of the report: 100 x 60 mm with the margins given (left, top, right, bottom).
void SetPage(TQuarlexGridExport& e, Integer left, Integer top, Integer right, Integer bottom) {
    // Width and height are set again on every call, so each case starts from the same 100 x 60 mm
    // sheet: 60 mm left plus 60 mm right leave 100 - 120 = -20 mm across, and a 70 mm top margin
    // already passes the 60 mm height.
    e.Page()->SetWidth(100);
    e.Page()->SetHeight(60);
    e.Page()->Margins()->SetLeft(left);
    e.Page()->Margins()->SetTop(top);
    e.Page()->Margins()->SetRight(right);
    e.Page()->Margins()->SetBottom(bottom);
}

bool WriteText(const std::string& path, const std::string& text) {
    // The file is opened in binary mode and closed by the deleter on either return; false means it
    // could not be opened or fewer bytes than the text holds were written.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    return f && std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
}

} // namespace

KV_CONSUMER_CHECK(PagesWithoutRoomAreRefused) {
    {
        // The writer lives only in this block, so it is gone before the cube opens the same
        // database file.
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
    // The form is shown and its messages processed before any export, so each writer works from a
    // grid that has been laid out.
    form->Show();
    Application()->ProcessMessages();

    struct TWriter {
        const char* Name;
        TQuarlexGridExport* Exporter;
    };
    auto* enhanced = new TQuarlexGridExportToMF(form.get());
    auto* windows = new TQuarlexGridExportToMF(form.get());
    windows->SetEnhanced(false);
    const TWriter writers[] = {{"pdf", new TQuarlexGridExportToPDF(form.get())},
                               {"rtf", new TQuarlexGridExportToRTF(form.get())},
                               {"print", new TQuarlexGridPrint(form.get())},
                               {"emf", enhanced},
                               {"wmf", windows}};
    struct TMargins {
        const char* What;
        Integer Left, Top, Right, Bottom;
    };
    // Left and right wider than the page; a top margin past its height; a page with room.
    const TMargins refused[] = {{"60 mm left and right", 60, 10, 60, 10}, {"70 mm top", 10, 70, 10, 10}};
    // Every refused case rewrites this text first, so a writer that touches the file in either
    // case is caught by comparing it afterwards.
    const String old = "the file as it was before the export";
    for (const TWriter& w : writers) {
        w.Exporter->SetGrid(grid);
        const String file = folder + "page." + w.Name;
        for (const TMargins& m : refused) {
            if (!WriteText(file, old)) return Fail("cannot write " + file);
            SetPage(*w.Exporter, m.Left, m.Top, m.Right, m.Bottom);
            // The message stays empty when no exception is raised, so a writer that exports
            // without complaint also fails the search for "no room".
            String message;
            try {
                w.Exporter->ExportToFile(file);
            } catch (const EkvExportException& e) {
                message = e.Message();
            }
            if (message.find("no room") == String::npos)
                return Fail(String(w.Name) + " with " + m.What + " says \"" + message + "\"");
            if (ReadText(file) != old) return Fail(String(w.Name) + " with " + m.What + " changed the file");
        }
        // 10 mm on each side leaves 100 - 20 = 80 mm across and 60 - 20 = 40 mm down.
        SetPage(*w.Exporter, 10, 10, 10, 10);
        w.Exporter->ExportToFile(file);
        const String written = ReadText(file);
        if (written == old || written.empty())
            return Fail(String(w.Name) + " wrote nothing on a page with room");
    }
    // A printer's job is refused before it begins: nothing reaches the printer's file.
    TPrinter printer;
    // The printer is given index -1 and a file name, the same setup the report tests use for
    // writing PDF files.
    printer.SetPrinterIndex(-1);
    printer.SetFileName(folder + "printed.pdf");
    if (!WriteText(folder + "printed.pdf", old)) return Fail("cannot write printed.pdf");
    // writers[2] is the print entry; the cast depends on the order of the array above.
    auto* print = static_cast<TQuarlexGridPrint*>(writers[2].Exporter);
    // The loop left this writer with 10 mm margins, so the refused side margins are set again.
    SetPage(*print, 60, 10, 60, 10);
    try {
        print->PrintTo(&printer);
        return Fail("the print with 60 mm left and right margins went through");
    } catch (const EkvExportException&) {
    }
    // A job still open after the exception would mean the refusal came after the printer had
    // begun.
    if (printer.Printing()) return Fail("the refused print left a job open");
    if (ReadText(folder + "printed.pdf") != old) return Fail("the refused print changed the printer's file");
    return 0;
}
