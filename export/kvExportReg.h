#pragma once
// Design-time registration of the exporters: their places on the palette, the page setup dialog
// as the editor of every exporter's Page, and two verbs on every exporter (a preview and an export
// to a file the developer chooses).

#include "export/kvExport.h"
#include "platform/design/DesignIntf.h"

namespace kv {

class TkvPageInfoProperty : public TClassProperty {
public:
    using TClassProperty::TClassProperty;
    // Expanded into the page's own properties, with a dialog button; not typed in.
    TPropertyAttributes GetAttributes() override;
    // The page setup dialog on the first selected exporter's page; OK marks the form modified.
    void Edit() override;
};

class TkvExportEditor : public TComponentEditor {
public:
    using TComponentEditor::TComponentEditor;
    Integer GetVerbCount() override { return 2; }
    String GetVerb(Integer Index) override;
    void ExecuteVerb(Integer Index) override;
    // Asks for a file (filter and extension of the exporter's format) and exports into it.
    // EkvExportException without a grid or without an active cube behind it.
    void ExportToFile(TQuarlexGridExport* Exporter);
};

namespace kvExportReg {
void Register();
} // namespace kvExportReg

} // namespace kv
