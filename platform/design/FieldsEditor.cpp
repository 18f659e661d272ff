/*
 * Implements a window that lists and edits a dataset's persistent fields, and the per-dataset
 * designer that links the dataset to that window. ConnectTo makes a TDSDesigner from
 * FDesignerClass, hands ownership to the dataset and keeps plain pointers in both directions.
 * Dataset events then refresh the list. Whichever side is torn down first clears the other's
 * pointer before anything is deleted. The window can create field components for missing field
 * definitions and delete selected ones, keeping the dataset closed meanwhile and reporting the
 * change to the form designer. It releases itself when the designed form is removed.
 */
#include "platform/design/FieldsEditor.h"

#include <cctype>

namespace plat {

namespace {

// A component name made of the dataset's name and the field's: letters, digits and '_' only.
String FieldComponentName(const TComponent* form, const TDataSet* dataSet, const String& fieldName) {
    // The dataset name is followed by the field name with other characters turned into '_', e.g.
    // dataset "Orders" and field "Unit Price" give "OrdersUnit_Price". A leading digit, or an
    // empty result, gets a "Field" prefix.
    String base = dataSet->Name();
    for (char c : fieldName)
        base += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
    if (base.empty() || std::isdigit(static_cast<unsigned char>(base[0]))) base = "Field" + base;
    String name = base;
    // A taken name gets 1, 2, … appended to the base, e.g. "OrdersUnit_Price1"; with no form, no
    // uniqueness check is made.
    for (int i = 1; form != nullptr && form->FindComponent(name) != nullptr; ++i)
        name = base + std::to_string(i);
    return name;
}

// Closes the dataset for as long as it lives and opens it again afterwards when it was open:
// the fields of an open dataset cannot change.
class TClosedScope {
public:
    // The dataset's state at entry decides whether the destructor reopens it.
    explicit TClosedScope(TDataSet* dataSet) : FDataSet(dataSet), FWasActive(dataSet->Active()) {
        if (FWasActive) FDataSet->Close();
    }
    ~TClosedScope() {
        if (!FWasActive) return;
        // A destructor must not throw, so a failed reopen is swallowed.
        try {
            FDataSet->Open();
        } catch (...) {
            // Left closed: the editor shows it so, and the designer can open it again.
        }
    }
    // A copy would reopen the dataset a second time.
    TClosedScope(const TClosedScope&) = delete;
    TClosedScope& operator=(const TClosedScope&) = delete;

private:
    TDataSet* FDataSet;
    bool FWasActive;
};

} // namespace

// ---------------------------------------------------------------- the dataset designer
TDSDesigner::~TDSDesigner() {
    if (FFieldsEditor != nullptr) {
        // DesignerGone clears the window's back pointers, so the window's destructor does not call
        // SetDesigner(nullptr) on this designer while it is being destroyed.
        TFieldsEditor* editor = FFieldsEditor;
        FFieldsEditor = nullptr;
        editor->DesignerGone();
        delete editor;
    }
}

void TDSDesigner::DataEvent(TDataEvent event, intptr_t info) {
    if (FFieldsEditor == nullptr) return;
    // Only field-list, state and layout changes rebuild the list.
    if (event == TDataEvent::deFieldListChange || event == TDataEvent::deUpdateState ||
        event == TDataEvent::deLayoutChange)
        FFieldsEditor->UpdateDisplay();
}

// ---------------------------------------------------------------- the window
TFieldsEditor::TFieldsEditor(TComponent* owner) : TForm(owner) {
    SetBounds(Left(), Top(), 254, 340);
    DataSource = new TDataSource(this);

    Panel1 = new TPanel(this);
    Panel1->SetParent(this);
    Panel1->SetAlign(alTop);
    Panel1->SetHeight(25);
    Panel1->SetBevelOuter(TBevelCut::bvNone);
    Panel1->SetCaption(String());
    DBNavigator = new TDBNavigator(this);
    DBNavigator->SetParent(Panel1);
    DBNavigator->SetAlign(alClient);
    DBNavigator->SetDataSource(DataSource);

    AggListBox = new TListBox(this);
    AggListBox->SetParent(this);
    AggListBox->SetAlign(alTop);
    AggListBox->SetHeight(60);
    Splitter1 = new TSplitter(this);
    Splitter1->SetParent(this);
    Splitter1->SetAlign(alTop);
    // Placing the splitter just below the list box keeps it between the two lists in the
    // top-aligned stack.
    Splitter1->SetTop(AggListBox->Top() + AggListBox->Height());
    FieldListBox = new TListBox(this);
    FieldListBox->SetParent(this);
    FieldListBox->SetAlign(alClient);
    // Multi-selection is what DeleteSelectedFields reads through Selected.
    FieldListBox->SetMultiSelect(true);

    LocalMenu = new TPopupMenu(this);
    AddAllFieldsItem = new TMenuItem(this);
    AddAllFieldsItem->SetCaption("Add all fields");
    AddAllFieldsItem->OnClick = [this](TObject*) { AddAllFields(); };
    LocalMenu->Items()->Add(AddAllFieldsItem);
    DeleteItem = new TMenuItem(this);
    DeleteItem->SetCaption("Delete");
    DeleteItem->OnClick = [this](TObject*) { DeleteSelectedFields(); };
    LocalMenu->Items()->Add(DeleteItem);
    FieldListBox->SetPopupMenu(LocalMenu);

    // Closing the window is how the designer lets go of the dataset.
    OnClose = [](TObject*, TCloseAction& action) { action = TCloseAction::caFree; };
}

TFieldsEditor::~TFieldsEditor() {
    if (FDesignerForm != nullptr) FDesignerForm->RemoveFreeNotification(this);
    DataSource->SetDataSet(nullptr);
    // The designer's back pointer is cleared first. If SetDesigner(nullptr) then destroys the
    // designer, its destructor finds no editor and does not delete this window again.
    if (FDSDesigner != nullptr) {
        FDSDesigner->FFieldsEditor = nullptr;
        FDSDesigner = nullptr;
        TDataSet* dataSet = FDataSet;
        FDataSet = nullptr;
        dataSet->SetDesigner(nullptr);
    }
}

void TFieldsEditor::ConnectTo(TDataSet* dataSet) {
    // A null dataset, or the one already connected, changes nothing.
    if (dataSet == nullptr || FDataSet == dataSet) return;
    if (FDesignerForm != nullptr) FDesignerForm->FreeNotification(this);
    // The unique_ptr owns the designer until the dataset takes it, so FDSDesigner stays a
    // non-owning pointer.
    auto designer = std::unique_ptr<TDSDesigner>(FDesignerClass.Create(dataSet));
    designer->FFieldsEditor = this;
    FDSDesigner = designer.get();
    FDataSet = dataSet;
    dataSet->SetDesigner(std::move(designer));
    DataSource->SetDataSet(dataSet);
    SetCaption(dataSet->Name());
    UpdateDisplay();
}

void TFieldsEditor::DesignerGone() {
    FDSDesigner = nullptr;
    FDataSet = nullptr;
    DataSource->SetDataSet(nullptr);
}

void TFieldsEditor::Notification(TComponent* component, TOperation operation) {
    TForm::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FDesignerForm) {
        // The form being designed goes, and with it every field shown here.
        FDesignerForm = nullptr;
        FFormDesigner = nullptr;
        // Release frees the window later rather than inside this notification.
        Release();
    }
}

void TFieldsEditor::UpdateDisplay() {
    // The aggregate list and its splitter show only when the designer supports aggregates.
    const bool aggregates = FDSDesigner != nullptr && FDSDesigner->SupportsAggregates();
    AggListBox->SetVisible(aggregates);
    Splitter1->SetVisible(aggregates);
    // The selected index is restored only if it is still in range, e.g. index 2 is dropped once
    // the list shrinks to two items.
    const Integer keep = FieldListBox->ItemIndex();
    FieldListBox->Items()->BeginUpdate();
    FieldListBox->Items()->Clear();
    // Fields the dataset owns itself are not listed.
    if (FDataSet != nullptr)
        for (TField* field : FDataSet->Fields())
            if (field->Owner() != FDataSet) FieldListBox->Items()->AddObject(field->FieldName(), field);
    FieldListBox->Items()->EndUpdate();
    if (keep >= 0 && keep < FieldListBox->Count()) FieldListBox->SetItemIndex(keep);
}

void TFieldsEditor::AddAllFields() {
    if (FDataSet == nullptr) return;
    // New fields belong to the designed form when there is one, otherwise to the dataset's owner.
    TComponent* owner = FDesignerForm != nullptr ? FDesignerForm : FDataSet->Owner();
    {
        // The dataset stays closed only for this block, so it is open again before the display
        // refreshes.
        TClosedScope closed(FDataSet);
        FDataSet->FieldDefs().Update();
        for (const auto& def : FDataSet->FieldDefs()) {
            // Fields that already exist are skipped, so a repeated Add all fields creates no
            // duplicates.
            if (FDataSet->FindField(def->Name()) != nullptr) continue;
            TField* field = def->CreateField(owner);
            field->SetName(FieldComponentName(owner, FDataSet, def->Name()));
        }
    }
    UpdateDisplay();
    if (FFormDesigner != nullptr) FFormDesigner->Modified();
}

void TFieldsEditor::DeleteSelectedFields() {
    if (FDataSet == nullptr) return;
    std::vector<TField*> chosen;
    for (Integer i = 0; i < FieldListBox->Count(); ++i)
        if (FieldListBox->Selected(i) || (i == FieldListBox->ItemIndex() && !FieldListBox->MultiSelect()))
            chosen.push_back(static_cast<TField*>(FieldListBox->Items()->Objects(i)));
    if (chosen.empty()) return;
    {
        TClosedScope closed(FDataSet);
        for (TField* field : chosen)
            if (FDataSet->Fields().IndexOf(field) >= 0) delete field;
    }
    UpdateDisplay();
    if (FFormDesigner != nullptr) FFormDesigner->Modified();
}

} // namespace plat
