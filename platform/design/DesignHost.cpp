#include "platform/design/DesignHost.h"

#include "platform/runtime/Filer.h"
#include "platform/ui/qt/Dialogs.h"

namespace plat {

namespace {

const bool surfaceRegistered = (RegisterClass<TDesignSurface>(), true);

String ValueText(TFormDesigner* designer, TPersistent* instance, const TPropInfo* prop) {
    TPropertyEditor plain(designer, 1);
    plain.SetPropEntry(0, instance, prop);
    return plain.GetValue();
}

TLabel* Title(TComponent* owner, TWinControl* parent, Integer top, const String& caption) {
    auto* label = new TLabel(owner);
    label->SetParent(parent);
    label->SetBounds(8, top, 300, 16);
    label->SetShowAccelChar(false);
    label->SetCaption(caption);
    label->Font()->SetStyle(TFontStyles{TFontStyle::fsBold});
    return label;
}

} // namespace

TDesignSurface::TDesignSurface(TComponent* owner) : TForm(owner) {
    SetBounds(40, 40, 640, 420);
}

// ---------------------------------------------------------------- the host's designer
class TDesignHost::THostDesigner : public TFormDesigner {
public:
    explicit THostDesigner(TDesignHost* host) : FHost(host) {}
    void Modified() override {
        FHost->SetModified(true);
        FHost->FormChanged();
    }
    void GetComponentNames(const TDesignClass& componentClass,
                           const std::function<void(const String&)>& proc) override {
        TComponent* root = Root();
        if (root == nullptr) return;
        for (int i = 0; i < root->ComponentCount(); ++i) {
            TComponent* c = root->Components(i);
            if (componentClass.IsInstance(c) && !c->Name().empty()) proc(c->Name());
        }
    }
    TComponent* GetComponent(const String& name) override {
        TComponent* root = Root();
        return root != nullptr ? root->FindComponent(name) : nullptr;
    }
    TComponent* Root() override { return FHost->FSurface.get(); }

private:
    TDesignHost* FHost;
};

// ---------------------------------------------------------------- the window
TDesignHost::TDesignHost(TComponent* owner) : TForm(owner), FDesigner(std::make_unique<THostDesigner>(this)) {
    SetCaption("Quarlex designer");
    SetBounds(700, 40, 380, 640);

    lbPalette = Title(this, this, 8, "Palette");
    cbPalette = new TComboBox(this);
    cbPalette->SetParent(this);
    cbPalette->SetStyle(TComboBoxStyle::csDropDownList);
    static_cast<TControl*>(cbPalette)->SetBounds(8, 26, 270, 22);
    std::vector<String> pages;
    for (const TPaletteEntry& e : PaletteEntries()) {
        if (std::find(pages.begin(), pages.end(), e.Page) == pages.end()) pages.push_back(e.Page);
        cbPalette->Items()->Add(e.Page + ": " + e.Class.ClassName());
    }
    if (cbPalette->Items()->Count() > 0) cbPalette->SetItemIndex(0);
    if (!pages.empty()) lbPalette->SetCaption("Palette page \"" + pages.front() + "\"");
    btnAdd = new TButton(this);
    btnAdd->SetParent(this);
    btnAdd->SetBounds(286, 25, 84, 24);
    btnAdd->SetCaption("Add");
    btnAdd->OnClick = [this](TObject*) {
        const Integer index = cbPalette->ItemIndex();
        if (index >= 0 && index < static_cast<Integer>(PaletteEntries().size()))
            AddComponent(PaletteEntries()[static_cast<std::size_t>(index)].Class);
    };

    lbComponentsTitle = Title(this, this, 58, "Components");
    lbComponents = new TListBox(this);
    lbComponents->SetParent(this);
    lbComponents->SetBounds(8, 76, 362, 120);
    lbComponents->OnClick = [this](TObject*) {
        const Integer index = lbComponents->ItemIndex();
        Select(index >= 0 ? static_cast<TComponent*>(lbComponents->Items()->Objects(index)) : nullptr);
    };
    lbComponents->OnDblClick = [this](TObject*) {
        if (FSelected != nullptr) GetComponentEditor(FSelected, FDesigner.get())->Edit();
        FormChanged();
    };
    pnVerbs = new TPanel(this);
    pnVerbs->SetParent(this);
    pnVerbs->SetBounds(8, 200, 362, 60);
    pnVerbs->SetBevelOuter(TBevelCut::bvNone);
    pnVerbs->SetCaption(String());

    lbEditorsTitle = Title(this, this, 264, "Properties with an editor");
    lbEditorProps = new TListBox(this);
    lbEditorProps->SetParent(this);
    lbEditorProps->SetBounds(8, 282, 326, 100);
    lbEditorProps->OnDblClick = [this](TObject*) { EditProperty(lbEditorProps->ItemIndex()); };
    btnEdit = new TButton(this);
    btnEdit->SetParent(this);
    btnEdit->SetBounds(338, 282, 32, 24);
    btnEdit->SetCaption("...");
    btnEdit->OnClick = [this](TObject*) { EditProperty(lbEditorProps->ItemIndex()); };

    lbPublishedTitle = Title(this, this, 388, "Published properties");
    lbPublished = new TListBox(this);
    lbPublished->SetParent(this);
    lbPublished->SetBounds(8, 406, 362, 180);

    pnBottom = new TPanel(this);
    pnBottom->SetParent(this);
    pnBottom->SetAlign(alBottom);
    pnBottom->SetHeight(40);
    pnBottom->SetBevelOuter(TBevelCut::bvNone);
    pnBottom->SetCaption(String());
    lbModified = new TLabel(this);
    lbModified->SetParent(pnBottom);
    lbModified->SetBounds(8, 12, 120, 16);
    lbModified->SetShowAccelChar(false);
    btnSave = new TButton(this);
    btnSave->SetParent(pnBottom);
    btnSave->SetBounds(200, 8, 80, 25);
    btnSave->SetCaption("Save");
    btnSave->OnClick = [this](TObject*) { Save(); };
    btnReload = new TButton(this);
    btnReload->SetParent(pnBottom);
    btnReload->SetBounds(290, 8, 80, 25);
    btnReload->SetCaption("Reload");
    btnReload->OnClick = [this](TObject*) { Reload(); };
    (void)surfaceRegistered;
    OnCloseQuery = [this](TObject*, bool& CanClose) { CanClose = ConfirmLeave("closing"); };
    AfterConstruction();
}

TDesignHost::~TDesignHost() {
    if (FSelected != nullptr) FSelected->RemoveFreeNotification(this);
    FSelected = nullptr;
    FEditorOfLine.clear();
    FEditors.clear();
    FSurface.reset();
}

TFormDesigner* TDesignHost::FormDesigner() const {
    return FDesigner.get();
}

void TDesignHost::LoadFromFile(const String& fileName) {
    auto surface = std::make_unique<TDesignSurface>(nullptr);
    surface->SetDesigning(true);
    surface->SetDesigner(FDesigner.get());
    // The reader refuses a malformed or hostile file and frees whatever it made of it.
    ReadComponentFile(fileName, surface.get());
    for (int i = 0; i < surface->ComponentCount(); ++i)
        if (auto* control = dynamic_cast<TControl*>(surface->Components(i));
            control != nullptr && control->Parent() == nullptr) {
            // A control may size itself when it gets a parent; the form file's bounds stand.
            const TRect bounds = control->BoundsRect();
            control->SetParent(surface.get());
            control->SetBoundsRect(bounds);
        }
    Select(nullptr);
    FEditorOfLine.clear();
    FEditors.clear();
    FSurface = std::move(surface);
    FFileName = fileName;
    SetModified(false);
    FSurface->SetCaption(FSurface->Name().empty() ? fileName : FSurface->Name() + " - " + fileName);
    FSurface->Show();
    FormChanged();
}

void TDesignHost::Save(const String& fileName) {
    if (FSurface == nullptr) return;
    const String target = fileName.empty() ? FFileName : fileName;
    if (target.empty()) return;
    WriteComponentFile(target, FSurface.get());
    FFileName = target;
    SetModified(false);
}

void TDesignHost::Reload() {
    if (FFileName.empty() || !ConfirmLeave("reloading it")) return;
    LoadFromFile(FFileName);
}

bool TDesignHost::ConfirmLeave(const String& action) {
    if (!FModified || FSurface == nullptr) return true;
    const TModalResult answer = MessageDlgCaptions(
        "Save the changes to \"" + ExtractFileName(FFileName) + "\" before " + action + "?", mtConfirmation,
        mbYesNoCancel, {{mbYes, "&Save"}, {mbNo, "&Discard"}});
    if (answer == mrYes) {
        // A save that fails raises, and the form stays.
        Save();
        return !FModified;
    }
    return answer == mrNo;
}

void TDesignHost::SetModified(bool value) {
    FModified = value;
    lbModified->SetCaption(value ? "Modified" : String());
    SetCaption(value ? "Quarlex designer *" : "Quarlex designer");
}

String TDesignHost::UniqueName(const String& className) const {
    String base = className;
    if (base.size() > 1 && (base[0] == 'T' || base[0] == 't')) base.erase(0, 1);
    for (int n = 1;; ++n) {
        const String name = base + std::to_string(n);
        if (FSurface == nullptr || FSurface->FindComponent(name) == nullptr) return name;
    }
}

TComponent* TDesignHost::AddComponent(const TComponentClass& componentClass) {
    if (FSurface == nullptr || !componentClass.Assigned()) return nullptr;
    TComponent* component = componentClass.Create(FSurface.get());
    try {
        component->SetName(UniqueName(componentClass.ClassName()));
        if (auto* control = dynamic_cast<TControl*>(component)) {
            control->SetParent(FSurface.get());
            control->SetBounds(
                8 + 16 * FSurface->ComponentCount() % 200, 8 + 16 * FSurface->ComponentCount() % 200,
                std::max<Integer>(control->Width(), 120), std::max<Integer>(control->Height(), 80));
        }
    } catch (...) {
        delete component;
        throw;
    }
    FDesigner->Modified();
    Select(component);
    return component;
}

void TDesignHost::Notification(TComponent* component, TOperation operation) {
    TForm::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FSelected) {
        FSelected = nullptr;
        FEditorOfLine.clear();
        FEditors.clear();
    }
}

void TDesignHost::Select(TComponent* component) {
    if (FSelected != nullptr) FSelected->RemoveFreeNotification(this);
    FSelected = component;
    if (FSelected != nullptr) FSelected->FreeNotification(this);
    const Integer line = component != nullptr ? lbComponents->Items()->IndexOfObject(component) : -1;
    if (lbComponents->ItemIndex() != line) lbComponents->SetItemIndex(line);
    FillVerbs();
    FillProperties();
}

void TDesignHost::FormChanged() {
    FillComponents();
    FillVerbs();
    FillProperties();
}

void TDesignHost::FillComponents() {
    lbComponents->Items()->BeginUpdate();
    lbComponents->Items()->Clear();
    for (int i = 0; FSurface != nullptr && i < FSurface->ComponentCount(); ++i) {
        TComponent* c = FSurface->Components(i);
        lbComponents->Items()->AddObject(c->Name() + ": " + c->ClassName(), c);
    }
    lbComponents->Items()->EndUpdate();
    lbComponents->SetItemIndex(FSelected != nullptr ? lbComponents->Items()->IndexOfObject(FSelected) : -1);
}

void TDesignHost::FillVerbs() {
    // A button may be running its own click (its verb changed the form): it goes once it returns.
    for (TButton* b : FVerbButtons)
        b->Free();
    FVerbButtons.clear();
    if (FSelected == nullptr) return;
    auto editor = GetComponentEditor(FSelected, FDesigner.get());
    Integer left = 0, top = 0;
    for (Integer i = 0; i < editor->GetVerbCount(); ++i) {
        auto* button = new TButton(this);
        button->SetParent(pnVerbs);
        const String caption = editor->GetVerb(i);
        const Integer width = std::min<Integer>(362, 16 + 7 * static_cast<Integer>(caption.size()));
        if (left + width > 362) {
            left = 0;
            top += 28;
        }
        button->SetBounds(left, top, width, 25);
        left += width + 4;
        button->SetCaption(caption);
        button->OnClick = [this, i](TObject*) { ExecuteVerb(i); };
        FVerbButtons.push_back(button);
    }
}

void TDesignHost::FillProperties() {
    FEditorOfLine.clear();
    FEditors.clear();
    lbEditorProps->Items()->Clear();
    lbPublished->Items()->Clear();
    if (FSelected == nullptr) return;
    for (const TPropInfo* prop : GetPropList(*FSelected)) {
        if (prop->Alias) continue;
        lbPublished->Items()->Add(prop->Name + " = " + ValueText(FDesigner.get(), FSelected, prop));
        std::unique_ptr<TPropertyEditor> editor = GetPropertyEditor(FDesigner.get(), FSelected, *prop);
        if (editor == nullptr) continue;
        const TPropertyAttributes attributes = editor->GetAttributes();
        String line = prop->Name + " = " + editor->GetValue();
        if (attributes.Contains(TPropertyAttribute::paDialog)) line += "  [...]";
        lbEditorProps->Items()->Add(line);
        FEditorOfLine.push_back(editor.get());
        if (attributes.Contains(TPropertyAttribute::paSubProperties))
            if (TPersistent* sub = editor->GetObjectValue())
                for (const TPropInfo* subProp : GetPropList(*sub)) {
                    if (subProp->Alias) continue;
                    lbEditorProps->Items()->Add("    " + subProp->Name + " = " +
                                                ValueText(FDesigner.get(), sub, subProp));
                    FEditorOfLine.push_back(nullptr);
                }
        FEditors.push_back(std::move(editor));
    }
}

void TDesignHost::ExecuteVerb(Integer index) {
    if (FSelected == nullptr) return;
    auto editor = GetComponentEditor(FSelected, FDesigner.get());
    if (index >= 0 && index < editor->GetVerbCount()) editor->ExecuteVerb(index);
    FormChanged();
}

void TDesignHost::EditProperty(Integer index) {
    if (index < 0 || index >= static_cast<Integer>(FEditorOfLine.size())) return;
    TPropertyEditor* editor = FEditorOfLine[static_cast<std::size_t>(index)];
    if (editor == nullptr || !editor->GetAttributes().Contains(TPropertyAttribute::paDialog)) return;
    editor->Edit();
    FormChanged();
}

} // namespace plat
