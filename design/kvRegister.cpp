/*
 * Connects the design-time editors to their dialogs. The cube's dimension-map property editor and
 * its first verb open the dimension map editor; the grid's summary-settings and
 * function-definitions property editors and its one verb open the summaries dialog on one page or
 * the other; the cube's second verb shows the about box. Register puts both components on the
 * palette, binds each property editor to its class and property name, and binds each component
 * editor to its class.
 */
#include "design/kvRegister.h"

#include "design/kvAboutForm.h"
#include "design/kvDimensionMapEditor.h"
#include "foundation/kvdConst.h"
#include "grid/kvAggregates.h"

namespace kv {

namespace {

// The engine marks a form modified through its designer: the owners of the component lead to
// the form, and the form to its designer. Installed when the package is loaded.
const bool designerHookInstalled = [] {
    // Runs for a component whose form has changed; when FindRootDesigner finds no designer,
    // nothing is marked.
    SetDesignerModifiedHook([](TComponent* component) {
        if (TFormDesigner* designer = FindRootDesigner(component)) designer->Modified();
    });
    return true;
}();

// The first component the property editor edits, or nil when it is not a T; both dialogs do
// nothing for nil.
template <class T> T* EditedComponent(const TPropertyEditor& editor) {
    return dynamic_cast<T*>(editor.GetComponent(0));
}

} // namespace

void TDimSumsEditor::Edit() {
    ShowDimensionMapEditor(Designer(), EditedComponent<TCustomQuarlex>(*this));
}

void TSummarySettingsEditor::Edit() {
    ShowSummariesDialog(EditedComponent<TCustomQuarlexGrid>(*this), false);
}

void TFunctionDefsEditor::Edit() {
    ShowSummariesDialog(EditedComponent<TCustomQuarlexGrid>(*this), true);
}

// Indices follow GetVerbCount's two verbs; any other index gives an empty string.
String TQuarlexEditor::GetVerb(Integer Index) {
    switch (Index) {
    case 0:
        return "DimensionMap Editor...";
    case 1:
        return "About...";
    default:
        return String();
    }
}

void TQuarlexEditor::ExecuteVerb(Integer Index) {
    switch (Index) {
    case 0:
        // The cast gives nil when the component is not a cube, and the editor then opens nothing.
        ShowDimensionMapEditor(Designer(), dynamic_cast<TCustomQuarlex*>(Component()));
        break;
    case 1:
        ShowAboutBox();
        break;
    default:
        break;
    }
}

String TQuarlexGridEditor::GetVerb(Integer Index) {
    return Index == 0 ? "SummarySettings Editor..." : String();
}

void TQuarlexGridEditor::ExecuteVerb(Integer Index) {
    if (Index == 0) ShowSummariesDialog(dynamic_cast<TCustomQuarlexGrid*>(Component()), false);
}

void ShowSummariesDialog(TCustomQuarlexGrid* Grid, bool FunctionMode) {
    if (Grid == nullptr) return;
    // Thrown before the form is made, so no window appears.
    if (Grid->Quarlex() == nullptr) throw Exception("No cube defined");
    // The unique_ptr frees the form when the function returns or the dialog throws.
    auto form = std::make_unique<TfmAggregates>(UIApplication());
    // The designer is told only when ShowAggregates reports a change by returning true.
    if (form->ShowAggregates(Grid->GridInfo(), FunctionMode)) UpdateDesigner(Grid);
}

void ShowAboutBox() {
    auto form = std::make_unique<TAboutFRM>(UIApplication());
    form->ShowAboutForm("Quarlex library", "version " + TCustomQuarlex::GetVersion());
}

namespace kvRegister {

void Register() {
    (void)designerHookInstalled;
    RegisterComponents<TQuarlex, TQuarlexGrid>(LoadResString(_kvComponentTabName));
    RegisterPropertyEditor(TDesignClass::Of<TDimSums>(), TDesignClass::Of<TQuarlex>(), "DimensionMap",
                           TPropertyEditorClass::Of<TDimSumsEditor>());
    RegisterPropertyEditor(TDesignClass::Of<TSummarySettings>(), TDesignClass::Of<TQuarlexGrid>(),
                           "SummarySettings", TPropertyEditorClass::Of<TSummarySettingsEditor>());
    RegisterPropertyEditor(TDesignClass::Of<TFunctionDefs>(), TDesignClass::Of<TQuarlexGrid>(),
                           "FunctionDefs", TPropertyEditorClass::Of<TFunctionDefsEditor>());
    RegisterComponentEditor(TDesignClass::Of<TQuarlex>(), TComponentEditorClass::Of<TQuarlexEditor>());
    RegisterComponentEditor(TDesignClass::Of<TQuarlexGrid>(),
                            TComponentEditorClass::Of<TQuarlexGridEditor>());
}

} // namespace kvRegister

} // namespace kv
