/*
 * Design-time glue for the exporters: the page property editor and the component editor both cast
 * the selected component to TQuarlexGridExport and do nothing when that cast fails, and Register
 * binds them to the exporter classes. The export verb checks the grid and its cube before any
 * dialog opens, so a misconfigured exporter fails with an exception rather than after the user has
 * picked a file.
 */
#include "export/kvExportReg.h"

#include "export/kvPageDlg.h"
#include "export/kvPreview.h"
#include "foundation/kvdConst.h"
#include "grid/kvGrid.h"
#include "platform/ui/qt/Dialogs.h"

namespace kv {

TPropertyAttributes TkvPageInfoProperty::GetAttributes() {
    return TPropertyAttributes{TPropertyAttribute::paSubProperties, TPropertyAttribute::paDialog,
                               TPropertyAttribute::paReadOnly};
}

// Only the component at index 0 is edited, even with several selected; the form is marked modified
// only when EditPage returns true.
void TkvPageInfoProperty::Edit() {
    auto* exporter = dynamic_cast<TQuarlexGridExport*>(GetComponent(0));
    if (exporter == nullptr) return;
    if (EditPage(exporter->Page())) Modified();
}

// Indexes must match the cases in ExecuteVerb and the count of 2 in GetVerbCount; any other index
// yields an empty caption.
String TkvExportEditor::GetVerb(Integer Index) {
    switch (Index) {
    case 0:
        return "Preview";
    case 1:
        return "Export to file ...";
    default:
        return String();
    }
}

void TkvExportEditor::ExecuteVerb(Integer Index) {
    auto* exporter = dynamic_cast<TQuarlexGridExport*>(Component());
    if (exporter == nullptr) return;
    switch (Index) {
    case 0:
        ShowPreview(exporter);
        // The preview may have changed the page.
        if (Designer() != nullptr) Designer()->Modified();
        break;
    case 1:
        ExportToFile(exporter);
        break;
    default:
        break;
    }
}

void TkvExportEditor::ExportToFile(TQuarlexGridExport* Exporter) {
    if (Exporter == nullptr) return;
    // Both checks run before the save dialog, so the user is never asked for a file that cannot be
    // written.
    if (Exporter->Grid() == nullptr) throw EkvExportException("Cannot export data.\r\nSet property Grid.");
    const TCustomQuarlex* cube = Exporter->Grid()->Quarlex();
    if (cube == nullptr || !cube->Active())
        throw EkvExportException("Cannot export data.\r\nGrid.Quarlex is not active.");
    // The unique_ptr frees the dialog on every exit, including the exceptions thrown by the
    // export.
    auto dialog = std::make_unique<TSaveDialog>(nullptr);
    const String ext = Exporter->GetDefaultFileExt();
    dialog->SetDefaultExt(ext);
    // For an extension "xls" this gives "XLS|*.xls|Any file (*.*)|*.*"; FilterIndex is 1-based, so
    // 1 selects the format's own pair.
    dialog->SetFilter(UpperCase(ext) + "|*." + ext + "|Any file (*.*)|*.*");
    dialog->SetFilterIndex(1);
    // The overwrite prompt is added to the dialog's existing options rather than replacing them.
    dialog->SetOptions(dialog->Options() + TOpenOption::ofOverwritePrompt);
    if (!dialog->Execute()) return;
    // An export may take a while (a spreadsheet application starts and saves): the cursor says so.
    struct TBusy {
        // Saved is initialized before the constructor body runs, so it captures the cursor in use
        // before the hourglass; the destructor restores it even when ExportToFile throws.
        TCursor Saved = Screen()->Cursor();
        TBusy() { Screen()->SetCursor(crHourGlass); }
        ~TBusy() { Screen()->SetCursor(Saved); }
    } busy;
    Exporter->ExportToFile(dialog->FileName());
}

namespace kvExportReg {

void Register() {
    RegisterComponents<TQuarlexGridExportToHTML, TQuarlexGridExportToRTF, TQuarlexGridExportToPDF,
                       TQuarlexGridExportToXLS, TQuarlexGridExportToXML, TQuarlexGridExportToMF,
                       TQuarlexGridExportToExcel, TQuarlexGridPrint>(LoadResString(_kvComponentTabName));
    // Binds the page dialog to the property named "Page" of type TkvPage on TQuarlexGridExport.
    RegisterPropertyEditor(TDesignClass::Of<TkvPage>(), TDesignClass::Of<TQuarlexGridExport>(), "Page",
                           TPropertyEditorClass::Of<TkvPageInfoProperty>());
    RegisterComponentEditor(TDesignClass::Of<TQuarlexGridExport>(),
                            TComponentEditorClass::Of<TkvExportEditor>());
}

} // namespace kvExportReg

} // namespace kv
