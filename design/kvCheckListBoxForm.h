#pragma once
// A borderless picker of several names from a list (the attribute fields of a lookup table in the
// dimension map editor): it reads and returns the choice as a ";"-list.

#include "foundation/ui/kvComponents.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/StdCtrls.h"

namespace kv {

class TCheckListBoxForm : public TForm {
public:
    // Lists Items and checks, for each word of the ";"-list Selected, the first item equal to it
    // (case-sensitive); words that name no item are dropped.
    TCheckListBoxForm(TComponent* Owner, const TStrings* Items, const String& Selected);

    // The checked items in list order joined by "; ", taken when the form closes with OK.
    const String& CheckedText() const { return FCheckedText; }

    TXPCheckListBox* CheckListBox = nullptr;
    TPanel* BottomPanel = nullptr;
    TButton* OKBtn = nullptr;
    TButton* CancelBtn = nullptr;

protected:
    void DoClose(TCloseAction& Action) override;

private:
    String FCheckedText;
};

} // namespace kv
