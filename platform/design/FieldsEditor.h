#pragma once
// The fields editor: the window in which a form designer edits a dataset's persistent fields,
// and the dataset designer that ties the window to the dataset. A dataset has at most one
// designer, so at most one such window; freeing the dataset frees its designer, which closes the
// window, and closing the window frees the designer.
//
// The window lists the persistent fields (the fields the form owns and saves), with a local menu
// "Add all fields" / "Delete", an aggregate list that shows only where the dataset designer says
// the dataset keeps aggregate fields, a splitter between them, and a navigator over a data source
// of its own.

#include <memory>

#include "platform/data/DataSet.h"
#include "platform/design/DesignIntf.h"
#include "platform/ui/qt/DBCtrls.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/Menus.h"
#include "platform/ui/qt/StdCtrls.h"

namespace plat {

class TFieldsEditor;

// The design layer's dataset designer: it keeps the dataset's fields editor up to date.
class TDSDesigner : public TDataSetDesigner {
public:
    explicit TDSDesigner(TDataSet* dataSet) : TDataSetDesigner(dataSet) {}
    // Frees the fields editor that shows the dataset.
    ~TDSDesigner() override;
    void DataEvent(TDataEvent event, intptr_t info) override;
    TFieldsEditor* FieldsEditor() const { return FFieldsEditor; }

private:
    friend class TFieldsEditor;
    TFieldsEditor* FFieldsEditor = nullptr;
};

using TDSDesignerClass = TClassRef<TDSDesigner, TDataSet*>;

class TFieldsEditor : public TForm {
public:
    explicit TFieldsEditor(TComponent* owner);
    // Detaches from the dataset (which frees its designer).
    ~TFieldsEditor() override;

    // The class of dataset designer ConnectTo creates; TDSDesigner unless set.
    void SetDesignerClass(const TDSDesignerClass& designerClass) { FDesignerClass = designerClass; }
    void SetFormDesigner(TFormDesigner* designer) { FFormDesigner = designer; }
    TFormDesigner* FormDesigner() const { return FFormDesigner; }
    // The form whose components the persistent fields become.
    void SetDesignerForm(TComponent* form) { FDesignerForm = form; }
    TComponent* DesignerForm() const { return FDesignerForm; }
    // Creates the dataset's designer of the designer class and shows the dataset.
    void ConnectTo(TDataSet* dataSet);
    TDataSet* DataSet() const { return FDataSet; }
    TDSDesigner* DSDesigner() const { return FDSDesigner; }

    // A persistent field for every field definition that has none (definitions read from the
    // dataset first); the designer hears Modified.
    void AddAllFields();
    // Frees the persistent fields selected in the list; the designer hears Modified.
    void DeleteSelectedFields();
    // The lists again from the dataset, the aggregate list shown as the designer allows.
    void UpdateDisplay();

    TPanel* Panel1 = nullptr;
    TDBNavigator* DBNavigator = nullptr;
    TListBox* FieldListBox = nullptr;
    TListBox* AggListBox = nullptr;
    TSplitter* Splitter1 = nullptr;
    TDataSource* DataSource = nullptr;
    TPopupMenu* LocalMenu = nullptr;
    TMenuItem* AddAllFieldsItem = nullptr;
    TMenuItem* DeleteItem = nullptr;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TDSDesigner;
    void DesignerGone();
    TDSDesignerClass FDesignerClass = TDSDesignerClass::Of<TDSDesigner>();
    TFormDesigner* FFormDesigner = nullptr;
    TComponent* FDesignerForm = nullptr;
    TDataSet* FDataSet = nullptr;
    TDSDesigner* FDSDesigner = nullptr;
};

} // namespace plat
