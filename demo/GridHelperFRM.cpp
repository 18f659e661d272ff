/*
 * A small read-only tool window. The constructor builds a memo that fills the client area and
 * hooks FormShow, which resets the text and makes the window translucent on each show. ShowLines
 * updates the memo inside one BeginUpdate/EndUpdate pair. The global fmGridHelper is cleared when
 * the form it points at is destroyed, so callers can test it for null.
 */
#include "demo/GridHelperFRM.h"

namespace vxdemo {

TfmGridHelper* fmGridHelper = nullptr;

TfmGridHelper::TfmGridHelper(TComponent* AOwner) : TForm(AOwner) {
    SetName("fmGridHelper");
    SetCaption("Grid explorer");
    SetBorderStyle(TFormBorderStyle::bsSizeToolWin);
    SetFormStyle(TFormStyle::fsStayOnTop);
    SetBounds(0, 0, 279, 205);
    Memo = new TMemo(this);
    Memo->SetName("Memo");
    Memo->SetParent(this);
    Memo->SetAlign(TAlign::alClient);
    Memo->SetReadOnly(true);
    OnShow = [this](TObject* Sender) { FormShow(Sender); };
}

TfmGridHelper::~TfmGridHelper() {
    // The global is cleared only when it points here, so destroying any other instance leaves it
    // alone.
    if (fmGridHelper == this) fmGridHelper = nullptr;
}

void TfmGridHelper::FormShow(TObject* Sender) {
    Memo->Lines()->SetText("Move mouse cursor into the grid data area...");
    SetAlphaBlend(true);
    // The window is made partly see-through, so the grid beneath it stays visible.
    SetAlphaBlendValue(200);
}

void TfmGridHelper::ShowLines(const std::vector<String>& Lines) {
    TStrings* memo = Memo->Lines();
    memo->BeginUpdate();
    try {
        for (size_t i = 0; i < Lines.size(); ++i) {
            const Integer index = static_cast<Integer>(i);
            if (index < memo->Count()) {
                // Only lines whose text differs are written.
                if (memo->Strings(index) != Lines[i]) memo->SetStrings(index, Lines[i]);
            } else {
                memo->Add(Lines[i]);
            }
        }
        while (memo->Count() > static_cast<Integer>(Lines.size()))
            memo->Delete(memo->Count() - 1);
    } catch (...) {
        memo->EndUpdate();
        throw;
    }
    memo->EndUpdate();
}

} // namespace vxdemo
