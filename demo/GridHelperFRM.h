#pragma once
// The grid explorer: an always-on-top tool window whose memo tells what lies under the mouse in
// the main window's grid (the main window fills it as the mouse moves).

#include <vector>

#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/StdCtrls.h"

namespace vxdemo {

using namespace plat;

class TfmGridHelper : public TForm {
public:
    explicit TfmGridHelper(TComponent* AOwner);
    ~TfmGridHelper() override;

    void FormShow(TObject* Sender);
    // Brings the memo up to date line by line: a line that differs is replaced, a missing one
    // appended, and lines beyond the new list are deleted so nothing of a longer earlier list
    // stays behind.
    void ShowLines(const std::vector<String>& Lines);

    TMemo* Memo = nullptr;
};

extern TfmGridHelper* fmGridHelper;

} // namespace vxdemo
