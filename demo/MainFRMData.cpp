// The commands of "Working with Cube" and "Working with Grid": activating the cube over the
// sample query, saving and loading cube data with the user's own block, appending the newer
// orders, and saving and loading grid data and grid state.

#include <vector>

#include "demo/MainFRM.h"

namespace vxdemo {

namespace {

// Flags of the saved container: cube data, pivot states, the current pivot state.
constexpr Integer SaveCubeData = 1, SavePivotStates = 2, SaveCurrentState = 4;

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

void TMainFRM::SaveCubedatatofile1Click(TObject* Sender) {
    if (!Quarlex1->Active()) return;
    if (!ExecuteVxDialog(SaveDialog)) return;
    const String text = UserDataText;
    Quarlex1->SaveToFile(SaveDialog->FileName(), text.data(), static_cast<Integer>(text.size()));
}

void TMainFRM::LoadCubedatafromfile1Click(TObject* Sender) {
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
    Quarlex1->SetActive(false);
}

void TMainFRM::Quarlex1AfterOpen(TObject* Sender) {
    qrFact->Close();
}

void TMainFRM::Quarlex1AfterClose(TObject* Sender) {
    qrFact->SQL().SetText(FactSqlBefore);
    FactTableUpdated = false;
}

void TMainFRM::SaveGriddatatofile1Click(TObject* Sender) {
    if (!Quarlex1->Active()) return;
    if (!ExecuteVxDialog(SaveDialog)) return;
    Grid->SaveToFile(SaveDialog->FileName(), SaveCubeData | SavePivotStates | SaveCurrentState);
}

void TMainFRM::Savegridstatetofile1Click(TObject* Sender) {
    if (!Quarlex1->Active()) return;
    if (!ExecuteVxDialog(SaveDialog)) return;
    Grid->SaveToFile(SaveDialog->FileName(), SavePivotStates | SaveCurrentState);
}

void TMainFRM::LoadGriddatafromfile1Click(TObject* Sender) {
    if (!ExecuteVxDialog(LoadDialog)) return;
    Grid->LoadFromFile(LoadDialog->FileName());
}

void TMainFRM::Loadgridstatefromfile1Click(TObject* Sender) {
    if (!ExecuteVxDialog(LoadDialog)) return;
    Grid->LoadFromFile(LoadDialog->FileName());
}

void TMainFRM::GridEditFactTable(TObject* Sender, TDataSet* ModifiedRecords, bool& Accept) {
    Accept = true;
}

} // namespace vxdemo
