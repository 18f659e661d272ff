/*
 * Runs the dialog in which a user edits a grid's summaries and, at design time, its aggregate
 * function definitions. ShowAggregates copies the grid's settings and definitions. FillForm builds
 * a tree of summaries, their functions and the functions' sub-functions, whose nodes point into
 * that copy. The handlers change only the copy until OK. Check marks mirror each object's Visible
 * flag and are read back from the settings after each change. FFilling is set while the tree is
 * rebuilt or cleared, so the change and check handlers ignore those events.
 */
#include "grid/kvAggregates.h"

#include <algorithm>

#include "engine/ui/kvFormula.h"
#include "foundation/kvResStr.h"
#include "platform/ui/qt/Dialogs.h"
#include "grid/kvDialogParts.h"

namespace kv {

namespace {

// Indices into FImages in the order FormCreate adds them: summary 0, function 1, calculator 2.
// Sub-function s gets imgFirstSubFunction + s, so sub-function 0 shows the second aggregation
// picture at 3, and the next ones show the rank, percent, compare and cumulative pictures from 4
// on.
enum : Integer { imgSummary, imgFunction, imgCalculated, imgFirstSubFunction };
// Indices into ToolImages, in the order the constructor passes its glyphs to MakeGlyphList.
enum : Integer { imgAdd, imgRemove, imgSelectAll, imgSelectNone, imgInverse };

// The number every format example is shown with; under "#,##0.00" it is rounded to two decimals,
// ending in .09.
constexpr Double ExampleNumber = 1234567.089;

// The format a summary's values get from its mask: an empty mask gives them two decimals, as
// settings made without a mask get.
String MaskFormat(const String& mask) {
    // For example, "" gives "0.00", and "#,##0" stays "#,##0".
    return mask.empty() ? String("0.00") : mask;
}

// The names of the aggregate functions as the code knows them.
constexpr const char* FunctionEnumNames[FunctionCount] = {
    "stSum",     "stCount",      "stAverage",  "stMin",      "stMax",    "stVariance",
    "stStdDev",  "stMeanAbsDev", "stSkewness", "stKurtosis", "stMedian", "stCustom1",
    "stCustom2", "stCustom3",    "stCustom4",  "stCustom5"};

// No summary may be named like another one's display or field name, in any letter case, nor
// have a name that is empty once the blanks are gone.
const char* const EmptySummaryNameError = "The summary name must not be empty";
// The grid's headers, the chart and the exports know a function only by its display name, found
// ignoring letter case: each must have one of its own.
const char* const EmptyFunctionNameError = "The function name must not be empty";
// The %s takes the trimmed name that repeats an earlier one.
const char* const DuplicateFunctionNameError = "Another function is already named \"%s\"";

TComboBox* MakeFormatCombo(TComponent* owner, TWinControl* parent) {
    auto* combo = new TComboBox(owner);
    combo->SetParent(parent);
    // The drop-down style lets the user type a pattern that is not in the list.
    combo->SetStyle(TComboBoxStyle::csDropDown);
    static_cast<TControl*>(combo)->SetBounds(12, 20, 249, 21);
    return combo;
}

TLabel* MakeExampleLabel(TComponent* owner, TWinControl* parent) {
    // The left of 120 is only a start; FormShow moves the label just right of its caption once the
    // caption's width is known.
    TLabel* label = MakeLabel(owner, parent, 120, 48, String());
    label->SetParentFont(false);
    label->Font()->SetStyle(TFontStyles{fsBold});
    label->Font()->SetColor(clHighlight);
    return label;
}

// The example, or nothing while the typed pattern is no format yet.
String Example(const String& format) {
    // FormatFloat throws on a pattern it cannot read, as while one is half typed; the label then
    // goes blank instead of the dialog raising an error.
    try {
        return FormatFloat(format, ExampleNumber);
    } catch (const std::exception&) {
        return String();
    }
}

} // namespace

String CurrencyLiteral(const String& currency) {
    // Characters FormatFloat would read as part of the pattern.
    if (currency.find_first_of("0#,.;\"'Ee") == String::npos) return currency;
    // The symbol is wrapped in whichever quote it does not contain: "Fr." gets double quotes, and
    // a symbol holding a double quote gets single quotes.
    const char quote = currency.find('"') == String::npos ? '"' : '\'';
    return quote + currency + quote;
}

std::vector<String> TfmAggregates::FormatList(const String& current) {
    const TFormatSettings& fs = FormatSettings;
    // The currency symbol as literal text, so a symbol with a dot or a digit-like character cannot
    // change the number pattern.
    const String c = CurrencyLiteral(fs.CurrencyString);
    auto currency = [&](const String& number) {
        // CurrencyFormat picks where the symbol goes: 1 after the number, 2 before it with a
        // blank, 3 after it with a blank, and any other value before it; for example, 3 with "€"
        // gives "#,##0.00 €".
        switch (fs.CurrencyFormat) {
        case 1:
            return number + c;
        case 2:
            return c + " " + number;
        case 3:
            return number + " " + c;
        default:
            return c + number;
        }
    };
    // The current pattern comes first, so FillFormats, which selects item 0, leaves the combo
    // showing it; it may repeat a fixed pattern or be empty.
    return {current, "#,##0.00", "#,##0", currency("#,##0.00"), currency("#,##0"), "#,##0 kg", "#,##0 ft"};
}

TfmAggregates::TfmAggregates(TComponent* AOwner) : TForm(AOwner) {
    SetBorderStyle(TFormBorderStyle::bsSizeToolWin);
    SetPosition(TPosition::poScreenCenter);
    SetBounds(Left(), Top(), 533, 452);

    ToolImages = MakeGlyphList(this, {TDialogGlyph::dgAdd, TDialogGlyph::dgDelete, TDialogGlyph::dgCheckAll,
                                      TDialogGlyph::dgCheckNone, TDialogGlyph::dgCheckInverse});

    pnButtons = MakePanel(this, this, alBottom);
    pnButtons->SetHeight(28);
    btnOk = new TKVButton(this);
    btnOk->SetParent(pnButtons);
    // The right and bottom anchors keep both buttons at the same distance from the corner as the
    // window is resized.
    btnOk->SetBounds(Width() - 150, 3, 65, 22);
    btnOk->SetAnchors(TAnchors{TAnchorKind::akRight, TAnchorKind::akBottom});
    btnOk->OnClick = [this](TObject* s) { btnOkClick(s); };
    // SetDefault and SetCancel make Enter reach btnOkClick and Escape reach btnCancelClick.
    btnOk->SetDefault(true);
    btnCancel = new TKVButton(this);
    btnCancel->SetParent(pnButtons);
    btnCancel->SetBounds(Width() - 80, 3, 66, 22);
    btnCancel->SetAnchors(TAnchors{TAnchorKind::akRight, TAnchorKind::akBottom});
    btnCancel->OnClick = [this](TObject* s) { btnCancelClick(s); };
    btnCancel->SetCancel(true);

    PC = new TPageControl(this);
    PC->SetParent(this);
    PC->SetAlign(alClient);
    PC->SetStyle(TTabStyle::tsFlatButtons);
    PC->OnChange = [this](TObject* s) { PCChange(s); };
    tsSumSettings = new TTabSheet(this);
    tsSumSettings->SetPageControl(PC);
    tsFunSettings = new TTabSheet(this);
    tsFunSettings->SetPageControl(PC);
    PC->SetActivePage(tsSumSettings);

    // ---- summaries page
    pnSumLeft = MakePanel(this, tsSumSettings, alLeft);
    pnSumLeft->SetWidth(249);
    pnSum = MakeTitleBar(this, pnSumLeft, "Summaries");
    tbSummaries = MakeToolBar(this, pnSumLeft, ToolImages);
    tbAddSummary =
        AddToolButton(this, tbSummaries, imgAdd, String(), [this](TObject* s) { tbAddSummaryClick(s); });
    tbRemoveSummary = AddToolButton(this, tbSummaries, imgRemove, String(),
                                    [this](TObject* s) { tbRemoveSummaryClick(s); });
    AddToolSeparator(this, tbSummaries);
    tbSelectAllSum =
        AddToolButton(this, tbSummaries, imgSelectAll, String(), [this](TObject*) { SelectAllSum(true); });
    tbSelectNoneSum =
        AddToolButton(this, tbSummaries, imgSelectNone, String(), [this](TObject*) { SelectAllSum(false); });
    tbInverseSum = AddToolButton(this, tbSummaries, imgInverse, String(), [this](TObject*) { InverseSum(); });
    tv = new TXPCheckTreeView(this);
    tv->SetParent(pnSumLeft);
    tv->SetAlign(alClient);
    // Read-only stops node captions from being edited in place, and keeping the selection shown
    // leaves the chosen node highlighted while the focus is in the property panels.
    tv->SetReadOnly(true);
    tv->SetHideSelection(false);
    tv->OnChange = [this](TObject* s, TTreeNode* n) { tvChange(s, n); };
    // Box clicks go to tvCheckTreeItem, which may change the state the node takes.
    tv->OnCheckTreeItem = [this](TXPCheckTreeView* s, TXPCheckTreeNode* n, TCheckBoxState& st) {
        tvCheckTreeItem(s, n, st);
    };
    SumSplitter = new TSplitter(this);
    SumSplitter->SetParent(tsSumSettings);
    // At 250, just right of the 249-wide left panel, so under alLeft the splitter lies after it.
    SumSplitter->SetLeft(250);
    SumSplitter->SetAlign(alLeft);

    pnSumRight = MakePanel(this, tsSumSettings, alClient);
    pnItemProps = MakeTitleBar(this, pnSumRight, "Item properties");
    // pnSummary, pnFormat and pnNoProps all fill the right panel; ShowPanels keeps exactly one of
    // them visible.
    pnSummary = MakePanel(this, pnSumRight, alClient);
    lbFormatMask1 = MakeLabel(this, pnSummary, 12, 4, "Format mask:");
    cbFormat1 = MakeFormatCombo(this, pnSummary);
    cbFormat1->OnChange = [this](TObject* s) { cbFormat1Change(s); };
    lbFormatExample1 = MakeLabel(this, pnSummary, 12, 48, "Format example:");
    lbExample1 = MakeExampleLabel(this, pnSummary);
    FormulaPanel = new TPanel(this);
    FormulaPanel->SetParent(pnSummary);
    FormulaPanel->SetBevelOuter(TBevelCut::bvNone);
    FormulaPanel->SetCaption(String());
    // Shown only for calculated summaries; tvChange sets its visibility.
    FormulaPanel->SetBounds(0, 72, 275, 145);
    lbFormula = MakeLabel(this, FormulaPanel, 16, 4, "User formula:");
    edFormula = new TRichEdit(this);
    edFormula->SetParent(FormulaPanel);
    edFormula->SetBounds(16, 22, 245, 89);
    // The formula is changed only through btnFormula's formula window; this box shows it with its
    // formatting.
    edFormula->SetReadOnly(true);
    lbHasErrors = MakeLabel(this, FormulaPanel, 16, 116, "Invalid formula");
    lbHasErrors->SetParentFont(false);
    lbHasErrors->Font()->SetColor(clRed);
    lbHasErrors->Font()->SetStyle(TFontStyles{fsBold});
    btnFormula = new TButton(this);
    btnFormula->SetParent(FormulaPanel);
    btnFormula->SetBounds(175, 114, 86, 24);
    btnFormula->OnClick = [this](TObject* s) { btnFormulaClick(s); };

    pnFormat = MakePanel(this, pnSumRight, alClient);
    lbFormatMask = MakeLabel(this, pnFormat, 12, 4, "Format mask:");
    cbFormat = MakeFormatCombo(this, pnFormat);
    cbFormat->OnChange = [this](TObject* s) { cbFormatChange(s); };
    lbFormatExample = MakeLabel(this, pnFormat, 12, 48, "Format example:");
    lbExample = MakeExampleLabel(this, pnFormat);
    pnNoProps = MakePanel(this, pnSumRight, alClient);
    // Nothing is selected yet, so the no-properties panel shows.
    ShowPanels(false, false);

    // ---- functions page
    pnFunRight = MakePanel(this, tsFunSettings, alRight);
    pnFunRight->SetWidth(247);
    pnFunProps = MakeTitleBar(this, pnFunRight, "Item properties");
    lbFunName = MakeLabel(this, pnFunRight, 16, 30, "Display name:");
    edFunName = new TEdit(this);
    edFunName->SetParent(pnFunRight);
    edFunName->SetBounds(16, 46, 225, 21);
    edFunName->OnChange = [this](TObject* s) { edFunNameChange(s); };
    lbFunType = MakeLabel(this, pnFunRight, 16, 78, "TFunction type value:");
    lbFunEnumName = MakeExampleLabel(this, pnFunRight);
    lbFunEnumName->SetLeft(130);
    lbFunEnumName->SetTop(78);
    FunSplitter = new TSplitter(this);
    FunSplitter->SetParent(tsFunSettings);
    FunSplitter->SetAlign(alRight);
    pnFunLeft = MakePanel(this, tsFunSettings, alClient);
    pnFunctions = MakeTitleBar(this, pnFunLeft, "Functions");
    tbFunctions = MakeToolBar(this, pnFunLeft, ToolImages);
    tbAddFunction = AddToolButton(this, tbFunctions, imgAdd, "Create custom aggregated function",
                                  [this](TObject* s) { tbAddFunctionClick(s); });
    tbFuncDelete = AddToolButton(this, tbFunctions, imgRemove, "Delete custom aggregated function",
                                 [this](TObject* s) { tbFuncDeleteClick(s); });
    AddToolSeparator(this, tbFunctions);
    tbSelectAllFun = AddToolButton(this, tbFunctions, imgSelectAll, "Select all",
                                   [this](TObject*) { SelectAllFun(true); });
    tbSelectNoneFun = AddToolButton(this, tbFunctions, imgSelectNone, "Select none",
                                    [this](TObject*) { SelectAllFun(false); });
    tbInverseFun = AddToolButton(this, tbFunctions, imgInverse, "Inverse all",
                                 [this](TObject* s) { tbInverseFunClick(s); });
    cbFunctions = new TXPCheckListBox(this);
    cbFunctions->SetParent(pnFunLeft);
    cbFunctions->SetAlign(alClient);
    cbFunctions->OnClick = [this](TObject* s) { cbFunctionsClick(s); };
    cbFunctions->OnClickCheck = [this](TObject* s) { cbFunctionsClickCheck(s); };

    // OK and Cancel come last in the Tab order, after the page they close.
    pnButtons->SetTabOrder(ControlCount());

    // The create handler is set just before AfterConstruction, and FormCreate uses controls made
    // above, so this call stays last.
    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnShow = [this](TObject* s) { FormShow(s); };
    AfterConstruction();
}

TfmAggregates::~TfmAggregates() {
    // The nodes point into the working copy: they go first.
    FFilling = true;
    // FFilling, set just above, makes tvChange and tvCheckTreeItem ignore the events the clearing
    // causes.
    tv->Items()->Clear();
}

bool TfmAggregates::Designing() const {
    // With no grid info, or a grid without an owner control, the dialog counts as not designing.
    const TWinControl* grid = FGridInfo != nullptr ? FGridInfo->OwnerControl() : nullptr;
    return grid != nullptr && grid->ComponentState().Contains(TComponentStateItem::csDesigning);
}

void TfmAggregates::FormCreate(TObject* Sender) {
    SetCaption(LoadResString(_kvSumSettings));
    tsSumSettings->SetCaption(LoadResString(_kvSumSettings));
    tsFunSettings->SetCaption(LoadResString(_kvFunSettings));
    tbAddSummary->SetHint(LoadResString(_kvaAddNewSummary));
    tbRemoveSummary->SetHint(LoadResString(_kvaRemoveSummary));
    tbSelectAllSum->SetHint(LoadResString(_kvSelectAll));
    tbSelectNoneSum->SetHint(LoadResString(_kvSelectNone));
    tbInverseSum->SetHint(LoadResString(_kvInverse));
    btnOk->SetCaption(LoadResString(_kvOK));
    btnCancel->SetCaption(LoadResString(_kvCancel));
    // FFilling stays set from here until FillForm clears it, so tree events before ShowAggregates
    // fills the tree are ignored.
    FFilling = true;
    // In cmSingle a click changes only the clicked node; SyncTreeCheck then lets the settings
    // decide the other marks.
    tv->SetCheckMode(cmSingle);
    FImages = new TImageList(this);
    FImages->SetWidth(16);
    FImages->SetHeight(16);
    // The order of these calls gives the indices imgSummary, imgFunction, imgCalculated and
    // imgFirstSubFunction stand for.
    AddResourceGlyph(FImages, "SUMMARIES");
    AddResourceGlyph(FImages, "AGGREGATIONS");
    AddGlyph(FImages, TDialogGlyph::dgCalculator);
    AddResourceGlyph(FImages, "AGGREGATIONS");
    for (TDialogGlyph g :
         {TDialogGlyph::dgRankByRow, TDialogGlyph::dgRankByCol, TDialogGlyph::dgPercentByRow,
          TDialogGlyph::dgPercentByCol, TDialogGlyph::dgCompareByRow, TDialogGlyph::dgCompareByCol,
          TDialogGlyph::dgCumulativeByRow, TDialogGlyph::dgCumulativeByCol})
        AddGlyph(FImages, g);
    tv->SetImages(FImages);
}

void TfmAggregates::FormShow(TObject* Sender) {
    // At run time the tabs are hidden and the summary page is forced. The functions page, which
    // FillForm fills only while designing, stays out of reach even when ShowAggregates asked for
    // it.
    if (!Designing()) {
        tsSumSettings->SetTabVisible(false);
        tsFunSettings->SetTabVisible(false);
        PC->SetActivePage(tsSumSettings);
    }
    pnSum->SetCaption(LoadResString(_kvSummariesNode));
    pnItemProps->SetCaption(LoadResString(_kvItemProps));
    pnNoProps->SetCaption(LoadResString(_kvNoPropertiesCaption));
    lbFormula->SetCaption(LoadResString(_kvaSummarySettings));
    lbFormatMask->SetCaption(LoadResString(_kvaFormatMask));
    btnFormula->SetCaption(LoadResString(_kvEditFormula));
    lbHasErrors->SetCaption(LoadResString(_kvInvalidFormula));
    lbFormatExample->SetCaption(LoadResString(_kvFormatExample));
    // The example labels and the enum label are placed only after the captions above are set, so
    // their widths are known; each label sits 4 pixels right of its caption.
    lbExample->SetLeft(lbFormatExample->Left() + lbFormatExample->Width() + 4);
    lbExample1->SetLeft(lbFormatExample1->Left() + lbFormatExample1->Width() + 4);
    lbFunEnumName->SetLeft(lbFunType->Left() + lbFunType->Width() + 4);
    // Selecting the first node runs tvChange, which fills the property panel for it.
    if (TTreeNode* first = tv->Items()->GetFirstNode()) tv->SetSelected(first);
}

bool TfmAggregates::ShowAggregates(TGridInfo* GridInfo, bool FunctionsPage) {
    // GridInfo must not be null: it is read right away and kept for Designing, formula display and
    // OK.
    FGridInfo = GridInfo;
    // Working copies with no owner; everything the dialog does changes only these, so Cancel
    // leaves the grid as it was.
    FSettings = std::make_unique<TSummarySettings>(nullptr);
    FSettings->Assign(GridInfo->SummarySettings());
    FFunctionDefs = std::make_unique<TFunctionDefs>(nullptr);
    FFunctionDefs->Assign(GridInfo->FunctionDefs());
    FillForm();
    if (FunctionsPage) PC->SetActivePage(tsFunSettings);
    // The function definitions are written by btnOkClick; the summary settings are written only
    // here, after the dialog closed with OK.
    if (ShowModal() != mrOk) return false;
    FSettings->SaveChanges(GridInfo->SummarySettings());
    return true;
}

void TfmAggregates::FillForm() {
    FFilling = true;
    // The nodes are about to be rebuilt, so no current object from the old tree may stay.
    FCurrentSummary = nullptr;
    FCurrentSubFunction = nullptr;
    TTreeNodes* nodes = tv->Items();
    nodes->BeginUpdate();
    // On an exception the update is ended and FFilling is cleared before rethrowing, so the tree
    // is not left locked and the handlers are not left muted.
    try {
        nodes->Clear();
        for (Integer i = 0; FSettings && i < FSettings->Count(); ++i) {
            TSummaryInfo* info = FSettings->Items(i);
            TTreeNode* node = nodes->AddObject(nullptr, info->DisplayName(), info);
            const Integer image = info->GetCalculated() ? imgCalculated : imgSummary;
            node->SetImageIndex(image);
            node->SetSelectedIndex(image);
            FillSummaryTree(node);
            // Marks are set after the children exist; under cmSingle a summary's mark does not
            // reach its functions.
            SetNodeMark(node, info->Visible() ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked);
        }
    } catch (...) {
        nodes->EndUpdate();
        FFilling = false;
        throw;
    }
    nodes->EndUpdate();
    FFilling = false;
    ShowPanels(false, false);

    cbFunctions->Items()->Clear();
    // Function definitions are listed only while designing; at run time the list stays empty.
    if (Designing() && FFunctionDefs) {
        for (Integer i = 0; i < FFunctionDefs->Count(); ++i) {
            cbFunctions->Items()->Add(FFunctionDefs->Items(i)->DisplayName());
            cbFunctions->SetChecked(i, FFunctionDefs->Items(i)->UserAllowed());
        }
        if (cbFunctions->Items()->Count() > 0) {
            cbFunctions->SetItemIndex(0);
            // Called directly, so the name box and the enum label show item 0.
            cbFunctionsClick(cbFunctions);
        }
    }
}

void TfmAggregates::FillSummaryTree(TTreeNode* SummaryNode) {
    auto* info = static_cast<TSummaryInfo*>(SummaryNode->Data());
    TTreeNodes* nodes = tv->Items();
    // A calculated summary gets at most the first function: with five definitions it shows one
    // function node, with none it shows none.
    const Integer count =
        info->GetCalculated() ? std::min<Integer>(1, FFunctionDefs->Count()) : FFunctionDefs->Count();
    // Capped at FunctionCount as well as at the definition count.
    for (Integer f = 0; f < count && f < FunctionCount; ++f) {
        const TFunctionDef* def = FFunctionDefs->Items(f);
        // Functions not allowed get no node, so a function node's position does not give its
        // index; its Data does.
        if (!def->UserAllowed()) continue;
        TFunctionInfo* function = info->Function(f);
        TTreeNode* fnode = nodes->AddChildObject(SummaryNode, def->DisplayName(), function);
        fnode->SetImageIndex(imgFunction);
        fnode->SetSelectedIndex(imgFunction);
        SetNodeMark(fnode, function->Visible() ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked);
        for (Integer s = 0; s < SubFunctionCount; ++s) {
            const auto sf = static_cast<TSubFunction>(s);
            TSubFunctionInfo* sub = function->GetSubFunctions(sf);
            // Every sub-function gets a child node captioned from SubFunctionStrings, visible or
            // not; its mark shows whether it is visible.
            TTreeNode* snode = nodes->AddChildObject(fnode, SubFunctionStrings.At(s), sub);
            snode->SetImageIndex(imgFirstSubFunction + s);
            snode->SetSelectedIndex(imgFirstSubFunction + s);
            SetNodeMark(snode, sub->Visible() ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked);
        }
    }
}

void TfmAggregates::ShowPanels(bool summary, bool format) {
    // For example, (true, false) shows only the summary panel, and (false, false) shows the
    // no-properties panel.
    pnSummary->SetVisible(summary);
    pnFormat->SetVisible(format);
    pnNoProps->SetVisible(!summary && !format);
}

void TfmAggregates::FillFormats(TComboBox* combo, const String& current) {
    combo->Items()->Clear();
    for (const String& f : FormatList(current))
        combo->Items()->Add(f);
    // Item 0 is the current pattern that FormatList puts first.
    combo->SetItemIndex(0);
}

void TfmAggregates::tvChange(TObject* Sender, TTreeNode* Node) {
    // Ignored while the tree is rebuilt or cleared, and when the selection is lost.
    if (FFilling || Node == nullptr) return;
    // Level 0 is a summary and level 1 one of its functions, and both show the summary's panel;
    // deeper nodes are sub-functions and show the format panel.
    if (Node->Level() <= 1) {
        TTreeNode* top = Node->Level() == 0 ? Node : Node->Parent();
        FCurrentSummary = static_cast<TSummaryInfo*>(top->Data());
        FCurrentSubFunction = nullptr;
        const bool calculated = FCurrentSummary->GetCalculated();
        // Only calculated summaries can be removed.
        tbRemoveSummary->SetEnabled(calculated);
        ShowPanels(true, false);
        FillFormats(cbFormat1, FCurrentSummary->DefaultFormat());
        // Called directly, so the example and DefaultFormat follow the pattern just put in the
        // combo.
        cbFormat1Change(cbFormat1);
        FormulaPanel->SetVisible(calculated);
        if (calculated) {
            edFormula->SetText(FCurrentSummary->Formula());
            bool hasErrors = false;
            // hasErrors comes back from ApplyFormulaFormat and decides whether the invalid-formula
            // label shows.
            ApplyFormulaFormat(edFormula, FGridInfo, hasErrors);
            lbHasErrors->SetVisible(hasErrors);
        }
    } else {
        FCurrentSubFunction = static_cast<TSubFunctionInfo*>(Node->Data());
        ShowPanels(false, true);
        FillFormats(cbFormat, FCurrentSubFunction->FormatString());
        cbFormatChange(cbFormat);
        tbRemoveSummary->SetEnabled(false);
    }
}

void TfmAggregates::cbFormat1Change(TObject* Sender) {
    // With no current summary, typing in the combo changes nothing.
    if (FCurrentSummary == nullptr) return;
    const String mask = cbFormat1->Text();
    const String was = FCurrentSummary->DefaultFormat();
    // The values that show what the old mask stands for take what the new one stands for; the
    // settings follow a mask only by its text, so values at the two decimals of an empty mask
    // would keep them under any mask chosen, and emptying a mask would leave values at no format.
    if (mask != was && (mask.empty() || was.empty()))
        for (Integer f = 0; f < FunctionCount; ++f)
            for (Integer s = 0; s < SubFunctionCount; ++s) {
                TSubFunctionInfo* sub =
                    FCurrentSummary->Function(f)->GetSubFunctions(static_cast<TSubFunction>(s));
                // The loop covers every function and sub-function of the summary, including those
                // without a node. From "" to "#,##0", each one at "" or "0.00" moves to "#,##0".
                // From "#,##0" to "", those at "#,##0" go to "0.00". From "#,##0" to "0.0", both
                // non-empty, none changes.
                if (sub->FormatString() == was || sub->FormatString() == MaskFormat(was))
                    sub->SetFormatString(MaskFormat(mask));
            }
    // Set only after the loop, which compares against the old mask kept in was.
    FCurrentSummary->SetDefaultFormat(mask);
    // The example as the summary's values show it.
    lbExample1->SetCaption(Example(MaskFormat(mask)));
}

void TfmAggregates::cbFormatChange(TObject* Sender) {
    const String format = cbFormat->Text();
    // A sub-function's pattern is shown as typed; the two-decimal default of an empty summary mask
    // does not apply here.
    lbExample->SetCaption(Example(format));
    if (FCurrentSubFunction != nullptr) FCurrentSubFunction->SetFormatString(format);
}

// ---------------------------------------------------------------- marks
void TfmAggregates::SetObjectVisible(TTreeNode* node, bool visible) {
    // The level says what Data points to: 0 a summary, 1 a function, anything deeper a
    // sub-function.
    switch (node->Level()) {
    case 0:
        static_cast<TSummaryInfo*>(node->Data())->SetVisible(visible);
        break;
    case 1:
        static_cast<TFunctionInfo*>(node->Data())->SetVisible(visible);
        break;
    default:
        static_cast<TSubFunctionInfo*>(node->Data())->SetVisible(visible);
        break;
    }
}

bool TfmAggregates::ObjectVisible(const TTreeNode* node) {
    switch (node->Level()) {
    case 0:
        return static_cast<const TSummaryInfo*>(node->Data())->Visible();
    case 1:
        return static_cast<const TFunctionInfo*>(node->Data())->Visible();
    default:
        return static_cast<const TSubFunctionInfo*>(node->Data())->Visible();
    }
}

void TfmAggregates::ReadMarks() {
    // Walks every node in tree order; a node without data keeps its mark.
    for (TTreeNode* n = tv->Items()->GetFirstNode(); n != nullptr; n = n->GetNext())
        if (n->Data() != nullptr)
            SetNodeMark(n, ObjectVisible(n) ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked);
}

void TfmAggregates::tvCheckTreeItem(TXPCheckTreeView* Sender, TXPCheckTreeNode* Node, TCheckBoxState& State) {
    // Box clicks during a rebuild do nothing.
    if (FFilling) return;
    SyncTreeCheck(Node, State);
}

void TfmAggregates::SyncTreeCheck(TTreeNode* Node, TCheckBoxState& State) {
    tv->Items()->BeginUpdate();
    try {
        // A node without data changes no object, but the marks are still read back.
        if (Node->Data() != nullptr) SetObjectVisible(Node, State == TCheckBoxState::cbChecked);
        // The settings decide what a change means for the others (showing a function shows its
        // value, hiding a summary hides its functions): every mark is read back.
        ReadMarks();
        // The box takes the mark the settings left on the node, which can differ from the state
        // clicked.
        State = NodeMark(Node);
    } catch (...) {
        tv->Items()->EndUpdate();
        throw;
    }
    tv->Items()->EndUpdate();
}

void TfmAggregates::SelectAllSum(bool Checked) {
    tv->Items()->BeginUpdate();
    // Here each node's mark and object are set side by side, and the marks are not read back from
    // the settings.
    for (TTreeNode* n = tv->Items()->GetFirstNode(); n != nullptr; n = n->GetNext()) {
        SetNodeMark(n, Checked ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked);
        if (n->Data() != nullptr) SetObjectVisible(n, Checked);
    }
    tv->Items()->EndUpdate();
}

void TfmAggregates::InverseSum() {
    tv->Items()->BeginUpdate();
    for (TTreeNode* n = tv->Items()->GetFirstNode(); n != nullptr; n = n->GetNext())
        if (n->Level() == 2) {
            auto* sub = static_cast<TSubFunctionInfo*>(n->Data());
            sub->SetVisible(!sub->Visible());
        }
    ReadMarks();
    tv->Items()->EndUpdate();
}

// ---------------------------------------------------------------- calculated summaries
void TfmAggregates::tbAddSummaryClick(TObject* Sender) {
    const String proposal = LoadResString(_kvaDefaultSummaryName);
    const String answer =
        InputBox(LoadResString(_kvaAddNewSummary), LoadResString(_kvaNewSummaryName), proposal);
    // An answer equal to the proposal, including the proposal accepted unchanged, adds nothing.
    if (answer == proposal) return;
    const String name = Trim(answer);
    // An answer of blanks only, such as "  ", is refused with an exception.
    if (name.empty()) throw ECubeError(EmptySummaryNameError);
    for (Integer i = 0; i < FSettings->Count(); ++i) {
        const TSummaryInfo* info = FSettings->Items(i);
        // The name is compared, ignoring case, against both names of every summary, so "Total" is
        // refused when any summary is displayed as "total" or has that field name.
        if (AnsiSameText(info->DisplayName(), name) || AnsiSameText(info->FieldName(), name))
            throw ECubeError(Format(LoadResString(_kvSummaryAlreadyExistsError), {name}));
    }
    TSummaryInfo* info = FSettings->AddSummary(name, "0");
    // The field name is set to the name as well, so later additions are checked against it.
    info->SetFieldName(name);
    TTreeNodes* nodes = tv->Items();
    TTreeNode* node = nullptr;
    // FFilling keeps tvChange off the half-built branch; the selection below runs it once the
    // branch is complete.
    FFilling = true;
    nodes->BeginUpdate();
    try {
        node = nodes->AddObject(nullptr, name, info);
        node->SetImageIndex(imgCalculated);
        node->SetSelectedIndex(imgCalculated);
        FillSummaryTree(node);
    } catch (...) {
        nodes->EndUpdate();
        FFilling = false;
        throw;
    }
    nodes->EndUpdate();
    FFilling = false;
    tv->SetSelected(node);
    // The new summary starts checked, with its first function and that function's first
    // sub-function; under cmSingle each mark stays on its own node.
    if (TTreeNode* function = node->GetFirstChild()) {
        SetNodeMark(function, TCheckBoxState::cbChecked);
        if (TTreeNode* value = function->GetFirstChild()) SetNodeMark(value, TCheckBoxState::cbChecked);
    }
    SetNodeMark(node, TCheckBoxState::cbChecked);
}

void TfmAggregates::tbRemoveSummaryClick(TObject* Sender) {
    TTreeNode* node = tv->Selected();
    // Only a selected calculated summary can be removed.
    if (node == nullptr || FCurrentSummary == nullptr || !FCurrentSummary->GetCalculated()) return;
    // A function node stands for its summary; a sub-function node, at level 2, leads to nothing
    // being removed.
    if (node->Level() == 1) node = node->Parent();
    if (node->Level() != 0) return;
    TSummaryInfo* info = FCurrentSummary;
    // Nothing may stay current that is about to go.
    FCurrentSummary = nullptr;
    FCurrentSubFunction = nullptr;
    FFilling = true;
    try {
        // FFilling mutes tvChange during the delete, which would otherwise read the Data of nodes
        // on their way out.
        node->Delete();
    } catch (...) {
        FFilling = false;
        throw;
    }
    FFilling = false;
    // The summary leaves the settings only after no node points at it.
    FSettings->RemoveSummary(info);
    // Whatever node the tree selects after the delete fills the panels; with no node left, the
    // no-properties panel shows.
    if (TTreeNode* selected = tv->Selected())
        tvChange(tv, selected);
    else
        ShowPanels(false, false);
}

void TfmAggregates::btnFormulaClick(TObject* Sender) {
    if (FCurrentSummary == nullptr) return;
    // Freed when the method returns, after its text has been copied below.
    auto editor = std::make_unique<TfmFormula>(nullptr);
    std::unique_ptr<TFormulaParser> parser = editor->ShowFormulaWindow(FGridInfo, FCurrentSummary);
    // With no parser back, the summary keeps its formula and the box is left as it was.
    if (!parser) return;
    // Only the working copy's summary takes the parser; the view's summaries keep their own.
    FCurrentSummary->SetFormula(editor->edFormula->Text());
    FCurrentSummary->SetFormulaParser(std::move(parser));
    edFormula->SetText(editor->edFormula->Text());
    bool hasErrors = false;
    ApplyFormulaFormat(edFormula, FGridInfo, hasErrors);
    lbHasErrors->SetVisible(hasErrors);
}

// ---------------------------------------------------------------- functions page
void TfmAggregates::cbFunctionsClick(TObject* Sender) {
    const Integer i = cbFunctions->ItemIndex();
    // Covers -1, when no line is selected, and any index past the definitions.
    if (i < 0 || i >= FFunctionDefs->Count()) return;
    const TFunctionDef* def = FFunctionDefs->Items(i);
    edFunName->SetText(def->DisplayName());
    const Integer type = static_cast<Integer>(def->FunctionType());
    // A type outside 0 to FunctionCount - 1 shows no name.
    lbFunEnumName->SetCaption(type >= 0 && type < FunctionCount ? FunctionEnumNames[type] : "");
    // The first BuiltInCount definitions are built in and cannot be deleted.
    tbFuncDelete->SetEnabled(i >= TFunctionDefs::BuiltInCount);
}

void TfmAggregates::edFunNameChange(TObject* Sender) {
    const Integer i = cbFunctions->ItemIndex();
    if (i < 0 || i >= FFunctionDefs->Count()) return;
    // The name is stored as typed, blank or repeated alike; CheckFunctionNames judges it at OK.
    FFunctionDefs->Items(i)->SetDisplayName(edFunName->Text());
    cbFunctions->Items()->SetStrings(i, edFunName->Text());
}

void TfmAggregates::cbFunctionsClickCheck(TObject* Sender) {
    // Copies every box, not just the clicked one, up to the shorter of the two lists.
    for (Integer i = 0; i < FFunctionDefs->Count() && i < cbFunctions->Items()->Count(); ++i)
        FFunctionDefs->Items(i)->SetUserAllowed(cbFunctions->Checked(i));
}

void TfmAggregates::SelectAllFun(bool Checked) {
    cbFunctions->Items()->BeginUpdate();
    for (Integer i = 0; i < cbFunctions->Items()->Count(); ++i) {
        cbFunctions->SetChecked(i, Checked);
        // The boxes and the definitions are set together; the guard keeps the index within the
        // definitions.
        if (i < FFunctionDefs->Count()) FFunctionDefs->Items(i)->SetUserAllowed(Checked);
    }
    cbFunctions->Items()->EndUpdate();
}

void TfmAggregates::tbInverseFunClick(TObject* Sender) {
    cbFunctions->Items()->BeginUpdate();
    for (Integer i = 0; i < cbFunctions->Items()->Count(); ++i) {
        cbFunctions->SetChecked(i, !cbFunctions->Checked(i));
        // The box is read back after being flipped, so the definition gets its new state.
        if (i < FFunctionDefs->Count()) FFunctionDefs->Items(i)->SetUserAllowed(cbFunctions->Checked(i));
    }
    cbFunctions->Items()->EndUpdate();
}

bool TfmAggregates::FunctionNameUsed(const String& Name, const TFunctionDef* Except) const {
    // Except leaves out the definition being named; stored names are trimmed before comparing,
    // while Name is compared as given.
    for (Integer i = 0; i < FFunctionDefs->Count(); ++i)
        if (FFunctionDefs->Items(i) != Except &&
            AnsiSameText(Trim(FFunctionDefs->Items(i)->DisplayName()), Name))
            return true;
    return false;
}

void TfmAggregates::tbAddFunctionClick(TObject* Sender) {
    // At most FunctionCount definitions, the size of the enum name table.
    if (FFunctionDefs->Count() >= FunctionCount) return;
    TFunctionDef* def = FFunctionDefs->Add();
    // The custom functions share one standard caption, and OK takes no two names alike: a new
    // one is numbered when its caption is taken.
    const String caption = def->DisplayName();
    String name = caption;
    // With the caption and the caption plus " 2" both taken by other definitions, the loop tries
    // 2, then 3, and names the new one the caption plus " 3".
    for (Integer n = 2; FunctionNameUsed(name, def); ++n)
        name = caption + " " + IntToStr(n);
    def->SetDisplayName(name);
    // Both the list and the tree are rebuilt, so the new function also appears under the
    // summaries.
    FillForm();
    // The new definition is added last, so the last line is selected.
    cbFunctions->SetItemIndex(cbFunctions->Items()->Count() - 1);
    cbFunctionsClick(cbFunctions);
}

void TfmAggregates::tbFuncDeleteClick(TObject* Sender) {
    const Integer i = cbFunctions->ItemIndex();
    // Built-in definitions and indices past the definitions are left alone.
    if (i < TFunctionDefs::BuiltInCount || i >= FFunctionDefs->Count()) return;
    delete FFunctionDefs->Items(i);
    cbFunctions->Items()->Delete(i);
    // The last line is selected afterwards, whichever line was deleted.
    cbFunctions->SetItemIndex(cbFunctions->Items()->Count() - 1);
    cbFunctionsClick(cbFunctions);
}

void TfmAggregates::PCChange(TObject* Sender) {
    // Rebuilding on each page change lets the tree follow functions allowed, renamed, added or
    // deleted on the functions page.
    FillForm();
}

// ---------------------------------------------------------------- confirming
void TfmAggregates::CheckFunctionNames() {
    // Only the developer edits the names; at run time the view's own come back unchanged.
    if (!Designing() || !FFunctionDefs) return;
    // Each name is checked only against earlier ones, so the later of a pair is reported: " Sum"
    // and "sum" trim to the same name ignoring case, and the second is refused.
    for (Integer i = 0; i < FFunctionDefs->Count(); ++i) {
        const String name = Trim(FFunctionDefs->Items(i)->DisplayName());
        String error;
        if (name.empty()) error = EmptyFunctionNameError;
        for (Integer j = 0; j < i && error.empty(); ++j)
            if (AnsiSameText(Trim(FFunctionDefs->Items(j)->DisplayName()), name))
                error = Format(DuplicateFunctionNameError, {name});
        if (error.empty()) continue;
        // The refused name is shown where it can be mended.
        PC->SetActivePage(tsFunSettings);
        cbFunctions->SetItemIndex(i);
        cbFunctionsClick(cbFunctions);
        if (edFunName->CanFocus()) edFunName->SetFocus();
        edFunName->SelectAll();
        // The exception ends the OK click before SetModalResult, so the dialog stays open with the
        // refused name in view.
        throw ECubeError(error);
    }
}

void TfmAggregates::btnOkClick(TObject* Sender) {
    // Before anything is written: a refused name leaves the dialog open and the view untouched.
    CheckFunctionNames();
    SetModalResult(mrOk);
    // The function definitions go to the grid here; the summary settings are saved by
    // ShowAggregates once ShowModal returns mrOk.
    FGridInfo->SetFunctionDefs(FFunctionDefs.get());
    // Every object with a node takes its box's mark, so the stored visibility matches what the
    // tree shows.
    for (TTreeNode* n = tv->Items()->GetFirstNode(); n != nullptr; n = n->GetNext())
        if (n->Data() != nullptr) SetObjectVisible(n, NodeMark(n) == TCheckBoxState::cbChecked);
}

void TfmAggregates::btnCancelClick(TObject* Sender) {
    // Nothing is written; ShowAggregates saves only on mrOk.
    SetModalResult(mrCancel);
}

} // namespace kv
