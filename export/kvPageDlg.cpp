// The page setup dialog.
#include "export/kvPageDlg.h"

#include "platform/ui/qt/Dialogs.h"

namespace kv {

namespace {

// Marks the dialog busy for as long as it lives: the dialog is filling or reading its controls
// or writing its working page itself, so the handlers those changes trigger stay quiet.
class TBusyScope {
public:
    explicit TBusyScope(bool& busy) : FBusy(busy), FWas(busy) { FBusy = true; }
    ~TBusyScope() { FBusy = FWas; }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    bool& FBusy;
    bool FWas;
};

template <class T> T* Put(TComponent* owner, TWinControl* parent, const TRect& bounds) {
    auto* control = new T(owner);
    // Placed before it is parented: a tool bar orders its controls by their left edges.
    control->SetBoundsRect(bounds);
    control->SetParent(parent);
    return control;
}

TLabel* PutLabel(TComponent* owner, TWinControl* parent, const TRect& bounds, const String& caption) {
    auto* label = Put<TLabel>(owner, parent, bounds);
    label->SetCaption(caption);
    return label;
}

// The height of a line of text in a control's font.
Integer LineHeight(TControl* control) {
    TBitmap scratch;
    scratch.Canvas()->Font()->Assign(control->Font());
    return scratch.Canvas()->TextHeight("Wg");
}

// An empty edit counts as 0; anything else must be an integer (EConvertError otherwise).
Integer EditInteger(const TEdit* edit) {
    const String& text = edit->Text();
    return text.empty() ? 0 : StrToInt(text);
}

std::unique_ptr<TBitmap> OrientationPicture(const char* name) {
    std::unique_ptr<TBitmap> picture = LoadBitmapResource(name);
    if (!picture) throw EResNotFound("Resource %s not found", {String(name)});
    return picture;
}

} // namespace

TkvPageDialog::TkvPageDialog(TComponent* owner) : TForm(owner) {
    SetCaption("Page Options");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TPosition::poScreenCenter);
    SetClientWidth(409);
    SetClientHeight(189);
    CreateControls();
    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    OnDestroy = [this](TObject* sender) { FormDestroy(sender); };
    AfterConstruction();
}

TkvPageDialog::~TkvPageDialog() {
    // The form's own destructor would raise OnDestroy once this part of the dialog is gone.
    OnDestroy = nullptr;
    FormDestroy(this);
}

void TkvPageDialog::CreateControls() {
    PageControl = Put<TPageControl>(this, this, Bounds(4, 4, 401, 148));
    tsPaper = new TTabSheet(this);
    tsPaper->SetPageControl(PageControl);
    tsPaper->SetCaption("Paper");
    tsMargins = new TTabSheet(this);
    tsMargins->SetPageControl(PageControl);
    tsMargins->SetCaption("Margins");
    tsColontitles = new TTabSheet(this);
    tsColontitles->SetPageControl(PageControl);
    tsColontitles->SetCaption("Colontitules");
    PageControl->SetActivePage(tsPaper);

    // Paper: size and orientation.
    gbSize = Put<TGroupBox>(this, tsPaper, Bounds(6, 4, 230, 108));
    gbSize->SetCaption(" Size ");
    cbPaperName = Put<TComboBox>(this, gbSize, Bounds(10, 22, 210, 22));
    cbPaperName->SetStyle(TComboBoxStyle::csDropDownList);
    cbPaperName->SetDropDownCount(16);
    cbPaperName->OnClick = [this](TObject* sender) { cbPaperNameClick(sender); };
    // Each box a few pixels below its label's line in the font in use.
    const Integer labelLine = LineHeight(this);
    lWidth = PutLabel(this, gbSize, Bounds(10, 50, 100, labelLine), "Width, mm");
    edWidth = Put<TEdit>(this, gbSize, Bounds(10, 53 + labelLine, 100, 22));
    lHeight = PutLabel(this, gbSize, Bounds(120, 50, 100, labelLine), "Height, mm");
    edHeight = Put<TEdit>(this, gbSize, Bounds(120, 53 + labelLine, 100, 22));
    lWidth->SetFocusControl(edWidth);
    lHeight->SetFocusControl(edHeight);
    edWidth->OnChange = [this](TObject* sender) { edSizeChange(sender); };
    edHeight->OnChange = [this](TObject* sender) { edSizeChange(sender); };

    gbOrientation = Put<TGroupBox>(this, tsPaper, Bounds(242, 4, 145, 108));
    gbOrientation->SetCaption(" Orientation ");
    rbPortrait = Put<TRadioButton>(this, gbOrientation, Bounds(10, 30, 90, 20));
    rbPortrait->SetCaption("Portrait");
    rbPortrait->SetChecked(true);
    rbLandscape = Put<TRadioButton>(this, gbOrientation, Bounds(10, 62, 90, 20));
    rbLandscape->SetCaption("Landscape");
    rbPortrait->OnClick = [this](TObject* sender) { rbPortraitClick(sender); };
    rbLandscape->OnClick = [this](TObject* sender) { rbLandscapeClick(sender); };
    // Both pictures share one place; only the one of the chosen orientation shows.
    for (TImage** image : {&ImgPortrait, &ImgLandscape}) {
        *image = Put<TImage>(this, gbOrientation, Bounds(100, 28, 42, 56));
        (*image)->SetCenter(true);
        (*image)->SetTransparent(true);
    }
    ImgPortrait->Picture()->SetGraphic(OrientationPicture("PAGEPORTRAIT").get());
    ImgLandscape->Picture()->SetGraphic(OrientationPicture("PAGELANDSCAPE").get());
    ShowOrientation(true);

    // Margins.
    struct TMarginEdit {
        TLabel** Label;
        TEdit** Edit;
        const char* Caption;
        TPoint At;
    };
    const TMarginEdit margins[] = {
        {&lLeftMargin, &edLeftMargin, "Left, mm", TPoint(16, 14)},
        {&lTopMargin, &edTopMargin, "Top, mm", TPoint(140, 14)},
        {&lRightMargin, &edRightMargin, "Right, mm", TPoint(16, 64)},
        {&lBottomMargin, &edBottomMargin, "Bottom, mm", TPoint(140, 64)},
    };
    for (const TMarginEdit& m : margins) {
        *m.Label = PutLabel(this, tsMargins, Bounds(m.At.X, m.At.Y, 100, labelLine), m.Caption);
        *m.Edit = Put<TEdit>(this, tsMargins, Bounds(m.At.X, m.At.Y + labelLine + 3, 100, 22));
        (*m.Label)->SetFocusControl(*m.Edit);
    }

    // Colontitles: the header and the footer share one tool bar and one memo.
    tcColontitle = new TTabControl(this);
    tcColontitle->SetParent(tsColontitles);
    tcColontitle->SetAlign(alClient);
    tcColontitle->Tabs()->Add("Header");
    tcColontitle->Tabs()->Add("Footer");
    tcColontitle->SetTabIndex(0);
    tcColontitle->OnChanging = [this](TObject* sender, bool& allow) { tcColontitleChanging(sender, allow); };
    tcColontitle->OnChange = [this](TObject* sender) { tcColontitleChange(sender); };

    tbColontitle = new TToolBar(this);
    tbColontitle->SetParent(tcColontitle);
    tbColontitle->SetAlign(alTop);
    tbColontitle->SetFlat(true);
    tbColontitle->SetShowCaptions(true);
    tbColontitle->SetList(true);
    tbColontitle->SetWrapable(false);
    tbColontitle->SetHeight(24);
    Integer x = 0;
    auto next = [&x](Integer width) {
        const Integer left = x;
        x += width;
        return left;
    };
    tbFont = Put<TToolButton>(this, tbColontitle, Bounds(next(40), 0, 40, 22));
    tbFont->SetCaption("Font");
    tbFont->OnClick = [this](TObject* sender) { tbFontClick(sender); };
    // The bar places its controls one after another at their own widths: the label and the check
    // box are as wide as their captions in the font in use and keep a gap before what follows.
    TBitmap scratch;
    TCanvas& measure = *scratch.Canvas();
    measure.Font()->Assign(tbColontitle->Font());
    const Integer line = LineHeight(tbColontitle);
    const Integer labelWidth = measure.TextWidth(" Height, mm") + 6;
    lClnHeight = new TLabel(this);
    lClnHeight->SetAutoSize(false);
    lClnHeight->SetCaption(" Height, mm");
    lClnHeight->SetBoundsRect(Bounds(next(labelWidth), 0, labelWidth, line));
    lClnHeight->SetParent(tbColontitle);
    edClnHeight = Put<TEdit>(this, tbColontitle, Bounds(next(36), 0, 36, 21));
    lClnHeight->SetFocusControl(edClnHeight);
    // The check box's mark would touch the edit: an empty gap between them.
    auto* gap = new TLabel(this);
    gap->SetAutoSize(false);
    gap->SetBoundsRect(Bounds(next(6), 0, 6, line));
    gap->SetParent(tbColontitle);
    // A check mark, its distance from the caption, and the caption.
    const Integer checkWidth = line + 8 + measure.TextWidth(" Visible") + 6;
    chClnVisible = Put<TCheckBox>(this, tbColontitle, Bounds(next(checkWidth), 0, checkWidth, 20));
    chClnVisible->SetCaption(" Visible");
    tbSeparator = Put<TToolButton>(this, tbColontitle, Bounds(next(8), 0, 8, 22));
    tbSeparator->SetStyle(TToolButtonStyle::tbsSeparator);
    const struct {
        TToolButton** Button;
        const char* Caption;
    } macros[] = {{&bNumPage, "Page"}, {&bCountPages, "Pages"}, {&bDate, "Date"}, {&bTime, "Time"}};
    for (int i = 0; i < 4; ++i) {
        TToolButton* button = Put<TToolButton>(this, tbColontitle, Bounds(next(40), 0, 40, 22));
        *macros[i].Button = button;
        button->SetCaption(macros[i].Caption);
        button->SetHint("Insert " + Macros[static_cast<size_t>(i)]);
        button->SetTag(i);
        button->OnClick = [this](TObject* sender) { bInsMacrosClick(sender); };
    }

    edClnText = new TMemo(this);
    edClnText->SetParent(tcColontitle);
    edClnText->SetAlign(alClient);
    edClnText->SetScrollBars(TScrollStyle::ssVertical);
    edClnText->OnDblClick = [this](TObject* sender) { edClnTextDblClick(sender); };

    bOk = Put<TButton>(this, this, Bounds(246, 158, 75, 25));
    bOk->SetCaption("OK");
    bOk->SetDefault(true);
    bOk->SetModalResult(mrOk);
    bOk->OnClick = [this](TObject* sender) { bOkClick(sender); };
    bCancel = Put<TButton>(this, this, Bounds(329, 158, 75, 25));
    bCancel->SetCaption("Cancel");
    bCancel->SetCancel(true);
    bCancel->SetModalResult(mrCancel);
}

void TkvPageDialog::FormCreate(TObject*) {
    FPage = std::make_unique<TkvPage>();
    FPage->OnChange = [this](TObject* sender) { PageInfoChange(sender); };
    TBusyScope busy(FBusy);
    TkvPrinterInfo* info = PrinterInfo();
    const TStrings* papers = info->Papers();
    cbPaperName->Items()->Clear();
    for (int i = 0; i < papers->Count(); ++i)
        cbPaperName->Items()->AddObject(papers->Strings(i), papers->Objects(i)); // the paper id
    int line = PaperLine(info->PaperIndex());
    if (line < 0) line = PaperLine(kCustomPaper);
    cbPaperName->SetItemIndex(line);
}

void TkvPageDialog::FormDestroy(TObject*) {
    if (!FPage) return;
    FPage->OnChange = nullptr;
    FPage.reset();
}

bool TkvPageDialog::Execute() {
    return ShowModal() == mrOk;
}

int TkvPageDialog::PaperLine(Integer id) const {
    const TStrings* items = cbPaperName->Items();
    for (int i = 0; i < items->Count(); ++i)
        if (TkvPrinterInfo::PaperIdOf(*items, i) == id) return i;
    return -1;
}

void TkvPageDialog::ShowOrientation(bool portrait) {
    ImgPortrait->SetVisible(portrait);
    ImgLandscape->SetVisible(!portrait);
}

TkvColontitle* TkvPageDialog::Colontitle() const {
    return tcColontitle->TabIndex() == 1 ? FPage->Footer() : FPage->Header();
}

void TkvPageDialog::PageInfoChange(TObject*) {
    if (!FBusy) Read();
}

void TkvPageDialog::Read() {
    TBusyScope busy(FBusy);
    int line = PaperLine(FPage->PaperIndex());
    if (line < 0) line = PaperLine(kCustomPaper);
    cbPaperName->SetItemIndex(line);
    const bool portrait = FPage->GetOrientation() == TPrinterOrientation::poPortrait;
    if (portrait)
        rbPortrait->SetChecked(true);
    else
        rbLandscape->SetChecked(true);
    edWidth->SetText(IntToStr(FPage->GetWidth()));
    edHeight->SetText(IntToStr(FPage->GetHeight()));
    const TkvPageMargins* margins = FPage->Margins();
    edLeftMargin->SetText(IntToStr(margins->Left()));
    edTopMargin->SetText(IntToStr(margins->Top()));
    edRightMargin->SetText(IntToStr(margins->Right()));
    edBottomMargin->SetText(IntToStr(margins->Bottom()));
    ColontitleRead(Colontitle());
    ShowOrientation(portrait);
}

void TkvPageDialog::Write() {
    TBusyScope busy(FBusy);
    const int line = cbPaperName->ItemIndex();
    // No line chosen (a typed size on a printer whose list has no "Custom" line) is a custom page.
    FPage->SetPaperIndex(line >= 0 ? TkvPrinterInfo::PaperIdOf(*cbPaperName->Items(), line) : kCustomPaper);
    FPage->SetOrientation(rbPortrait->Checked() ? TPrinterOrientation::poPortrait
                                                : TPrinterOrientation::poLandscape);
    FPage->SetWidth(EditInteger(edWidth));
    FPage->SetHeight(EditInteger(edHeight));
    TkvPageMargins* margins = FPage->Margins();
    margins->SetLeft(EditInteger(edLeftMargin));
    margins->SetRight(EditInteger(edRightMargin));
    margins->SetTop(EditInteger(edTopMargin));
    margins->SetBottom(EditInteger(edBottomMargin));
    ColontitleWrite(Colontitle());
}

void TkvPageDialog::ColontitleRead(TkvColontitle* c) {
    edClnHeight->SetText(IntToStr(c->Margin()));
    chClnVisible->SetChecked(c->GetVisible());
    edClnText->Lines()->Assign(c->Text());
    edClnText->SetFont(c->Font());
}

void TkvPageDialog::ColontitleWrite(TkvColontitle* c) {
    c->SetMargin(EditInteger(edClnHeight));
    // Before the text: a colontitle whose visibility was never chosen keeps following its text.
    c->SetVisible(chClnVisible->Checked());
    c->SetText(edClnText->Lines());
    c->SetFont(edClnText->Font());
}

void TkvPageDialog::rbPortraitClick(TObject*) {
    ShowOrientation(true);
}

void TkvPageDialog::rbLandscapeClick(TObject*) {
    ShowOrientation(false);
}

void TkvPageDialog::cbPaperNameClick(TObject*) {
    if (FBusy) return;
    const int line = cbPaperName->ItemIndex();
    if (line < 0) return;
    TPoint size(-1, -1);
    PrinterInfo()->GetPaperSize(TkvPrinterInfo::PaperIdOf(*cbPaperName->Items(), line), size);
    if (size.X < 0) return;
    // The paper stays chosen: these edits are not the user's typing.
    TBusyScope busy(FBusy);
    edWidth->SetText(IntToStr(size.X));
    edHeight->SetText(IntToStr(size.Y));
}

void TkvPageDialog::edSizeChange(TObject*) {
    if (FBusy) return;
    // A typed size is a custom page; where the list has no "Custom" line, no paper is chosen.
    cbPaperName->SetItemIndex(PaperLine(kCustomPaper));
}

void TkvPageDialog::bOkClick(TObject*) {
    try {
        Write();
    } catch (...) {
        // The button has already given the form its result: the dialog stays open to be mended.
        SetModalResult(mrNone);
        throw;
    }
    const String problem = MarginsProblem();
    if (problem.empty()) return;
    SetModalResult(mrNone);
    PageControl->SetActivePage(tsMargins);
    MessageDlg(problem, TMsgDlgType::mtWarning, TMsgDlgButtons{TMsgDlgBtn::mbOK});
}

String TkvPageDialog::MarginsProblem() const {
    // A page without a size of its own is the printer's paper.
    TPoint paper(FPage->GetWidth(), FPage->GetHeight());
    if (paper.X < 1 || paper.Y < 1) {
        TPoint printer(0, 0);
        PrinterInfo()->GetPaperSize(printer);
        if (paper.X < 1) paper.X = printer.X;
        if (paper.Y < 1) paper.Y = printer.Y;
    }
    if (FPage->GetOrientation() == TPrinterOrientation::poLandscape) std::swap(paper.X, paper.Y);
    const TkvPageMargins& m = *FPage->Margins();
    if (paper.X > 0 && m.Left() + m.Right() >= paper.X)
        return Format("The margins leave no room on the page: the left and right margins take %d mm of its "
                      "width of %d mm.",
                      {m.Left() + m.Right(), paper.X});
    if (paper.Y > 0 && m.Top() + m.Bottom() >= paper.Y)
        return Format("The margins leave no room on the page: the top and bottom margins take %d mm of its "
                      "height of %d mm.",
                      {m.Top() + m.Bottom(), paper.Y});
    return String();
}

void TkvPageDialog::tcColontitleChanging(TObject*, bool&) {
    // Busy: the page's change must not read back the other tabs' edits the user has not applied.
    TBusyScope busy(FBusy);
    ColontitleWrite(Colontitle());
}

void TkvPageDialog::tcColontitleChange(TObject*) {
    TBusyScope busy(FBusy);
    ColontitleRead(Colontitle());
}

void TkvPageDialog::tbFontClick(TObject*) {
    SetFontColontitle();
}

void TkvPageDialog::edClnTextDblClick(TObject*) {
    SetFontColontitle();
}

void TkvPageDialog::SetFontColontitle() {
    TFontDialog dialog(nullptr);
    dialog.SetFont(edClnText->Font());
    if (!dialog.Execute()) return;
    edClnText->SetFont(dialog.Font());
    TBusyScope busy(FBusy);
    Colontitle()->SetFont(dialog.Font());
}

void TkvPageDialog::bInsMacrosClick(TObject* sender) {
    if (auto* component = dynamic_cast<TComponent*>(sender)) InsertMacros(static_cast<int>(component->Tag()));
}

void TkvPageDialog::InsertMacros(int index) {
    if (index < 0 || index >= static_cast<int>(Macros.size())) return;
    const Integer caret = edClnText->CaretPosition();
    edClnText->SetSelection(caret, caret);
    edClnText->SetSelText(Macros[static_cast<size_t>(index)]);
}

bool EditPage(TkvPage* page) {
    if (page == nullptr) return false;
    std::unique_ptr<TkvPageDialog> dialog(new TkvPageDialog(UIApplication()));
    dialog->Page()->Assign(page);
    const bool ok = dialog->Execute();
    if (ok) page->Assign(dialog->Page());
    return ok;
}

} // namespace kv
