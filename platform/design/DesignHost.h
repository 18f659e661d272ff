#pragma once
// A small design host: it opens a form file in design mode and, in a window beside the form,
// offers what the registered packages give a form designer: the palette page (Add creates a
// uniquely named component), the form's components, the selected component's verbs as buttons,
// its properties that have an editor (value text and "..." for a dialog, with read-only
// sub-properties), all its published properties read-only, a modified marker, Save and Reload.
// Closing the host or reloading a form with unsaved changes asks first: Save, Discard or Cancel.
// A selected component is deleted with the Delete key on the list, the Delete button or the
// list's context menu (which also holds the verbs); the components that referred to it hear of
// it and drop their references.
//
// Form files are read through the platform reader, which checks everything it reads; a file that
// fails to read leaves the host with the form it had. Saving writes a temporary file beside the
// target and renames it over the target only when the whole form was written.
//
// References of the file that name no component of the form are reported when it is opened, and
// written back as the file gave them while their property is still unassigned; Save asks before
// one is lost because an editor replaced the part of its component that held it. Save also asks
// before it overwrites a file that changed on disk since this host read or wrote it (Overwrite,
// Reload or Cancel).

#include <memory>

#include "platform/design/DesignIntf.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/Menus.h"
#include "platform/ui/qt/StdCtrls.h"

namespace plat {

// The form being designed: an empty form whose components come from the file.
class TDesignSurface : public TForm {
public:
    explicit TDesignSurface(TComponent* owner);
    using TForm::SetDesigning;
};

class TDesignHost : public TForm {
public:
    explicit TDesignHost(TComponent* owner);
    ~TDesignHost() override;

    // Reads the form file into a new form in design mode, shows it and lists its components;
    // on failure the form that was open stays and the error goes on. References that name no
    // component of the form are then reported in a message.
    void LoadFromFile(const String& fileName);
    // Writes the form to its file (or to fileName, which becomes its file). Writing over its own
    // file when that changed on disk since it was read or written here asks first: Overwrite,
    // Reload (the file is read again and the changes made here are dropped) or Cancel.
    void Save(const String& fileName = String());
    // Reads the file again; unsaved changes are saved or dropped as the user answers, and a
    // cancelled question leaves the form as it is.
    void Reload();
    // Whether the form may go (closed or read again): true without unsaved changes, or when the
    // user saved or discarded them; false when the user cancelled.
    bool ConfirmLeave(const String& action);
    const String& FileName() const { return FFileName; }
    TDesignSurface* DesignedForm() const { return FSurface.get(); }
    TFormDesigner* FormDesigner() const;
    bool IsModified() const { return FModified; }
    // The references of the form's file that named no component of the form, as read.
    const std::vector<TUnresolvedReference>& UnresolvedReferences() const { return FUnresolved; }

    // The palette: the registered pages' classes; Add creates one on the form.
    TComponent* AddComponent(const TComponentClass& componentClass);
    TComponent* Selected() const { return FSelected; }
    void Select(TComponent* component);
    // Frees the selected component (the others hear of it) and marks the form modified.
    void DeleteSelected();
    // The selected component's verb index (as its button does); a double click runs verb 0.
    void ExecuteVerb(Integer index);
    // "..." of the index-th property that has an editor.
    void EditProperty(Integer index);
    // The lines of the two property lists, as shown.
    const TStrings* EditorProperties() const { return lbEditorProps->Items(); }
    const TStrings* PublishedProperties() const { return lbPublished->Items(); }

    TLabel* lbPalette = nullptr;
    TComboBox* cbPalette = nullptr;
    TButton* btnAdd = nullptr;
    TLabel* lbComponentsTitle = nullptr;
    TButton* btnDelete = nullptr;
    TListBox* lbComponents = nullptr;
    // The list's context menu: the selected component's verbs and Delete.
    TPopupMenu* pmComponents = nullptr;
    TPanel* pnVerbs = nullptr;
    TLabel* lbEditorsTitle = nullptr;
    TListBox* lbEditorProps = nullptr;
    TButton* btnEdit = nullptr;
    TLabel* lbPublishedTitle = nullptr;
    TListBox* lbPublished = nullptr;
    TPanel* pnBottom = nullptr;
    TLabel* lbModified = nullptr;
    TButton* btnSave = nullptr;
    TButton* btnReload = nullptr;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    class THostDesigner;
    friend class THostDesigner;
    void SetModified(bool value);
    void FillComponents();
    void FillVerbs();
    void FillProperties();
    void FormChanged();
    void FillComponentMenu();
    String UniqueName(const String& className) const;
    // Says which references of the file just read name no component of the form.
    void ReportUnresolved();
    // The references that a save would lose, and whether the user lets them go.
    bool ConfirmLostReferences(const String& fileName);
    // Whether the form may be written over its file as it is on disk now: true when the file is
    // as this host last read or wrote it, or the user chose to overwrite it; false otherwise (a
    // reload the user chose has been done then).
    bool ConfirmOverwrite();

    std::unique_ptr<THostDesigner> FDesigner;
    std::unique_ptr<TDesignSurface> FSurface;
    TComponent* FSelected = nullptr;
    String FFileName;
    bool FModified = false;
    std::vector<TUnresolvedReference> FUnresolved;
    // The file's text as this host last read or wrote it.
    String FDiskText;
    // The editors behind the lines of lbEditorProps (sub-property lines have none).
    std::vector<std::unique_ptr<TPropertyEditor>> FEditors;
    std::vector<TPropertyEditor*> FEditorOfLine;
    std::vector<TButton*> FVerbButtons;
};

} // namespace plat
