#include "grid/kvFactTableEditor.h"

#include "engine/kvQuarlex.h"
#include "foundation/kvResStr.h"
#include "platform/data/DataSet.h"

namespace kv {

TFactTableEditor::TFactTableEditor(TComponent* AOwner)
    : TForm(AOwner), FDataSource(std::make_unique<TDataSource>(nullptr)) {
    SetCaption("Fact Table Editor");
    SetPosition(TPosition::poScreenCenter);
    SetBounds(Left(), Top(), 523, 400);

    auto* top = new TPanel(this);
    top->SetParent(this);
    top->SetAlign(alTop);
    top->SetHeight(24);
    top->SetBevelOuter(TBevelCut::bvNone);
    top->SetCaption(String());
    Navigator = new TDBNavigator(this);
    Navigator->SetParent(top);
    Navigator->SetBounds(0, 1, 240, 22);
    Navigator->SetFlat(true);
    Navigator->SetDataSource(FDataSource.get());
    // The view takes edited rows only: a new or deleted row has no fact row to go back to.
    TButtonSet buttons = Navigator->VisibleButtons();
    buttons -= TNavigateBtn::nbInsert;
    buttons -= TNavigateBtn::nbDelete;
    Navigator->SetVisibleButtons(buttons);

    pnButtons = new TPanel(this);
    pnButtons->SetParent(this);
    pnButtons->SetAlign(alBottom);
    pnButtons->SetHeight(28);
    pnButtons->SetBevelOuter(TBevelCut::bvNone);
    pnButtons->SetCaption(String());
    btnOk = new TKVButton(this);
    btnOk->SetParent(pnButtons);
    btnOk->SetBounds(Width() - 200, 3, 90, 22);
    btnOk->SetAnchors(TAnchors{TAnchorKind::akRight, TAnchorKind::akBottom});
    btnOk->SetCaption("&Ok");
    btnOk->OnClick = [this](TObject* s) { btnOkClick(s); };
    btnOk->SetDefault(true);
    btnCancel = new TKVButton(this);
    btnCancel->SetParent(pnButtons);
    btnCancel->SetBounds(Width() - 104, 3, 90, 22);
    btnCancel->SetAnchors(TAnchors{TAnchorKind::akRight, TAnchorKind::akBottom});
    btnCancel->SetCaption("&Cancel");
    btnCancel->OnClick = [this](TObject* s) { btnCancelClick(s); };
    btnCancel->SetCancel(true);

    Grid = new TDBGrid(this);
    Grid->SetParent(this);
    Grid->SetAlign(alClient);
    Grid->SetDataSource(FDataSource.get());
    // OK and Cancel come last in the Tab order, after the rows they confirm; Ctrl+Tab leaves the
    // grid for them.
    pnButtons->SetTabOrder(ControlCount());
    AfterConstruction();
}

TFactTableEditor::~TFactTableEditor() {
    SetDataset(nullptr);
}

void TFactTableEditor::SetDataset(TkvMemoDataSet* DataSet) {
    if (DataSet == FDataSet) return;
    FDataSet = DataSet;
    FDataSource->SetDataSet(DataSet);
}

void TFactTableEditor::btnOkClick(TObject* Sender) {
    // The pending row first: a row the dataset refuses keeps the editor open with the error
    // shown, and is never reported as confirmed.
    if (FDataSet != nullptr &&
        (FDataSet->State() == TDataSetState::dsEdit || FDataSet->State() == TDataSetState::dsInsert))
        FDataSet->Post();
    SetModalResult(mrOk);
}

void TFactTableEditor::btnCancelClick(TObject* Sender) {
    SetModalResult(mrCancel);
    if (FDataSet != nullptr &&
        (FDataSet->State() == TDataSetState::dsEdit || FDataSet->State() == TDataSetState::dsInsert))
        FDataSet->Cancel();
}

namespace {

bool RunFactTableEditor(TGridInfo&, TkvMemoDataSet& dataSet) {
    auto editor = std::make_unique<TFactTableEditor>(nullptr);
    editor->SetDataset(&dataSet);
    return editor->ShowModal() == mrOk;
}

// The grid package brings the editor to every view that edits fact rows.
const bool RunnerInstalled = (SetFactTableEditorRunner(RunFactTableEditor), true);

} // namespace

} // namespace kv
