/*
 * Edits a cube's dimension map as a tree with six roots: rows, columns, pages, summaries, key
 * fields and the fact table. Init snapshots the map and has the cube rebuild it from its dataset,
 * marking the designer modified if the shape changed. BuildTree then gives each map item nodes
 * that own a TFieldData or TDimComponentData; key-field nodes carry no data. Drops are decided by
 * DecideDrop, a pure function of a TDropSituation, and carried out by DropNode. Selecting a node
 * saves the properties panel into the previously shown node's data and loads the new node, with
 * the panels built lazily by MakePanels. Accept saves the shown node, rewrites the map and key
 * fields from a walk of the tree, and reopens an active cube.
 */
#include "design/kvDimensionMapEditor.h"

#include <QPainter>

#include <algorithm>
#include <functional>
#include <limits>

#include "design/kvCheckListBoxForm.h"
#include "foundation/kvResStr.h"
#include "grid/kvDialogParts.h"
#include "platform/runtime/AnsiTextMap.h"
#include "platform/ui/qt/QtCanvas.h"
#include "platform/ui/qt/QtGraphics.h"

namespace kv {

namespace {

// Images of the tree, by index.
enum : Integer {
    // These are indices into one image strip. The first three come from MakeGlyphList and the rest
    // are drawn by AddDrawnGlyph in this enum's order, so the enum and the strip built in
    // GlyphStrips must keep the same order.
    imgRows,
    imgColumns,
    imgPages,
    imgSummaries,
    imgFactTable,
    imgPart,
    imgComposite,
    imgKeyField,
    imgField,
    imgNewComposite
};

// Indexed by TMapArea value, in the same order as the root captions in BuildTree and the roots in
// FRoots. SetRole also looks images up here by area.
constexpr Integer RootImages[6] = {imgRows, imgColumns, imgPages, imgSummaries, imgKeyField, imgFactTable};

// Menu codes of the quick menu.
enum : Integer { qmRename, qmDelete, qmNewComposite };

// The range group's controls stacked below its caption, each as high and as wide as its text
// needs in the font in use, the member count's box a gap right of its label; the group grows to
// hold them.
void LayoutRangeGroup(TGroupBox* group, TCheckBox* enable, TLabel* countLabel, TEdit* count, TUpDown* updown,
                      TRadioButton* range, TRadioButton* density) {
    // A scratch bitmap's canvas is used only to measure text in each control's font; nothing is
    // drawn on it.
    constexpr Integer Margin = 8, Gap = 6;
    TBitmap scratch;
    TCanvas& c = *scratch.Canvas();
    c.Font()->Assign(group->Font());
    // "Wg" gives the height of a line with both ascenders and descenders. With a 13-pixel line,
    // mark is 21 and the first control starts at top 19.
    const Integer line = c.TextHeight("Wg");
    // A check mark or a radio dot and its distance from the caption.
    const Integer mark = line + 8;
    Integer top = line + Gap, right = 0;
    auto stack = [&](auto* control) {
        c.Font()->Assign(control->Font());
        // For a caption 150 pixels wide and a 13-pixel line, the control is 21 + 150 + 4 = 175
        // wide and max(17, 15) = 17 high.
        const Integer width = mark + c.TextWidth(control->Caption()) + 4,
                      height = std::max<Integer>(17, line + 2);
        control->SetBounds(Margin, top, width, height);
        top += height + Gap;
        right = std::max(right, Margin + width);
    };
    stack(enable);
    c.Font()->Assign(countLabel->Font());
    const Integer editHeight = std::max<Integer>(21, line + 6);
    // The count box starts a gap after its label's text and keeps its own width; only its position
    // and height change.
    count->SetBounds(Margin + c.TextWidth(countLabel->Caption()) + Gap, top, count->Width(), editHeight);
    // The label is centred vertically on the box: with a 21-pixel box and a 13-pixel line it sits
    // (21 - 13) / 2 = 4 pixels below the box's top.
    countLabel->SetBounds(Margin, top + (editHeight - line) / 2, countLabel->Width(), countLabel->Height());
    // The up-down control sits flush against the right edge of the count box and matches its
    // height.
    updown->SetBounds(count->Left() + count->Width(), top, updown->Width(), editHeight);
    right = std::max(right, updown->Left() + updown->Width());
    top += editHeight + Gap;
    stack(range);
    stack(density);
    // The group is only ever widened, never narrowed. top already includes a trailing Gap after
    // the last control, so it is taken back before the bottom margin is added.
    group->SetBounds(group->Left(), group->Top(), std::max(group->Width(), right + Margin),
                     top + Margin - Gap);
}

const char* const RenameLine = "Change display name (F2)";
const char* const DeleteLine = "Delete item (Del)";
const char* const NewCompositeLine = "Create composite dimension";

// A glyph of our own in its 16 x 16 pixels. Fine: the same drawing on a painter scaled to a
// denser device and antialiased, a line of odd width moved half a pixel so that it covers the
// pixels it covers on an ordinary one.
void PaintGlyph(QPainter& p, Integer image, bool fine) {
    // save and restore keep the pen and the half-pixel shift from leaking into the fills drawn
    // after a line.
    auto line = [&](const QPen& pen, const std::function<void()>& draw) {
        p.save();
        p.setPen(pen);
        // Only odd pen widths are shifted: a 1-pixel line on integer coordinates would straddle
        // two dense pixels, while the 2-pixel pens already cover whole pixels.
        if (fine && static_cast<int>(pen.widthF()) % 2 == 1) p.translate(0.5, 0.5);
        draw();
        p.restore();
    };
    switch (image) {
    case imgSummaries: // a sigma
        line(QPen(QColor(0, 90, 0), 2), [&] {
            p.drawPolyline(
                QPolygon({QPoint(12, 3), QPoint(4, 3), QPoint(9, 8), QPoint(4, 13), QPoint(12, 13)}));
        });
        break;
    case imgFactTable: // a small table
        p.fillRect(1, 2, 14, 12, QColor(255, 255, 255));
        line(QPen(QColor(80, 80, 80), 1), [&] {
            p.drawRect(1, 2, 13, 11);
            p.drawLine(1, 5, 14, 5);
            p.drawLine(6, 2, 6, 13);
        });
        p.fillRect(2, 3, 12, 2, QColor(120, 160, 220));
        break;
    case imgPart: // one small block
        p.fillRect(4, 4, 8, 8, QColor(90, 150, 230));
        line(QPen(QColor(20, 60, 120), 1), [&] { p.drawRect(4, 4, 7, 7); });
        break;
    case imgComposite: // stacked blocks
    case imgNewComposite:
        p.fillRect(1, 8, 7, 7, QColor(90, 150, 230));
        p.fillRect(8, 8, 7, 7, QColor(120, 190, 120));
        p.fillRect(4, 1, 7, 7, QColor(240, 190, 60));
        // The red plus drawn over the stacked blocks is the only difference between the
        // new-composite glyph and the plain composite glyph.
        if (image == imgNewComposite) {
            line(QPen(QColor(200, 0, 0), 2), [&] {
                p.drawLine(13, 1, 13, 6);
                p.drawLine(11, 3, 15, 3);
            });
        }
        break;
    case imgKeyField: // a key
        line(QPen(QColor(150, 110, 0), 2), [&] {
            p.drawEllipse(2, 5, 5, 5);
            p.drawLine(7, 8, 14, 8);
            p.drawLine(12, 8, 12, 11);
        });
        break;
    // Covers imgField and any index that has no case of its own.
    default: // a field
        p.fillRect(3, 5, 10, 6, QColor(200, 200, 200));
        line(QPen(QColor(60, 60, 60), 1), [&] { p.drawRect(3, 5, 9, 5); });
        break;
    }
}

// The magenta fill is the mask colour handed to AddMasked, so those pixels become transparent. A
// glyph must therefore never paint that exact colour itself.
void AddDrawnGlyph(TImageList* list, Integer image) {
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 255));
    QPainter p(&picture);
    PaintGlyph(p, image, false);
    p.end();
    TBitmap bitmap;
    bitmap.SetImage(picture);
    // The fine form is drawn again from the same PaintGlyph code on a denser painter, rather than
    // scaled up from the 16 x 16 pixels.
    bitmap.SetFineImage(DrawFinePicture(16, 16, [image](QPainter& fine) { PaintGlyph(fine, image, true); }));
    list->AddMasked(&bitmap, RGB(255, 0, 255));
}

// One strip of the tree's pictures and one of their fine forms.
struct TGlyphStrips {
    QImage Plain, Fine;
};

// The tree's pictures, drawn once and kept as one strip: every editor takes its own copies of
// the same pixels.
const TGlyphStrips& GlyphStrips() {
    // The lambda runs once, on the first call, to initialise the function-local static; later
    // editors reuse its images.
    static const TGlyphStrips strips = [] {
        std::unique_ptr<TImageList> drawn(
            MakeGlyphList(nullptr, {TDialogGlyph::dgRows, TDialogGlyph::dgColumns, TDialogGlyph::dgPages}));
        for (Integer image = imgSummaries; image <= imgNewComposite; ++image)
            AddDrawnGlyph(drawn.get(), image);
        TGlyphStrips out;
        // One 16-pixel cell per image laid side by side: with ten images the strip is 160 x 16.
        out.Plain = QImage(drawn->Width() * drawn->Count(), drawn->Height(), QImage::Format_ARGB32);
        out.Plain.fill(Qt::transparent);
        QPainter p(&out.Plain);
        // Source composition copies each pixel's alpha as it is, instead of blending it over the
        // transparent fill.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (Integer i = 0; i < drawn->Count(); ++i)
            p.drawImage(QPoint(i * drawn->Width(), 0), drawn->ImageAt(i));
        p.end();
        // The fine forms as a denser screen shows them, side by side in the same order.
        QImage fine(out.Plain.size() * 2, QImage::Format_ARGB32_Premultiplied);
        fine.setDevicePixelRatio(2);
        fine.fill(Qt::transparent);
        QPainter f(&fine);
        {
            // The device context clips to the plain strip's logical rectangle. The canvas lets go
            // of it before the block ends and the context is destroyed.
            TQtPainterDC dc(f, QRegion(out.Plain.rect()), nullptr);
            TCanvas canvas;
            canvas.SetHandle(&dc);
            for (Integer i = 0; i < drawn->Count(); ++i)
                drawn->Draw(&canvas, i * drawn->Width(), 0, i);
            canvas.SetHandle(nullptr);
        }
        f.end();
        // Converted back to straight ARGB32, the same format as the plain strip.
        out.Fine = fine.convertToFormat(QImage::Format_ARGB32);
        return out;
    }();
    return strips;
}

// list gives a drop-down list that accepts only its items; otherwise free text can be typed. The
// box is 190 pixels wide at x 8 and stretches with its panel.
TComboBox* MakeCombo(TComponent* owner, TWinControl* parent, Integer top, bool list) {
    auto* combo = new TComboBox(owner);
    combo->SetParent(parent);
    combo->SetStyle(list ? TComboBoxStyle::csDropDownList : TComboBoxStyle::csDropDown);
    static_cast<TControl*>(combo)->SetBounds(8, top, 190, 21);
    combo->SetAnchors(TAnchors{TAnchorKind::akLeft, TAnchorKind::akTop, TAnchorKind::akRight});
    return combo;
}

// A push button, not a speed button: it takes the focus, so Tab reaches it after its box, it shows
// that it has it, and Space or Enter presses it.
TButton* MakeClearButton(TComponent* owner, TWinControl* parent, Integer top, const String& caption = "x") {
    auto* button = new TButton(owner);
    button->SetParent(parent);
    button->SetBounds(202, top, 21, 21);
    button->SetCaption(caption);
    button->SetAnchors(TAnchors{TAnchorKind::akTop, TAnchorKind::akRight});
    return button;
}

bool IsDimensionArea(TMapArea area) {
    return area == TMapArea::maRows || area == TMapArea::maColumns || area == TMapArea::maPages;
}

// Both plain composite dimensions and composite summaries count as composite here.
bool IsComposite(TMapNodeKind kind) {
    return kind == TMapNodeKind::nkComposite || kind == TMapNodeKind::nkCompositeSummary;
}

} // namespace

// ================================================================ node data
void TFieldData::Assign(const TFieldData* Source) {
    // A null source leaves this data unchanged; otherwise every member is copied.
    if (Source == nullptr) return;
    *this = *Source;
}

// Takes over every property a map item has, whatever its role. FillDimSum decides which of them
// are written back.
void TFieldData::Assign(const TDimSum* Source) {
    if (Source == nullptr) return;
    LookupDataSet = Source->LookupDataSet();
    ID_Field = Source->ID_Field();
    BaseFieldName = Source->BaseFieldName();
    BaseFieldType = Source->BaseFieldType();
    DisplayName = Source->DisplayName();
    DimSumType = Source->DimSumType();
    DimGroup = Source->DimGroup();
    TotalAppearance = Source->TotalAppearance();
    ParentID_Field = Source->ParentID_Field();
    Composite = Source->Composite();
    ComposedFields = Source->ComposedFields();
    Attributes = Source->Attributes();
    DefaultAttribute = Source->DefaultAttribute();
    SortType = Source->SortType();
    RangeMemberCount = Source->RangeMemberCount();
    RangeBased = Source->RangeBased();
    RangeTransformMethod = Source->RangeTransformMethod();
    DefaultFormat = Source->DefaultFormat();
}

// Only the properties that suit the role are written. A summary gets fixed values for the
// dimension-only properties, while a dimension takes its own values and an empty default format.
// Any other type, such as a fact-table field, gets only the first four setters.
void TFieldData::FillDimSum(TDimSum* Item) const {
    Item->SetBaseFieldName(BaseFieldName);
    Item->SetBaseFieldType(BaseFieldType);
    Item->SetDisplayName(DisplayName);
    Item->SetDimSumType(DimSumType);
    if (DimSumType == TDimSumType::dsSummary) {
        Item->SetDefaultFormat(DefaultFormat);
        Item->SetDimGroup(TDimGroup::dgRow);
        Item->SetTotalAppearance(TTotalAppearance::taLast);
        Item->SetSortType(TDimSortType::dsDatabase);
        Item->SetLookupDataSet(nullptr);
        Item->SetComposite(false);
        Item->SetComposedFields(String());
        Item->SetRangeBased(false);
        Item->SetRangeMemberCount(0);
    } else if (DimSumType == TDimSumType::dsDimension) {
        Item->SetDimGroup(DimGroup);
        Item->SetTotalAppearance(TotalAppearance);
        Item->SetSortType(SortType);
        Item->SetLookupDataSet(LookupDataSet);
        Item->SetID_Field(ID_Field);
        Item->SetParentID_Field(ParentID_Field);
        Item->SetComposite(Composite);
        Item->SetComposedFields(ComposedFields);
        Item->SetAttributes(Attributes);
        Item->SetDefaultAttribute(DefaultAttribute);
        Item->SetRangeBased(RangeBased);
        Item->SetRangeMemberCount(RangeMemberCount);
        Item->SetRangeTransformMethod(RangeTransformMethod);
        Item->SetDefaultFormat(String());
    }
}

// 14 is the length of the fixed parts, 10 + 3 + 1. A display name "Sales" over field "AMT" gives
// Sales {Field: "AMT"; <type name>}.
String TFieldData::NodeText() const {
    // "%s {Field: \"%s\"; %s}" of the display name, the base field name and the type's name,
    // put together directly: the tree of a wide table makes thousands of them.
    const String type = FieldTypeToName(BaseFieldType);
    String text;
    text.reserve(DisplayName.size() + BaseFieldName.size() + type.size() + 14);
    text += DisplayName;
    text += " {Field: \"";
    text += BaseFieldName;
    text += "\"; ";
    text += type;
    text += '}';
    return text;
}

// ================================================================ the drop rules
TDropAction DecideDrop(const TDropSituation& s) {
    using K = TMapNodeKind;
    // A part node counts as a composite target, so dropping onto a part adds the field to that
    // part's composite.
    const bool ontoComposite = IsComposite(s.Target) || s.Target == K::nkPart;
    const bool ontoKeys = s.TargetArea == TMapArea::maKeyFields;
    switch (s.Dragged) {
    case K::nkField:
        if (ontoComposite) return TDropAction::daAddAsPart;
        if (ontoKeys) return TDropAction::daAddAsKeyField;
        // A field with a role dropped on the fact table while that field is already listed there
        // is simply removed; in every other area the node itself moves.
        if (s.TargetArea == TMapArea::maFactTable && s.TargetAreaHoldsField) return TDropAction::daDiscard;
        return TDropAction::daMove;
    // A fact-table field never leaves the fact table: it is reordered there, copied into a role
    // area that does not yet hold it, or the existing node is selected. The three dimension areas
    // count as one for this purpose.
    case K::nkFactField:
        if (ontoComposite) return TDropAction::daAddAsPart;
        if (ontoKeys) return TDropAction::daAddAsKeyField;
        if (s.TargetArea == TMapArea::maFactTable) return TDropAction::daReorder;
        if ((IsDimensionArea(s.TargetArea) || s.TargetArea == TMapArea::maSummaries) &&
            !s.TargetAreaHoldsField)
            return TDropAction::daCopy;
        return TDropAction::daSelectExisting;
    // A composite dimension moves only among the dimension areas, and a composite summary only
    // within the summaries. Neither can go onto a part.
    case K::nkComposite:
        if (s.Target == K::nkPart) return TDropAction::daNone;
        return IsDimensionArea(s.TargetArea) ? TDropAction::daMove : TDropAction::daNone;
    case K::nkCompositeSummary:
        if (s.Target == K::nkPart) return TDropAction::daNone;
        return s.TargetArea == TMapArea::maSummaries ? TDropAction::daMove : TDropAction::daNone;
    // A part or key field dropped on a sibling moves before it, and dropped on its own parent
    // moves to the end. Anywhere else, the drop deletes it.
    case K::nkPart:
        if (s.TargetIsSibling) return TDropAction::daMoveBefore;
        if (s.TargetIsOwnComposite) return TDropAction::daMoveToEnd;
        return TDropAction::daDelete;
    case K::nkKeyField:
        if (s.TargetIsSibling) return TDropAction::daMoveBefore;
        if (s.Target == K::nkRoot && ontoKeys) return TDropAction::daMoveToEnd;
        return TDropAction::daDelete;
    // Roots are never dragged; DropNode also returns early when the source has no parent.
    case K::nkRoot:
        break;
    }
    return TDropAction::daNone;
}

// ================================================================ the form
TDimensionMapEditor::TDimensionMapEditor(TComponent* Owner) : TForm(Owner) {
    SetCaption("Dimension Map Editor");
    SetPosition(TPosition::poScreenCenter);
    SetBounds(Left(), Top(), 640, 520);
    Constraints()->SetMinWidth(591);
    Constraints()->SetMinHeight(296);
    SetKeyPreview(true);

    ImgList = new TImageList(this);
    ImgList->SetWidth(16);
    ImgList->SetHeight(16);
    {
        // The whole strip is added in one call, so the image indices of the enum above are
        // positions in that strip.
        TBitmap strip;
        strip.SetImage(GlyphStrips().Plain);
        strip.SetFineImage(GlyphStrips().Fine);
        ImgList->Add(&strip, nullptr);
    }
    QuickMenu = new TQuickMenu(this);
    QuickMenu->OnItemClick = [this](TObject* s) { QuickMenuClick(s); };

    pnButtons = MakePanel(this, this, alBottom);
    pnButtons->SetHeight(34);
    OkBTN = new TButton(this);
    OkBTN->SetParent(pnButtons);
    // Placed from the form's starting width and anchored to the right and bottom, so the buttons
    // follow the corner as the form is resized.
    OkBTN->SetBounds(Width() - 176, 5, 80, 25);
    OkBTN->SetAnchors(TAnchors{TAnchorKind::akRight, TAnchorKind::akBottom});
    OkBTN->SetCaption("&Accept");
    // The modal result is set by Accept once the map is written, so a refused value keeps the
    // editor open.
    OkBTN->OnClick = [this](TObject*) { Accept(); };
    CancelBTN = new TButton(this);
    CancelBTN->SetParent(pnButtons);
    CancelBTN->SetBounds(Width() - 90, 5, 80, 25);
    CancelBTN->SetAnchors(TAnchors{TAnchorKind::akRight, TAnchorKind::akBottom});
    CancelBTN->SetCaption("&Cancel");
    CancelBTN->SetModalResult(mrCancel);
    CancelBTN->SetCancel(true);

    pnLeft = MakePanel(this, this, alLeft);
    pnLeft->SetWidth(300);
    pnMapHeader = MakeTitleBar(this, pnLeft, "Dimension Map");
    ToolBar = MakeToolBar(this, pnLeft, ImgList);
    tbNewComposite =
        AddToolButton(this, ToolBar, imgNewComposite, "Create composite dimension", [this](TObject*) {
            if (TTreeNode* selected = Tree->Selected()) {
                TTreeNode* root = selected;
                while (root->Parent() != nullptr)
                    root = root->Parent();
                NewComposite(root);
            }
        });
    Tree = new TTreeView(this);
    Tree->SetParent(pnLeft);
    Tree->SetAlign(alClient);
    Tree->SetHint("Move with mouse to another tree area...");
    Tree->SetShowHint(true);
    // Drags start from the tree itself. The drop handlers take the tree's selected node as the
    // dragged one.
    Tree->SetDragMode(dmAutomatic);
    Tree->SetHideSelection(false);
    Tree->SetRightClickSelect(true);
    Tree->SetImages(ImgList);
    Tree->OnChange = [this](TObject* s, TTreeNode* n) { TreeChange(s, n); };
    Tree->OnKeyDown = [this](TObject* s, Word& k, TShiftState sh) { TreeKeyDown(s, k, sh); };
    Tree->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, Integer x, Integer y) {
        TreeMouseDown(s, b, sh, x, y);
    };
    Tree->OnDragOver = [this](TObject* s, TObject* src, Integer x, Integer y, TDragState st, bool& a) {
        TreeDragOver(s, src, x, y, st, a);
    };
    Tree->OnDragDrop = [this](TObject* s, TObject* src, Integer x, Integer y) { TreeDragDrop(s, src, x, y); };
    // In-place editing is allowed only while StartRename has FAllowEdit raised, so ordinary clicks
    // never open an editor.
    Tree->OnEditing = [this](TObject*, TTreeNode*, bool& allow) { allow = FAllowEdit; };
    // Text that is blank after trimming keeps the old display name. Either way the node ends up
    // showing its full NodeText, never the bare name that was typed.
    Tree->OnEdited = [](TObject*, TTreeNode* node, String& text) {
        TFieldData* data = FieldDataOf(node);
        if (data == nullptr) return;
        if (!Trim(text).empty()) data->DisplayName = text;
        text = data->NodeText();
    };
    // Each node owns its data. Clearing FShownNode first stops TreeChange from saving the panels
    // into data that has just been freed.
    Tree->OnDeletion = [this](TObject*, TTreeNode* n) {
        if (n == FShownNode) FShownNode = nullptr;
        delete DataOf(n);
        n->SetData(nullptr);
    };
    Splitter = new TSplitter(this);
    Splitter->SetParent(this);
    // Left is set just past pnLeft's 300 pixels, so the splitter is aligned to the right of the
    // left panel and not to its left.
    Splitter->SetLeft(301);
    Splitter->SetAlign(alLeft);

    pnRight = MakePanel(this, this, alClient);
    pnItemProp = MakeTitleBar(this, pnRight, String());
    // Made first so that they keep the bottom edge, Accept and Cancel come last in the Tab order,
    // after the tree and the properties, as they are read.
    pnButtons->SetTabOrder(std::numeric_limits<Integer>::max());
    // The property panels are made when the form first gets a window or a node is shown:
    // an editor that only reads and writes the map never needs them.
    AfterConstruction();
}

void TDimensionMapEditor::CreateWnd() {
    // The panels are made before the window exists, so they are in place when the form first
    // shows.
    MakePanels();
    TForm::CreateWnd();
}

void TDimensionMapEditor::MakePanels() {
    // Returns early once the panels exist. Every method that touches a panel control calls this
    // first, so the panels are built at most once.
    if (DimensionPanel != nullptr) return;
    // The dimension's properties.
    DimensionPanel = MakePanel(this, pnRight, alClient);
    MakeLabel(this, DimensionPanel, 8, 6, "Total appearance:");
    TACombo = MakeCombo(this, DimensionPanel, 22, true);
    // The order First, Last, Invisible must match the index mapping in RefreshPanels and
    // SaveProperties: 0 is first, 2 is invisible and anything else is last.
    for (const char* item : {"First", "Last", "Invisible"})
        TACombo->Items()->Add(item);
    MakeLabel(this, DimensionPanel, 8, 48, "Dimension table:");
    DataSetCombo = MakeCombo(this, DimensionPanel, 64, false);
    DataSetClearBTN = MakeClearButton(this, DimensionPanel, 64);
    MakeLabel(this, DimensionPanel, 8, 90, "ID Field");
    IDCombo = MakeCombo(this, DimensionPanel, 106, false);
    IDClearBTN = MakeClearButton(this, DimensionPanel, 106);
    MakeLabel(this, DimensionPanel, 8, 132, "ParentID Field");
    ParentIDCombo = MakeCombo(this, DimensionPanel, 148, false);
    ParentIDClearBTN = MakeClearButton(this, DimensionPanel, 148);
    MakeLabel(this, DimensionPanel, 8, 174, "Attributes");
    AttrEdit = new TEdit(this);
    AttrEdit->SetParent(DimensionPanel);
    AttrEdit->SetBounds(8, 190, 190, 21);
    AttrEdit->SetAnchors(TAnchors{TAnchorKind::akLeft, TAnchorKind::akTop, TAnchorKind::akRight});
    AttrEdit->SetReadOnly(true);
    AttrSelectBTN = MakeClearButton(this, DimensionPanel, 190, "...");
    MakeLabel(this, DimensionPanel, 8, 216, "Default attribute");
    DefaultAttrCombo = MakeCombo(this, DimensionPanel, 232, true);
    MakeLabel(this, DimensionPanel, 8, 258, "Default sorting:");
    SortCombo = MakeCombo(this, DimensionPanel, 274, true);
    // The selected index is cast straight to TDimSortType, so these items must follow that enum's
    // order.
    for (const char* item : {"By database order", "By name ascending", "By name descending",
                             "Custom (see TQuarlexGrid.OnCompareDimensionMember)"})
        SortCombo->Items()->Add(item);
    TransformGroupBox = new TGroupBox(this);
    TransformGroupBox->SetParent(DimensionPanel);
    // Wide enough for the methods' captions in the desktop's font.
    TransformGroupBox->SetBounds(8, 302, 300, 116);
    TransformGroupBox->SetCaption(" Range transformation ");
    // Hidden until RefreshPanels shows a dimension over a numeric field.
    TransformGroupBox->SetVisible(false);
    EnableTransformationCB = new TCheckBox(this);
    EnableTransformationCB->SetParent(TransformGroupBox);
    EnableTransformationCB->SetBounds(8, 18, 284, 17);
    EnableTransformationCB->SetCaption("Enable range transformation");
    TLabel* memberCountLabel = MakeLabel(this, TransformGroupBox, 8, 42, "Member Count");
    scMemberCountEdit = new TEdit(this);
    scMemberCountEdit->SetParent(TransformGroupBox);
    scMemberCountEdit->SetBounds(100, 38, 60, 21);
    // Starts at "1", the up-down's minimum.
    scMemberCountEdit->SetText("1");
    scMemberCountUpDown = new TUpDown(this);
    scMemberCountUpDown->SetParent(TransformGroupBox);
    scMemberCountUpDown->SetMin(1);
    scMemberCountUpDown->SetMax(262144);
    scMemberCountUpDown->SetThousands(false);
    scMemberCountUpDown->SetAssociate(scMemberCountEdit);
    EqualRangeRB = new TRadioButton(this);
    EqualRangeRB->SetParent(TransformGroupBox);
    EqualRangeRB->SetBounds(8, 66, 284, 17);
    EqualRangeRB->SetCaption("\"Equal range of distribution\" method");
    EqualDensityRB = new TRadioButton(this);
    EqualDensityRB->SetParent(TransformGroupBox);
    EqualDensityRB->SetBounds(8, 88, 284, 17);
    EqualDensityRB->SetCaption("\"Equal density of distribution\" method");
    EqualDensityRB->SetChecked(true);
    // Replaces the fixed bounds set above with ones measured in the group's actual font.
    LayoutRangeGroup(TransformGroupBox, EnableTransformationCB, memberCountLabel, scMemberCountEdit,
                     scMemberCountUpDown, EqualRangeRB, EqualDensityRB);

    // The summary's and the part's properties, and the rest.
    SummaryPanel = MakePanel(this, pnRight, alClient);
    MakeLabel(this, SummaryPanel, 8, 6, "Default format:");
    SummaryFormatEdit = new TEdit(this);
    SummaryFormatEdit->SetParent(SummaryPanel);
    SummaryFormatEdit->SetBounds(8, 22, 215, 21);
    DimComponentPanel = MakePanel(this, pnRight, alClient);
    MakeLabel(this, DimComponentPanel, 8, 6, "Dimension table:");
    dcDataSetCombo = MakeCombo(this, DimComponentPanel, 22, false);
    dcDataSetClearBTN = MakeClearButton(this, DimComponentPanel, 22);
    MakeLabel(this, DimComponentPanel, 8, 48, "ID Field");
    dcIDCombo = MakeCombo(this, DimComponentPanel, 64, false);
    dcIDClearBTN = MakeClearButton(this, DimComponentPanel, 64);
    MakeLabel(this, DimComponentPanel, 8, 90, "Name Field");
    dcNameCombo = MakeCombo(this, DimComponentPanel, 106, false);
    dcNameClearBTN = MakeClearButton(this, DimComponentPanel, 106);
    MakeLabel(this, DimComponentPanel, 8, 132, "Format string");
    dcFormatStringEdit = new TEdit(this);
    dcFormatStringEdit->SetParent(DimComponentPanel);
    dcFormatStringEdit->SetBounds(8, 148, 215, 21);
    NoPropPanel = MakePanel(this, pnRight, alClient);
    NoPropPanel->SetCaption("No properties available for this item");
    // All three property panels start hidden, which leaves NoPropPanel showing.
    for (TPanel* panel : {DimensionPanel, SummaryPanel, DimComponentPanel})
        panel->SetVisible(false);

    // Reactions of the panels' controls.
    DataSetCombo->OnChange = [this](TObject*) {
        // FRefreshing is raised while RefreshPanels sets the texts itself; RefreshPanels loads the
        // field list explicitly at that point.
        if (!FRefreshing) LoadFieldList(false);
    };
    dcDataSetCombo->OnChange = [this](TObject*) {
        if (!FRefreshing) LoadFieldList(true);
    };
    // A clear button is a user action, so the field lists are reloaded without checking
    // FRefreshing.
    DataSetClearBTN->OnClick = [this](TObject*) {
        DataSetCombo->SetText(String());
        LoadFieldList(false);
    };
    dcDataSetClearBTN->OnClick = [this](TObject*) {
        dcDataSetCombo->SetText(String());
        LoadFieldList(true);
    };
    IDClearBTN->OnClick = [this](TObject*) { IDCombo->SetText(String()); };
    ParentIDClearBTN->OnClick = [this](TObject*) { ParentIDCombo->SetText(String()); };
    dcIDClearBTN->OnClick = [this](TObject*) { dcIDCombo->SetText(String()); };
    dcNameClearBTN->OnClick = [this](TObject*) { dcNameCombo->SetText(String()); };
    AttrSelectBTN->OnClick = [this](TObject*) { SelectAttributes(); };
    AttrEdit->OnChange = [this](TObject*) { RebuildDefaultAttributes(); };
    SummaryFormatEdit->OnChange = [this](TObject*) { RebuildDefaultAttributes(); };
    EnableTransformationCB->OnClick = [this](TObject*) {
        if (!FRefreshing) EnableRangeControls(EnableTransformationCB->Checked());
    };
    scMemberCountEdit->OnChange = [this](TObject*) {
        // Non-strict here: while the user is typing, only a number below 1 is refused, and text
        // that is not a number passes.
        if (!FRefreshing) CheckMemberCount(false);
    };
    // If Init ran before the panels existed, its dataset names are filled in here; if the panels
    // already existed, Init refills the combos itself.
    for (TComboBox* combo : {DataSetCombo, dcDataSetCombo})
        for (const String& name : FDataSetNames)
            combo->Items()->Add(name);
}

TDimensionMapEditor::~TDimensionMapEditor() {
    // The node data is freed here; the nodes then go with the tree, without a deletion event
    // each.
    Tree->OnChange = nullptr;
    Tree->OnDeletion = nullptr;
    FShownNode = nullptr;
    // GetNext walks every node in pre-order, parts included, freeing each node's data once.
    for (TTreeNode* n = Tree->Items()->GetFirstNode(); n != nullptr; n = n->GetNext()) {
        delete DataOf(n);
        n->SetData(nullptr);
    }
}

// ---------------------------------------------------------------- init and the tree
bool TDimensionMapEditor::Init(TFormDesigner* Designer, TCustomQuarlex* Cube) {
    // A null cube returns false and no editor is shown. A cube without a dataset is refused with a
    // design error.
    if (Cube == nullptr) return false;
    if (Cube->DataSet() == nullptr) throw ECubeDesignError(LoadResString(_kvNoDataSource));
    FDesigner = Designer;
    FCube = Cube;
    FDimMap = Cube->DimensionMap();

    // The map as it stands, to tell whether reading the dataset's fields changed it: which
    // field of which type each item is, its role, and the fields a composite is made of.
    struct TShape {
        String BaseFieldName;
        TFieldType BaseFieldType;
        TDimSumType DimSumType;
        bool Composite;
        String ComposedFields;
        // Only the field, its type, its role and its composition are compared; display names and
        // other properties do not count as a change.
        bool Same(const TDimSum* item) const {
            return BaseFieldType == item->BaseFieldType() && DimSumType == item->DimSumType() &&
                   Composite == item->Composite() && BaseFieldName == item->BaseFieldName() &&
                   ComposedFields == item->ComposedFields();
        }
    };
    std::vector<TShape> before;
    before.reserve(static_cast<size_t>(FDimMap->Count()));
    for (int i = 0; i < FDimMap->Count(); ++i) {
        const TDimSum* item = FDimMap->Items(i);
        before.push_back({item->BaseFieldName(), item->BaseFieldType(), item->DimSumType(), item->Composite(),
                          item->ComposedFields()});
    }
    // If the cube cannot build its map, Init returns false and the editor is not shown.
    if (!FCube->BuildDimensionMap()) return false;
    // A change in count, or any item that differs at the same index, marks the map as changed. A
    // field added to the dataset, for example, grows the count.
    bool changed = static_cast<size_t>(FDimMap->Count()) != before.size();
    for (int i = 0; !changed && i < FDimMap->Count(); ++i)
        changed = !before[static_cast<size_t>(i)].Same(FDimMap->Items(i));
    if (changed && FDesigner != nullptr) FDesigner->Modified();

    FDataSetNames.clear();
    // Collects the names of every dataset component the designer knows; without a designer the
    // list stays empty.
    if (FDesigner != nullptr)
        FDesigner->GetComponentNames(TDesignClass::Of<TDataSet>(),
                                     [this](const String& name) { FDataSetNames.push_back(name); });
    if (DimensionPanel != nullptr)
        for (TComboBox* combo : {DataSetCombo, dcDataSetCombo}) {
            combo->Items()->Clear();
            for (const String& name : FDataSetNames)
                combo->Items()->Add(name);
        }
    BuildTree();
    return true;
}

TTreeNode* TDimensionMapEditor::AddFieldNode(TTreeNode* Parent, TTreeNode* Before,
                                             std::unique_ptr<TFieldData> Data, Integer Image) {
    String text = Data->NodeText();
    return AddFieldNode(Parent, Before, std::move(Data), Image, std::move(text));
}

TTreeNode* TDimensionMapEditor::AddFieldNode(TTreeNode* Parent, TTreeNode* Before,
                                             std::unique_ptr<TFieldData> Data, Integer Image, String Text) {
    // The node is inserted before Before as its sibling, or else appended as a child of Parent.
    TTreeNode* node = Before != nullptr ? Tree->Items()->InsertObject(Before, std::move(Text), Data.get())
                                        : Tree->Items()->AddChildObject(Parent, std::move(Text), Data.get());
    // Ownership passes to the node only after insertion has succeeded; if insertion throws, the
    // unique_ptr still frees the data.
    Data.release();
    node->SetImageIndex(Image);
    node->SetSelectedIndex(Image);
    return node;
}

void TDimensionMapEditor::BuildTree() {
    TTreeNodes* nodes = Tree->Items();
    nodes->BeginUpdate();
    struct TEnd {
        TTreeNodes* Nodes;
        // EndUpdate runs even if building the tree throws.
        ~TEnd() { Nodes->EndUpdate(); }
    } end{nodes};
    // Cleared before Clear, whose deletion events free every node's data.
    FShownNode = nullptr;
    nodes->Clear();
    const TResStringRec* texts[6] = {&_kvRowDimensionsNode, &_kvColDimensionsNode, &_kvPageDimensionsNode,
                                     &_kvSummariesNode,     &_kvKeyFieldsNode,     &_kvFactTableNode};
    for (int area = 0; area < 6; ++area) {
        // FRoots is indexed by TMapArea value, which AreaOf relies on to map a root back to its
        // area.
        FRoots[area] = nodes->AddChild(nullptr, LoadResString(*texts[area]));
        FRoots[area]->SetImageIndex(RootImages[area]);
        FRoots[area]->SetSelectedIndex(RootImages[area]);
    }
    // Field names already in the fact-table area, told apart as the map's own lookups tell them.
    TAnsiTextSet inFactTable;
    inFactTable.Reserve(static_cast<size_t>(FDimMap->Count()));
    for (int i = 0; i < FDimMap->Count(); ++i) {
        const TDimSum* item = FDimMap->Items(i);
        TTreeNode* parent = nullptr;
        if (item->IsDimension())
            parent = Root(item->DimGroup() == TDimGroup::dgRow   ? TMapArea::maRows
                          : item->DimGroup() == TDimGroup::dgCol ? TMapArea::maColumns
                                                                 : TMapArea::maPages);
        else if (item->IsSummary())
            parent = Root(TMapArea::maSummaries);
        // Composite items never get a fact-table node. Insert is true only for the first item over
        // a field name, so two items over "Amount" (say a dimension and a summary) give one
        // fact-table node and two role nodes.
        const bool toFactTable =
            !item->Composite() && inFactTable.Insert(item->BaseFieldName());
        // An item without a role whose field already has a fact-table node gets no nodes at all.
        if (!toFactTable && parent == nullptr) continue;
        auto data = std::make_unique<TFieldData>();
        data->Assign(item);
        // Both nodes of a field show the same text: the last one made takes it over.
        String text = data->NodeText();
        if (toFactTable) {
            // A field without a role has only its fact-table node, which takes the copy itself.
            auto undefined = parent != nullptr ? std::make_unique<TFieldData>(*data) : std::move(data);
            undefined->DimSumType = TDimSumType::dsUnknown;
            AddFieldNode(Root(TMapArea::maFactTable), nullptr, std::move(undefined), imgFactTable,
                         parent != nullptr ? String(text) : std::move(text));
        }
        if (parent == nullptr) continue;
        // A composite shows the composite glyph; any other item takes its root's image.
        const Integer image = item->Composite() ? imgComposite : parent->ImageIndex();
        TTreeNode* node = AddFieldNode(parent, nullptr, std::move(data), image, std::move(text));
        if (!item->Composite()) continue;
        for (int p = 0; p < item->DimCollection()->Count(); ++p) {
            const TDimCollectionItem* part = item->DimCollection()->Items(p);
            // Each part node owns its own component data. Its text is the part's field name, which
            // UpdateComposite later joins into the composite's field list.
            auto partData = std::make_unique<TDimComponentData>();
            partData->LookupDataSet = part->LookupDataSet();
            partData->ID_Field = part->ID_Field();
            partData->Name_Field = part->Name_Field();
            partData->FormatString = part->FormatString();
            partData->FieldName = part->FieldName();
            TTreeNode* child = nodes->AddChildObject(node, part->FieldName(), partData.get());
            partData.release();
            child->SetImageIndex(imgPart);
            child->SetSelectedIndex(imgPart);
        }
    }
    const String& keys = FCube->KeyFields();
    // Key fields come from the cube's ";"-list, with empty words skipped. Key nodes carry no data,
    // which is how NodeKind recognises them.
    for (Integer pos = 1; pos <= static_cast<Integer>(keys.size());) {
        const String word = ExtractWord(keys, pos);
        if (word.empty()) continue;
        TTreeNode* key = nodes->AddChild(Root(TMapArea::maKeyFields), word);
        key->SetImageIndex(imgKeyField);
        key->SetSelectedIndex(imgKeyField);
    }
    Tree->FullExpand();
    // Everything else stays expanded, but the fact-table list starts collapsed.
    Root(TMapArea::maFactTable)->Collapse(false);
}

TFieldData* TDimensionMapEditor::FieldDataOf(const TTreeNode* Node) {
    TNodeData* data = Node != nullptr ? DataOf(Node) : nullptr;
    // Kind 0 marks field data; the static_cast relies on that tag.
    return data != nullptr && data->Kind == 0 ? static_cast<TFieldData*>(data) : nullptr;
}

TMapArea TDimensionMapEditor::AreaOf(const TTreeNode* Node) const {
    const TTreeNode* root = Node;
    // Climbs to the top node. A node whose top is none of the six roots, or a null node, counts as
    // the fact table.
    while (root != nullptr && root->Parent() != nullptr)
        root = root->Parent();
    for (int area = 0; area < 6; ++area)
        if (FRoots[area] == root) return static_cast<TMapArea>(area);
    return TMapArea::maFactTable;
}

TMapNodeKind TDimensionMapEditor::NodeKind(const TTreeNode* Node) const {
    // A null node or a root is nkRoot; a node without data is a key field; Kind 1 is a part. Field
    // data is a composite (by role) when it is composite, a fact field when its type is dsUnknown,
    // and a plain field otherwise.
    if (Node == nullptr || Node->Parent() == nullptr) return TMapNodeKind::nkRoot;
    const TNodeData* data = DataOf(Node);
    if (data == nullptr) return TMapNodeKind::nkKeyField;
    if (data->Kind == 1) return TMapNodeKind::nkPart;
    const auto* field = static_cast<const TFieldData*>(data);
    if (field->Composite)
        return field->DimSumType == TDimSumType::dsSummary ? TMapNodeKind::nkCompositeSummary
                                                           : TMapNodeKind::nkComposite;
    return field->DimSumType == TDimSumType::dsUnknown ? TMapNodeKind::nkFactField : TMapNodeKind::nkField;
}

TTreeNode* TDimensionMapEditor::FindFieldIn(TMapArea Area, const String& BaseFieldName) const {
    // Looks only at the root's direct children and skips composites. Names are compared
    // case-insensitively.
    for (TTreeNode* n = Root(Area)->GetFirstChild(); n != nullptr; n = n->GetNextSibling())
        if (const TFieldData* data = FieldDataOf(n);
            data != nullptr && !data->Composite && AnsiSameText(data->BaseFieldName, BaseFieldName))
            return n;
    return nullptr;
}

bool TDimensionMapEditor::AreaHoldsField(TMapArea Area, const String& BaseFieldName) const {
    // The three dimension areas count as one: a field under Rows is also held by Columns and
    // Pages.
    if (IsDimensionArea(Area))
        return FindFieldIn(TMapArea::maRows, BaseFieldName) ||
               FindFieldIn(TMapArea::maColumns, BaseFieldName) ||
               FindFieldIn(TMapArea::maPages, BaseFieldName);
    return FindFieldIn(Area, BaseFieldName) != nullptr;
}

void TDimensionMapEditor::SetRole(TTreeNode* Node, TMapArea Area) {
    TFieldData* data = FieldDataOf(Node);
    if (data == nullptr) return;
    switch (Area) {
    case TMapArea::maRows:
    case TMapArea::maColumns:
    case TMapArea::maPages:
        // A composite summary keeps dsSummary even when it sits in a dimension area; every other
        // node becomes a dimension.
        if (!data->Composite || data->DimSumType != TDimSumType::dsSummary)
            data->DimSumType = TDimSumType::dsDimension;
        data->DimGroup = Area == TMapArea::maRows      ? TDimGroup::dgRow
                         : Area == TMapArea::maColumns ? TDimGroup::dgCol
                                                       : TDimGroup::dgPage;
        break;
    case TMapArea::maSummaries:
        data->DimSumType = TDimSumType::dsSummary;
        break;
    case TMapArea::maFactTable:
        data->DimSumType = TDimSumType::dsUnknown;
        break;
    case TMapArea::maKeyFields:
        break;
    }
    // A composite keeps the composite glyph; any other node takes its new area's root image.
    const Integer image = data->Composite ? imgComposite : RootImages[static_cast<int>(Area)];
    Node->SetImageIndex(image);
    Node->SetSelectedIndex(image);
}

// ---------------------------------------------------------------- drops
void TDimensionMapEditor::DropNode(TTreeNode* Source, TTreeNode* Target) {
    // Null nodes, a drop onto the node itself, and dragged roots are all ignored.
    if (Source == nullptr || Target == nullptr || Source == Target || Source->Parent() == nullptr) return;
    TDropSituation s;
    s.Dragged = NodeKind(Source);
    s.DraggedArea = AreaOf(Source);
    s.Target = NodeKind(Target);
    s.TargetArea = AreaOf(Target);
    // A sibling means the two nodes share the same non-null parent.
    s.TargetIsSibling = Target->Parent() != nullptr && Target->Parent() == Source->Parent();
    s.TargetIsOwnComposite = Target == Source->Parent();
    const TFieldData* data = FieldDataOf(Source);
    // Only field nodes are checked for a duplicate in the target area; parts and key fields leave
    // this flag as it was.
    if (data != nullptr) s.TargetAreaHoldsField = AreaHoldsField(s.TargetArea, data->BaseFieldName);

    TTreeNode* root = Root(s.TargetArea);
    TTreeNode* result = nullptr;
    switch (DecideDrop(s)) {
    case TDropAction::daNone:
        return;
    case TDropAction::daAddAsPart:
        result = AddAsPart(Source, Target);
        break;
    case TDropAction::daAddAsKeyField:
        result = AddAsKeyField(Source, Target);
        break;
    case TDropAction::daDiscard:
        Source->Delete();
        return;
    case TDropAction::daMove:
        // A drop on the area's root appends to it; a drop on a node inserts before that node.
        if (Target == root)
            Source->MoveTo(root, naAddChild);
        else
            Source->MoveTo(Target, naInsert);
        SetRole(Source, s.TargetArea);
        result = Source;
        break;
    case TDropAction::daReorder:
        if (Target == root)
            Source->MoveTo(root, naAddChild);
        else
            Source->MoveTo(Target, naInsert);
        result = Source;
        break;
    case TDropAction::daCopy: {
        auto copy = std::make_unique<TFieldData>();
        copy->Assign(data);
        // The copy is inserted before the target, or appended when dropped on the root. The
        // placeholder image is replaced by SetRole, and the fact-table node stays where it was.
        result = AddFieldNode(root, Target == root ? nullptr : Target, std::move(copy), imgField);
        SetRole(result, s.TargetArea);
        break;
    }
    case TDropAction::daSelectExisting:
        // For a dimension area, the first match is taken, searching rows, then columns, then
        // pages.
        if (IsDimensionArea(s.TargetArea)) {
            for (TMapArea area : {TMapArea::maRows, TMapArea::maColumns, TMapArea::maPages})
                if (result == nullptr) result = FindFieldIn(area, data->BaseFieldName);
        } else {
            result = FindFieldIn(s.TargetArea, data->BaseFieldName);
        }
        break;
    case TDropAction::daMoveBefore:
    case TDropAction::daMoveToEnd: {
        TTreeNode* parent = Source->Parent();
        // DecideDrop is a pure function of s, so calling it again tells the two cases apart with
        // the same result as above.
        if (DecideDrop(s) == TDropAction::daMoveBefore)
            Source->MoveTo(Target, naInsert);
        else
            Source->MoveTo(parent, naAddChild);
        // Moving a part reorders its composite's field list, so the list is rebuilt.
        if (s.Dragged == TMapNodeKind::nkPart) UpdateComposite(parent);
        result = Source;
        break;
    }
    case TDropAction::daDelete: {
        // The parent is taken before Delete, because the node is gone afterwards.
        TTreeNode* parent = Source->Parent();
        Source->Delete();
        if (s.Dragged == TMapNodeKind::nkPart) UpdateComposite(parent);
        return;
    }
    }
    if (result != nullptr) Tree->SetSelected(result);
    Tree->Invalidate();
}

TTreeNode* TDimensionMapEditor::AddAsPart(TTreeNode* Source, TTreeNode* Target) {
    // The target is either the composite itself or one of its parts, in which case its parent is
    // the composite.
    TTreeNode* composite = IsComposite(NodeKind(Target)) ? Target : Target->Parent();
    const TFieldData* data = FieldDataOf(Source);
    if (composite == nullptr || data == nullptr) return nullptr;
    // A field already in the composite returns its existing part, so no field appears twice.
    for (TTreeNode* n = composite->GetFirstChild(); n != nullptr; n = n->GetNextSibling())
        if (n->Text() == data->BaseFieldName) return n;
    auto part = std::make_unique<TDimComponentData>();
    part->FieldName = data->BaseFieldName;
    // Dropped on the composite, the new part goes last; dropped on a part, it goes before that
    // part.
    TTreeNode* node = Target == composite
                          ? Tree->Items()->AddChildObject(composite, data->BaseFieldName, part.get())
                          : Tree->Items()->InsertObject(Target, data->BaseFieldName, part.get());
    part.release();
    node->SetImageIndex(imgPart);
    node->SetSelectedIndex(imgPart);
    UpdateComposite(composite);
    return node;
}

TTreeNode* TDimensionMapEditor::AddAsKeyField(TTreeNode* Source, TTreeNode* Target) {
    const TFieldData* data = FieldDataOf(Source);
    TTreeNode* keys = Root(TMapArea::maKeyFields);
    if (data == nullptr) return nullptr;
    // A field that is already a key field returns its existing node instead of adding a second
    // one.
    for (TTreeNode* n = keys->GetFirstChild(); n != nullptr; n = n->GetNextSibling())
        if (n->Text() == data->BaseFieldName) return n;
    TTreeNode* node = Target == keys ? Tree->Items()->AddChild(keys, data->BaseFieldName)
                                     : Tree->Items()->Insert(Target, data->BaseFieldName);
    node->SetImageIndex(imgKeyField);
    node->SetSelectedIndex(imgKeyField);
    return node;
}

void TDimensionMapEditor::UpdateComposite(TTreeNode* Composite) {
    TFieldData* data = FieldDataOf(Composite);
    if (data == nullptr || !data->Composite) return;
    String fields;
    // The parts' texts are joined in tree order, so parts "Year" and "Month" give "Year; Month" as
    // both the base field name and the composed fields.
    for (TTreeNode* n = Composite->GetFirstChild(); n != nullptr; n = n->GetNextSibling()) {
        if (!fields.empty()) fields += "; ";
        fields += n->Text();
    }
    data->BaseFieldName = fields;
    data->ComposedFields = fields;
    Composite->SetText(data->NodeText());
}

bool TDimensionMapEditor::CanDelete(const TTreeNode* Node) const {
    // Roots cannot be deleted, and neither can the fact table's field list, which comes from the
    // dataset.
    return Node != nullptr && Node->Parent() != nullptr && Node->Parent() != Root(TMapArea::maFactTable);
}

void TDimensionMapEditor::DeleteNode(TTreeNode* Node) {
    if (!CanDelete(Node)) return;
    TTreeNode* parent = Node->Parent();
    const bool part = NodeKind(Node) == TMapNodeKind::nkPart;
    Node->Delete();
    // Removing a part shortens its composite's field list.
    if (part) UpdateComposite(parent);
}

void TDimensionMapEditor::StartRename(TTreeNode* Node) {
    TFieldData* data = FieldDataOf(Node);
    // Only field nodes can be renamed, and not while another edit is open.
    if (data == nullptr || Tree->IsEditing()) return;
    // FAllowEdit is raised only across EditText, so OnEditing lets this one edit through.
    FAllowEdit = true;
    Node->SetText(data->DisplayName);
    Node->EditText();
    FAllowEdit = false;
    // The editor holds the bare name now; the node shows its full text while it is edited.
    Node->SetText(data->NodeText());
}

TTreeNode* TDimensionMapEditor::NewComposite(TTreeNode* DimensionRoot) {
    // Accepts any node in a dimension area; the new composite is appended to that area's root.
    if (DimensionRoot == nullptr || !IsDimensionArea(AreaOf(DimensionRoot))) return nullptr;
    auto data = std::make_unique<TFieldData>();
    data->BaseFieldType = TFieldType::ftString;
    data->Composite = true;
    data->DimSumType = TDimSumType::dsDimension;
    data->DisplayName = LoadResString(_kvNewCompositeDimension);
    TTreeNode* root = Root(AreaOf(DimensionRoot));
    // The composite has no parts and an empty base field name until parts are dropped onto it.
    TTreeNode* node = AddFieldNode(root, nullptr, std::move(data), imgComposite);
    SetRole(node, AreaOf(root));
    node->SetText(LoadResString(_kvNewCompositeDimension));
    Tree->SetSelected(node);
    StartRename(node);
    return node;
}

bool TDimensionMapEditor::FillQuickMenu(TTreeNode* Node) {
    QuickMenu->Clear();
    if (Node == nullptr) return false;
    // Every node that carries data is offered the rename line.
    if (DataOf(Node) != nullptr) QuickMenu->AddLine(RenameLine, mpNone, qmRename);
    if (CanDelete(Node)) QuickMenu->AddLine(DeleteLine, mpNone, qmDelete);
    if (IsDimensionArea(AreaOf(Node))) QuickMenu->AddLine(NewCompositeLine, mpNone, qmNewComposite);
    // Returns false when no line applies, for example on the fact-table root, and then no menu is
    // shown.
    return QuickMenu->Items()->Count() > 0;
}

void TDimensionMapEditor::QuickMenuClick(TObject* Sender) {
    // The menu acts on the selection, which TreeMouseDown has just set to the right-clicked node.
    TTreeNode* node = Tree->Selected();
    switch (QuickMenu->ChosenCode) {
    case qmRename:
        StartRename(node);
        break;
    case qmDelete:
        DeleteNode(node);
        break;
    case qmNewComposite:
        NewComposite(Root(AreaOf(node)));
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- tree events
void TDimensionMapEditor::TreeChange(TObject* Sender, TTreeNode* Node) {
    if (Node == FShownNode) return;
    // If saving the old node throws, for example on a bad member count, the new node is still
    // shown first and the error is raised afterwards. This keeps FShownNode and the panels in
    // step.
    std::exception_ptr failure;
    if (FShownNode != nullptr) {
        try {
            SaveProperties(FShownNode);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    FShownNode = Node;
    RefreshPanels(Node);
    if (failure) std::rethrow_exception(failure);
}

void TDimensionMapEditor::TreeKeyDown(TObject* Sender, Word& Key, TShiftState Shift) {
    // While a node is being edited, F2 and Delete are left to the editor.
    if (Tree->IsEditing()) return;
    if (Key == VK_F2) {
        StartRename(Tree->Selected());
        // Zeroing the key marks it as handled.
        Key = 0;
    } else if (Key == VK_DELETE) {
        DeleteNode(Tree->Selected());
        Key = 0;
    }
}

void TDimensionMapEditor::TreeMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X,
                                        Integer Y) {
    if (Button != TMouseButton::mbRight) return;
    TTreeNode* node = Tree->GetNodeAt(X, Y);
    if (node == nullptr) return;
    Tree->SetSelected(node);
    if (FillQuickMenu(node)) QuickMenu->PopUpAtMe(Tree, X, Y);
}

void TDimensionMapEditor::TreeDragOver(TObject* Sender, TObject* Source, Integer X, Integer Y,
                                       TDragState State, bool& Accept) {
    // Accepts a drag from any tree view. Above the top edge, the item before the top item is
    // revealed; otherwise the node under the cursor is revealed, which scrolls the tree during a
    // drag.
    Accept = dynamic_cast<TCustomTreeView*>(Source) != nullptr;
    if (Y < 0) {
        if (TTreeNode* top = Tree->TopItem())
            if (TTreeNode* before = top->GetPrevVisible()) before->MakeVisible();
    } else if (TTreeNode* under = Tree->GetNodeAt(X, Y)) {
        under->MakeVisible();
    }
}

void TDimensionMapEditor::TreeDragDrop(TObject* Sender, TObject* Source, Integer X, Integer Y) {
    auto* source = dynamic_cast<TCustomTreeView*>(Source);
    // Only drags from this tree are carried out, with its selected node taken as the dragged one.
    if (source != Tree) return;
    DropNode(Tree->Selected(), Tree->GetNodeAt(X, Y));
}

// ---------------------------------------------------------------- panels
TDataSet* TDimensionMapEditor::FindDataSet(const String& Name) const {
    const String name = Trim(Name);
    // A blank name or a missing designer gives null. dynamic_cast also gives null when the
    // component is not a dataset.
    if (name.empty() || FDesigner == nullptr) return nullptr;
    // A name typed into the combo or left by a dataset that has gone names nothing.
    return dynamic_cast<TDataSet*>(FDesigner->GetComponent(name));
}

void TDimensionMapEditor::LoadFieldList(bool PartPanel) {
    MakePanels();
    // PartPanel selects the part panel's dataset and field combos instead of the dimension
    // panel's. FLastLoaded keeps the last dataset name loaded for each panel.
    TComboBox* combo = PartPanel ? dcDataSetCombo : DataSetCombo;
    TComboBox* target = PartPanel ? dcIDCombo : IDCombo;
    TComboBox* copy = PartPanel ? dcNameCombo : ParentIDCombo;
    String& last = FLastLoaded[PartPanel ? 1 : 0];
    TDataSet* dataSet = FindDataSet(combo->Text());
    // An unknown dataset empties both field combos, and on the dimension panel the attributes as
    // well. The cache is cleared so that choosing the dataset again reloads it.
    if (dataSet == nullptr) {
        for (TComboBox* list : {target, copy}) {
            list->Items()->Clear();
            list->SetItemIndex(-1);
            list->SetText(String());
        }
        if (!PartPanel) {
            AttrEdit->SetText(String());
            DefaultAttrCombo->Items()->Clear();
        }
        last.clear();
        return;
    }
    const String name = Trim(combo->Text());
    // The same name as last time leaves the combos as they are, without opening the dataset again.
    if (name == last) return;
    last = name;
    // The dataset is opened only if it was closed, and closed again afterwards. If opening fails,
    // the cache is cleared and the error is raised as a design error with the cause appended.
    const bool wasOpen = dataSet->Active();
    try {
        if (!wasOpen) dataSet->Open();
    } catch (const std::exception& e) {
        last.clear();
        throw ECubeDesignError(LoadResString(_kvSourceOpenError) + e.what());
    }
    // The typed texts are kept across the reload of the items.
    const String keepTarget = target->Text();
    const String keepCopy = copy->Text();
    target->Items()->BeginUpdate();
    target->Items()->Clear();
    for (TField* field : dataSet->Fields())
        target->Items()->Add(field->FieldName());
    target->Items()->EndUpdate();
    copy->Items()->Assign(target->Items());
    target->SetText(keepTarget);
    copy->SetText(keepCopy);
    if (!wasOpen) dataSet->Close();
}

void TDimensionMapEditor::RefreshPanels(TTreeNode* Node) {
    MakePanels();
    // FRefreshing is lowered again by the guard even if refreshing throws, and only briefly while
    // LoadFieldList runs.
    FRefreshing = true;
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{FRefreshing};
    const TMapNodeKind kind = NodeKind(Node);
    const TFieldData* field = FieldDataOf(Node);
    String header;
    switch (kind) {
    case TMapNodeKind::nkField:
        header = field->DimSumType == TDimSumType::dsSummary ? "Summary" : "Dimension";
        break;
    case TMapNodeKind::nkComposite:
        header = "Composite dimension";
        break;
    case TMapNodeKind::nkCompositeSummary:
        header = "Statistical correlation";
        break;
    case TMapNodeKind::nkFactField:
        header = "Fact table field";
        break;
    case TMapNodeKind::nkPart:
        header = "Composite dimension component";
        break;
    default:
        break;
    }
    // Roots and key fields get an empty header.
    pnItemProp->SetCaption(header.empty() ? String() : Format(LoadResString(_kvItemProperties), {header}));
    const bool dimension = field != nullptr && field->DimSumType == TDimSumType::dsDimension;
    const bool summary = field != nullptr && field->DimSumType == TDimSumType::dsSummary;
    // Exactly one of the four panels ends up visible: a part has no field data, and dimension and
    // summary exclude each other.
    DimensionPanel->SetVisible(dimension);
    SummaryPanel->SetVisible(summary);
    DimComponentPanel->SetVisible(kind == TMapNodeKind::nkPart);
    NoPropPanel->SetVisible(!dimension && !summary && kind != TMapNodeKind::nkPart);

    if (dimension) {
        TACombo->SetItemIndex(field->TotalAppearance == TTotalAppearance::taFirst       ? 0
                              : field->TotalAppearance == TTotalAppearance::taInvisible ? 2
                                                                                        : 1);
        // Relies on SortCombo's items following TDimSortType's order.
        SortCombo->SetItemIndex(static_cast<Integer>(field->SortType));
        const bool numeric = IsNumericField(field->BaseFieldType);
        // Range transformation applies only to dimensions over numeric fields.
        TransformGroupBox->SetVisible(numeric);
        EnableTransformationCB->SetEnabled(numeric);
        const bool ranged = numeric && field->RangeBased;
        if (numeric) EnableTransformationCB->SetChecked(field->RangeBased);
        EnableRangeControls(ranged);
        if (ranged) {
            scMemberCountEdit->SetText(IntToStr(field->RangeMemberCount));
            if (field->RangeTransformMethod == TTransformMethod::tmEqualRange)
                EqualRangeRB->SetChecked(true);
            else
                EqualDensityRB->SetChecked(true);
            // A ranged dimension uses no lookup table: the empty name makes LoadFieldList clear
            // the ID, parent and attribute boxes.
            DataSetCombo->SetText(String());
            FRefreshing = false;
            LoadFieldList(false);
            FRefreshing = true;
        } else {
            DataSetCombo->SetText(field->LookupDataSet != nullptr ? field->LookupDataSet->Name() : String());
            FRefreshing = false;
            LoadFieldList(false);
            FRefreshing = true;
            IDCombo->SetText(field->ID_Field);
            ParentIDCombo->SetText(field->ParentID_Field);
            AttrEdit->SetText(field->Attributes);
            RebuildDefaultAttributes();
            // A default attribute that is not among the listed attributes gives index -1, which
            // means no selection.
            DefaultAttrCombo->SetItemIndex(DefaultAttrCombo->Items()->IndexOf(field->DefaultAttribute));
        }
    } else if (summary) {
        SummaryFormatEdit->SetText(field->DefaultFormat);
    } else if (kind == TMapNodeKind::nkPart) {
        // NodeKind reports nkPart only for Kind 1 data, which makes this cast valid.
        const auto* part = static_cast<const TDimComponentData*>(DataOf(Node));
        dcDataSetCombo->SetText(part->LookupDataSet != nullptr ? part->LookupDataSet->Name() : String());
        FRefreshing = false;
        LoadFieldList(true);
        FRefreshing = true;
        dcIDCombo->SetText(part->ID_Field);
        dcNameCombo->SetText(part->Name_Field);
        dcFormatStringEdit->SetText(part->FormatString);
    }
}

void TDimensionMapEditor::EnableRangeControls(bool RangeBased) {
    MakePanels();
    // The range controls and the lookup controls exclude each other: enabling one set disables the
    // other.
    for (TControl* c : std::initializer_list<TControl*>{scMemberCountEdit, scMemberCountUpDown, EqualRangeRB,
                                                        EqualDensityRB})
        c->SetEnabled(RangeBased);
    for (TControl* c :
         std::initializer_list<TControl*>{DataSetCombo, DataSetClearBTN, IDCombo, IDClearBTN, ParentIDCombo,
                                          ParentIDClearBTN, AttrEdit, AttrSelectBTN, DefaultAttrCombo})
        c->SetEnabled(!RangeBased);
}

Integer TDimensionMapEditor::CheckMemberCount(bool Strict) {
    MakePanels();
    Integer count = 0;
    const bool number = TryStrToInt(Trim(scMemberCountEdit->Text()), count);
    // Strict also refuses text that is not a number. Non-strict returns 0 for such text, while "0"
    // or "-3" throw in either mode.
    if ((number && count < 1) || (!number && Strict))
        throw ECubeDesignError(LoadResString(_kvInvalidMemberCount));
    return count;
}

void TDimensionMapEditor::RebuildDefaultAttributes() {
    MakePanels();
    const String keep = DefaultAttrCombo->Text();
    DefaultAttrCombo->Items()->Clear();
    const String text = AttrEdit->Text();
    // Empty words are skipped. The earlier choice stays selected if it is still listed; otherwise
    // nothing is selected.
    for (Integer pos = 1; pos <= static_cast<Integer>(text.size());) {
        const String word = ExtractWord(text, pos);
        if (!word.empty()) DefaultAttrCombo->Items()->Add(word);
    }
    DefaultAttrCombo->SetItemIndex(DefaultAttrCombo->Items()->IndexOf(keep));
}

void TDimensionMapEditor::SelectAttributes() {
    MakePanels();
    // Reloading first means an unknown dataset clears the attributes before the picker opens.
    LoadFieldList(false);
    TDataSet* dataSet = FindDataSet(DataSetCombo->Text());
    TStringList names;
    if (dataSet != nullptr) {
        const bool wasOpen = dataSet->Active();
        try {
            if (!wasOpen) dataSet->Open();
        } catch (const std::exception& e) {
            throw ECubeDesignError(LoadResString(_kvSourceOpenError) + e.what());
        }
        for (TField* field : dataSet->Fields())
            names.Add(field->FieldName());
        if (!wasOpen) dataSet->Close();
    }
    // The picker lists the dataset's field names, or none without a dataset, with the current
    // attributes checked. It opens just below the attribute box at the width of ParentIDCombo, and
    // only OK writes the choice back.
    auto picker = std::make_unique<TCheckListBoxForm>(nullptr, &names, AttrEdit->Text());
    const TPoint below = AttrEdit->ClientToScreen(TPoint(0, AttrEdit->Height()));
    picker->SetPosition(TPosition::poDesigned);
    picker->SetBounds(below.X, below.Y, ParentIDCombo->Width(), picker->Height());
    if (picker->ShowModal() == mrOk) AttrEdit->SetText(picker->CheckedText());
}

void TDimensionMapEditor::SaveProperties(TTreeNode* Node) {
    MakePanels();
    TNodeData* data = Node != nullptr ? DataOf(Node) : nullptr;
    if (data == nullptr) return;
    // A part takes all four of its boxes, with an unknown dataset name stored as null.
    if (data->Kind == 1) {
        auto* part = static_cast<TDimComponentData*>(data);
        part->LookupDataSet = FindDataSet(dcDataSetCombo->Text());
        part->ID_Field = dcIDCombo->Text();
        part->Name_Field = dcNameCombo->Text();
        part->FormatString = dcFormatStringEdit->Text();
        return;
    }
    auto* field = static_cast<TFieldData*>(data);
    if (field->DimSumType == TDimSumType::dsSummary) {
        field->DefaultFormat = SummaryFormatEdit->Text();
        return;
    }
    // Fact-table fields have no panel and keep their data unchanged.
    if (field->DimSumType != TDimSumType::dsDimension) return;
    const Integer ta = TACombo->ItemIndex();
    field->TotalAppearance = ta == 0   ? TTotalAppearance::taFirst
                             : ta == 2 ? TTotalAppearance::taInvisible
                                       : TTotalAppearance::taLast;
    // The sort order is left as it was when no item is selected.
    if (SortCombo->ItemIndex() >= 0) field->SortType = static_cast<TDimSortType>(SortCombo->ItemIndex());
    if (IsNumericField(field->BaseFieldType) && EnableTransformationCB->Checked()) {
        // A count that is no number is refused here too, not only one below 1.
        const Integer count = CheckMemberCount(true);
        field->RangeBased = true;
        field->RangeMemberCount = count;
        field->RangeTransformMethod =
            EqualDensityRB->Checked() ? TTransformMethod::tmEqualDensity : TTransformMethod::tmEqualRange;
    } else {
        // The range branch above leaves the lookup properties untouched, and this branch leaves
        // the range count and method untouched.
        field->RangeBased = false;
        field->LookupDataSet = FindDataSet(DataSetCombo->Text());
        field->ID_Field = IDCombo->Text();
        field->ParentID_Field = ParentIDCombo->Text();
        field->Attributes = AttrEdit->Text();
        // A default attribute is stored only when it was picked from the list.
        field->DefaultAttribute = DefaultAttrCombo->ItemIndex() >= 0 ? DefaultAttrCombo->Text() : String();
    }
}

// ---------------------------------------------------------------- accepting
void TDimensionMapEditor::Accept() {
    // If saving the shown node throws, the map is not written, no modal result is set, and the
    // editor stays open.
    if (FShownNode != nullptr) SaveProperties(FShownNode);
    WriteTree();
    UpdateDesigner(FCube);
    FCube->DimensionMapChanged();
    SetModalResult(mrOk);
    // An open cube still holds the dimensions and summaries of the old map: it is built again over
    // the new one, as reading the form again would, so that the form's grid shows what was
    // accepted. A cube that cannot open over it stays closed and says why, as on reading.
    if (!FCube->Active()) return;
    try {
        FCube->SetActive(false);
        // A failure to reopen is reported, but the modal result is already set, so the editor
        // closes anyway.
        FCube->SetActive(true);
    } catch (...) {
        Application()->HandleException(std::current_exception());
    }
}

void TDimensionMapEditor::WriteTree() {
    std::vector<String> keys;
    FDimMap->BeginUpdate();
    struct TEnd {
        TDimSums* Map;
        ~TEnd() { Map->EndUpdate(); }
    } end{FDimMap};
    // The map is rebuilt from scratch in tree order, and roots are visited in area order.
    FDimMap->Clear();
    // (name, type) of every item written, so an undefined field already in the map is skipped
    // without a scan of the map per node.
    TAnsiTextSet written;
    written.Reserve(static_cast<size_t>(Tree->Items()->Count()));
    // The walk meets each root before the nodes under it.
    TMapArea area = TMapArea::maFactTable;
    for (TTreeNode* n = Tree->Items()->GetFirstNode(); n != nullptr; n = n->GetNext()) {
        if (n->Parent() == nullptr) {
            area = AreaOf(n);
            continue;
        }
        if (area == TMapArea::maKeyFields) {
            // Key fields are collected in tree order and handed to the cube in one call at the
            // end.
            keys.push_back(n->Text());
            continue;
        }
        const TFieldData* field = FieldDataOf(n);
        if (field == nullptr) continue;
        // Entries are keyed by field name and type. The fact table's nodes come after every role
        // node in the walk, so "Amount" written as a summary makes the fact-table "Amount" of the
        // same type be skipped. Role nodes are always written.
        const bool fresh =
            written.Insert(field->BaseFieldName, static_cast<std::uint32_t>(field->BaseFieldType));
        if (field->DimSumType == TDimSumType::dsUnknown && !fresh) continue;
        TDimSum* item = FDimMap->Add();
        field->FillDimSum(item);
        // Parts are written only for composite dimensions.
        if (!field->Composite || field->DimSumType != TDimSumType::dsDimension) continue;
        for (TTreeNode* p = n->GetFirstChild(); p != nullptr; p = p->GetNextSibling()) {
            const auto* partData = static_cast<const TDimComponentData*>(DataOf(p));
            if (partData == nullptr) continue;
            TDimCollectionItem* part = item->DimCollection()->Add();
            part->SetLookupDataSet(partData->LookupDataSet);
            part->SetID_Field(partData->ID_Field);
            part->SetName_Field(partData->Name_Field);
            part->SetFormatString(partData->FormatString);
            part->SetFieldName(partData->FieldName);
        }
    }
    FCube->DefineKeyFields(keys);
}

void ShowDimensionMapEditor(TFormDesigner* Designer, TCustomQuarlex* Cube) {
    // Null arguments do nothing. The editor is owned here and freed when the modal loop returns,
    // and it is not shown when Init returns false.
    if (Designer == nullptr || Cube == nullptr) return;
    auto editor = std::make_unique<TDimensionMapEditor>(UIApplication());
    if (editor->Init(Designer, Cube)) editor->ShowModal();
}

} // namespace kv
