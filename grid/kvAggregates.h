#pragma once
// The summaries and functions dialog: which summaries, aggregate functions and sub-functions the
// grid shows and in which number formats, the calculated summaries with their formulas and, at
// design time, the display names of the aggregate functions, whether the end user may pick them,
// and the custom ones. It works on copies of the view's summary settings and function
// definitions and writes them back only on OK.

#include <memory>

#include "engine/kvQuarlex.h"
#include "foundation/ui/kvComponents.h"
#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/ImgList.h"
#include "platform/ui/qt/StdCtrls.h"

namespace kv {

class TfmAggregates : public TForm {
public:
    explicit TfmAggregates(TComponent* AOwner);
    ~TfmAggregates() override;

    TPageControl* PC = nullptr;
    TTabSheet* tsSumSettings = nullptr;
    TTabSheet* tsFunSettings = nullptr;
    TPanel* pnSumLeft = nullptr;
    TPanel* pnSum = nullptr;
    TToolBar* tbSummaries = nullptr;
    TToolButton* tbAddSummary = nullptr;
    TToolButton* tbRemoveSummary = nullptr;
    TToolButton* tbSelectAllSum = nullptr;
    TToolButton* tbSelectNoneSum = nullptr;
    TToolButton* tbInverseSum = nullptr;
    TXPCheckTreeView* tv = nullptr;
    TSplitter* SumSplitter = nullptr;
    TPanel* pnSumRight = nullptr;
    TPanel* pnItemProps = nullptr;
    TPanel* pnSummary = nullptr;
    TLabel* lbFormatMask1 = nullptr;
    TComboBox* cbFormat1 = nullptr;
    TLabel* lbFormatExample1 = nullptr;
    TLabel* lbExample1 = nullptr;
    TPanel* FormulaPanel = nullptr;
    TLabel* lbFormula = nullptr;
    TRichEdit* edFormula = nullptr;
    TLabel* lbHasErrors = nullptr;
    TButton* btnFormula = nullptr;
    TPanel* pnFormat = nullptr;
    TLabel* lbFormatMask = nullptr;
    TComboBox* cbFormat = nullptr;
    TLabel* lbFormatExample = nullptr;
    TLabel* lbExample = nullptr;
    TPanel* pnNoProps = nullptr;
    TPanel* pnFunLeft = nullptr;
    TPanel* pnFunctions = nullptr;
    TToolBar* tbFunctions = nullptr;
    TToolButton* tbAddFunction = nullptr;
    TToolButton* tbFuncDelete = nullptr;
    TToolButton* tbSelectAllFun = nullptr;
    TToolButton* tbSelectNoneFun = nullptr;
    TToolButton* tbInverseFun = nullptr;
    TXPCheckListBox* cbFunctions = nullptr;
    TSplitter* FunSplitter = nullptr;
    TPanel* pnFunRight = nullptr;
    TPanel* pnFunProps = nullptr;
    TLabel* lbFunName = nullptr;
    TEdit* edFunName = nullptr;
    TLabel* lbFunType = nullptr;
    TLabel* lbFunEnumName = nullptr;
    TPanel* pnButtons = nullptr;
    TKVButton* btnOk = nullptr;
    TKVButton* btnCancel = nullptr;
    TImageList* ToolImages = nullptr;

    // Shows the dialog over copies of the view's settings; on OK they are written back. At
    // design time (the view's grid being designed) FunctionsPage opens the functions page.
    bool ShowAggregates(TGridInfo* GridInfo, bool FunctionsPage);
    void FillForm();
    void FillSummaryTree(TTreeNode* SummaryNode);

    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void tvChange(TObject* Sender, TTreeNode* Node);
    void tvCheckTreeItem(TXPCheckTreeView* Sender, TXPCheckTreeNode* Node, TCheckBoxState& State);
    void SyncTreeCheck(TTreeNode* Node, TCheckBoxState& State);
    void SelectAllSum(bool Checked);
    void InverseSum();
    void tbAddSummaryClick(TObject* Sender);
    void tbRemoveSummaryClick(TObject* Sender);
    void btnFormulaClick(TObject* Sender);
    void cbFormat1Change(TObject* Sender);
    void cbFormatChange(TObject* Sender);
    void cbFunctionsClick(TObject* Sender);
    void edFunNameChange(TObject* Sender);
    void cbFunctionsClickCheck(TObject* Sender);
    void SelectAllFun(bool Checked);
    void tbInverseFunClick(TObject* Sender);
    void tbAddFunctionClick(TObject* Sender);
    void tbFuncDeleteClick(TObject* Sender);
    void PCChange(TObject* Sender);
    void btnOkClick(TObject* Sender);
    void btnCancelClick(TObject* Sender);

    // The formats offered for an item whose format is now current.
    static std::vector<String> FormatList(const String& current);
    // The working copies (owned by the dialog).
    TSummarySettings* Settings() const { return FSettings.get(); }
    TFunctionDefs* WorkingFunctionDefs() const { return FFunctionDefs.get(); }
    TSummaryInfo* CurrentSummary() const { return FCurrentSummary; }
    TSubFunctionInfo* CurrentSubFunction() const { return FCurrentSubFunction; }
    TImageList* TreeImages() const { return FImages; }

private:
    bool Designing() const;
    // Raises, with the entry of the first refused function name selected, when a display name is
    // empty or another function's.
    void CheckFunctionNames();
    // Whether a definition other than Except has that display name (blanks around it and letter
    // case aside).
    bool FunctionNameUsed(const String& Name, const TFunctionDef* Except) const;
    void FillFormats(TComboBox* combo, const String& current);
    void ShowPanels(bool summary, bool format);
    // The settings object of a node, by its level: summary, function, sub-function.
    static void SetObjectVisible(TTreeNode* node, bool visible);
    static bool ObjectVisible(const TTreeNode* node);
    void ReadMarks();

    TGridInfo* FGridInfo = nullptr;
    std::unique_ptr<TSummarySettings> FSettings;
    TImageList* FImages = nullptr;
    bool FFilling = true;
    TSummaryInfo* FCurrentSummary = nullptr;
    TSubFunctionInfo* FCurrentSubFunction = nullptr;
    std::unique_ptr<TFunctionDefs> FFunctionDefs;
};

// A currency string as a literal of a number format: quoted when it holds a character the
// format would read as a pattern.
String CurrencyLiteral(const String& currency);

} // namespace kv
