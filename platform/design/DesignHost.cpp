/*
 * Implements the design host window and keeps its lists in step with the form being designed. The
 * constructor builds every control and wires their events. LoadFromFile reads a file into a fresh
 * design surface, swaps it in, and calls FormChanged, which refills the component list, the verb
 * buttons and both property lists. Selection always goes through Select, which moves the free
 * notification so that Notification forgets a component freed elsewhere. The inner designer sends
 * every editor change back as SetModified plus FormChanged. Save checks the unresolved references
 * and the disk text against FDiskText before writing, then drops the references that are settled.
 */
#include "platform/design/DesignHost.h"

#include <fstream>
#include <optional>
#include <sstream>

#include "platform/runtime/Filer.h"
#include "platform/ui/qt/Dialogs.h"

namespace plat {

namespace {

// The file's bytes, or nothing when it cannot be read (it is gone, for one).
std::optional<String> DiskText(const String& fileName) {
    // Binary mode, so the bytes compare exactly with the text this host writes, with no newline
    // translation.
    std::ifstream in(fileName, std::ios::binary);
    // A file that is missing or cannot be opened gives nothing.
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    // Only a hard read error counts as failure; reaching the end of the file does not set bad.
    if (in.bad()) return std::nullopt;
    return text.str();
}

// The references as lines of a message; a long list ends with how many more there are.
String ReferenceLines(const std::vector<const TUnresolvedReference*>& references) {
    // At most 12 references are listed; for example, 15 references give 12 lines and then "... and
    // 3 more".
    constexpr std::size_t shown = 12;
    String lines;
    for (std::size_t i = 0; i < references.size() && i < shown; ++i)
        lines += "\n    " + references[i]->Text();
    if (references.size() > shown)
        lines += "\n    ... and " + std::to_string(references.size() - shown) + " more";
    return lines;
}

// Registers the surface class during static initialization; the comma expression turns the call
// into a bool so it can initialize a constant.
const bool surfaceRegistered = (RegisterClass<TDesignSurface>(), true);

// The text a plain property editor shows for this one instance and property, whatever specialised
// editor the property may have. It serves the published list and the sub-property lines.
String ValueText(TFormDesigner* designer, TPersistent* instance, const TPropInfo* prop) {
    TPropertyEditor plain(designer, 1);
    plain.SetPropEntry(0, instance, prop);
    return plain.GetValue();
}

// A bold caption at x 8 and the given top, 300 by 16; accelerator characters are off, so an '&' in
// the caption shows as it is.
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
    // The host owns this designer; the pointer back to the host is not owned.
    explicit THostDesigner(TDesignHost* host) : FHost(host) {}
    // Any change an editor reports marks the form modified and refreshes all three lists.
    void Modified() override {
        FHost->SetModified(true);
        FHost->FormChanged();
    }
    // Only named components owned directly by the root are offered, since an unnamed one cannot be
    // referred to by name.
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
    // Null until a file has been loaded, so both lookups above give nothing then.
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
    // pages collects the distinct page names in the order they are first seen, and only the first
    // one goes into the title. The combo lists every entry in PaletteEntries order, so a combo
    // index is an entry index, which the Add handler relies on.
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
        // The index is -1 when nothing is chosen, and it is checked against the current entry
        // list.
        if (index >= 0 && index < static_cast<Integer>(PaletteEntries().size()))
            AddComponent(PaletteEntries()[static_cast<std::size_t>(index)].Class);
    };

    lbComponentsTitle = Title(this, this, 58, "Components");
    lbComponentsTitle->SetWidth(200);
    btnDelete = new TButton(this);
    btnDelete->SetParent(this);
    btnDelete->SetBounds(286, 52, 84, 22);
    btnDelete->SetCaption("Delete");
    // Select enables the button only while a component is selected.
    btnDelete->SetEnabled(false);
    btnDelete->OnClick = [this](TObject*) { DeleteSelected(); };
    lbComponents = new TListBox(this);
    lbComponents->SetParent(this);
    lbComponents->SetBounds(8, 76, 362, 120);
    lbComponents->OnClick = [this](TObject*) {
        const Integer index = lbComponents->ItemIndex();
        // Objects holds the component pointer that FillComponents stored with each line.
        Select(index >= 0 ? static_cast<TComponent*>(lbComponents->Items()->Objects(index)) : nullptr);
    };
    lbComponents->OnDblClick = [this](TObject*) {
        // The refresh follows even without a selection, since the editor may have changed the
        // form.
        if (FSelected != nullptr) GetComponentEditor(FSelected, FDesigner.get())->Edit();
        FormChanged();
    };
    lbComponents->OnKeyDown = [this](TObject*, Word& key, TShiftState shift) {
        if (key == VK_DELETE && shift.Empty() && FSelected != nullptr) {
            // Zeroing the key keeps the list from handling Delete any further.
            key = 0;
            DeleteSelected();
        }
    };
    // A right click selects the component under the pointer first, as the menu is about it.
    lbComponents->OnMouseDown = [this](TObject*, TMouseButton button, TShiftState, Integer x, Integer y) {
        if (button != mbRight) return;
        // With true, ItemAtPos gives -1 away from any item, so a right click on empty space clears
        // the selection.
        const Integer index = lbComponents->ItemAtPos(TPoint(x, y), true);
        Select(index >= 0 ? static_cast<TComponent*>(lbComponents->Items()->Objects(index)) : nullptr);
    };
    pmComponents = new TPopupMenu(this);
    // The menu is rebuilt on each opening, from whatever is selected then.
    pmComponents->OnPopup = [this](TObject*) { FillComponentMenu(); };
    lbComponents->SetPopupMenu(pmComponents);
    pnVerbs = new TPanel(this);
    pnVerbs->SetParent(this);
    pnVerbs->SetBounds(8, 200, 362, 60);
    pnVerbs->SetBevelOuter(TBevelCut::bvNone);
    pnVerbs->SetCaption(String());

    lbEditorsTitle = Title(this, this, 264, "Properties with an editor");
    lbEditorProps = new TListBox(this);
    lbEditorProps->SetParent(this);
    lbEditorProps->SetBounds(8, 282, 326, 100);
    // The double click and the "..." button both act on the selected line; EditProperty ignores
    // -1.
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
    // Aligned to the bottom, so Save and Reload stay at the window's foot when it is resized.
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
    // The window closes only when ConfirmLeave allows it; "closing" completes its question.
    OnCloseQuery = [this](TObject*, bool& CanClose) { CanClose = ConfirmLeave("closing"); };
    AfterConstruction();
}

TDesignHost::~TDesignHost() {
    // Without this, the selected component would keep a notification to a host that no longer
    // exists.
    if (FSelected != nullptr) FSelected->RemoveFreeNotification(this);
    FSelected = nullptr;
    // The property editors were made for the selected component on the surface, so they go before
    // the surface does.
    FEditorOfLine.clear();
    FEditors.clear();
    FSurface.reset();
}

TFormDesigner* TDesignHost::FormDesigner() const {
    return FDesigner.get();
}

void TDesignHost::LoadFromFile(const String& fileName) {
    // The new surface has no owner and is held only here, so the open form is untouched until the
    // read succeeds.
    auto surface = std::make_unique<TDesignSurface>(nullptr);
    surface->SetDesigning(true);
    surface->SetDesigner(FDesigner.get());
    // Taken before the read: should the file change meanwhile, the next save asks rather than
    // overwriting what it never read.
    const std::optional<String> diskText = DiskText(fileName);
    // The reader refuses a malformed or hostile file and frees whatever it made of it.
    std::vector<TUnresolvedReference> unresolved;
    // If the reader raises, the exception leaves here, the unique_ptr frees the partial surface,
    // and none of the host's state below has changed.
    ReadComponentFile(fileName, surface.get(), unresolved);
    // Controls the file left without a parent get the surface as their parent.
    for (int i = 0; i < surface->ComponentCount(); ++i)
        if (auto* control = dynamic_cast<TControl*>(surface->Components(i));
            control != nullptr && control->Parent() == nullptr) {
            // A control may size itself when it gets a parent; the form file's bounds stand.
            const TRect bounds = control->BoundsRect();
            control->SetParent(surface.get());
            control->SetBoundsRect(bounds);
        }
    // The selection on the old surface is released before the assignment below destroys that
    // surface.
    Select(nullptr);
    FEditorOfLine.clear();
    FEditors.clear();
    FSurface = std::move(surface);
    FFileName = fileName;
    FUnresolved = std::move(unresolved);
    // A file that could not be read as text gives an empty FDiskText, which ConfirmOverwrite then
    // compares against.
    FDiskText = diskText.value_or(String());
    SetModified(false);
    // For example, a form named Main from file a.dfm is captioned "Main - a.dfm"; an unnamed form
    // shows only the file name.
    FSurface->SetCaption(FSurface->Name().empty() ? fileName : FSurface->Name() + " - " + fileName);
    FSurface->Show();
    FormChanged();
    // The report comes after the form is shown and listed, so the user can see the form the
    // message is about.
    if (!FUnresolved.empty()) ReportUnresolved();
}

void TDesignHost::ReportUnresolved() {
    // Pointers into FUnresolved, which stays unchanged while the message is up.
    std::vector<const TUnresolvedReference*> references;
    for (const TUnresolvedReference& r : FUnresolved)
        references.push_back(&r);
    MessageDlg("\"" + ExtractFileName(FFileName) +
                   "\" refers to components that are not in the form. These references are left "
                   "unassigned, and Save writes them back as the file gives them:" +
                   ReferenceLines(references),
               mtWarning, TMsgDlgButtons{mbOK});
}

bool TDesignHost::ConfirmLostReferences(const String& fileName) {
    // Those whose component was deleted went with it; those whose item an editor replaced would
    // vanish from the file without the user having seen them go.
    std::vector<const TUnresolvedReference*> lost;
    for (const TUnresolvedReference& r : FUnresolved)
        if (r.ComponentAlive() && r.Holder() == nullptr) lost.push_back(&r);
    // Nothing would be lost, so no question is asked.
    if (lost.empty()) return true;
    return MessageDlgCaptions("These references to components that are not in the form were held by items "
                              "that an editor has since replaced, and \"" +
                                  ExtractFileName(fileName) +
                                  "\" will not have them:" + ReferenceLines(lost) + "\n\nSave without them?",
                              mtWarning, TMsgDlgButtons{mbYes, mbCancel}, {{mbYes, "&Save"}}) == mrYes;
}

bool TDesignHost::ConfirmOverwrite() {
    // Reads the file as it is now, to compare it with the text this host last read or wrote.
    const std::optional<String> now = DiskText(FFileName);
    // A file that is gone is written anew: nothing of anyone's is overwritten.
    if (!now.has_value() || *now == FDiskText) return true;
    const TModalResult answer = MessageDlgCaptions(
        "\"" + ExtractFileName(FFileName) +
            "\" was changed on disk since this designer read or saved it. Overwrite it with this form, "
            "or reload it from disk and drop the changes made here?",
        mtWarning, mbYesNoCancel, {{mbYes, "&Overwrite"}, {mbNo, "&Reload"}});
    // Reload reads the file again and drops the changes made here; returning false then stops the
    // save.
    if (answer == mrNo) LoadFromFile(FFileName);
    return answer == mrYes;
}

void TDesignHost::Save(const String& fileName) {
    if (FSurface == nullptr) return;
    // An empty argument means the form's own file; with no file at all there is nothing to write
    // to.
    const String target = fileName.empty() ? FFileName : fileName;
    if (target.empty()) return;
    if (!ConfirmLostReferences(target)) return;
    // The disk check applies only when writing over the form's own file; saving to another path
    // skips it.
    if (target == FFileName && !ConfirmOverwrite()) return;
    // The text is built once, so exactly what was written becomes FDiskText below.
    const String text = ComponentToString(FSurface.get(), FUnresolved);
    // If the write raises, the file name, FDiskText, the references and the modified flag all keep
    // their old values.
    SaveFileSafely(
        target, [&](TStream& stream) { stream.WriteBuffer(text.data(), static_cast<Int64>(text.size())); });
    FFileName = target;
    FDiskText = text;
    // What the file now holds is what counts: a reference given a component, or gone with its
    // component or item, is no longer the file's.
    std::erase_if(FUnresolved, [](const TUnresolvedReference& r) { return !r.Pending(); });
    SetModified(false);
    // Refreshed because lines marked "(not in the form)" may have been settled by the save.
    FillProperties();
}

void TDesignHost::Reload() {
    // Does nothing without a file, or when the user cancels the question.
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
        // Save can return without writing, for example when a question is cancelled; FModified is
        // then still true, and leaving is refused.
        return !FModified;
    }
    // Discard allows leaving and Cancel refuses it.
    return answer == mrNo;
}

void TDesignHost::SetModified(bool value) {
    FModified = value;
    lbModified->SetCaption(value ? "Modified" : String());
    SetCaption(value ? "Quarlex designer *" : "Quarlex designer");
}

String TDesignHost::UniqueName(const String& className) const {
    String base = className;
    // A leading T or t is dropped only from names longer than one character: "TButton" becomes
    // "Button1", while "T" gives "T1".
    if (base.size() > 1 && (base[0] == 'T' || base[0] == 't')) base.erase(0, 1);
    // Takes the first free number; with Button1 and Button2 present, it gives Button3.
    for (int n = 1;; ++n) {
        const String name = base + std::to_string(n);
        if (FSurface == nullptr || FSurface->FindComponent(name) == nullptr) return name;
    }
}

TComponent* TDesignHost::AddComponent(const TComponentClass& componentClass) {
    if (FSurface == nullptr || !componentClass.Assigned()) return nullptr;
    // The surface owns the new component.
    TComponent* component = componentClass.Create(FSurface.get());
    try {
        component->SetName(UniqueName(componentClass.ClassName()));
        if (auto* control = dynamic_cast<TControl*>(component)) {
            control->SetParent(FSurface.get());
            // The offset is (16 × count) % 200, where the count includes the new component: 3
            // components give 8 + 48 = 56, and 13 give 8 + 208 % 200 = 16. New controls step down
            // diagonally and wrap, at least 120 by 80 in size.
            control->SetBounds(
                8 + 16 * FSurface->ComponentCount() % 200, 8 + 16 * FSurface->ComponentCount() % 200,
                std::max<Integer>(control->Width(), 120), std::max<Integer>(control->Height(), 80));
        }
    } catch (...) {
        // If naming or parenting fails, the component is deleted and the exception is passed on.
        delete component;
        throw;
    }
    FDesigner->Modified();
    Select(component);
    return component;
}

void TDesignHost::DeleteSelected() {
    TComponent* component = FSelected;
    // Only components owned by the current surface can be deleted.
    if (component == nullptr || FSurface == nullptr || component->Owner() != FSurface.get()) return;
    // Clearing the selection first also removes the host's free notification on the component.
    Select(nullptr);
    // Freeing it tells the components that refer to it, which drop their references.
    if (auto* control = dynamic_cast<TControl*>(component)) {
        control->Free();
    } else {
        // The token shows whether the component is still alive after BeforeDestruction; it is
        // deleted only when the token has not expired.
        const std::weak_ptr<void> life = component->LifeToken();
        component->BeforeDestruction();
        if (!life.expired()) delete component;
    }
    // Marks the form modified and refreshes every list.
    FDesigner->Modified();
}

void TDesignHost::FillComponentMenu() {
    pmComponents->Items()->Clear();
    if (FSelected == nullptr) return;
    auto editor = GetComponentEditor(FSelected, FDesigner.get());
    auto add = [this](const String& caption, TNotifyEvent click) {
        auto* item = new TMenuItem(pmComponents);
        item->SetCaption(caption);
        item->OnClick = std::move(click);
        pmComponents->Items()->Add(item);
    };
    for (Integer i = 0; i < editor->GetVerbCount(); ++i)
        add(editor->GetVerb(i), [this, i](TObject*) { ExecuteVerb(i); });
    // The separator appears only when there are verbs to separate from Delete.
    if (editor->GetVerbCount() > 0) add("-", nullptr);
    add("Delete", [this](TObject*) { DeleteSelected(); });
}

void TDesignHost::Notification(TComponent* component, TOperation operation) {
    TForm::Notification(component, operation);
    // A selected component freed elsewhere is forgotten together with its editors, which refer to
    // it; the lists are not refilled here.
    if (operation == TOperation::opRemove && component == FSelected) {
        FSelected = nullptr;
        FEditorOfLine.clear();
        FEditors.clear();
    }
}

void TDesignHost::Select(TComponent* component) {
    // The free notification moves from the old selection to the new one, so that Notification
    // hears when the selected component is freed.
    if (FSelected != nullptr) FSelected->RemoveFreeNotification(this);
    FSelected = component;
    if (FSelected != nullptr) FSelected->FreeNotification(this);
    // -1 when there is no component or it is not listed.
    const Integer line = component != nullptr ? lbComponents->Items()->IndexOfObject(component) : -1;
    // The list is only touched when its line differs, as when the selection came from a click on
    // it.
    if (lbComponents->ItemIndex() != line) lbComponents->SetItemIndex(line);
    btnDelete->SetEnabled(FSelected != nullptr);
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
    // Without a surface the loop does not run, and the list stays empty.
    for (int i = 0; FSurface != nullptr && i < FSurface->ComponentCount(); ++i) {
        TComponent* c = FSurface->Components(i);
        lbComponents->Items()->AddObject(c->Name() + ": " + c->ClassName(), c);
    }
    lbComponents->Items()->EndUpdate();
    // The rebuilt list marks the selection again, or nothing at all.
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
        // The width is 16 plus 7 per character, capped at 362; "Edit..." gives 65. A button that
        // would pass 362 starts a new row 28 lower.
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
    // The line map goes before the editors it points into.
    FEditorOfLine.clear();
    FEditors.clear();
    lbEditorProps->Items()->Clear();
    lbPublished->Items()->Clear();
    if (FSelected == nullptr) return;
    for (const TPropInfo* prop : GetPropList(*FSelected)) {
        // Alias properties are skipped in both lists.
        if (prop->Alias) continue;
        String value = ValueText(FDesigner.get(), FSelected, prop);
        // A pending unresolved reference on this property shows its name instead of the unassigned
        // value.
        for (const TUnresolvedReference& r : FUnresolved)
            if (r.Prop() == prop && r.Holder() == FSelected && r.Pending())
                value = r.Name + "  (not in the form)";
        lbPublished->Items()->Add(prop->Name + " = " + value);
        std::unique_ptr<TPropertyEditor> editor = GetPropertyEditor(FDesigner.get(), FSelected, *prop);
        // Properties without an editor appear only in the published list.
        if (editor == nullptr) continue;
        const TPropertyAttributes attributes = editor->GetAttributes();
        String line = prop->Name + " = " + editor->GetValue();
        if (attributes.Contains(TPropertyAttribute::paDialog)) line += "  [...]";
        lbEditorProps->Items()->Add(line);
        // FEditorOfLine has one entry per line of lbEditorProps. The raw pointer stays valid after
        // the unique_ptr moves into FEditors below.
        FEditorOfLine.push_back(editor.get());
        if (attributes.Contains(TPropertyAttribute::paSubProperties))
            if (TPersistent* sub = editor->GetObjectValue())
                for (const TPropInfo* subProp : GetPropList(*sub)) {
                    if (subProp->Alias) continue;
                    lbEditorProps->Items()->Add("    " + subProp->Name + " = " +
                                                ValueText(FDesigner.get(), sub, subProp));
                    // Sub-property lines map to null, so EditProperty ignores them.
                    FEditorOfLine.push_back(nullptr);
                }
        FEditors.push_back(std::move(editor));
    }
}

void TDesignHost::ExecuteVerb(Integer index) {
    // Without a selection nothing runs and nothing is refreshed.
    if (FSelected == nullptr) return;
    auto editor = GetComponentEditor(FSelected, FDesigner.get());
    // An index out of range runs no verb, but the lists are still refreshed.
    if (index >= 0 && index < editor->GetVerbCount()) editor->ExecuteVerb(index);
    FormChanged();
}

void TDesignHost::EditProperty(Integer index) {
    // The index is a line of lbEditorProps, not a property number.
    if (index < 0 || index >= static_cast<Integer>(FEditorOfLine.size())) return;
    TPropertyEditor* editor = FEditorOfLine[static_cast<std::size_t>(index)];
    // Only lines whose editor offers a dialog can be edited; sub-property lines cannot.
    if (editor == nullptr || !editor->GetAttributes().Contains(TPropertyAttribute::paDialog)) return;
    editor->Edit();
    // Refreshed because the dialog may have changed this or other values.
    FormChanged();
}

} // namespace plat
