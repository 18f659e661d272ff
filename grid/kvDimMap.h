#pragma once
// The dimension map dialog: the view's dimensions in a tree of rows, columns and pages, moved
// between and within the groups by dragging, with per dimension its total appearance, sort
// method and caption attribute and, for a range-based dimension, its member count and cut
// method. The settings are kept in one TDimStateData per dimension until OK, which recomputes
// changed range dimensions in the cube and applies everything else to the view in one change.

#include "engine/kvQuarlex.h"
#include "foundation/ui/kvComponents.h"
#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/ImgList.h"
#include "platform/ui/qt/StdCtrls.h"

namespace kv {

// The working copy of one dimension's settings, hung on its tree node.
class TDimStateData : public TObject {
public:
    explicit TDimStateData(TDimensionState* State) { Assign(State); }
    // Takes the state's settings and, for a range-based cube dimension, its range settings.
    void Assign(TDimensionState* State);

    TDimSortType SortType = TDimSortType::dsDatabase;
    TTotalAppearance TotalAppearance = TTotalAppearance::taFirst;
    String Attribute;
    TDimensionState* DimensionState = nullptr;
    bool RangeBased = false;
    Integer RangeMemberCount = 0;
    TTransformMethod RangeTransformMethod = TTransformMethod::tmEqualDensity;
};

class TfmDimMap : public TForm {
public:
    explicit TfmDimMap(TComponent* AOwner);
    ~TfmDimMap() override;

    TPanel* pnLeft = nullptr;
    TPanel* pnDimensions = nullptr;
    TTreeView* tvDimMap = nullptr;
    TImageList* Images = nullptr;
    TSplitter* Splitter1 = nullptr;
    TPanel* pnRight = nullptr;
    TPanel* pnItemProp = nullptr;
    TPanel* pnNoProps = nullptr;
    TPanel* pnDimensionProps = nullptr;
    TLabel* lbTotalAppearance = nullptr;
    TComboBox* TACombo = nullptr;
    TLabel* lbSortMethod = nullptr;
    TComboBox* SortCombo = nullptr;
    TLabel* lbAttribute = nullptr;
    TComboBox* AttributeCombo = nullptr;
    TGroupBox* TransformGroupBox = nullptr;
    TLabel* lbMemberCount = nullptr;
    TEdit* scMemberCountEdit = nullptr;
    TUpDown* scMemberCountUpDown = nullptr;
    TRadioButton* EqualDensityRB = nullptr;
    TRadioButton* EqualRangeRB = nullptr;
    TPanel* pnButtons = nullptr;
    TKVButton* btnOk = nullptr;
    TKVButton* btnCancel = nullptr;

    // Fills the tree from the view, shows the dialog modally and returns its modal result.
    Integer ShowDimMap(TGridInfo* GridInfo);
    void FillTree();
    void FormShow(TObject* Sender);
    // Places the property boxes clear of their labels and wide enough for their items.
    void LayoutProperties();
    void tvDimMapChange(TObject* Sender, TTreeNode* Node);
    void tvDimMapEnter(TObject* Sender);
    void SaveProperties(TTreeNode* Node);
    void RefreshPanels(TTreeNode* Node);
    void UpdateProperties(TTreeNode* Node);
    void RefreshAttributeCombo(TTreeNode* Node);
    void tvDimMapDragOver(TObject* Sender, TObject* Source, Integer X, Integer Y, TDragState State,
                          bool& Accept);
    void tvDimMapDragDrop(TObject* Sender, TObject* Source, Integer X, Integer Y);
    void tvDimMapDblClick(TObject* Sender);
    void tvDimMapKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
    void tvDimMapEditing(TObject* Sender, TTreeNode* Node, bool& AllowEdit);
    // Raises when Node's dimension cannot join the dimensions now in the rows and columns.
    void CheckMaxCapacity(TTreeNode* Node);
    void btnOkClick(TObject* Sender);
    void btnCancelClick(TObject* Sender);

    TTreeNode* CurrentNode() const { return FCurrentNode; }
    static TDimStateData* DataOf(const TTreeNode* Node) { return static_cast<TDimStateData*>(Node->Data()); }

private:
    TGridInfo* FGridInfo = nullptr;
    TTreeNode* FCurrentNode = nullptr;
};

} // namespace kv
