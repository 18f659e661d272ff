/*
 * Draws the 16-by-16 toolbar and tree glyphs of the dialogs and builds image lists from them, and
 * makes the labels, panels, title bars, toolbars and buttons those dialogs are built from.
 * MakeGlyphList calls AddGlyph once per glyph. AddGlyph has DrawBitmapWithFine paint onto a bitmap
 * filled with Backdrop, and Draw picks the shape helpers for the glyph. The list then masks
 * Backdrop out. The remaining helpers measure text against a control's font and set tree check
 * marks without the tree's check mode spreading them to other nodes.
 */
#include "grid/kvDialogParts.h"

#include <algorithm>
#include <vector>

#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/QtGraphics.h"

namespace kv {

namespace {

// AddGlyph masks pixels of this colour out, so any shape painted in it would turn transparent as
// well.
constexpr TColor Backdrop = clFuchsia;
constexpr TColor Ink = 0x404040;
constexpr TColor CheckGreen = 0x008000;
constexpr TColor FolderYellow = 0x40C0F0;
constexpr TColor FolderEdge = 0x006080;

// Outlines with Ink and fills with fill, giving a square whose corners are (x, y) and (x + size, y
// + size).
void Box(TCanvas& c, Integer x, Integer y, Integer size, TColor fill) {
    c.Pen()->SetColor(Ink);
    c.Brush()->SetColor(fill);
    c.Rectangle(x, y, x + size, y + size);
}

// Draws two strokes one pixel apart, which makes a check two pixels thick: down from (x, y+2) to
// (x+2, y+4), then up to (x+7, y-1).
void Tick(TCanvas& c, Integer x, Integer y) {
    c.Pen()->SetColor(CheckGreen);
    for (Integer d = 0; d < 2; ++d) {
        c.MoveTo(x, y + 2 + d);
        c.LineTo(x + 2, y + 4 + d);
        c.LineTo(x + 7, y - 1 + d);
    }
}

// Each diagonal is drawn twice, shifted right by d, so the cross is two pixels thick.
void Cross(TCanvas& c, const TRect& r, TColor color) {
    c.Pen()->SetColor(color);
    for (Integer d = 0; d < 2; ++d) {
        c.MoveTo(r.Left + d, r.Top);
        c.LineTo(r.Right + d, r.Bottom);
        c.MoveTo(r.Right - 1 + d, r.Top);
        c.LineTo(r.Left - 1 + d, r.Bottom);
    }
}

// The bars are doubled, the horizontal one downward and the vertical one rightward. For dgAdd, cx
// 7 and half 5 run the horizontal bar from x 2 to 13.
void Plus(TCanvas& c, Integer cx, Integer cy, Integer half, TColor color) {
    c.Pen()->SetColor(color);
    for (Integer d = 0; d < 2; ++d) {
        c.MoveTo(cx - half, cy + d);
        c.LineTo(cx + half + 1, cy + d);
        c.MoveTo(cx + d, cy - half);
        c.LineTo(cx + d, cy + half + 1);
    }
}

// The outline carries a tab at its top left. An open folder paints a lighter, slanted front over
// the lower part.
void Folder(TCanvas& c, bool open) {
    c.Pen()->SetColor(FolderEdge);
    c.Brush()->SetColor(FolderYellow);
    c.Polygon({{1, 3}, {6, 3}, {7, 5}, {14, 5}, {14, 13}, {1, 13}});
    if (open) {
        c.Brush()->SetColor(0x80E0FF);
        c.Polygon({{3, 7}, {15, 7}, {13, 13}, {1, 13}});
    }
}

// A letter with a bar under it (along a row) or right of it (down a column).
void Lettered(TCanvas& c, const String& letter, bool byRow, TColor color) {
    c.Font()->SetName("DejaVu Sans");
    c.Font()->SetHeight(-10);
    c.Font()->SetStyle(TFontStyles{fsBold});
    c.Font()->SetColor(color);
    // A clear brush keeps the letter's cells from covering Backdrop, so the pixels around the
    // letter stay transparent after masking.
    c.Brush()->SetStyle(TBrushStyle::bsClear);
    c.TextOut(byRow ? 2 : 1, byRow ? 0 : 2, letter);
    // Solid is restored because FillRect below paints with the brush.
    c.Brush()->SetStyle(TBrushStyle::bsSolid);
    c.Pen()->SetColor(Ink);
    c.Brush()->SetColor(Ink);
    // Along a row, a bar runs at y 12 to 14 with a short upright at x 12. Down a column, the bar
    // runs at x 12 to 14 with a crosspiece at y 12.
    if (byRow) {
        c.FillRect(TRect(1, 12, 15, 14));
        c.FillRect(TRect(12, 10, 13, 16));
    } else {
        c.FillRect(TRect(12, 1, 14, 15));
        c.FillRect(TRect(10, 12, 16, 13));
    }
}

// The band is filled before the lines, so the lines at 5 and 10 stay visible across it and divide
// the box into three by three cells.
void Grid(TCanvas& c, const TRect& band) {
    Box(c, 1, 1, 14, clWhite);
    c.Brush()->SetColor(0xC08040);
    c.FillRect(band);
    c.Pen()->SetColor(Ink);
    for (Integer x : {5, 10}) {
        c.MoveTo(x, 1);
        c.LineTo(x, 15);
        c.MoveTo(1, x);
        c.LineTo(15, x);
    }
}

// Each row and column pair shares one Lettered call. byRow comes from which of the two cases
// matched, and the letter is passed as UTF-8 bytes.
void Draw(TCanvas& c, TDialogGlyph glyph) {
    switch (glyph) {
    case TDialogGlyph::dgCheckAll:
        Box(c, 1, 4, 9, clWhite);
        Tick(c, 2, 6);
        Box(c, 6, 1, 9, clWhite);
        Tick(c, 7, 3);
        break;
    case TDialogGlyph::dgCheckNone:
        Box(c, 1, 4, 9, clWhite);
        Box(c, 6, 1, 9, clWhite);
        break;
    case TDialogGlyph::dgCheckInverse:
        Box(c, 1, 4, 9, clWhite);
        Box(c, 6, 1, 9, clWhite);
        Tick(c, 7, 3);
        c.Pen()->SetColor(clBlue);
        c.MoveTo(2, 14);
        c.LineTo(9, 14);
        c.LineTo(7, 12);
        break;
    case TDialogGlyph::dgNewGroup:
        Folder(c, false);
        Plus(c, 11, 10, 3, CheckGreen);
        break;
    case TDialogGlyph::dgDelete:
        Cross(c, TRect(3, 3, 12, 12), clRed);
        break;
    case TDialogGlyph::dgGroupClosed:
        Folder(c, false);
        break;
    case TDialogGlyph::dgGroupOpen:
        Folder(c, true);
        break;
    case TDialogGlyph::dgAdd:
        Plus(c, 7, 7, 5, CheckGreen);
        break;
    case TDialogGlyph::dgCalculator:
        // The light green strip is the display. The two rows of three dark squares below it are
        // the keys.
        Box(c, 2, 1, 12, 0xE0E0E0);
        c.Brush()->SetColor(0x80FF80);
        c.FillRect(TRect(4, 3, 12, 6));
        c.Brush()->SetColor(Ink);
        for (Integer y : {8, 11})
            for (Integer x : {4, 7, 10})
                c.FillRect(TRect(x, y, x + 2, y + 2));
        break;
    case TDialogGlyph::dgRankByRow:
    case TDialogGlyph::dgRankByCol:
        Lettered(c, "1", glyph == TDialogGlyph::dgRankByRow, clNavy);
        break;
    case TDialogGlyph::dgPercentByRow:
    case TDialogGlyph::dgPercentByCol:
        Lettered(c, "%", glyph == TDialogGlyph::dgPercentByRow, clMaroon);
        break;
    case TDialogGlyph::dgCompareByRow:
    case TDialogGlyph::dgCompareByCol:
        Lettered(c, "\xC2\xB1", glyph == TDialogGlyph::dgCompareByRow, clGreen);
        break;
    case TDialogGlyph::dgCumulativeByRow:
    case TDialogGlyph::dgCumulativeByCol:
        Lettered(c, "\xCE\xA3", glyph == TDialogGlyph::dgCumulativeByRow, clPurple);
        break;
    case TDialogGlyph::dgRows:
        Grid(c, TRect(1, 1, 5, 15));
        break;
    case TDialogGlyph::dgColumns:
        Grid(c, TRect(1, 1, 15, 5));
        break;
    case TDialogGlyph::dgPages:
        // Three overlapping sheets are drawn back to front, so the last, tinted one lies on top.
        Box(c, 4, 1, 11, clWhite);
        Box(c, 2, 3, 11, clWhite);
        Box(c, 0, 5, 11, 0xF0D0B0);
        break;
    case TDialogGlyph::dgSave:
        Box(c, 1, 1, 14, 0xB06020);
        c.Brush()->SetColor(clWhite);
        c.FillRect(TRect(4, 2, 12, 7));
        c.Brush()->SetColor(0xD0D0D0);
        c.FillRect(TRect(4, 10, 12, 15));
        break;
    }
}

} // namespace

// The glyph is painted onto a 16-by-16 bitmap filled with Backdrop. The list takes Backdrop as its
// mask colour.
void AddGlyph(TCustomImageList* list, TDialogGlyph glyph) {
    TBitmap picture;
    DrawBitmapWithFine(picture, 16, 16, Backdrop, [glyph](TCanvas& c) { Draw(c, glyph); });
    list->AddMasked(&picture, Backdrop);
}

// Unlike AddGlyph, it masks with the colour the loaded bitmap reports as transparent.
void AddResourceGlyph(TCustomImageList* list, const char* name) {
    TBitmap picture;
    picture.LoadFromResourceName(name);
    list->AddMasked(&picture, picture.TransparentColor());
}

// Each glyph's image index is its position in glyphs. The list belongs to owner.
TImageList* MakeGlyphList(TComponent* owner, std::initializer_list<TDialogGlyph> glyphs) {
    auto* list = new TImageList(owner);
    list->SetWidth(16);
    list->SetHeight(16);
    for (TDialogGlyph glyph : glyphs)
        AddGlyph(list, glyph);
    return list;
}

// Measures on a scratch bitmap whose canvas uses the label's font, so the label needs no handle.
Integer CaptionWidth(TLabel* label) {
    TBitmap scratch;
    scratch.Canvas()->Font()->Assign(label->Font());
    return scratch.Canvas()->TextWidth(label->Caption());
}

// Takes the widest item text in the combo's font, then adds the frame and button width. The result
// is never less than the combo's current width.
Integer ComboWidthForItems(TComboBox* combo) {
    TBitmap scratch;
    scratch.Canvas()->Font()->Assign(combo->Font());
    Integer text = 0;
    for (Integer i = 0; i < combo->Items()->Count(); ++i)
        text = std::max(text, scratch.Canvas()->TextWidth(combo->Items()->Strings(i)));
    // Before a handle exists there is no widget to ask, so the fallback adds a fixed 32 to the
    // text width.
    auto* box = dynamic_cast<QComboBox*>(combo->HandleAllocated() ? WidgetOf(combo) : nullptr);
    if (box == nullptr) return std::max(combo->Width(), text + 32);
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    // The style computes the full control width for a content width equal to the widest item.
    const QSize needed = box->style()->sizeFromContents(QStyle::CT_ComboBox, &option,
                                                        QSize(static_cast<int>(text), box->height()), box);
    return std::max(combo->Width(), static_cast<Integer>(needed.width()));
}

TLabel* MakeLabel(TComponent* owner, TWinControl* parent, Integer left, Integer top, const String& caption) {
    auto* label = new TLabel(owner);
    label->SetParent(parent);
    label->SetLeft(left);
    label->SetTop(top);
    label->SetShowAccelChar(false);
    label->SetCaption(caption);
    return label;
}

TPanel* MakePanel(TComponent* owner, TWinControl* parent, TAlign align) {
    auto* panel = new TPanel(owner);
    panel->SetParent(parent);
    panel->SetAlign(align);
    panel->SetBevelOuter(TBevelCut::bvNone);
    panel->SetCaption(String());
    return panel;
}

TPanel* MakeTitleBar(TComponent* owner, TWinControl* parent, const String& caption) {
    auto* bar = new TPanel(owner);
    bar->SetParent(parent);
    bar->SetAlign(alTop);
    bar->SetHeight(22);
    bar->SetBevelOuter(TBevelCut::bvNone);
    bar->SetAlignment(TAlignment::taLeftJustify);
    bar->SetColor(clBtnShadow);
    bar->SetParentFont(false);
    bar->Font()->SetHeight(-13);
    bar->Font()->SetStyle(TFontStyles{fsBold});
    bar->Font()->SetColor(clCaptionText);
    bar->SetCaption(caption);
    return bar;
}

// Nodes that are not check nodes are left alone. The tree is switched to cmSingle while the mark
// is set, so other nodes do not follow it, and its own mode is restored afterwards.
void SetNodeMark(TTreeNode* node, TCheckBoxState state) {
    TXPCheckTreeNode* n = dynamic_cast<TXPCheckTreeNode*>(node);
    if (n == nullptr) return;
    auto* tree = dynamic_cast<TXPCheckTreeView*>(node->TreeView());
    const TTreeCheckMode mode = tree != nullptr ? tree->CheckMode() : cmSingle;
    if (tree != nullptr) tree->SetCheckMode(cmSingle);
    n->SetChecked(state);
    if (tree != nullptr) tree->SetCheckMode(mode);
}

// A node that is not a check node reads as unchecked.
TCheckBoxState NodeMark(const TTreeNode* node) {
    const auto* n = dynamic_cast<const TXPCheckTreeNode*>(node);
    return n != nullptr ? n->Checked() : TCheckBoxState::cbUnchecked;
}

void FocusIfShowing(TWinControl* control) {
    // SetFocus is called only when the control is showing and can take focus.
    if (control != nullptr && control->Showing() && control->CanFocus()) control->SetFocus();
}

TToolBar* MakeToolBar(TComponent* owner, TWinControl* parent, TCustomImageList* images) {
    auto* bar = new TToolBar(owner);
    bar->SetParent(parent);
    // Below whatever is aligned to the top already (the title bar).
    Integer below = 0;
    for (Integer i = 0; i < parent->ControlCount(); ++i)
        if (parent->Controls(i) != bar)
            below = std::max(below, parent->Controls(i)->Top() + parent->Controls(i)->Height());
    // One pixel below the lowest existing control, so top alignment keeps the toolbar after those
    // controls.
    bar->SetTop(below + 1);
    bar->SetAlign(alTop);
    bar->SetFlat(true);
    bar->SetImages(images);
    bar->SetShowHint(true);
    return bar;
}

TToolButton* AddToolButton(TComponent* owner, TToolBar* bar, Integer image, const String& hint,
                           std::function<void(TObject*)> onClick) {
    auto* button = new TToolButton(owner);
    button->SetParent(bar);
    button->SetImageIndex(image);
    button->SetHint(hint);
    button->OnClick = std::move(onClick);
    return button;
}

// The style and width are set before parenting, so the separator joins the bar already 8 wide.
TToolButton* AddToolSeparator(TComponent* owner, TToolBar* bar) {
    auto* button = new TToolButton(owner);
    button->SetStyle(TToolButtonStyle::tbsSeparator);
    button->SetWidth(8);
    button->SetParent(bar);
    return button;
}

} // namespace kv
