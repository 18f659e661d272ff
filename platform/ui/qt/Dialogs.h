#pragma once
// Common dialogs (open and save file, font, colour, print) and message boxes (MessageDlg,
// ShowMessage, InputBox, InputQuery, MessageBox).
//
// Every dialog is shown through the installed dialog hooks: the Qt backend installs native
// dialogs, and a test installs its own answers (see TDialogHooks). Without hooks nothing is
// shown: common dialogs return false, message dialogs mrNone and input boxes their default.
// Texts given to the dialogs are shown as plain text.

#include <functional>
#include <map>
#include <memory>

#include "platform/runtime/Lists.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/Printers.h"
#include "platform/ui/Graphics.h"

namespace plat {

// ---------------------------------------------------------------- Message dialogs
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
constexpr auto mtWarning = TMsgDlgType::mtWarning;
constexpr auto mtError = TMsgDlgType::mtError;
constexpr auto mtInformation = TMsgDlgType::mtInformation;
constexpr auto mtConfirmation = TMsgDlgType::mtConfirmation;
constexpr auto mtCustom = TMsgDlgType::mtCustom;

enum class TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp
};
using TMsgDlgButtons = Set<TMsgDlgBtn, 16>;
constexpr auto mbYes = TMsgDlgBtn::mbYes;
constexpr auto mbNo = TMsgDlgBtn::mbNo;
constexpr auto mbOK = TMsgDlgBtn::mbOK;
constexpr auto mbCancel = TMsgDlgBtn::mbCancel;
constexpr auto mbAbort = TMsgDlgBtn::mbAbort;
constexpr auto mbRetry = TMsgDlgBtn::mbRetry;
constexpr auto mbIgnore = TMsgDlgBtn::mbIgnore;
constexpr auto mbAll = TMsgDlgBtn::mbAll;
constexpr auto mbNoToAll = TMsgDlgBtn::mbNoToAll;
constexpr auto mbYesToAll = TMsgDlgBtn::mbYesToAll;
constexpr auto mbHelp = TMsgDlgBtn::mbHelp;
inline const TMsgDlgButtons mbYesNoCancel{mbYes, mbNo, mbCancel};
inline const TMsgDlgButtons mbYesAllNoAllCancel{mbYes, mbYesToAll, mbNo, mbNoToAll, mbCancel};
inline const TMsgDlgButtons mbOKCancel{mbOK, mbCancel};
inline const TMsgDlgButtons mbAbortRetryIgnore{mbAbort, mbRetry, mbIgnore};
inline const TMsgDlgButtons mbAbortIgnore{mbAbort, mbIgnore};

// The modal result a button gives.
TModalResult ModalResultOf(TMsgDlgBtn button);
// "&Yes", "OK", ... as the buttons show them.
String ButtonCaption(TMsgDlgBtn button);
// "Warning", "Error", "Information", "Confirm" ("" for mtCustom): the caption of a message dialog.
String MsgDlgCaption(TMsgDlgType type);

// One message box to show.
struct TMessageDlgRequest {
    String Caption;
    String Message;
    TMsgDlgType DlgType = TMsgDlgType::mtInformation;
    TMsgDlgButtons Buttons;
    TMsgDlgBtn DefaultButton = TMsgDlgBtn::mbOK;
    bool HasPosition = false;
    TPoint Position; // screen, top left, when HasPosition
    // Captions of the request's own in place of the standard ones (a question answered with
    // verbs: "&Save", "&Discard"); a button not named here keeps its standard caption.
    std::map<TMsgDlgBtn, String> Captions;
    String CaptionOf(TMsgDlgBtn button) const;
};

// The modal result of the button pressed (mrCancel when the box was closed otherwise and has a
// Cancel button, else mrNone... as the window system reports it).
TModalResult MessageDlg(const String& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, Longint helpCtx = 0);
TModalResult MessageDlgPos(const String& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, Longint helpCtx,
                           Integer x, Integer y);
// The same with captions of its own for some of the buttons (see TMessageDlgRequest::Captions);
// the modal result is still the button's own (mrYes for mbYes whatever it reads).
TModalResult MessageDlgCaptions(const String& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                                std::map<TMsgDlgBtn, String> captions);
// An information box with OK, titled with the application's title.
void ShowMessage(const String& msg);
void ShowMessageFmt(std::string_view fmt, FormatArgs args);
// Asks for a line of text; value is changed only when the user confirms.
bool InputQuery(const String& caption, const String& prompt, String& value);
// The text entered, or defaultValue when the user cancels.
String InputBox(const String& caption, const String& prompt, const String& defaultValue);

// The platform's message box: flags of MB_ buttons, icon and default button; returns an ID.
constexpr Cardinal MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
                   MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_ICONHAND = 0x10, MB_ICONERROR = 0x10,
                   MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30,
                   MB_ICONWARNING = 0x30, MB_ICONASTERISK = 0x40, MB_ICONINFORMATION = 0x40,
                   MB_DEFBUTTON1 = 0x0, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_APPLMODAL = 0x0,
                   MB_TASKMODAL = 0x2000;
constexpr Integer IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;
// Application.MessageBox: caption empty means the application's title.
Integer MessageBox(const String& text, const String& caption, Cardinal flags = MB_OK);

// ---------------------------------------------------------------- Common dialogs
class TCommonDialog : public TComponent {
public:
    explicit TCommonDialog(TComponent* owner) : TComponent(owner) {}
    // Shows the dialog; true when the user confirmed. The dialog's properties hold the answer.
    virtual bool Execute();
    Integer HelpContext() const { return FHelpContext; }
    void SetHelpContext(Integer value) { FHelpContext = value; }
    TNotifyEvent OnShow;
    TNotifyEvent OnClose;

protected:
    // Settles the answer after a confirmed dialog (a default extension, ...).
    virtual void Confirmed() {}

private:
    Integer FHelpContext = 0;
};

enum class TOpenOption {
    ofReadOnly,
    ofOverwritePrompt,
    ofHideReadOnly,
    ofNoChangeDir,
    ofShowHelp,
    ofNoValidate,
    ofAllowMultiSelect,
    ofExtensionDifferent,
    ofPathMustExist,
    ofFileMustExist,
    ofCreatePrompt,
    ofShareAware,
    ofNoReadOnlyReturn,
    ofNoTestFileCreate,
    ofNoNetworkButton,
    ofNoLongNames,
    ofOldStyleDialog,
    ofNoDereferenceLinks,
    ofEnableIncludeNotify,
    ofEnableSizing,
    ofDontAddToRecent,
    ofForceShowHidden
};
using TOpenOptions = Set<TOpenOption, 32>;

// One entry of a Filter: what the user reads and the patterns ("*.vx;*.bak").
struct TFileFilter {
    String Description;
    String Patterns;
};

class TOpenDialog : public TCommonDialog {
public:
    explicit TOpenDialog(TComponent* owner);
    ~TOpenDialog() override;

    // Added to a file name the user gave without an extension (a leading "." is ignored).
    const String& DefaultExt() const { return FDefaultExt; }
    void SetDefaultExt(const String& value) { FDefaultExt = value; }
    const String& FileName() const { return FFileName; }
    void SetFileName(const String& value) { FFileName = value; }
    // All names chosen (with ofAllowMultiSelect), the first being FileName.
    TStrings* Files() const { return FFiles.get(); }
    // "text|pattern|text|pattern..."
    const String& Filter() const { return FFilter; }
    void SetFilter(const String& value) { FFilter = value; }
    std::vector<TFileFilter> Filters() const;
    // 1-based; the filter chosen when the dialog closed.
    Integer FilterIndex() const { return FFilterIndex; }
    void SetFilterIndex(Integer value) { FFilterIndex = value; }
    const String& InitialDir() const { return FInitialDir; }
    void SetInitialDir(const String& value) { FInitialDir = value; }
    TOpenOptions Options() const { return FOptions; }
    void SetOptions(TOpenOptions value) { FOptions = value; }
    const String& Title() const { return FTitle; }
    void SetTitle(const String& value) { FTitle = value; }
    // Whether it is a save dialog.
    virtual bool IsSaveDialog() const { return false; }

protected:
    void Confirmed() override;

private:
    String FDefaultExt;
    String FFileName;
    String FFilter;
    String FInitialDir;
    String FTitle;
    Integer FFilterIndex = 1;
    TOpenOptions FOptions{TOpenOption::ofHideReadOnly, TOpenOption::ofEnableSizing};
    std::unique_ptr<TStringList> FFiles;
};

class TSaveDialog : public TOpenDialog {
public:
    using TOpenDialog::TOpenDialog;
    bool IsSaveDialog() const override { return true; }
};

enum class TFontDialogOption {
    fdAnsiOnly,
    fdTrueTypeOnly,
    fdEffects,
    fdFixedPitchOnly,
    fdForceFontExist,
    fdNoFaceSel,
    fdNoOEMFonts,
    fdNoSimulations,
    fdNoSizeSel,
    fdNoStyleSel,
    fdNoVectorFonts,
    fdShowHelp,
    fdWysiwyg,
    fdLimitSize,
    fdScalableOnly,
    fdApplyButton
};
using TFontDialogOptions = Set<TFontDialogOption, 32>;

class TFontDialog : public TCommonDialog {
public:
    explicit TFontDialog(TComponent* owner);
    ~TFontDialog() override;
    // The font shown at the start and chosen at the end.
    TFont* Font() const { return FFont.get(); }
    void SetFont(const TFont* font) { FFont->Assign(font); }
    TFontDialogOptions Options() const { return FOptions; }
    void SetOptions(TFontDialogOptions value) { FOptions = value; }
    Integer MinFontSize() const { return FMinFontSize; }
    void SetMinFontSize(Integer value) { FMinFontSize = value; }
    Integer MaxFontSize() const { return FMaxFontSize; }
    void SetMaxFontSize(Integer value) { FMaxFontSize = value; }

private:
    std::unique_ptr<TFont> FFont;
    TFontDialogOptions FOptions{TFontDialogOption::fdEffects};
    Integer FMinFontSize = 0;
    Integer FMaxFontSize = 0;
};

enum class TColorDialogOption { cdFullOpen, cdPreventFullOpen, cdShowHelp, cdSolidColor, cdAnyColor };
using TColorDialogOptions = Set<TColorDialogOption, 8>;

class TColorDialog : public TCommonDialog {
public:
    explicit TColorDialog(TComponent* owner);
    ~TColorDialog() override;
    // The colour shown at the start and chosen at the end (RGB; system colours are resolved).
    TColor Color() const { return FColor; }
    void SetColor(TColor value) { FColor = value; }
    // "ColorA=808022" lines, A to P.
    TStrings* CustomColors() const { return FCustomColors.get(); }
    TColorDialogOptions Options() const { return FOptions; }
    void SetOptions(TColorDialogOptions value) { FOptions = value; }

private:
    TColor FColor = clBlack;
    std::unique_ptr<TStringList> FCustomColors;
    TColorDialogOptions FOptions;
};

enum class TPrintRange { prAllPages, prSelection, prPageNums };
enum class TPrintDialogOption {
    poPrintToFile,
    poPageNums,
    poSelection,
    poWarning,
    poHelp,
    poDisablePrintToFile
};
using TPrintDialogOptions = Set<TPrintDialogOption, 8>;
// The parts of the page a print dialog offers to change.
enum class TPrintPageSetting { psPaper, psOrientation, psMargins };
using TPrintPageSettings = Set<TPrintPageSetting, 8>;
inline const TPrintPageSettings AllPrintPageSettings{
    TPrintPageSetting::psPaper, TPrintPageSetting::psOrientation, TPrintPageSetting::psMargins};

// The print dialog: copies, page range, the printer's choice and the page, which a confirmed
// dialog hands to the application's printer: the queue named PrinterName or, with PrintToFile, a
// PDF written to FileName; then, as far as the dialog offers them, the paper and orientation it
// shows into its device mode and the margins into its Margins.
class TPrintDialog : public TCommonDialog {
public:
    explicit TPrintDialog(TComponent* owner) : TCommonDialog(owner) {}
    // What of the page the dialog offers (all of it by default). A print that lays its pages out
    // by a page of its own (a report, a paper it always takes) offers none of what it would not
    // follow; the dialog starts from the application's printer's page.
    TPrintPageSettings PageSettings() const { return FPageSettings; }
    void SetPageSettings(TPrintPageSettings value) { FPageSettings = value; }
    // The page as the dialog showed it when confirmed (it starts from the printer's): in
    // PageDevMode, dmFields names what it holds (orientation; paper as a standard id, or
    // DMPAPER_USER with its size); Margins hold when MarginsChanged. Reset when the dialog is shown.
    const TDevMode& PageDevMode() const { return FPageDevMode; }
    void SetPageDevMode(const TDevMode& value) { FPageDevMode = value; }
    const TPrinterMargins& Margins() const { return FMargins; }
    bool MarginsChanged() const { return FMarginsChanged; }
    void SetMargins(const TPrinterMargins& value) {
        FMargins = value;
        FMarginsChanged = true;
    }
    void ResetPage();
    bool Execute() override;
    Integer Copies() const { return FCopies; }
    void SetCopies(Integer value) { FCopies = std::max<Integer>(1, value); }
    bool Collate() const { return FCollate; }
    void SetCollate(bool value) { FCollate = value; }
    Integer FromPage() const { return FFromPage; }
    void SetFromPage(Integer value) { FFromPage = value; }
    Integer ToPage() const { return FToPage; }
    void SetToPage(Integer value) { FToPage = value; }
    Integer MinPage() const { return FMinPage; }
    void SetMinPage(Integer value) { FMinPage = value; }
    Integer MaxPage() const { return FMaxPage; }
    void SetMaxPage(Integer value) { FMaxPage = value; }
    TPrintRange PrintRange() const { return FPrintRange; }
    void SetPrintRange(TPrintRange value) { FPrintRange = value; }
    bool PrintToFile() const { return FPrintToFile; }
    void SetPrintToFile(bool value) { FPrintToFile = value; }
    // The file a print to file writes.
    const String& FileName() const { return FFileName; }
    void SetFileName(const String& value) { FFileName = value; }
    TPrintDialogOptions Options() const { return FOptions; }
    void SetOptions(TPrintDialogOptions value) { FOptions = value; }
    // The printer chosen (empty: the default printer).
    const String& PrinterName() const { return FPrinterName; }
    void SetPrinterName(const String& value) { FPrinterName = value; }

protected:
    void Confirmed() override;

private:
    Integer FCopies = 1;
    bool FCollate = false;
    Integer FFromPage = 0;
    Integer FToPage = 0;
    Integer FMinPage = 0;
    Integer FMaxPage = 0;
    TPrintRange FPrintRange = TPrintRange::prAllPages;
    bool FPrintToFile = false;
    TPrintDialogOptions FOptions;
    String FPrinterName;
    String FFileName;
    TPrintPageSettings FPageSettings = AllPrintPageSettings;
    TDevMode FPageDevMode{0};
    TPrinterMargins FMargins;
    bool FMarginsChanged = false;
};

// ---------------------------------------------------------------- How dialogs are shown
// Whoever shows dialogs: the Qt backend's native dialogs, or a test's answers. A hook left
// empty shows nothing (see the unit comment).
struct TDialogHooks {
    // The modal result of the button pressed.
    std::function<TModalResult(const TMessageDlgRequest& request)> MessageDlg;
    // True when confirmed; value holds the text entered.
    std::function<bool(const String& caption, const String& prompt, String& value)> InputQuery;
    // True when confirmed; the answer is written into the dialog's properties.
    std::function<bool(TCommonDialog& dialog)> Execute;
};
TDialogHooks& DialogHooks();

// Replaces the dialog hooks for as long as it lives and restores the previous ones afterwards;
// tests answer dialogs with it.
class TDialogHooksScope {
public:
    explicit TDialogHooksScope(TDialogHooks hooks);
    ~TDialogHooksScope();
    TDialogHooksScope(const TDialogHooksScope&) = delete;
    TDialogHooksScope& operator=(const TDialogHooksScope&) = delete;

private:
    TDialogHooks FSaved;
};

} // namespace plat
