#pragma once
// The formula editor of a calculated summary: a small modal window with the formula in a rich
// edit, coloured as the user types (references, functions, brackets), and a tree of the
// summaries and their functions whose labels insert references at the caret. OK parses the
// formula and hands the parser back; a formula that does not parse keeps the window open with
// the caret at the fault.

#include <memory>

#include "engine/kvFormula.h"
#include "engine/kvQuarlex.h"
#include "foundation/ui/kvComponents.h"
#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/ImgList.h"
#include "platform/ui/qt/StdCtrls.h"

namespace kv {

class TfmFormula : public TForm, public TFormulaCaret {
public:
    explicit TfmFormula(TComponent* AOwner);
    ~TfmFormula() override;

    TGroupBox* gbFormula = nullptr;
    TRichEdit* edFormula = nullptr;
    TSplitter* Splitter1 = nullptr;
    TTreeView* tvSummaries = nullptr;
    TPanel* Panel1 = nullptr;
    TKVButton* btnOk = nullptr;
    TKVButton* btnCancel = nullptr;

    // Shows the window modally with info's formula; the parser of the accepted formula, or null
    // when the user cancels. The caller keeps the form and takes the parser.
    std::unique_ptr<TFormulaParser> ShowFormulaWindow(TGridInfo* GridInfo, TSummaryInfo* Info);

    void FormCreate(TObject* Sender);
    void edFormulaChange(TObject* Sender);
    void tvSummariesClick(TObject* Sender);
    void btnOkClick(TObject* Sender);
    void btnCancelClick(TObject* Sender);
    // A new parser of the editor's text; EParseError (with the caret moved to the fault) when
    // the text is no formula.
    std::unique_ptr<TFormulaParser> Parse();

    // Whether the brackets of the formula, as last coloured, do not balance.
    bool HasBracketError() const { return FHasError; }
    TImageList* Images() const { return FImages; }

    TGridInfo* FormulaGridInfo() const override { return FGridInfo; }
    TSummaryInfo* FormulaSummaryInfo() const override { return FSkipInfo; }
    void SetFormulaCaret(Integer pos) override;
    TSummaryInfo* FormulaEditedInfo() const override { return FInfo; }

private:
    TImageList* FImages = nullptr;
    bool FHasError = false;
    std::unique_ptr<TFormulaParser> FParser;
    TGridInfo* FGridInfo = nullptr;
    TSummaryInfo* FInfo = nullptr;
    // The view's own setting of the edited summary, which the formula may not name: Info itself,
    // or the one a dialog's working copy stands for.
    TSummaryInfo* FSkipInfo = nullptr;
};

// Colours a formula in edit: references purple when they name a summary (and one of its
// functions) and red otherwise, an unfinished reference to the end of the text; brackets bold,
// the ones that do not balance red; the functions' names before "(" blue, IF also bold. The
// caret stays where it was. hasError: whether the brackets do not balance.
void ApplyFormulaFormat(TCustomRichEdit* Edit, TGridInfo* GridInfo, bool& HasError);

} // namespace kv
