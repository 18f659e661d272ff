#include "grid/kvProgressDlg.h"

#include "foundation/kvResStr.h"

namespace kv {

namespace {
constexpr Integer ProgressShowEvery = 500;
} // namespace

THProgressDlg::THProgressDlg(TComponent* AOwner) : TForm(AOwner) {
    SetBorderStyle(TFormBorderStyle::bsDialog);
    // FormCreate places the dialog itself, a third of the way down the screen; a centring
    // position would move it again when it is shown.
    SetPosition(TPosition::poDesigned);
    SetClientWidth(394);
    SetClientHeight(88);

    StatusText = new TStaticText(this);
    StatusText->SetParent(this);
    StatusText->SetAutoSize(false);
    StatusText->SetBounds(8, 0, 55, 17);
    StatusText->SetAlignment(TAlignment::taCenter);
    StatusText->SetShowAccelChar(false);
    StatusText->SetVisible(false);

    ProgressText = new TLabel(this);
    ProgressText->SetParent(this);
    ProgressText->SetShowAccelChar(false);
    ProgressText->SetLeft(8);
    ProgressText->SetTop(24);

    CancelButton = new TButton(this);
    CancelButton->SetParent(this);
    CancelButton->SetBounds(152, 56, 75, 25);
    CancelButton->SetModalResult(mrCancel);
    CancelButton->SetCancel(true);
    CancelButton->SetCaption(LoadResString(_kvCancel));
    CancelButton->OnClick = [this](TObject* sender) { CancelButtonClick(sender); };
    ProgressText->SetVisible(true);

    SetMessageHandler(WM_USER, [this](TMessage& m) { StartBuild(m); });
    // The close box is the Cancel button: during the build it only asks the build to stop (the
    // dialog closes when the build has ended), so the build is never left running behind a
    // dialog that looks closed.
    auto inheritedClose = SetMessageHandler(WM_CLOSE, nullptr);
    SetMessageHandler(WM_CLOSE, [this, inheritedClose](TMessage& m) {
        Cancelled = true;
        if (InProgress) return;
        if (inheritedClose) inheritedClose(m);
    });
    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    OnActivate = [this](TObject* sender) { FormActivate(sender); };
    AfterConstruction();
}

void THProgressDlg::FormCreate(TObject* Sender) {
    SetBounds((Screen()->Width() - Width()) / 2, (Screen()->Height() - Height()) / 3, Width(), Height());
}

void THProgressDlg::FormActivate(TObject* Sender) {
    // Activation comes again whenever the user returns to the dialog; one build is all it runs.
    if (InProgress || Finished) return;
    PostMessage(this, WM_USER);
}

void THProgressDlg::StartBuild(TMessage& Message) {
    if (InProgress || Finished) return;
    InProgress = true;
    auto life = LifeToken();
    std::exception_ptr failure;
    String message;
    // A copy, so the handler outlives the call even if the build replaces it.
    if (const TProgressBuildEvent build = OnBuild) {
        try {
            build(this);
        } catch (const std::exception& e) {
            failure = std::current_exception();
            message = e.what();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (life.expired()) return;
    FFailure = failure;
    ErrorText = message;
    // Also without a build: a dialog that closed nothing would wait hidden for ever.
    SetModalResult(mrCancel);
    Hide();
    Finished = true;
    InProgress = false;
    Cancelled = true;
}

void THProgressDlg::CancelButtonClick(TObject* Sender) {
    Cancelled = true;
    if (Finished && CancelButton->ModalResult() != mrOk) SetModalResult(mrCancel);
}

void THProgressDlg::Init() {
    StepCount = 0;
    FStepCounter = 0;
}

Integer THProgressDlg::UpdateProgress() {
    ++StepCount;
    ++FStepCounter;
    if (FStepCounter >= ProgressShowEvery) {
        FStepCounter = 0;
        if (!Visible()) Show();
        // As a double: a single-precision count is wrong above 16,777,216 rows.
        ProgressText->SetCaption(ProgressFormat.empty()
                                     ? IntToStr(StepCount)
                                     : Format(ProgressFormat, {static_cast<double>(StepCount)}));
        Application()->ProcessMessages();
    }
    return Cancelled ? -1 : 0;
}

void THProgressDlg::ShowStatus(const String& Text) {
    if (!StatusText->Visible()) StatusText->SetVisible(true);
    StatusText->SetCaption(Text);
}

// ---------------------------------------------------------------- the cubes' build runner
namespace {

// Where no window system runs (a program without the UI backend) there is nothing to show or
// cancel, and the build runs as it would without the progress option.
class TSilentProgress : public IBuildProgress {
public:
    void Init() override {}
    void SetProgressFormat(const String&) override {}
    void SetCaption(const String&) override {}
    Integer UpdateProgress() override { return 0; }
};

} // namespace

std::exception_ptr RunBuildWithProgressDialog(TCustomQuarlex& cube, const String& caption,
                                              const std::function<void(IBuildProgress&)>& build) {
    try {
        if (Application()->Backend() == nullptr) {
            TSilentProgress silent;
            build(silent);
            return nullptr;
        }
        auto dialog = std::make_unique<THProgressDlg>(nullptr);
        dialog->OnBuild = [&build](THProgressDlg* sender) { build(*sender); };
        dialog->SetCaption(caption);
        dialog->ShowModal();
        return dialog->Failure();
    } catch (...) {
        return std::current_exception();
    }
}

namespace {
// The grid package brings the progress dialog to every cube with ShowProgressBar.
const bool RunnerInstalled = (SetQuarlexBuildRunner(RunBuildWithProgressDialog), true);
} // namespace

} // namespace kv
