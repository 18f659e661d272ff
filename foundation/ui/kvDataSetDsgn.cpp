/*
 * Builds the design-time fields editor for the in-memory dataset, and the calls that open it. The
 * editor window extends the inherited fields editor with a tool bar of Open and Close actions
 * beside its navigator. A page control puts the inherited field lists on one page and a data grid
 * on the other. TkvDSEditor's one verb goes through ShowDSDesigner to CreateDSDesigner, which
 * reuses the editor a dataset already has before making a new one. Open and Close tell the form
 * designer that the form has changed.
 */
#include "foundation/ui/kvDataSetDsgn.h"

namespace kv {

namespace {

// The colour the pictures are drawn on, which AddMasked then treats as transparent; any pixel of
// this colour inside a picture vanishes as well.
constexpr TColor Backdrop = clFuchsia;

// The tool bar's two pictures: an open folder and a closed, crossed box, drawn here.
void AddOpenCloseGlyphs(TImageList* list) {
    // Glyph 0 goes in first, so the folder gets image index 0 and the crossed box index 1, the
    // indices acOpen and acClose ask for.
    for (int glyph = 0; glyph < 2; ++glyph) {
        TBitmap picture;
        // Each picture is drawn at 16 by 16, the size ImgList is given, on Backdrop.
        DrawBitmapWithFine(picture, 16, 16, Backdrop, [glyph](TCanvas& c) {
            c.Pen()->SetColor(clBlack);
            if (glyph == 0) {
                c.Brush()->SetColor(RGB(0xF0, 0xC8, 0x50));
                c.Polygon(
                    {TPoint(1, 4), TPoint(6, 4), TPoint(7, 6), TPoint(13, 6), TPoint(13, 13), TPoint(1, 13)});
                c.Brush()->SetColor(RGB(0xFF, 0xE0, 0x80));
                c.Polygon({TPoint(3, 8), TPoint(15, 8), TPoint(13, 13), TPoint(1, 13)});
            } else {
                c.Brush()->SetColor(RGB(0xD0, 0xD0, 0xD0));
                c.Rectangle(2, 3, 14, 14);
                c.Pen()->SetColor(RGB(0xC0, 0x00, 0x00));
                c.Pen()->SetWidth(2);
                c.MoveTo(5, 6);
                c.LineTo(11, 12);
                c.MoveTo(11, 6);
                c.LineTo(5, 12);
            }
        });
        list->AddMasked(&picture, Backdrop);
    }
}

} // namespace

// ---------------------------------------------------------------- the window
TkvDataSetEditor::TkvDataSetEditor(TComponent* Owner) : TFieldsEditor(Owner) {
    SetCaption("DataSetEditor");
    // Only the size is set; the window keeps its position.
    SetBounds(Left(), Top(), 254, 340);

    ImgList = new TImageList(this);
    ImgList->SetWidth(16);
    ImgList->SetHeight(16);
    AddOpenCloseGlyphs(ImgList);
    ActnList = new TActionList(this);
    ActnList->SetImages(ImgList);
    acOpen = new TAction(this);
    acOpen->SetActionList(ActnList);
    acOpen->SetCaption("Open");
    acOpen->SetImageIndex(0);
    acOpen->OnExecute = [this](TObject* s) { acOpenExecute(s); };
    acOpen->OnUpdate = [this](TObject* s) { acOpenUpdate(s); };
    acClose = new TAction(this);
    acClose->SetActionList(ActnList);
    acClose->SetCaption("Close");
    acClose->SetImageIndex(1);
    acClose->OnExecute = [this](TObject* s) { acCloseExecute(s); };

    tb = new TToolBar(this);
    tb->SetParent(Panel1);
    tb->SetBounds(0, 0, 50, 25);
    tb->SetAlign(alLeft);
    tb->SetFlat(true);
    tb->SetWrapable(false);
    tb->SetImages(ImgList);
    btnOpen = new TToolButton(this);
    btnOpen->SetParent(tb);
    btnOpen->SetAction(acOpen);
    btnClose = new TToolButton(this);
    btnClose->SetParent(tb);
    btnClose->SetAction(acClose);
    // Switched on once both buttons are in, so the bar takes the width of its two buttons.
    tb->SetAutoSize(true);
    DBNavigator->SetFlat(true);
    // The navigator shows nine buttons: the four moves, then insert, delete, edit, post and
    // cancel.
    DBNavigator->SetVisibleButtons(
        TButtonSet{TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext, TNavigateBtn::nbLast,
                   TNavigateBtn::nbInsert, TNavigateBtn::nbDelete, TNavigateBtn::nbEdit, TNavigateBtn::nbPost,
                   TNavigateBtn::nbCancel});

    Panel2 = new TPanel(this);
    Panel2->SetParent(this);
    Panel2->SetAlign(alClient);
    Panel2->SetBevelOuter(TBevelCut::bvLowered);
    Panel2->SetCaption(String());
    PageControl1 = new TPageControl(this);
    PageControl1->SetParent(Panel2);
    PageControl1->SetAlign(alClient);
    tsFields = new TTabSheet(this);
    tsFields->SetPageControl(PageControl1);
    tsFields->SetCaption("Fields");
    tsData = new TTabSheet(this);
    tsData->SetPageControl(PageControl1);
    tsData->SetCaption("Data");
    DBGrid = new TDBGrid(this);
    DBGrid->SetParent(tsData);
    DBGrid->SetAlign(alClient);
    DBGrid->SetDataSource(DataSource);
    PageControl1->SetActivePage(tsFields);

    // The inherited lists live on the fields page, the aggregate list at its top.
    AggListBox->SetParent(tsFields);
    AggListBox->SetAlign(alTop);
    AggListBox->SetTop(0);
    Splitter1->SetParent(tsFields);
    Splitter1->SetAlign(alTop);
    // Under alTop, controls stack by their Top, so placing the splitter at the list's height keeps
    // it below the aggregate list and above the field list that fills the rest.
    Splitter1->SetTop(AggListBox->Height());
    FieldListBox->SetParent(tsFields);
    FieldListBox->SetAlign(alClient);
    // The local menu moves from the window to the field list, so it opens only over the fields.
    SetPopupMenu(nullptr);
    FieldListBox->SetPopupMenu(LocalMenu);
}

void TkvDataSetEditor::acOpenExecute(TObject* Sender) {
    TDataSet* dataSet = DataSet();
    // With no dataset connected, nothing happens.
    if (dataSet == nullptr) return;
    // CheckInactive stops here when the dataset is already open, before its definitions are
    // touched.
    dataSet->CheckInactive();
    dataSet->InitFieldDefsFromFields();
    dataSet->Open();
    // Without a form designer the dataset still opens; only the change notice is skipped.
    if (FormDesigner() != nullptr) FormDesigner()->Modified();
}

void TkvDataSetEditor::acOpenUpdate(TObject* Sender) {
    TDataSet* dataSet = DataSet();
    const bool active = dataSet != nullptr && dataSet->Active();
    // A closed dataset with no persistent fields and no field definitions has nothing to open
    // from, so Open stays disabled; an open dataset enables only Close.
    acOpen->SetEnabled(dataSet != nullptr && !active &&
                       (dataSet->FieldCount() > 0 || dataSet->FieldDefs().Count() > 0));
    acClose->SetEnabled(active);
}

void TkvDataSetEditor::acCloseExecute(TObject* Sender) {
    TDataSet* dataSet = DataSet();
    if (dataSet == nullptr) return;
    dataSet->Close();
    // With the definitions cleared, the next Open builds them again from the persistent fields.
    dataSet->FieldDefs().Clear();
    if (FormDesigner() != nullptr) FormDesigner()->Modified();
}

// ---------------------------------------------------------------- the component editor
String TkvDSEditor::GetVerb(Integer Index) {
    // Index 0 is the one verb GetVerbCount reports; any other index gets an empty string.
    return Index == 0 ? "Designer..." : String();
}

void TkvDSEditor::ExecuteVerb(Integer Index) {
    if (Index != 0) return;
    // A component that is not a dataset is ignored.
    if (auto* dataSet = dynamic_cast<TDataSet*>(Component()))
        ShowDSDesigner(Designer(), dataSet, GetDSDesignerClass());
}

TFieldsEditor* CreateDSDesigner(TFormDesigner* Designer, TDataSet* DataSet,
                                const TDSDesignerClass& DesignerClass, bool& Shared) {
    // Shared is set first, so every return, the null dataset included, leaves it defined.
    Shared = false;
    if (DataSet == nullptr) return nullptr;
    // A dataset whose designer already has a fields editor gets that editor back, so repeated
    // calls share one window.
    if (auto* existing = dynamic_cast<TDSDesigner*>(DataSet->Designer());
        existing != nullptr && existing->FieldsEditor() != nullptr) {
        Shared = true;
        return existing->FieldsEditor();
    }
    // The unique_ptr frees the editor if a setup call throws; on success it is released, and the
    // application owns it.
    auto editor = std::make_unique<TkvDataSetEditor>(UIApplication());
    editor->SetDesignerClass(DesignerClass);
    editor->SetFormDesigner(Designer);
    // With no form designer, the editor has no designer form.
    editor->SetDesignerForm(Designer != nullptr ? Designer->Root() : nullptr);
    editor->ConnectTo(DataSet);
    return editor.release();
}

TFieldsEditor* ShowDSDesigner(TFormDesigner* Designer, TDataSet* DataSet,
                              const TDSDesignerClass& DesignerClass) {
    bool shared = false;
    // Whether the editor was shared does not matter here; either way it is shown.
    TFieldsEditor* editor = CreateDSDesigner(Designer, DataSet, DesignerClass, shared);
    if (editor != nullptr) editor->Show();
    return editor;
}

} // namespace kv
