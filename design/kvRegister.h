#pragma once
// Design-time registration of the cube and the pivot grid: their places on the palette, the
// dialog editors of the cube's dimension map and the grid's summary settings and function
// definitions, and the components' editor verbs.

#include "grid/kvGrid.h"
#include "platform/design/DesignIntf.h"

namespace kv {

class TDimSumsEditor : public TClassProperty {
public:
    using TClassProperty::TClassProperty;
    TPropertyAttributes GetAttributes() override { return TPropertyAttributes{TPropertyAttribute::paDialog}; }
    String GetValue() override { return "(DimensionMap)"; }
    void Edit() override;
};

class TSummarySettingsEditor : public TClassProperty {
public:
    using TClassProperty::TClassProperty;
    TPropertyAttributes GetAttributes() override { return TPropertyAttributes{TPropertyAttribute::paDialog}; }
    String GetValue() override { return "(SummarySettings)"; }
    void Edit() override;
};

class TFunctionDefsEditor : public TClassProperty {
public:
    using TClassProperty::TClassProperty;
    TPropertyAttributes GetAttributes() override { return TPropertyAttributes{TPropertyAttribute::paDialog}; }
    String GetValue() override { return "(FunctionDefs)"; }
    void Edit() override;
};

class TQuarlexEditor : public TComponentEditor {
public:
    using TComponentEditor::TComponentEditor;
    Integer GetVerbCount() override { return 2; }
    String GetVerb(Integer Index) override;
    void ExecuteVerb(Integer Index) override;
};

class TQuarlexGridEditor : public TComponentEditor {
public:
    using TComponentEditor::TComponentEditor;
    Integer GetVerbCount() override { return 1; }
    String GetVerb(Integer Index) override;
    void ExecuteVerb(Integer Index) override;
};

// The summaries dialog for the grid, on its summaries or its functions page. Nothing for a nil
// grid; "No cube defined" for a grid without a cube, before any window is made. The grid's form
// is marked modified when the dialog closes with OK.
void ShowSummariesDialog(TCustomQuarlexGrid* Grid, bool FunctionMode);
// The library's about box with its version.
void ShowAboutBox();

namespace kvRegister {
void Register();
} // namespace kvRegister

} // namespace kv
