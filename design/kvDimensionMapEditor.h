#pragma once
// The dimension map editor: the cube's dimension map as a tree in which fields are dragged from
// the fact-table area into the row, column and page dimension areas, the summaries or the key
// fields, composite dimensions are built by dropping fields on them, and the selected item's
// properties are edited in a panel beside the tree. Accept writes the tree back into the cube's
// DimensionMap and KeyFields; Cancel leaves the cube as it was.

#include <memory>
#include <vector>

#include "engine/kvQuarlex.h"
#include "grid/kvQuickMenu.h"
#include "platform/design/DesignIntf.h"
#include "platform/ui/qt/Buttons.h"
#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/ImgList.h"
#include "platform/ui/qt/StdCtrls.h"

namespace kv {

PLAT_DECLARE_EXCEPTION(ECubeDesignError, Exception);

// ---------------------------------------------------------------- node data
// Hung on the tree's nodes and freed with them. Root and key-field nodes carry none.
class TNodeData : public TObject {
public:
    explicit TNodeData(Integer Kind) : Kind(Kind) {}
    Integer Kind; // 0 a field, 1 a composite part
};

class TLookupData : public TNodeData {
public:
    using TNodeData::TNodeData;
    TDataSet* LookupDataSet = nullptr;
    String ID_Field;
};

// A working copy of one map item.
class TFieldData : public TLookupData {
public:
    TFieldData() : TLookupData(0) {}
    void Assign(const TFieldData* Source);
    void Assign(const TDimSum* Source);
    // Writes the copy into a map item: a summary resets what only dimensions have, a dimension
    // clears the summary's format.
    void FillDimSum(TDimSum* Item) const;
    // "Display {Field: "Base"; Type}" as the tree shows a field.
    String NodeText() const;

    String BaseFieldName;
    TFieldType BaseFieldType = TFieldType::ftUnknown;
    String DisplayName;
    TDimSumType DimSumType = TDimSumType::dsUnknown;
    TDimGroup DimGroup = TDimGroup::dgRow;
    TTotalAppearance TotalAppearance = TTotalAppearance::taLast;
    String ParentID_Field;
    bool Composite = false;
    String ComposedFields;
    String Attributes;
    String DefaultAttribute;
    TDimSortType SortType = TDimSortType::dsDatabase;
    Integer RangeMemberCount = 0;
    bool RangeBased = false;
    TTransformMethod RangeTransformMethod = TTransformMethod::tmEqualDensity;
    String DefaultFormat;
};

// One part of a composite dimension.
class TDimComponentData : public TLookupData {
public:
    TDimComponentData() : TLookupData(1) {}
    String FormatString;
    String FieldName;
    String Name_Field;
};

// ---------------------------------------------------------------- the drop rules
// What a node of the tree is, for the drop rules.
enum class TMapNodeKind {
    nkRoot,
    nkField,            // a field in a role: dimension or summary
    nkFactField,        // an undefined field (the fact-table area)
    nkComposite,        // a composite dimension
    nkCompositeSummary, // a composite summary (a statistical correlation)
    nkPart,             // a part of a composite
    nkKeyField
};
// The six areas, in tree order.
enum class TMapArea { maRows, maColumns, maPages, maSummaries, maKeyFields, maFactTable };

struct TDropSituation {
    TMapNodeKind Dragged = TMapNodeKind::nkRoot;
    TMapArea DraggedArea = TMapArea::maFactTable;
    TMapNodeKind Target = TMapNodeKind::nkRoot;
    TMapArea TargetArea = TMapArea::maFactTable;
    // The target has the same parent as the dragged node.
    bool TargetIsSibling = false;
    // The target is the composite the dragged part belongs to.
    bool TargetIsOwnComposite = false;
    // The target's area holds a node of the dragged field already (its base field name); for
    // a dimension area, any of the three dimension areas.
    bool TargetAreaHoldsField = false;
};

enum class TDropAction {
    daNone,
    daAddAsPart,      // a new part of the target composite (or the target part's composite)
    daAddAsKeyField,  // a new key field
    daDiscard,        // the dragged node and its data are dropped
    daMove,           // moved before the target (last child of a root), taking its area's role
    daReorder,        // moved before the target within its own area
    daCopy,           // a copy in the target's area with its role; the dragged node stays
    daSelectExisting, // the node the target area has of the field is selected
    daMoveBefore,     // a part or key field moved before its sibling
    daMoveToEnd,      // a part or key field moved to the end of its composite or area
    daDelete          // a part or key field dropped outside its place is deleted
};

// The drop rules, by the kind of the dragged node. Drops of a root, onto the node itself or onto
// nothing are decided before (nothing happens).
TDropAction DecideDrop(const TDropSituation& Situation);

// ---------------------------------------------------------------- the form
class TDimensionMapEditor : public TForm {
public:
    explicit TDimensionMapEditor(TComponent* Owner);
    ~TDimensionMapEditor() override;

    // Reads the dataset's fields into the cube's map (telling the designer when that changed
    // the map), fills the dataset lists and the tree. ECubeDesignError without a data source.
    bool Init(TFormDesigner* Designer, TCustomQuarlex* Cube);

    // ------------------------------------------------------------ the tree
    TTreeNode* Root(TMapArea Area) const { return FRoots[static_cast<int>(Area)]; }
    TMapNodeKind NodeKind(const TTreeNode* Node) const;
    TMapArea AreaOf(const TTreeNode* Node) const;
    static TNodeData* DataOf(const TTreeNode* Node) { return static_cast<TNodeData*>(Node->Data()); }
    static TFieldData* FieldDataOf(const TTreeNode* Node);
    TTreeNode* ShownNode() const { return FShownNode; }

    // A drop of Source onto Target, as the tree's drag and drop does it.
    void DropNode(TTreeNode* Source, TTreeNode* Target);
    // The node may be deleted: it has a parent other than the fact-table root.
    bool CanDelete(const TTreeNode* Node) const;
    void DeleteNode(TTreeNode* Node);
    // Renames a field node in place (F2).
    void StartRename(TTreeNode* Node);
    // A new composite dimension under a dimension root, selected and being renamed.
    TTreeNode* NewComposite(TTreeNode* DimensionRoot);
    // The quick menu's lines for the node (cleared first); false when it has none.
    bool FillQuickMenu(TTreeNode* Node);
    // Joins the parts' texts into the composite's fields and reformats its text.
    void UpdateComposite(TTreeNode* Composite);

    // ------------------------------------------------------------ the panels
    void SaveProperties(TTreeNode* Node);
    void RefreshPanels(TTreeNode* Node);
    // Loads the field list of the dataset named in the dimension (or part) panel's combo.
    void LoadFieldList(bool PartPanel);
    // The member count's check: ECubeDesignError below 1, and when Strict also for a text that
    // is no number.
    Integer CheckMemberCount(bool Strict);
    void EnableRangeControls(bool RangeBased);
    // Rebuilds the default-attribute list from the attributes text, keeping the selection.
    void RebuildDefaultAttributes();
    // Opens the attribute picker below AttrEdit.
    void SelectAttributes();

    // ------------------------------------------------------------ accepting
    // Saves the shown node, writes the tree into the map, tells the designer and the cube's
    // controls, and closes with OK; an open cube is built again over the new map. On a failure
    // before the map is written the form stays open and the map is untouched.
    void Accept();
    void WriteTree();

    // ------------------------------------------------------------ controls
    TPanel* pnLeft = nullptr;
    TPanel* pnMapHeader = nullptr;
    TToolBar* ToolBar = nullptr;
    TToolButton* tbNewComposite = nullptr;
    TTreeView* Tree = nullptr;
    TImageList* ImgList = nullptr;
    TSplitter* Splitter = nullptr;
    TPanel* pnRight = nullptr;
    TPanel* pnItemProp = nullptr;
    TPanel* DimensionPanel = nullptr;
    TComboBox* TACombo = nullptr;
    TComboBox* DataSetCombo = nullptr;
    TButton* DataSetClearBTN = nullptr;
    TComboBox* IDCombo = nullptr;
    TButton* IDClearBTN = nullptr;
    TComboBox* ParentIDCombo = nullptr;
    TButton* ParentIDClearBTN = nullptr;
    TEdit* AttrEdit = nullptr;
    TButton* AttrSelectBTN = nullptr;
    TComboBox* DefaultAttrCombo = nullptr;
    TComboBox* SortCombo = nullptr;
    TGroupBox* TransformGroupBox = nullptr;
    TCheckBox* EnableTransformationCB = nullptr;
    TEdit* scMemberCountEdit = nullptr;
    TUpDown* scMemberCountUpDown = nullptr;
    TRadioButton* EqualRangeRB = nullptr;
    TRadioButton* EqualDensityRB = nullptr;
    TPanel* SummaryPanel = nullptr;
    TEdit* SummaryFormatEdit = nullptr;
    TPanel* DimComponentPanel = nullptr;
    TComboBox* dcDataSetCombo = nullptr;
    TButton* dcDataSetClearBTN = nullptr;
    TComboBox* dcIDCombo = nullptr;
    TButton* dcIDClearBTN = nullptr;
    TComboBox* dcNameCombo = nullptr;
    TButton* dcNameClearBTN = nullptr;
    TEdit* dcFormatStringEdit = nullptr;
    TPanel* NoPropPanel = nullptr;
    TPanel* pnButtons = nullptr;
    TButton* OkBTN = nullptr;
    TButton* CancelBTN = nullptr;
    TQuickMenu* QuickMenu = nullptr;

protected:
    void CreateWnd() override;

private:
    // The four property panels and their controls.
    void MakePanels();
    void BuildTree();
    TTreeNode* AddFieldNode(TTreeNode* Parent, TTreeNode* Before, std::unique_ptr<TFieldData> Data,
                            Integer Image);
    TTreeNode* AddFieldNode(TTreeNode* Parent, TTreeNode* Before, std::unique_ptr<TFieldData> Data,
                            Integer Image, String Text);
    TTreeNode* AddAsPart(TTreeNode* Source, TTreeNode* Target);
    TTreeNode* AddAsKeyField(TTreeNode* Source, TTreeNode* Target);
    TTreeNode* FindFieldIn(TMapArea Area, const String& BaseFieldName) const;
    bool AreaHoldsField(TMapArea Area, const String& BaseFieldName) const;
    void SetRole(TTreeNode* Node, TMapArea Area);
    void TreeChange(TObject* Sender, TTreeNode* Node);
    void TreeKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
    void TreeMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
    void TreeDragOver(TObject* Sender, TObject* Source, Integer X, Integer Y, TDragState State, bool& Accept);
    void TreeDragDrop(TObject* Sender, TObject* Source, Integer X, Integer Y);
    void QuickMenuClick(TObject* Sender);
    TDataSet* FindDataSet(const String& Name) const;

    TCustomQuarlex* FCube = nullptr;
    TDimSums* FDimMap = nullptr;
    TFormDesigner* FDesigner = nullptr;
    TTreeNode* FRoots[6] = {};
    TTreeNode* FShownNode = nullptr;
    // The dataset whose fields each panel's lists hold: one per target list, so switching
    // between a dimension and a part never leaves a list of the other dataset's fields.
    String FLastLoaded[2];
    // The datasets the designer offers, for the two dataset lists.
    std::vector<String> FDataSetNames;
    bool FAllowEdit = false;
    bool FRefreshing = false;
};

// Opens the editor modally for the cube; nothing when either is nil.
void ShowDimensionMapEditor(TFormDesigner* Designer, TCustomQuarlex* Cube);

} // namespace kv
