// A form file as the design host saves it, with one of every component its palette offers (the
// foundation's controls, the exporters, printing, charts and reports), read by a program that
// registers nothing itself: every class is known once its library is loaded, and each exporter
// writes its file. A reference to a component the form does not have is reported by the read and
// written back as it stood.

#include <memory>
#include <vector>

#include "Consumer.h"

#include "bridges/kvChart.h"
#include "bridges/kvQR.h"
#include "engine/kvQuarlex.h"
#include "export/kvExport.h"
#include "foundation/kvDataSet.h"
#include "foundation/ui/kvComponents.h"
#include "grid/kvGrid.h"
#include "platform/data/SQLiteDB.h"
#include "platform/runtime/Filer.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/Printers.h"

using namespace kv;
using consumer::Fail;
using consumer::ReadText;

namespace {

// Four facts: two regions times two products, so the grid has rows, columns and a summary.
// Read-only is turned off so the table can be created and filled.
void WriteDatabase(const String& fileName) {
    TSQLiteConnection writer(nullptr);
    writer.SetReadOnly(false);
    writer.SetDatabaseName(fileName);
    writer.Execute("CREATE TABLE sales (region TEXT, product TEXT, amount REAL);"
                   "INSERT INTO sales VALUES ('North', 'Bolts', 10), ('North', 'Nuts', 5),"
                   " ('South', 'Bolts', 20), ('South', 'Nuts', 2.5)");
}

// fmCreate makes or empties the file. The bytes are written as they are, and the stream is gone
// when this returns, before the form file is read.
void WriteFile(const String& fileName, const String& text) {
    TFileStream out(fileName, fmCreate);
    out.WriteBuffer(text.data(), static_cast<Int64>(text.size()));
}

// The cube, its grid, and what the palette adds to them; the database beside the form.
String FormText(const String& exporterGrid) {
    // Active = True comes after DataSet and DimensionMap, so by the time it is read the cube's
    // source and its three items are already set.
    String text = "object DesignForm: TDesignSurface\n"
                  "  object Connection1: TSQLiteConnection\n"
                  "    DatabaseName = 'sales.db'\n"
                  "  end\n"
                  "  object qrFact: TSQLiteQuery\n"
                  "    Connection = Connection1\n"
                  "    SQL.Strings = (\n"
                  "      'select * from sales')\n"
                  "  end\n"
                  "  object Quarlex1: TQuarlex\n"
                  "    DataSet = qrFact\n"
                  "    DimensionMap = <\n"
                  "      item\n"
                  "        BaseFieldName = 'region'\n"
                  "        BaseFieldType = ftString\n"
                  "        DisplayName = 'Region'\n"
                  "        DimSumType = dsDimension\n"
                  "        DimGroup = dgRow\n"
                  "      end\n"
                  "      item\n"
                  "        BaseFieldName = 'product'\n"
                  "        BaseFieldType = ftString\n"
                  "        DisplayName = 'Product'\n"
                  "        DimSumType = dsDimension\n"
                  "        DimGroup = dgCol\n"
                  "      end\n"
                  "      item\n"
                  "        BaseFieldName = 'amount'\n"
                  "        BaseFieldType = ftFloat\n"
                  "        DisplayName = 'Amount'\n"
                  "        DimSumType = dsSummary\n"
                  "      end>\n"
                  "    Options.ShowProgressBar = False\n"
                  "    Active = True\n"
                  "  end\n"
                  "  object QuarlexGrid1: TQuarlexGrid\n"
                  "    Left = 8\n"
                  "    Top = 8\n"
                  "    Width = 600\n"
                  "    Height = 360\n"
                  "    Quarlex = Quarlex1\n"
                  "  end\n";
    // Nine components, eight exporters and the print component, each get Grid = exporterGrid.
    // Passing "QuarlexGridX" therefore gives exactly nine unresolved references.
    for (const char* name :
         {"QuarlexGridExportToHTML1: TQuarlexGridExportToHTML",
          "QuarlexGridExportToRTF1: TQuarlexGridExportToRTF",
          "QuarlexGridExportToPDF1: TQuarlexGridExportToPDF",
          "QuarlexGridExportToXLS1: TQuarlexGridExportToXLS",
          "QuarlexGridExportToXML1: TQuarlexGridExportToXML",
          "QuarlexGridExportToXML2: TQuarlexGridExportToXML",
          "QuarlexGridExportToMF1: TQuarlexGridExportToMF",
          "QuarlexGridExportToExcel1: TQuarlexGridExportToExcel", "QuarlexGridPrint1: TQuarlexGridPrint"}) {
        text += String("  object ") + name + "\n    Grid = " + exporterGrid + "\n";
        // Only the second XML exporter gets the spreadsheet specification. The first keeps its
        // default, which the first check expects to begin with "<?xml".
        if (String(name).starts_with("QuarlexGridExportToXML2"))
            text += "    Specification = xmlSpreadsheet\n";
        text += "  end\n";
    }
    // The chart and the band name QuarlexGrid1 directly, not exporterGrid, so they resolve in both
    // checks and add nothing to the unresolved count.
    text += "  object QuarlexChart1: TQuarlexChart\n"
            "    TrelmGrid = QuarlexGrid1\n"
            "  end\n"
            "  object QRTrelmGridBand1: TQRTrelmGridBand\n"
            "    QuarlexGrid = QuarlexGrid1\n"
            "  end\n"
            "  object QRTrelmGridControl1: TQRTrelmGridControl\n"
            "    Left = 0\n"
            "    Top = 0\n"
            "  end\n"
            "  object XPCheckListBox1: TXPCheckListBox\n"
            "  end\n"
            "  object XPCheckTreeView1: TXPCheckTreeView\n"
            "  end\n"
            "  object KVButton1: TKVButton\n"
            "  end\n"
            "  object kvMemoDataSet1: TkvMemoDataSet\n"
            "  end\n"
            "end\n";
    return text;
}

// The form file written into the folder, beside its database, and read by the program into a
// form of its own; unresolved receives the references that named no component.
std::unique_ptr<TForm> ReadForm(const String& folder, const String& exporterGrid,
                                std::vector<TUnresolvedReference>& unresolved) {
    WriteDatabase(folder + "sales.db");
    WriteFile(folder + "form.kvf", FormText(exporterGrid));
    auto form = std::make_unique<TForm>(nullptr);
    // References that name no component are collected in unresolved. The second check relies on
    // the read still completing and listing all nine here.
    ReadComponentFile(folder + "form.kvf", form.get(), unresolved);
    return form;
}

// dynamic_cast yields nullptr when the component is of another class, so each lookup also checks
// the type.
template <class T> T* Find(TForm& form, const String& name) {
    return dynamic_cast<T*>(form.FindComponent(name));
}

} // namespace

KV_CONSUMER_CHECK(FormWithEveryPaletteComponentReadsAndExports) {
    std::vector<TUnresolvedReference> unresolved;
    const std::unique_ptr<TForm> form = ReadForm(folder, "QuarlexGrid1", unresolved);
    // With QuarlexGrid1 every reference should resolve, and the first leftover is enough to name
    // the problem.
    if (!unresolved.empty()) return Fail("the read left " + unresolved.front().Text() + " unresolved");
    auto* grid = Find<TQuarlexGrid>(*form, "QuarlexGrid1");
    if (grid == nullptr || grid->Quarlex() == nullptr || !grid->Quarlex()->Active())
        return Fail("the form's grid has no active cube");
    // The grid is put on the form, and the form shown and its messages processed, before any
    // exporter runs.
    grid->SetParent(form.get());
    form->Show();
    Application()->ProcessMessages();

    // Each exporter's file, and how a file of its kind begins (or what it holds).
    struct TOutput {
        const char* Exporter;
        const char* File;
        String Mark;
        bool AtStart;
    };
    // AtStart true means the mark must be the file's first bytes; false means it may appear
    // anywhere. For example, grid.rtf must begin with "{\rtf", while grid.html need only contain
    // "<TABLE".
    const std::vector<TOutput> outputs = {
        {"QuarlexGridExportToHTML1", "grid.html", "<TABLE", false},
        {"QuarlexGridExportToRTF1", "grid.rtf", "{\\rtf", true},
        {"QuarlexGridExportToPDF1", "grid.pdf", "%PDF-", true},
        {"QuarlexGridExportToXLS1", "grid.xls", String("\x09\x04", 2), true},
        {"QuarlexGridExportToXML1", "analysis.xml", "<?xml", true},
        {"QuarlexGridExportToXML2", "sheet.xml", "urn:schemas-microsoft-com:office:spreadsheet", false},
        // An enhanced metafile: its header record's signature " EMF" at byte 40.
        {"QuarlexGridExportToMF1", "grid.emf", " EMF", false},
        {"QuarlexGridExportToExcel1", "grid.xlsx", "PK\x03\x04", true},
    };
    // Each exporter must exist under its name, be bound to the very grid found above, and write a
    // non-empty file carrying its mark.
    for (const TOutput& o : outputs) {
        auto* exporter = Find<TQuarlexGridExport>(*form, o.Exporter);
        if (exporter == nullptr) return Fail(String("the form has no ") + o.Exporter);
        if (exporter->Grid() != grid) return Fail(String(o.Exporter) + " is not bound to the grid");
        exporter->ExportToFile(folder + o.File);
        const String bytes = ReadText(folder + o.File);
        const bool marked = o.AtStart ? bytes.starts_with(o.Mark) : bytes.find(o.Mark) != String::npos;
        if (bytes.empty() || !marked)
            return Fail(String(o.Exporter) + " wrote no file of its kind: " + o.File);
        // find returns the first occurrence, so this also rules out any " EMF" before byte 40.
        if (String(o.File) == "grid.emf" && bytes.find(" EMF") != 40) return Fail("grid.emf is no metafile");
    }
    // The print component on a printer that prints into a file.
    auto* print = Find<TQuarlexGridPrint>(*form, "QuarlexGridPrint1");
    if (print == nullptr || print->Grid() != grid) return Fail("the print component is missing or unbound");
    // With printer index -1 and a file name set, the check expects PDF output in that file,
    // holding at least one "/Type /Page".
    TPrinter printer;
    printer.SetPrinterIndex(-1);
    printer.SetFileName(folder + "printed.pdf");
    print->PrintTo(&printer);
    const String printed = ReadText(folder + "printed.pdf");
    if (!printed.starts_with("%PDF-") || printed.find("/Type /Page") == String::npos)
        return Fail("the print component printed no pages into its file");

    auto* chart = Find<TQuarlexChart>(*form, "QuarlexChart1");
    if (chart == nullptr || chart->TrelmGrid() != grid) return Fail("the chart is missing or unbound");
    // The chart's series are counted only after another round of messages.
    Application()->ProcessMessages();
    if (chart->SeriesCount() == 0) return Fail("the chart shows no series of the grid");
    auto* band = Find<TQRTrelmGridBand>(*form, "QRTrelmGridBand1");
    if (band == nullptr || band->QuarlexGrid() != grid) return Fail("the report band is missing or unbound");
    if (!Find<TQRTrelmGridControl>(*form, "QRTrelmGridControl1"))
        return Fail("the report control is missing");
    // These four need only exist with their class; nothing about their state is checked.
    if (!Find<TXPCheckListBox>(*form, "XPCheckListBox1") ||
        !Find<TXPCheckTreeView>(*form, "XPCheckTreeView1") || !Find<TKVButton>(*form, "KVButton1") ||
        !Find<TkvMemoDataSet>(*form, "kvMemoDataSet1"))
        return Fail("a control of the foundation is missing");
    return 0;
}

// The same form text, but every exporter and the print component name QuarlexGridX, which the form
// lacks.
KV_CONSUMER_CHECK(FormReferenceToAMissingComponentIsReportedAndKept) {
    std::vector<TUnresolvedReference> unresolved;
    const std::unique_ptr<TForm> form = ReadForm(folder, "QuarlexGridX", unresolved);
    // Every exporter names the grid that is not there; nothing else is amiss.
    if (unresolved.size() != 9)
        return Fail("the read reports " + std::to_string(unresolved.size()) + " references");
    // The HTML exporter is the first of the nine in the text, so references are expected in file
    // order.
    const TUnresolvedReference& first = unresolved.front();
    if (first.Component != "QuarlexGridExportToHTML1" || first.Property != "Grid" ||
        first.Name != "QuarlexGridX")
        return Fail("the read reports " + first.Text());
    // The exporter itself was created; only its Grid stayed nullptr.
    if (Find<TQuarlexGridExport>(*form, "QuarlexGridExportToHTML1")->Grid() != nullptr)
        return Fail("the reference was set to something");

    // Written back, the form keeps what the file said.
    WriteComponentFile(folder + "again.kvf", form.get(), unresolved);
    const String again = ReadText(folder + "again.kvf");
    std::size_t kept = 0;
    // Matching the trailing newline keeps the chart's and band's "...Grid = QuarlexGrid1" lines
    // from counting, so nine means one per component that named the missing grid.
    for (std::size_t at = again.find("Grid = QuarlexGridX\n"); at != String::npos;
         at = again.find("Grid = QuarlexGridX\n", at + 1))
        ++kept;
    if (kept != 9) return Fail("the form written back keeps " + std::to_string(kept) + " of the references");
    return 0;
}
