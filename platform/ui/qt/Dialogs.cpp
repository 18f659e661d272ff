// Message boxes and common dialogs, shown through the dialog hooks.

#include "platform/ui/qt/Dialogs.h"

#include "platform/ui/qt/Printers.h"

namespace plat {

// ---------------------------------------------------------------- Hooks
TDialogHooks& DialogHooks() {
    // The hooks are created on first use and never deleted, so calls made while other statics are
    // being torn down still find them.
    static auto* hooks = new TDialogHooks;
    return *hooks;
}

// FSaved copies the hooks in place before they are replaced. Scopes that nest and are destroyed in
// reverse order therefore put each earlier set back in turn.
TDialogHooksScope::TDialogHooksScope(TDialogHooks hooks) : FSaved(DialogHooks()) {
    DialogHooks() = std::move(hooks);
}

TDialogHooksScope::~TDialogHooksScope() {
    // Moving FSaved back restores every hook at once, including ones the scope left empty.
    DialogHooks() = std::move(FSaved);
}

// ---------------------------------------------------------------- Message dialogs
TModalResult ModalResultOf(TMsgDlgBtn button) {
    // mbHelp gives mrNone, as does any value outside the enumeration (the final return).
    switch (button) {
    case TMsgDlgBtn::mbYes:
        return mrYes;
    case TMsgDlgBtn::mbNo:
        return mrNo;
    case TMsgDlgBtn::mbOK:
        return mrOk;
    case TMsgDlgBtn::mbCancel:
        return mrCancel;
    case TMsgDlgBtn::mbAbort:
        return mrAbort;
    case TMsgDlgBtn::mbRetry:
        return mrRetry;
    case TMsgDlgBtn::mbIgnore:
        return mrIgnore;
    case TMsgDlgBtn::mbAll:
        return mrAll;
    case TMsgDlgBtn::mbNoToAll:
        return mrNoToAll;
    case TMsgDlgBtn::mbYesToAll:
        return mrYesToAll;
    case TMsgDlgBtn::mbHelp:
        return mrNone;
    }
    return mrNone;
}

String ButtonCaption(TMsgDlgBtn button) {
    // A "&" marks the letter underlined as the button's access key. OK and Cancel have none.
    switch (button) {
    case TMsgDlgBtn::mbYes:
        return "&Yes";
    case TMsgDlgBtn::mbNo:
        return "&No";
    case TMsgDlgBtn::mbOK:
        return "OK";
    case TMsgDlgBtn::mbCancel:
        return "Cancel";
    case TMsgDlgBtn::mbAbort:
        return "&Abort";
    case TMsgDlgBtn::mbRetry:
        return "&Retry";
    case TMsgDlgBtn::mbIgnore:
        return "&Ignore";
    case TMsgDlgBtn::mbAll:
        return "&All";
    case TMsgDlgBtn::mbNoToAll:
        return "N&o to All";
    case TMsgDlgBtn::mbYesToAll:
        return "Yes to &All";
    case TMsgDlgBtn::mbHelp:
        return "&Help";
    }
    return String();
}

// mtCustom has no caption of its own, so ShowMessageDlg and its callers put the application's
// title in its place.
String MsgDlgCaption(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtWarning:
        return "Warning";
    case TMsgDlgType::mtError:
        return "Error";
    case TMsgDlgType::mtInformation:
        return "Information";
    case TMsgDlgType::mtConfirmation:
        return "Confirm";
    case TMsgDlgType::mtCustom:
        return String();
    }
    return String();
}

// A caption in Captions wins over the standard one. With Captions {mbYes: "&Save"}, mbYes reads
// "&Save" and mbNo still reads "&No".
String TMessageDlgRequest::CaptionOf(TMsgDlgBtn button) const {
    const auto own = Captions.find(button);
    return own != Captions.end() ? own->second : ButtonCaption(button);
}

namespace {
// The request is taken by value, so the defaults filled in here never reach the caller's copy.
TModalResult ShowMessageDlg(TMessageDlgRequest request) {
    // The platform's default button: OK, else Yes, else the first one there is.
    for (TMsgDlgBtn b : {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbYes})
        if (request.Buttons.Contains(b)) {
            // Any DefaultButton the request already held is overridden whenever OK or Yes is among
            // the buttons.
            request.DefaultButton = b;
            break;
        }
    // Without OK or Yes, the first button in enumeration order becomes the default. {mbAbort,
    // mbRetry, mbIgnore} gives mbAbort. An empty set leaves mbOK, although it is not shown.
    if (!request.Buttons.Contains(request.DefaultButton))
        for (int i = 0; i <= static_cast<int>(TMsgDlgBtn::mbHelp); ++i)
            if (request.Buttons.Contains(static_cast<TMsgDlgBtn>(i))) {
                request.DefaultButton = static_cast<TMsgDlgBtn>(i);
                break;
            }
    // Only an empty caption is filled. mtCustom needs the title because MsgDlgCaption gives it
    // nothing.
    if (request.Caption.empty())
        request.Caption = request.DlgType == TMsgDlgType::mtCustom ? Application()->Title()
                                                                   : MsgDlgCaption(request.DlgType);
    auto& hook = DialogHooks().MessageDlg;
    // Without a hook nothing is shown, and CancelMouseMode is not called.
    if (!hook) return mrNone;
    CancelMouseMode();
    return hook(request);
}
} // namespace

// The help context is accepted but not used.
TModalResult MessageDlg(const String& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, Longint) {
    TMessageDlgRequest request;
    request.Message = msg;
    request.DlgType = dlgType;
    request.Buttons = buttons;
    return ShowMessageDlg(std::move(request));
}

TModalResult MessageDlgPos(const String& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, Longint, Integer x,
                           Integer y) {
    TMessageDlgRequest request;
    request.Message = msg;
    request.DlgType = dlgType;
    request.Buttons = buttons;
    // A negative coordinate on either axis means no position. For (-1, 200), Position is stored
    // but HasPosition is false.
    request.HasPosition = x >= 0 && y >= 0;
    request.Position = TPoint(x, y);
    return ShowMessageDlg(std::move(request));
}

TModalResult MessageDlgCaptions(const String& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                                std::map<TMsgDlgBtn, String> captions) {
    TMessageDlgRequest request;
    request.Message = msg;
    request.DlgType = dlgType;
    request.Buttons = buttons;
    // Own captions change only the text. The hook still answers with the button's modal result.
    request.Captions = std::move(captions);
    return ShowMessageDlg(std::move(request));
}

void ShowMessage(const String& msg) {
    TMessageDlgRequest request;
    // The caption is set here, so ShowMessageDlg leaves it as it is. The modal result is
    // discarded.
    request.Caption = Application()->Title();
    request.Message = msg;
    request.DlgType = TMsgDlgType::mtCustom;
    request.Buttons = TMsgDlgButtons{TMsgDlgBtn::mbOK};
    ShowMessageDlg(std::move(request));
}

void ShowMessageFmt(std::string_view fmt, FormatArgs args) {
    ShowMessage(Format(fmt, args));
}

bool InputQuery(const String& caption, const String& prompt, String& value) {
    auto& hook = DialogHooks().InputQuery;
    if (!hook) return false;
    CancelMouseMode();
    // The hook edits a copy, so value stays as it was when the hook returns false, even if the
    // hook changed its argument.
    String answer = value;
    if (!hook(caption, prompt, answer)) return false;
    value = answer;
    return true;
}

String InputBox(const String& caption, const String& prompt, const String& defaultValue) {
    String value = defaultValue;
    // The result can be ignored because value changes only on confirmation, which leaves
    // defaultValue after a cancel.
    InputQuery(caption, prompt, value);
    return value;
}

Integer MessageBox(const String& text, const String& caption, Cardinal flags) {
    TMessageDlgRequest request;
    request.Caption = caption.empty() ? Application()->Title() : caption;
    request.Message = text;
    // The low four bits pick the buttons. Values 6 to 15 fall back to OK alone, like MB_OK.
    switch (flags & 0xF) {
    case MB_OKCANCEL:
        request.Buttons = TMsgDlgButtons{mbOK, mbCancel};
        break;
    case MB_ABORTRETRYIGNORE:
        request.Buttons = TMsgDlgButtons{mbAbort, mbRetry, mbIgnore};
        break;
    case MB_YESNOCANCEL:
        request.Buttons = TMsgDlgButtons{mbYes, mbNo, mbCancel};
        break;
    case MB_YESNO:
        request.Buttons = TMsgDlgButtons{mbYes, mbNo};
        break;
    case MB_RETRYCANCEL:
        request.Buttons = TMsgDlgButtons{mbRetry, mbCancel};
        break;
    default:
        request.Buttons = TMsgDlgButtons{mbOK};
        break;
    }
    // Bits 4 to 7 pick the icon. No icon, or an unknown one, gives mtCustom, whose caption was
    // already settled above.
    switch (flags & 0xF0) {
    case MB_ICONERROR:
        request.DlgType = TMsgDlgType::mtError;
        break;
    case MB_ICONQUESTION:
        request.DlgType = TMsgDlgType::mtConfirmation;
        break;
    case MB_ICONWARNING:
        request.DlgType = TMsgDlgType::mtWarning;
        break;
    case MB_ICONINFORMATION:
        request.DlgType = TMsgDlgType::mtInformation;
        break;
    default:
        request.DlgType = TMsgDlgType::mtCustom;
        break;
    }
    // The default button counts from the left of the platform's button order.
    std::vector<TMsgDlgBtn> shown;
    // MessageBox does not use ShowMessageDlg's default rule. The default is found by position in
    // this fixed order instead.
    for (TMsgDlgBtn b : {mbAbort, mbRetry, mbIgnore, mbYes, mbNo, mbOK, mbCancel})
        if (request.Buttons.Contains(b)) shown.push_back(b);
    // Bits 8 and 9 give the index. MB_YESNOCANCEL | MB_DEFBUTTON3 shows Yes, No, Cancel with def
    // 2, so the default is Cancel. MB_YESNO | MB_DEFBUTTON3 gives def 2, which is past the two
    // buttons, so DefaultButton stays at mbOK.
    const size_t def = (flags >> 8) & 0x3;
    auto& hook = DialogHooks().MessageDlg;
    if (def < shown.size()) request.DefaultButton = shown[def];
    // 0 matches no ID, which tells the caller that nothing was shown.
    if (!hook) return 0;
    CancelMouseMode();
    switch (hook(request)) {
    case mrOk:
        return IDOK;
    case mrCancel:
        return IDCANCEL;
    case mrAbort:
        return IDABORT;
    case mrRetry:
        return IDRETRY;
    case mrIgnore:
        return IDIGNORE;
    case mrYes:
        return IDYES;
    case mrNo:
        return IDNO;
    default:
        // Closed without a button: the platform answers Cancel where there is one, and OK for a
        // box whose only button is OK.
        if (request.Buttons.Contains(mbCancel)) return IDCANCEL;
        // A box closed without a button and with neither Cancel nor OK alone (Yes/No, for example)
        // answers 0.
        return request.Buttons == TMsgDlgButtons{mbOK} ? IDOK : 0;
    }
}

namespace {

// Application()->MessageBox is answered here as soon as the UI layer is loaded.
[[maybe_unused]] const bool MessageBoxHookInstalled = [] {
    // This runs once while this file's statics are initialized. The flag only gives the lambda a
    // place to run.
    SetMessageBoxHook([](const String& text, const String& caption, Cardinal flags) {
        return MessageBox(text, caption, flags);
    });
    return true;
}();

} // namespace

// ---------------------------------------------------------------- Common dialogs
bool TCommonDialog::Execute() {
    auto& hook = DialogHooks().Execute;
    // Without a hook, Execute returns false before OnShow is raised.
    if (!hook) return false;
    if (OnShow) OnShow(this);
    // The token is taken before the hook runs. If the dialog is destroyed while the hook is open,
    // nothing below touches its members.
    auto life = LifeToken();
    CancelMouseMode();
    const bool ok = hook(*this);
    if (life.expired()) return ok;
    // Confirmed settles the answer before OnClose, so the handler sees the final file name or
    // page. OnClose runs on cancel too.
    if (ok) Confirmed();
    if (OnClose) OnClose(this);
    return ok;
}

TOpenDialog::TOpenDialog(TComponent* owner) : TCommonDialog(owner), FFiles(std::make_unique<TStringList>()) {}

TOpenDialog::~TOpenDialog() = default;

std::vector<TFileFilter> TOpenDialog::Filters() const {
    std::vector<TFileFilter> result;
    size_t start = 0;
    std::vector<String> parts;
    // Each "|" splits. "Text|*.txt|All|*.*" gives four parts and two filters. An empty Filter
    // gives the single part "".
    for (;;) {
        const size_t bar = FFilter.find('|', start);
        parts.push_back(FFilter.substr(start, bar == String::npos ? String::npos : bar - start));
        if (bar == String::npos) break;
        start = bar + 1;
    }
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        result.push_back({parts[i], parts[i + 1]});
    // A lone description without a pattern: its text is the pattern too.
    if (parts.size() % 2 == 1 && !parts.back().empty()) result.push_back({parts.back(), parts.back()});
    return result;
}

void TOpenDialog::Confirmed() {
    String ext = FDefaultExt;
    // Only one leading dot is removed.
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    auto withExt = [&](const String& name) {
        if (ext.empty() || name.empty()) return name;
        const size_t slash = name.find_last_of('/');
        const size_t dot = name.find_last_of('.');
        // A name keeps its own extension only when a dot follows the last "/". "/a.b/report"
        // becomes "/a.b/report.vx" with ext "vx", while ".profile" is kept as it is.
        if (dot != String::npos && (slash == String::npos || dot > slash)) return name;
        return name + "." + ext;
    };
    FFileName = withExt(FFileName);
    for (int i = 0; i < FFiles->Count(); ++i)
        FFiles->SetStrings(i, withExt(FFiles->Strings(i)));
    // A hook that filled only FileName still leaves it in Files.
    if (FFiles->Count() == 0 && !FFileName.empty()) FFiles->Add(FFileName);
}

TFontDialog::TFontDialog(TComponent* owner) : TCommonDialog(owner), FFont(std::make_unique<TFont>()) {}
TFontDialog::~TFontDialog() = default;

TColorDialog::TColorDialog(TComponent* owner)
    : TCommonDialog(owner), FCustomColors(std::make_unique<TStringList>()) {}
TColorDialog::~TColorDialog() = default;

void TPrintDialog::ResetPage() {
    // A zero dmFields means no page setting is applied unless the hook fills one in.
    FPageDevMode = TDevMode{0};
    FMargins = TPrinterMargins();
    FMarginsChanged = false;
}

bool TPrintDialog::Execute() {
    // The page is reset before every showing, so one run's paper, orientation or margins never
    // carry into the next.
    ResetPage();
    return TCommonDialog::Execute();
}

void TPrintDialog::Confirmed() {
    if (FPrintRange == TPrintRange::prPageNums && FMinPage <= FMaxPage) {
        FFromPage = std::max(FMinPage, std::min(FFromPage, FMaxPage));
        // With MinPage 1 and MaxPage 10, From 0 becomes 1 and To 20 becomes 10. From 5 with To 3
        // raises To to 5. When MinPage exceeds MaxPage, both are left as they are.
        FToPage = std::max(FFromPage, std::min(FToPage, FMaxPage));
    }
    TPrinter* printer = Printer();
    if (FPrintToFile) {
        // Never a queue instead: without a file name the print fails rather than go to paper.
        printer->SetPrinterIndex(-1);
        printer->SetFileName(FFileName);
    } else {
        // What is printed next goes to the queue chosen here; a name the print system does not know
        // (it may have gone meanwhile) leaves the printer as it was.
        printer->Refresh();
        // An empty PrinterName means the default printer.
        const String name = FPrinterName.empty() ? DefaultPrinterName() : FPrinterName;
        const int index = printer->Printers()->IndexOf(name);
        if (index >= 0) printer->SetPrinterIndex(index);
    }
    // The page the dialog shows goes to the printer chosen (which started from its own defaults),
    // as far as the dialog offered it.
    TDevMode page = FPageDevMode;
    // Settings the dialog did not offer are dropped, so the printer keeps its own for them.
    if (!FPageSettings.Contains(TPrintPageSetting::psOrientation)) page.dmFields &= ~DM_ORIENTATION;
    if (!FPageSettings.Contains(TPrintPageSetting::psPaper))
        page.dmFields &= ~(DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH);
    // When no field is left, the printer's device mode is not opened at all.
    if (page.dmFields != 0) {
        TPrinterText device, driver, port;
        THandle mode = 0;
        printer->GetPrinter(device, driver, port, mode);
        // If the device mode cannot be locked, no page setting is applied.
        if (TDevMode* dm = LockDevMode(mode)) {
            if (page.dmFields & DM_ORIENTATION) dm->dmOrientation = page.dmOrientation;
            if (page.dmFields & DM_PAPERSIZE) dm->dmPaperSize = page.dmPaperSize;
            if (page.dmFields & DM_PAPERWIDTH) dm->dmPaperWidth = page.dmPaperWidth;
            if (page.dmFields & DM_PAPERLENGTH) dm->dmPaperLength = page.dmPaperLength;
            // Fields are added to the printer's, never cleared, so settings the dialog did not
            // hold stay as they were.
            dm->dmFields |= page.dmFields;
            UnlockDevMode(mode);
        }
    }
    // Margins go to the printer only when the dialog changed them and offered them.
    if (FMarginsChanged && FPageSettings.Contains(TPrintPageSetting::psMargins))
        printer->SetMargins(FMargins);
}

} // namespace plat
