#pragma once
// The in-memory dataset at design time: a component editor with one verb that opens a fields
// editor which also shows the dataset's records (and opens and closes the dataset), and the
// dataset designer that editor uses.

#include "foundation/kvDataSet.h"
#include "platform/design/DesignIntf.h"
#include "platform/design/FieldsEditor.h"
#include "platform/ui/qt/ActnList.h"
#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/DBCtrls.h"
#include "platform/ui/qt/ImgList.h"

namespace kv {

// The in-memory dataset keeps neither aggregate nor internal calculated fields.
class TkvDesigner : public TDSDesigner {
public:
    using TDSDesigner::TDSDesigner;
    bool SupportsAggregates() override { return false; }
    bool SupportsInternalCalc() override { return false; }
};

class TkvDataSetEditor : public TFieldsEditor {
public:
    explicit TkvDataSetEditor(TComponent* Owner);

    // Opens the closed dataset, its field definitions made from the persistent fields when it
    // has none.
    void acOpenExecute(TObject* Sender);
    // Open: closed with persistent fields or field definitions; Close: open.
    void acOpenUpdate(TObject* Sender);
    // Closes the dataset and clears its field definitions.
    void acCloseExecute(TObject* Sender);

    TToolBar* tb = nullptr;
    TToolButton* btnOpen = nullptr;
    TToolButton* btnClose = nullptr;
    TImageList* ImgList = nullptr;
    TActionList* ActnList = nullptr;
    TAction* acOpen = nullptr;
    TAction* acClose = nullptr;
    TPanel* Panel2 = nullptr;
    TPageControl* PageControl1 = nullptr;
    TTabSheet* tsFields = nullptr;
    TTabSheet* tsData = nullptr;
    TDBGrid* DBGrid = nullptr;
};

class TkvDSEditor : public TComponentEditor {
public:
    using TComponentEditor::TComponentEditor;
    Integer GetVerbCount() override { return 1; }
    String GetVerb(Integer Index) override;
    void ExecuteVerb(Integer Index) override;
    virtual TDSDesignerClass GetDSDesignerClass() { return TDSDesignerClass::Of<TkvDesigner>(); }
};

// The dataset's existing editor (Shared true), or a new one owned by the application and
// connected to the dataset (Shared false).
TFieldsEditor* CreateDSDesigner(TFormDesigner* Designer, TDataSet* DataSet,
                                const TDSDesignerClass& DesignerClass, bool& Shared);
// CreateDSDesigner, then the window shown (not modally).
TFieldsEditor* ShowDSDesigner(TFormDesigner* Designer, TDataSet* DataSet,
                              const TDSDesignerClass& DesignerClass);

} // namespace kv
