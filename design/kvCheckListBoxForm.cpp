/*
 * Builds a borderless picker in code: OK and Cancel sit on a bottom panel, and a check list box
 * fills the rest of the form. The constructor fills the list and checks the words of the incoming
 * ";"-list. DoClose collects the checked items only when the form closes with OK. After Cancel,
 * CheckedText keeps whatever it held before, which is empty for a new form.
 */
#include "design/kvCheckListBoxForm.h"

#include "foundation/kvConsts.h"

namespace kv {

TCheckListBoxForm::TCheckListBoxForm(TComponent* Owner, const TStrings* Items, const String& Selected)
    : TForm(Owner) {
    SetBorderStyle(TFormBorderStyle::bsNone);
    SetClientWidth(174);
    SetClientHeight(132);

    BottomPanel = new TPanel(this);
    BottomPanel->SetParent(this);
    BottomPanel->SetAlign(alBottom);
    BottomPanel->SetHeight(30);
    BottomPanel->SetBevelOuter(TBevelCut::bvNone);
    BottomPanel->SetCaption(String());
    OKBtn = new TButton(this);
    OKBtn->SetParent(BottomPanel);
    OKBtn->SetBounds(8, 3, 75, 24);
    OKBtn->SetCaption("OK");
    OKBtn->SetDefault(true);
    OKBtn->SetModalResult(mrOk);
    CancelBtn = new TButton(this);
    CancelBtn->SetParent(BottomPanel);
    CancelBtn->SetBounds(91, 3, 75, 24);
    CancelBtn->SetCaption("Cancel");
    CancelBtn->SetCancel(true);
    CancelBtn->SetModalResult(mrCancel);

    CheckListBox = new TXPCheckListBox(this);
    CheckListBox->SetParent(this);
    CheckListBox->SetAlign(alClient);
    if (Items != nullptr) CheckListBox->Items()->Assign(Items);
    // ExtractWord moves pos forward past each word, and the loop ends once pos passes the end of
    // Selected. An empty Selected checks nothing.
    for (Integer pos = 1; pos <= static_cast<Integer>(Selected.size());) {
        const String word = ExtractWord(Selected, pos);
        for (Integer i = 0; i < CheckListBox->Count(); ++i)
            if (CheckListBox->Items()->Strings(i) == word) {
                CheckListBox->SetChecked(i, true);
                break;
            }
    }
    AfterConstruction();
}

void TCheckListBoxForm::DoClose(TCloseAction& Action) {
    TForm::DoClose(Action);
    // Runs after the base close handling. Any result other than mrOk leaves FCheckedText
    // untouched.
    if (ModalResult() != mrOk) return;
    String text;
    for (Integer i = 0; i < CheckListBox->Count(); ++i)
        if (CheckListBox->Checked(i)) {
            // With "A" and "C" checked and "B" not, the result is "A; C".
            if (!text.empty()) text += "; ";
            text += CheckListBox->Items()->Strings(i);
        }
    FCheckedText = text;
}

} // namespace kv
