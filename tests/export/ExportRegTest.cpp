// The exporters at design time: the Page dialog editor, the two verbs, the save dialog's filter
// and extension (answered through the dialog hooks), and the files the verb writes, checked by
// the outside programs of each format.

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "ExportFixture.h"
#include "automation/OfficeTestSupport.h"
#include "export/kvExportReg.h"
#include "export/kvPageDlg.h"
#include "export/kvPreview.h"
#include "grid/DialogsFixture.h"
#include "ui/PrintTestSupport.h"

using namespace exporttest;

namespace {

// Every test gets the grid form from ExportGridFixture and the exporters' registration from
// Register, which the editor lookups below rely on.
struct ExportReg : ExportGridFixture {
    // Every component and property editor below is opened on this designer; its ModifiedCount is
    // what the last test reads to see whether an editor told it of a change.
    TFakeDesigner designer{nullptr};

    void SetUp() override {
        ExportGridFixture::SetUp();
        kvExportReg::Register();
    }
    // Builds the name from the database's own path plus the extension, so "wmf" gives that path
    // followed by ".wmf"; each test deletes what it writes.
    String TempFile(const String& ext) const { return db.Path() + "." + ext; }
    // Runs an outside program; its exit code and output, or -1 when it is not installed.
    static int Run(const QString& program, const QStringList& args, QString* output = nullptr) {
        // The negative result lets a caller tell "not installed" from a real exit code and skip
        // instead of fail.
        if (QStandardPaths::findExecutable(program).isEmpty()) return -1;
        QProcess p;
        p.start(program, args);
        // Waits at most 60000 ms for the program.
        p.waitForFinished(60000);
        // Standard output comes first and standard error after it, so a tool that reports on
        // either stream is still seen in one string.
        if (output) *output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitCode();
    }
    // The verb "Export to file ..." with the save dialog answered: the dialog as it was shown,
    // and the file chosen (empty: cancelled).
    struct TSeen {
        String Filter;
        String DefaultExt;
        Integer FilterIndex = 0;
        bool OverwritePrompt = false;
        int Dialogs = 0;
    };
    // Verb 1 is "Export to file ..." (see the first test). The hook answers the save dialog with
    // the chosen name, or returns false to cancel when chosen is empty.
    TSeen Export(TQuarlexGridExport& exporter, const String& chosen) {
        TSeen seen;
        TDialogHooks hooks;
        hooks.Execute = [&](TCommonDialog& dialog) {
            // Counted before the type check, so any dialog at all, not just the save dialog,
            // raises the count; the verb test relies on this to prove no print dialog appears.
            ++seen.Dialogs;
            auto* save = dynamic_cast<TOpenDialog*>(&dialog);
            // A dialog that is not a TOpenDialog is answered false.
            if (save == nullptr) return false;
            // The save dialog shares the TOpenDialog type, so the test checks that it really is
            // the save kind.
            EXPECT_TRUE(save->IsSaveDialog());
            seen.Filter = save->Filter();
            seen.DefaultExt = save->DefaultExt();
            seen.FilterIndex = save->FilterIndex();
            seen.OverwritePrompt = save->Options().Contains(TOpenOption::ofOverwritePrompt);
            if (chosen.empty()) return false;
            save->SetFileName(chosen);
            return true;
        };
        // The hooks stay installed only until Export returns.
        TDialogHooksScope scope(hooks);
        GetComponentEditor(&exporter, &designer)->ExecuteVerb(1);
        return seen;
    }
};

} // namespace

TEST_F(ExportReg, TheVerbsAndThePageEditorAreRegisteredForEveryExporter) {
    TQuarlexGridExportToMF mf(nullptr);
    auto editor = GetComponentEditor(&mf, &designer);
    ASSERT_EQ(editor->GetVerbCount(), 2);
    EXPECT_EQ(editor->GetVerb(0), "Preview");
    EXPECT_EQ(editor->GetVerb(1), "Export to file ...");
    const TPropInfo* page = GetPropInfo(mf, "Page");
    ASSERT_NE(page, nullptr);
    auto pageEditor = GetPropertyEditor(&designer, &mf, *page);
    ASSERT_NE(pageEditor, nullptr);
    // The three attributes must match exactly; an extra or a missing one fails.
    EXPECT_EQ(pageEditor->GetAttributes(),
              (TPropertyAttributes{TPropertyAttribute::paSubProperties, TPropertyAttribute::paDialog,
                                   TPropertyAttribute::paReadOnly}));
    EXPECT_EQ(pageEditor->GetValue(), "(TkvPage)");
    std::vector<String> palette;
    // The palette's classes are compared in order, so eight classes in any other order also fail.
    for (const TComponentClass& c : PaletteClasses("Quarlex"))
        palette.push_back(c.ClassName());
    EXPECT_EQ(palette, (std::vector<String>{"TQuarlexGridExportToHTML", "TQuarlexGridExportToRTF",
                                            "TQuarlexGridExportToPDF", "TQuarlexGridExportToXLS",
                                            "TQuarlexGridExportToXML", "TQuarlexGridExportToMF",
                                            "TQuarlexGridExportToExcel", "TQuarlexGridPrint"}));
}

// The two failures are checked in this order: first no grid at all, then a grid whose cube was
// switched off after it was built.
TEST_F(ExportReg, ExportingNeedsAGridAndAnActiveCube) {
    TQuarlexGridExportToHTML html(nullptr);
    auto editor = GetComponentEditor(&html, &designer);
    try {
        editor->ExecuteVerb(1);
        FAIL() << "no error";
    } catch (const EkvExportException& e) {
        // The message is compared exactly, including its CRLF line break.
        EXPECT_EQ(e.Message(), "Cannot export data.\r\nSet property Grid.");
    }
    MakeGrid(StandardFacts(), {"region"}, {"product"});
    html.SetGrid(grid);
    cube->SetActive(false);
    try {
        editor->ExecuteVerb(1);
        FAIL() << "no error";
    } catch (const EkvExportException& e) {
        EXPECT_EQ(e.Message(), "Cannot export data.\r\nGrid.Quarlex is not active.");
    }
}

TEST_F(ExportReg, TheSaveDialogOffersTheFormatAndTheChosenFilePassesItsOutsideCheck) {
    MakeGrid(StandardFacts(), {"region"}, {"product"});
    TQuarlexGridExportToMF mf(nullptr);
    mf.SetGrid(grid);
    // Turning Enhanced off gives a plain metafile, which is why the filter and default extension
    // below say "wmf".
    mf.SetEnhanced(false);
    const String wmf = TempFile("wmf");
    // Cancel writes nothing.
    TSeen seen = Export(mf, String());
    EXPECT_EQ(seen.Filter, "WMF|*.wmf|Any file (*.*)|*.*");
    EXPECT_EQ(seen.DefaultExt, "wmf");
    // Filter index 1 selects the first pair of the filter, the format's own entry.
    EXPECT_EQ(seen.FilterIndex, 1);
    EXPECT_FALSE(FileExists(wmf));

    Export(mf, wmf);
    ASSERT_TRUE(FileExists(wmf));
    QString output;
    const int rc = Run("file", {QString::fromStdString(wmf)}, &output);
    // GTEST_SKIP returns from the test, so the file is deleted first, and the HTML and PDF checks
    // below are skipped with it.
    if (rc < 0) {
        DeleteFile(wmf);
        GTEST_SKIP() << "file is not installed";
    }
    EXPECT_TRUE(output.contains("Windows metafile")) << output.toStdString();
    DeleteFile(wmf);

    TQuarlexGridExportToHTML html(nullptr);
    html.SetGrid(grid);
    const String page = TempFile("html");
    EXPECT_EQ(Export(html, page).Filter, "HTML|*.html|Any file (*.*)|*.*");
    ASSERT_TRUE(FileExists(page));
    // With --noout xmllint prints only problems, so both a zero exit code and an empty output are
    // required.
    const int lint = Run("xmllint", {"--html", "--noout", QString::fromStdString(page)}, &output);
    DeleteFile(page);
    // The file is deleted before a possible skip so that no output is left behind.
    if (lint < 0) GTEST_SKIP() << "xmllint is not installed";
    EXPECT_EQ(lint, 0) << output.toStdString();
    EXPECT_TRUE(output.isEmpty()) << output.toStdString();

    TQuarlexGridExportToPDF pdf(nullptr);
    pdf.SetGrid(grid);
    const String document = TempFile("pdf");
    EXPECT_EQ(Export(pdf, document).Filter, "PDF|*.pdf|Any file (*.*)|*.*");
    ASSERT_TRUE(FileExists(document));
    const int check = Run("qpdf", {"--check", QString::fromStdString(document)}, &output);
    DeleteFile(document);
    if (check < 0) GTEST_SKIP() << "qpdf is not installed";
    EXPECT_EQ(check, 0) << output.toStdString();
}

// Every exporter's verb offers its own type and extension, asks before replacing a file, shows the
// busy cursor while it works, and writes a file of its kind: the print component its pages as
// PDF, without a print dialog and without a job for any print queue.
TEST_F(ExportReg, EveryExportersVerbWritesAFileOfItsKindAndNothingReachesAPrintQueue) {
    MakeGrid(StandardFacts(), {"region"}, {"product"});
    // Adding the process id keeps parallel runs from counting each other's print jobs; the count
    // taken here is compared again at the end.
    const std::string title = "kvverb-" + std::to_string(getpid());
    const int jobs = printtest::JobsTitled(title);
    struct TCase {
        std::function<TQuarlexGridExport*()> Make;
        String Ext;
        QString Kind; // in what file(1) says of it
    };
    const std::vector<TCase> cases = {
        {[] { return new TQuarlexGridExportToHTML(nullptr); }, "html", "HTML document"},
        {[] { return new TQuarlexGridExportToRTF(nullptr); }, "rtf", "Rich Text Format"},
        {[] { return new TQuarlexGridExportToPDF(nullptr); }, "pdf", "PDF document"},
        {[] { return new TQuarlexGridExportToXLS(nullptr); }, "xls", "Excel"},
        {[] { return new TQuarlexGridExportToXML(nullptr); }, "xml", "XML"},
        {[] { return new TQuarlexGridExportToMF(nullptr); }, "emf", "Enhanced Metafile"},
        {[] { return new TQuarlexGridExportToExcel(nullptr); }, "xls", "Composite Document File V2"},
        {[&] {
             auto* print = new TQuarlexGridPrint(nullptr);
             print->SetTitle(title);
             // The print component is asked to show its print dialog, yet through the verb only
             // the save dialog may appear (Dialogs == 1) and no job may reach a queue.
             print->SetShowDialog(true);
             return print;
         },
         "pdf", "PDF document"},
    };
    // The Excel exporter is only tried when both soffice and Python UNO are present; when they are
    // not, it is skipped, unless KV_REQUIRE_OFFICE is set, which turns the skip into a failure.
    const bool office = officetest::HasSoffice() && officetest::HasPythonUno();
    for (const TCase& c : cases) {
        std::unique_ptr<TQuarlexGridExport> exporter(c.Make());
        SCOPED_TRACE(exporter->ClassName());
        if (dynamic_cast<TQuarlexGridExportToExcel*>(exporter.get()) != nullptr && !office) {
            if (std::getenv("KV_REQUIRE_OFFICE") != nullptr) {
                ADD_FAILURE() << "no office to save the workbook";
            }
            continue;
        }
        exporter->SetGrid(grid);
        TCursor during = crDefault;
        // The cursor is sampled during the export, to show the hourglass then and the default
        // cursor again afterwards.
        exporter->OnBeforeExportData = [&](TObject*) { during = Screen()->Cursor(); };
        const String file = TempFile(c.Ext);
        const TSeen seen = Export(*exporter, file);
        EXPECT_EQ(seen.Dialogs, 1);
        // The expected filter is built from the extension: "xls" gives "XLS|*.xls|Any file
        // (*.*)|*.*".
        EXPECT_EQ(seen.Filter, UpperCase(c.Ext) + "|*." + c.Ext + "|Any file (*.*)|*.*");
        EXPECT_EQ(seen.DefaultExt, c.Ext);
        EXPECT_TRUE(seen.OverwritePrompt);
        EXPECT_EQ(during, crHourGlass);
        EXPECT_EQ(Screen()->Cursor(), crDefault);
        ASSERT_TRUE(FileExists(file));
        QString output;
        // The file(1) check runs only where file is installed; the file must exist either way.
        if (Run("file", {QString::fromStdString(file)}, &output) >= 0) {
            EXPECT_TRUE(output.contains(c.Kind)) << output.toStdString();
        }
        if (dynamic_cast<TQuarlexGridExportToExcel*>(exporter.get()) != nullptr) {
            // The container holds the binary workbook's stream, named in UTF-16.
            QFile saved(QString::fromStdString(file));
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            // The length 16 is passed because the UTF-16 name holds NUL bytes; read as a C string,
            // the literal would stop after "W".
            EXPECT_TRUE(saved.readAll().contains(QByteArray("W\0o\0r\0k\0b\0o\0o\0k\0", 16)));
        }
        // For the print component, pdftotext must find the region and product labels on its pages.
        if (dynamic_cast<TQuarlexGridPrint*>(exporter.get()) != nullptr &&
            Run("pdftotext", {QString::fromStdString(file), "-"}, &output) >= 0) {
            for (const char* text : {"North", "West", "Bolts", "Nuts"})
                EXPECT_TRUE(output.contains(text)) << text << " in " << output.toStdString();
        }
        DeleteFile(file);
    }
    EXPECT_EQ(printtest::JobsTitled(title), jobs);
}

// Cancelling the Page dialog must not mark the component as modified, while choosing OK with
// landscape and opening the preview each add one notification.
TEST_F(ExportReg, PageAndPreviewTellTheDesignerAfterwards) {
    MakeGrid(StandardFacts(), {"region"}, {"product"});
    TQuarlexGridPrint print(nullptr);
    print.SetGrid(grid);
    auto page = GetPropertyEditor(&designer, &print, *GetPropInfo(print, "Page"));
    // WhenShown must be set up before Edit, because Edit shows the dialog modally and only returns
    // once the handler has closed it.
    dialogtest::WhenShown<TkvPageDialog>([](TkvPageDialog& d) { dialogtest::Click(d.bCancel); });
    page->Edit();
    EXPECT_EQ(designer.ModifiedCount, 0);
    dialogtest::WhenShown<TkvPageDialog>([](TkvPageDialog& d) {
        dialogtest::Click(d.rbLandscape);
        dialogtest::Click(d.bOk);
    });
    page->Edit();
    EXPECT_EQ(designer.ModifiedCount, 1);
    EXPECT_EQ(print.Page()->GetOrientation(), TPrinterOrientation::poLandscape);

    dialogtest::WhenShown<TkvPreviewForm>([](TkvPreviewForm& preview) { preview.SetModalResult(mrCancel); });
    // Verb 0 is Preview; even a cancelled preview counts as a change for the designer.
    GetComponentEditor(&print, &designer)->ExecuteVerb(0);
    EXPECT_EQ(designer.ModifiedCount, 2);
}
