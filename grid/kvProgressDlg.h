#pragma once
// The small modal window a cube shows while it builds its data: it starts the build once it is
// first activated, shows a running count every 500 rows, lets the user cancel, keeps whatever
// the build raised and closes itself when the build ends. The grid package installs it as the
// cubes' build runner when it is loaded.

#include <exception>
#include <functional>

#include "engine/kvQuarlex.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/StdCtrls.h"

namespace kv {

class THProgressDlg;
using TProgressBuildEvent = std::function<void(THProgressDlg* Sender)>;

class THProgressDlg : public TForm, public IBuildProgress {
public:
    explicit THProgressDlg(TComponent* AOwner);

    TStaticText* StatusText = nullptr;
    TLabel* ProgressText = nullptr;
    TButton* CancelButton = nullptr;

    // Set by Cancel and at the end of every build.
    bool Cancelled = false;
    // Rows counted since Init.
    Integer StepCount = 0;
    bool InProgress = false;
    bool Finished = false;
    // The message of what the build raised, empty when nothing.
    String ErrorText;
    TProgressBuildEvent OnBuild;
    // The format of the shown count ("Rows read: %.0n"); empty shows the plain number.
    String ProgressFormat;

    // What the build raised, null when it succeeded (or never ran). An exception without a
    // message is a failure all the same, which ErrorText alone cannot tell.
    std::exception_ptr Failure() const { return FFailure; }

    void FormCreate(TObject* Sender);
    void FormActivate(TObject* Sender);
    void CancelButtonClick(TObject* Sender);
    // Runs the build; the handler of the WM_USER the dialog posts to itself on activation, so the
    // build runs inside the modal loop with the dialog already on screen.
    void StartBuild(TMessage& Message);

    void Init() override;
    Integer UpdateProgress() override;
    void SetProgressFormat(const String& format) override { ProgressFormat = format; }
    void SetCaption(const String& caption) override { TForm::SetCaption(caption); }
    void ShowStatus(const String& Text);

private:
    Integer FStepCounter = 0;
    std::exception_ptr FFailure;
};

// The cubes' build runner: the build inside a modal THProgressDlg captioned caption; returns
// what the build raised.
std::exception_ptr RunBuildWithProgressDialog(TCustomQuarlex& cube, const String& caption,
                                              const std::function<void(IBuildProgress&)>& build);

} // namespace kv
