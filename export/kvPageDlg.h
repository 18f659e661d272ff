#pragma once
// The page setup dialog: paper and size, orientation, margins, and the page's header and footer
// with their text, height, visibility, font and macros. It edits a copy of the page and hands it
// back only on OK.

#include <memory>

#include "export/kvExport.h"
#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/StdCtrls.h"

namespace kv {

class TkvPageDialog : public TForm {
public:
    explicit TkvPageDialog(TComponent* owner);
    ~TkvPageDialog() override;

    // Shows the dialog modally; true when it was closed with OK.
    bool Execute();
    // The page the dialog works on; copy a page into it before showing the dialog.
    TkvPage* Page() const { return FPage.get(); }

    // Handlers of the dialog's controls and of its working page.
    void FormCreate(TObject* sender);
    void FormDestroy(TObject* sender);
    void rbPortraitClick(TObject* sender);
    void rbLandscapeClick(TObject* sender);
    void cbPaperNameClick(TObject* sender);
    void edSizeChange(TObject* sender);
    void bOkClick(TObject* sender);
    void tcColontitleChanging(TObject* sender, bool& allowChange);
    void tcColontitleChange(TObject* sender);
    void tbFontClick(TObject* sender);
    void edClnTextDblClick(TObject* sender);
    void bInsMacrosClick(TObject* sender);
    void PageInfoChange(TObject* sender);

    // Page to controls and back.
    void Read();
    void Write();
    void ColontitleRead(TkvColontitle* c);
    void ColontitleWrite(TkvColontitle* c);
    // The colontitle of the chosen tab: the header or the footer.
    TkvColontitle* Colontitle() const;
    void SetFontColontitle();
    // Puts the macro Macros[index] into the colontitle's text at the caret.
    void InsertMacros(int index);
    // Why the working page's margins leave no room on its paper (the printer's when the page has
    // no size of its own), or an empty text.
    String MarginsProblem() const;

    TPageControl* PageControl = nullptr;
    TTabSheet* tsPaper = nullptr;
    TTabSheet* tsMargins = nullptr;
    TTabSheet* tsColontitles = nullptr;

    TGroupBox* gbSize = nullptr;
    TComboBox* cbPaperName = nullptr;
    TLabel* lWidth = nullptr;
    TEdit* edWidth = nullptr;
    TLabel* lHeight = nullptr;
    TEdit* edHeight = nullptr;
    TGroupBox* gbOrientation = nullptr;
    TRadioButton* rbPortrait = nullptr;
    TRadioButton* rbLandscape = nullptr;
    TImage* ImgPortrait = nullptr;
    TImage* ImgLandscape = nullptr;

    TLabel* lLeftMargin = nullptr;
    TEdit* edLeftMargin = nullptr;
    TLabel* lTopMargin = nullptr;
    TEdit* edTopMargin = nullptr;
    TLabel* lRightMargin = nullptr;
    TEdit* edRightMargin = nullptr;
    TLabel* lBottomMargin = nullptr;
    TEdit* edBottomMargin = nullptr;

    TTabControl* tcColontitle = nullptr;
    TToolBar* tbColontitle = nullptr;
    TToolButton* tbFont = nullptr;
    TLabel* lClnHeight = nullptr;
    TEdit* edClnHeight = nullptr;
    TCheckBox* chClnVisible = nullptr;
    TToolButton* tbSeparator = nullptr;
    TToolButton* bNumPage = nullptr;
    TToolButton* bCountPages = nullptr;
    TToolButton* bDate = nullptr;
    TToolButton* bTime = nullptr;
    TMemo* edClnText = nullptr;

    TButton* bOk = nullptr;
    TButton* bCancel = nullptr;

private:
    void CreateControls();
    // The line of the paper list with that paper id, or -1.
    int PaperLine(Integer id) const;
    void ShowOrientation(bool portrait);

    std::unique_ptr<TkvPage> FPage;
    bool FBusy = false;
};

// Edits page in the dialog; true when the user chose OK (and page took the changes).
// False for a null page.
bool EditPage(TkvPage* page);

} // namespace kv
