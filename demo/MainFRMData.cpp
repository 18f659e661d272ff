// The commands of "Working with Cube" and "Working with Grid": activating the cube over the
// sample query, saving and loading cube data with the user's own block, appending the newer
// orders, and saving and loading grid data and grid state.

#include <vector>

#include "demo/MainFRM.h"
#include "platform/runtime/Streams.h"

namespace vxdemo {

namespace {

// Flags of the saved container: cube data, pivot states, the current pivot state.
constexpr Integer SaveCubeData = 1, SavePivotStates = 2, SaveCurrentState = 4;

// The save dialog says what it saves while the question before closing the cube uses it.
class TDialogTitle {
public:
    TDialogTitle(TOpenDialog* dialog, const String& title) : FDialog(dialog), FSaved(dialog->Title()) {
        dialog->SetTitle(title);
    }
    ~TDialogTitle() { FDialog->SetTitle(FSaved); }
    TDialogTitle(const TDialogTitle&) = delete;
    TDialogTitle& operator=(const TDialogTitle&) = delete;

private:
    TOpenDialog* FDialog;
    String FSaved;
};

} // namespace

bool TMainFRM::ExecuteVxDialog(TOpenDialog* Dialog) {
    Dialog->SetFileName("*.vx");
    return Dialog->Execute();
}

void TMainFRM::Fetchfromdatabase1Click(TObject* Sender) {
    Quarlex1->SetActive(true);
    if (Grid->SummarySettings()->FindDisplayName("quantity") == nullptr) ShowMessage("nil!");
    ResetChartToolbar();
}

bool TMainFRM::SaveCubeFile() {
    if (!Quarlex1->Active() || !ExecuteVxDialog(SaveDialog)) return false;
    const String text = UserDataText;
    Quarlex1->SaveToFile(SaveDialog->FileName(), text.data(), static_cast<Integer>(text.size()));
    FactTableEdited = false;
    return true;
}

bool TMainFRM::SaveGridFile(Integer Flags) {
    if (!Quarlex1->Active() || !ExecuteVxDialog(SaveDialog)) return false;
    Grid->SaveToFile(SaveDialog->FileName(), Flags);
    if (Flags & SaveCubeData) FactTableEdited = false;
    if (Flags & SavePivotStates) SavedPivotStates = PivotStatesImage();
    return true;
}

String TMainFRM::PivotStatesImage() const {
    TStringStream image;
    Grid->GridInfo()->PivotStates()->WriteStream(image);
    return image.DataString();
}

bool TMainFRM::HasUnsavedFactEdits() const {
    return Quarlex1->Active() && FactTableEdited;
}

bool TMainFRM::HasUnsavedPivotStates() const {
    return Quarlex1->Active() && PivotStatesImage() != SavedPivotStates;
}

bool TMainFRM::ConfirmDiscardCube(const String& Action) {
    const bool facts = HasUnsavedFactEdits(), states = HasUnsavedPivotStates();
    if (!facts && !states) return true;
    const String what = facts && states ? "The fact table edits and the named pivot states"
                        : facts         ? "The fact table edits"
                                        : "The named pivot states";
    const TModalResult answer = MessageDlgCaptions(
        what + " of the open cube are not saved to a file.\n\nSave them before " + Action + "?",
        mtConfirmation, mbYesNoCancel, {{mbYes, "&Save"}, {mbNo, "&Discard"}});
    if (answer == mrNo) return true;
    if (answer != mrYes) return false;
    // One file holds what would be lost: a grid data file holds the cube's data with the states.
    // A save that fails raises, and the cube stays open.
    if (states) {
        TDialogTitle title(SaveDialog, facts ? "Save Grid data to file" : "Save grid state to file");
        return SaveGridFile(facts ? SaveCubeData | SavePivotStates | SaveCurrentState
                                  : SavePivotStates | SaveCurrentState);
    }
    TDialogTitle title(SaveDialog, "Save Cube data to file");
    return SaveCubeFile();
}

void TMainFRM::FormCloseQuery(TObject* Sender, bool& CanClose) {
    CanClose = ConfirmDiscardCube("quitting");
}

void TMainFRM::SaveCubedatatofile1Click(TObject* Sender) {
    SaveCubeFile();
}

void TMainFRM::LoadCubedatafromfile1Click(TObject* Sender) {
    if (!ConfirmDiscardCube("loading cube data")) return;
    if (!ExecuteVxDialog(LoadDialog)) return;
    // The reader copies at most the buffer's capacity and says how much it copied; only that is
    // shown, so a file with a shorter (or no) block never shows stale or uninitialised bytes.
    std::vector<char> buffer(String(UserDataText).size(), '\0');
    const Integer copied =
        Quarlex1->LoadFromFile(LoadDialog->FileName(), buffer.data(), static_cast<Integer>(buffer.size()));
    ShowMessage(String(buffer.data(), static_cast<size_t>(std::max<Integer>(copied, 0))));
}

void TMainFRM::UpdateFactTable1Click(TObject* Sender) {
    if (FactTableUpdated) {
        ShowMessage("Cube already updated");
        return;
    }
    // Appending needs an active cube; on an inactive one the command leaves query and flag alone.
    if (!Quarlex1->Active()) return;
    qrFact->SQL().SetText(FactSqlFrom);
    try {
        Quarlex1->RefreshFactTable(true);
    } catch (...) {
        // A failed read leaves the cube inactive; the query must read the older orders again.
        qrFact->Close();
        qrFact->SQL().SetText(FactSqlBefore);
        FactTableUpdated = false;
        throw;
    }
    FactTableUpdated = true;
    qrFact->Close();
}

void TMainFRM::Closecube1Click(TObject* Sender) {
    if (!ConfirmDiscardCube("closing the cube")) return;
    Quarlex1->SetActive(false);
}

void TMainFRM::Quarlex1AfterOpen(TObject* Sender) {
    qrFact->Close();
    // A cube read anew, from the database or a file, has no edits of its own yet; the named
    // states a grid file brings are taken as saved once it is read.
    FactTableEdited = false;
    SavedPivotStates = PivotStatesImage();
}

void TMainFRM::Quarlex1AfterClose(TObject* Sender) {
    qrFact->SQL().SetText(FactSqlBefore);
    FactTableUpdated = false;
    FactTableEdited = false;
}

void TMainFRM::SaveGriddatatofile1Click(TObject* Sender) {
    SaveGridFile(SaveCubeData | SavePivotStates | SaveCurrentState);
}

void TMainFRM::Savegridstatetofile1Click(TObject* Sender) {
    SaveGridFile(SavePivotStates | SaveCurrentState);
}

void TMainFRM::LoadGriddatafromfile1Click(TObject* Sender) {
    if (!ConfirmDiscardCube("loading grid data")) return;
    if (!ExecuteVxDialog(LoadDialog)) return;
    Grid->LoadFromFile(LoadDialog->FileName());
    SavedPivotStates = PivotStatesImage();
}

void TMainFRM::Loadgridstatefromfile1Click(TObject* Sender) {
    if (!ConfirmDiscardCube("loading a grid state")) return;
    if (!ExecuteVxDialog(LoadDialog)) return;
    Grid->LoadFromFile(LoadDialog->FileName());
    SavedPivotStates = PivotStatesImage();
}

void TMainFRM::GridEditFactTable(TObject* Sender, TDataSet* ModifiedRecords, bool& Accept) {
    Accept = true;
    if (ModifiedRecords != nullptr && ModifiedRecords->RecordCount() != 0) FactTableEdited = true;
}

} // namespace vxdemo
