// Panels, bevels, paint boxes, images, splitters and control bars.

#include "platform/ui/qt/ExtCtrls.h"

#include <algorithm>
#include <map>

#include "platform/ui/qt/StdCtrlsPrivate.h"

namespace plat {

using namespace detail;

// ---------------------------------------------------------------- TCustomPanel
TCustomPanel::TCustomPanel(TComponent* owner) : TCustomControl(owner) {
    // csOpaque marks the panel as drawing its whole area, which Paint does with FillRect;
    // csAcceptsControls lets it hold children.
    SetControlStyle(ControlStyle() + csAcceptsControls + csCaptureMouse + csClickEvents + csSetCaption +
                    csOpaque + csDoubleClicks + csReplicatable);
    SetBounds(0, 0, 185, 41);
    SetColor(clBtnFace);
    SetParentColor(false);
    // A caption change only repaints, because the caption has no part in the client rect that
    // children are aligned in.
    SetMessageHandler(CM_TEXTCHANGED, [this](TMessage&) { Invalidate(); });
    // Enter on a focused panel of the Tab order is its own, not the default button's.
    SetMessageHandler(CM_WANTSPECIALKEY,
                      [this](TMessage& m) { m.Result = m.WParam == VK_RETURN && TabStop() ? 1 : 0; });
    // Focus changes must repaint, because Paint draws the dotted focus mark only while Focused().
    InvalidateOnFocusChange();
}

void TCustomPanel::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    // Only a left press focuses, and only a panel in the Tab order; the base handler runs
    // afterwards in every case.
    if (button == mbLeft && TabStop() && !Focused()) FocusIfPossible(this);
    TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomPanel::KeyDown(Word& key, TShiftState shift) {
    TCustomControl::KeyDown(key, shift);
    // Keys with Shift, Ctrl or Alt held pass through untouched so shortcuts still work, and a
    // panel outside the Tab order never takes Space or Enter.
    if (!TabStop() || !(shift * TShiftState{ssShift, ssCtrl, ssAlt}).Empty()) return;
    if (key == VK_SPACE) {
        FSpaceDown = true;
        // Clearing key keeps the parent from acting on Space too; the click itself waits for
        // KeyUp.
        key = 0;
    } else if (key == VK_RETURN) {
        key = 0;
        // Enter clicks at once on key down, unlike Space.
        Click();
    }
}

void TCustomPanel::KeyUp(Word& key, TShiftState shift) {
    TCustomControl::KeyUp(key, shift);
    // Space clicks on its release, as it does a button, so that holding it clicks once.
    if (key == VK_SPACE && FSpaceDown) {
        FSpaceDown = false;
        key = 0;
        Click();
    }
}

void TCustomPanel::CreateParams(TCreateParams& params) {
    TCustomControl::CreateParams(params);
    // The single border also costs one pixel on each side in AdjustClientRect.
    if (FBorderStyle == TBorderStyle::bsSingle) params.Style |= WS_BORDER;
}

void TCustomPanel::SetBevelOuter(TBevelCut value) {
    if (value == FBevelOuter) return;
    FBevelOuter = value;
    // Bevels change the client rect that children are aligned in, so a change realigns them as
    // well as repainting.
    Realign();
    Invalidate();
}

void TCustomPanel::SetBevelInner(TBevelCut value) {
    if (value == FBevelInner) return;
    FBevelInner = value;
    Realign();
    Invalidate();
}

void TCustomPanel::SetBevelWidth(Integer value) {
    // Widths below 1 are ignored rather than clamped, so the old width stays.
    if (value == FBevelWidth || value < 1) return;
    FBevelWidth = value;
    Realign();
    Invalidate();
}

void TCustomPanel::SetBorderStyle(TBorderStyle value) {
    if (value == FBorderStyle) return;
    FBorderStyle = value;
    Realign();
    Invalidate();
}

void TCustomPanel::SetAlignment(TAlignment value) {
    if (value == FAlignment) return;
    // Alignment only moves the caption, so no realign is needed.
    FAlignment = value;
    Invalidate();
}

void TCustomPanel::AdjustClientRect(TRect& rect) const {
    TCustomControl::AdjustClientRect(rect);
    // Example: raised outer, lowered inner, width 2 and a single border give 2 + 2 + 1 = 5, so a
    // 185x41 panel leaves 175x31 for its children.
    Integer bevel = 0;
    if (FBevelOuter != TBevelCut::bvNone) bevel += FBevelWidth;
    if (FBevelInner != TBevelCut::bvNone) bevel += FBevelWidth;
    if (FBorderStyle == TBorderStyle::bsSingle) bevel += 1;
    InflateRect(rect, -bevel, -bevel);
}

void TCustomPanel::BevelColors(TBevelCut bevel, TColor& topColor, TColor& bottomColor) {
    // Lowered puts the shadow top-left and the highlight bottom-right; every other cut, bvSpace
    // included, draws as raised.
    topColor = bevel == TBevelCut::bvLowered ? clBtnShadow : clBtnHighlight;
    bottomColor = bevel == TBevelCut::bvLowered ? clBtnHighlight : clBtnShadow;
}

void TCustomPanel::Paint() {
    TCanvas& canvas = *Canvas();
    TRect r = ClientRect();
    TColor top, bottom;
    // Rings are drawn from the outside in: border, outer bevel, a BorderWidth band in the panel's
    // own colour, inner bevel, then the fill.
    if (FBorderStyle == TBorderStyle::bsSingle) DrawFlatFrame(canvas, r, clWindowFrame);
    if (FBevelOuter != TBevelCut::bvNone) {
        BevelColors(FBevelOuter, top, bottom);
        Frame3D(canvas, r, top, bottom, FBevelWidth);
    }
    // Both edges in Color() make this band plain padding between the two bevels.
    Frame3D(canvas, r, Color(), Color(), BorderWidth());
    if (FBevelInner != TBevelCut::bvNone) {
        BevelColors(FBevelInner, top, bottom);
        Frame3D(canvas, r, top, bottom, FBevelWidth);
    }
    canvas.Brush()->SetColor(Color());
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.FillRect(r);
    if (Focused()) {
        // Black dots on white: a colour box may have any colour, and the style's mark or an
        // inverted one can vanish on some.
        TRect mark = r;
        // The mark sits one pixel inside the filled area.
        InflateRect(mark, -1, -1);
        // FrameRect with a white brush lays the white base; Rectangle with a clear brush then puts
        // the black dots over it.
        canvas.Brush()->SetColor(clWhite);
        canvas.FrameRect(mark);
        canvas.Brush()->SetStyle(TBrushStyle::bsClear);
        canvas.Pen()->SetColor(clBlack);
        canvas.Pen()->SetWidth(1);
        canvas.Pen()->SetStyle(TPenStyle::psDot);
        canvas.Rectangle(mark);
        canvas.Pen()->SetStyle(TPenStyle::psSolid);
        canvas.Brush()->SetColor(Color());
    }
    // Without a caption nothing more is drawn.
    if (Caption().empty()) return;
    canvas.Brush()->SetStyle(TBrushStyle::bsClear);
    canvas.SetFont(Font());
    // Example: r from 0 to 41 and a text height of 13 give Top = (41 + 0 - 13) / 2 = 14 and Bottom
    // = 27, a one-line box centred vertically.
    const Integer h = MeasureHeight(canvas);
    r.Top = (r.Bottom + r.Top - h) / 2;
    r.Bottom = r.Top + h;
    // Left alignment needs no flag; DT_SINGLELINE keeps the caption to one line.
    Cardinal flags = DT_EXPANDTABS | DT_VCENTER | DT_SINGLELINE;
    if (FAlignment == TAlignment::taCenter)
        flags |= DT_CENTER;
    else if (FAlignment == TAlignment::taRightJustify)
        flags |= DT_RIGHT;
    if (UseRightToLeftReading()) flags |= DT_RTLREADING;
    DrawControlText(canvas, Caption(), r, flags, Enabled());
}

// ---------------------------------------------------------------- TBevel
TBevel::TBevel(TComponent* owner) : TGraphicControl(owner) {
    SetControlStyle(ControlStyle() + csReplicatable);
    SetBounds(0, 0, 50, 50);
}

void TBevel::SetShape(TBevelShape value) {
    if (value == FShape) return;
    FShape = value;
    Invalidate();
}

void TBevel::SetStyle(TBevelStyle value) {
    if (value == FStyle) return;
    FStyle = value;
    Invalidate();
}

void TBevel::Paint() {
    TCanvas& canvas = *Canvas();
    canvas.Pen()->SetWidth(1);
    canvas.Pen()->SetStyle(TPenStyle::psSolid);
    // Lowered draws the shadow first (top or left) and the highlight second; raised swaps them.
    const TColor c1 = FStyle == TBevelStyle::bsLowered ? clBtnShadow : clBtnHighlight;
    const TColor c2 = FStyle == TBevelStyle::bsLowered ? clBtnHighlight : clBtnShadow;
    const Integer w = Width(), h = Height();
    auto line = [&](TColor c, Integer x1, Integer y1, Integer x2, Integer y2) {
        canvas.Pen()->SetColor(c);
        canvas.MoveTo(x1, y1);
        canvas.LineTo(x2, y2);
    };
    switch (FShape) {
    case TBevelShape::bsBox: {
        TRect r = ClientRect();
        Frame3D(canvas, r, c1, c2, 1);
        break;
    }
    case TBevelShape::bsFrame: {
        // Two rings one pixel apart give the etched look. With w = 50 the first, in c1, is
        // (0,0,49,49) and the second, in c2, is (1,1,50,50).
        TRect r(0, 0, w - 1, h - 1);
        Frame3D(canvas, r, c1, c1, 1);
        r = TRect(1, 1, w, h);
        Frame3D(canvas, r, c2, c2, 1);
        break;
    }
    case TBevelShape::bsTopLine:
        // Each line shape is two adjacent one-pixel lines, c1 then c2, along the named edge;
        // bottom and right use the last two rows or columns, rows 48 and 49 when h = 50.
        line(c1, 0, 0, w, 0);
        line(c2, 0, 1, w, 1);
        break;
    case TBevelShape::bsBottomLine:
        line(c1, 0, h - 2, w, h - 2);
        line(c2, 0, h - 1, w, h - 1);
        break;
    case TBevelShape::bsLeftLine:
        line(c1, 0, 0, 0, h);
        line(c2, 1, 0, 1, h);
        break;
    case TBevelShape::bsRightLine:
        line(c1, w - 2, 0, w - 2, h);
        line(c2, w - 1, 0, w - 1, h);
        break;
    // A spacer draws nothing and only takes up room in the layout.
    case TBevelShape::bsSpacer:
        break;
    }
}

// ---------------------------------------------------------------- TPaintBox
TPaintBox::TPaintBox(TComponent* owner) : TGraphicControl(owner) {
    SetControlStyle(ControlStyle() + csReplicatable);
    SetBounds(0, 0, 105, 105);
}

void TPaintBox::Paint() {
    // Font and brush colour are set before OnPaint, so the handler starts with the control's own.
    // Without a handler the box stays undrawn.
    Canvas()->SetFont(Font());
    Canvas()->Brush()->SetColor(Color());
    if (OnPaint) OnPaint(this);
}

// ---------------------------------------------------------------- TImage
TImage::TImage(TComponent* owner) : TGraphicControl(owner), FPicture(std::make_unique<TPicture>()) {
    SetControlStyle(ControlStyle() + csReplicatable);
    // Every change to the picture, including the Assign in SetPicture, goes through
    // PictureChanged.
    FPicture->OnChange = [this](TObject*) { PictureChanged(); };
    SetBounds(0, 0, 105, 105);
}

TImage::~TImage() {
    // Cleared here so a change raised while FPicture is destroyed does not call back into a partly
    // destroyed image.
    FPicture->OnChange = nullptr;
}

void TImage::SetPicture(const TPicture* picture) {
    FPicture->Assign(picture);
}

void TImage::PictureChanged() {
    // The transparency flag is pushed again on each change because a newly assigned graphic brings
    // its own setting.
    if (TGraphic* g = FPicture->Graphic()) g->SetTransparent(FTransparent);
    // AutoSize follows the picture only when both of its sides are positive, so an empty picture
    // keeps the current bounds.
    if (AutoSize() && FPicture->Width() > 0 && FPicture->Height() > 0)
        SetBounds(Left(), Top(), FPicture->Width(), FPicture->Height());
    // An opaque picture that covers the control draws all of it.
    const bool opaque = FPicture->Graphic() && !FTransparent &&
                        (FStretch || (FPicture->Width() >= Width() && FPicture->Height() >= Height()));
    // With no graphic, with transparency, or with an unstretched picture smaller than the control,
    // csOpaque is removed because parts behind stay visible.
    SetControlStyle(opaque ? ControlStyle() + csOpaque : ControlStyle() - csOpaque);
    Invalidate();
}

void TImage::SetStretch(bool value) {
    if (value == FStretch) return;
    FStretch = value;
    // Stretch, Center, Proportional and Transparent all rerun PictureChanged, which recomputes
    // csOpaque and repaints.
    PictureChanged();
}

void TImage::SetCenter(bool value) {
    if (value == FCenter) return;
    FCenter = value;
    PictureChanged();
}

void TImage::SetProportional(bool value) {
    if (value == FProportional) return;
    FProportional = value;
    PictureChanged();
}

void TImage::SetTransparent(bool value) {
    if (value == FTransparent) return;
    FTransparent = value;
    PictureChanged();
}

bool TImage::CanAutoSize(Integer& newWidth, Integer& newHeight) {
    // An empty picture leaves the proposed size as it is but still accepts it.
    if (FPicture->Width() > 0 && FPicture->Height() > 0) {
        newWidth = FPicture->Width();
        newHeight = FPicture->Height();
    }
    return true;
}

TRect TImage::DestRect() const {
    Integer w = FPicture->Width(), h = FPicture->Height();
    const Integer cw = ClientWidth(), ch = ClientHeight();
    // Scaling happens with Stretch, or with Proportional alone when the picture exceeds the client
    // area on either side. A smaller picture with only Proportional keeps its size.
    if (FStretch || (FProportional && (w > cw || h > ch))) {
        if (FProportional && w > 0 && h > 0) {
            // The larger of the two ratios decides, so the picture fits both ways.
            if (static_cast<Int64>(w) * ch > static_cast<Int64>(h) * cw) {
                // Example: 200x100 into 100x100: 200*100 > 100*100, so h = 100*100/200 = 50 and w
                // = 100. Int64 keeps the products from overflowing.
                h = static_cast<Integer>(static_cast<Int64>(h) * cw / w);
                w = cw;
            } else {
                w = static_cast<Integer>(static_cast<Int64>(w) * ch / h);
                h = ch;
            }
        } else {
            // Without Proportional, or with a zero side, the picture fills the client area
            // exactly.
            w = cw;
            h = ch;
        }
    }
    TRect r(0, 0, w, h);
    // Centring shifts by half the leftover space: the 100x50 example moves down 25. A picture
    // larger than the client gets a negative offset.
    if (FCenter) OffsetRect(r, (cw - w) / 2, (ch - h) / 2);
    return r;
}

void TImage::Paint() {
    TGraphic* g = FPicture->Graphic();
    if (!g || g->Empty()) return;
    // StretchDraw is used in every case; when DestRect matches the picture's size it draws at
    // natural size.
    Canvas()->StretchDraw(DestRect(), g);
}

// ---------------------------------------------------------------- TSplitter
TSplitter::TSplitter(TComponent* owner) : TGraphicControl(owner) {
    // The default is a 3-pixel vertical bar aligned left, with the horizontal-split cursor.
    SetAlign(alLeft);
    SetBounds(0, 0, 3, 100);
    SetCursor(crHSplit);
}

void TSplitter::SetBeveled(bool value) {
    if (value == FBeveled) return;
    FBeveled = value;
    Invalidate();
}

TControl* TSplitter::FindControl() const {
    TWinControl* parent = Parent();
    if (!parent) return nullptr;
    // The control of the same alignment whose edge touches the splitter.
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        // Only visible controls with the splitter's own alignment count. The first in Controls
        // order whose facing edge meets the splitter wins; alNone or alClient never match.
        if (c == this || !c->Visible() || c->Align() != Align()) continue;
        bool touches = false;
        switch (Align()) {
        case alLeft:
            // Example: a panel at Left 0 and 120 wide touches a splitter at Left 120.
            touches = c->Left() + c->Width() == Left();
            break;
        case alRight:
            touches = c->Left() == Left() + Width();
            break;
        case alTop:
            touches = c->Top() + c->Height() == Top();
            break;
        case alBottom:
            touches = c->Top() == Top() + Height();
            break;
        default:
            break;
        }
        if (touches) return c;
    }
    return nullptr;
}

void TSplitter::Notification(TComponent* component, TOperation operation) {
    TGraphicControl::Notification(component, operation);
    // If the resized control is freed during a drag, the drag is dropped so later moves never
    // reach it.
    if (operation == TOperation::opRemove && component == FControl) {
        FControl = nullptr;
        FDragging = false;
    }
}

void TSplitter::Paint() {
    // The cursor follows the alignment (there is no notification of an alignment change).
    SetCursor(Horizontal() ? crVSplit : crHSplit);
    TCanvas& canvas = *Canvas();
    TRect r = ClientRect();
    canvas.Brush()->SetColor(Color());
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.FillRect(r);
    if (FBeveled) Frame3D(canvas, r, clBtnHighlight, clBtnShadow, 1);
}

void TSplitter::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TGraphicControl::MouseDown(button, shift, x, y);
    if (button != mbLeft) return;
    FControl = FindControl();
    if (!FControl) return;
    // Registers for the opRemove notification handled in Notification; MouseUp removes it again.
    FControl->FreeNotification(this);
    FDragging = true;
    // Screen coordinates keep the reference fixed while ApplySize moves the splitter under the
    // pointer.
    FDownPos = ClientToScreen(TPoint(x, y));
    // Top and bottom splitters resize height, left and right ones width.
    FStartSize = Horizontal() ? FControl->Height() : FControl->Width();
    // The most the control may take: its size plus what the client-aligned control leaves.
    TWinControl* parent = Parent();
    Integer others = 0;
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (c == FControl || !c->Visible()) continue;
        // The sum covers every other visible control aligned on the same axis, the splitter itself
        // included.
        if (Horizontal() && (c->Align() == alTop || c->Align() == alBottom)) others += c->Height();
        if (!Horizontal() && (c->Align() == alLeft || c->Align() == alRight)) others += c->Width();
    }
    const Integer total = Horizontal() ? parent->ClientHeight() : parent->ClientWidth();
    // Example: client width 600, others 3 + 100 = 103 and MinSize 30 give 600 - 103 - 30 = 467.
    // std::max keeps the limit at MinSize or more when space is short.
    FMaxSize = std::max<Integer>(FMinSize, total - others - FMinSize);
}

void TSplitter::ApplySize(Integer newSize) {
    if (!FControl) return;
    // Clamped to [MinSize, MaxSize] before OnCanResize; the handler may then write another size
    // back or refuse, and its value is used as it stands.
    newSize = std::max(FMinSize, std::min(newSize, FMaxSize));
    bool accept = true;
    if (OnCanResize) OnCanResize(this, newSize, accept);
    if (!accept) return;
    // Only the found control changes size; for alLeft and alTop the splitter is moved to its new
    // edge.
    if (Horizontal())
        FControl->SetHeight(newSize);
    else
        FControl->SetWidth(newSize);
    // Keep the splitter right after the control it resizes.
    if (Align() == alLeft) SetLeft(FControl->Left() + FControl->Width());
    if (Align() == alTop) SetTop(FControl->Top() + FControl->Height());
}

void TSplitter::MouseMove(TShiftState shift, Integer x, Integer y) {
    TGraphicControl::MouseMove(shift, x, y);
    if (!FDragging || !FControl) return;
    const TPoint p = ClientToScreen(TPoint(x, y));
    // The delta is taken from the press point, not the last move, so each move sets an absolute
    // size of FStartSize + delta.
    Integer delta = Horizontal() ? p.Y - FDownPos.Y : p.X - FDownPos.X;
    // For alRight and alBottom the control lies after the splitter, so the sign flips. Example:
    // start width 150 and a drag 20 pixels left gives 170.
    if (Align() == alRight || Align() == alBottom) delta = -delta;
    ApplySize(FStartSize + delta);
}

void TSplitter::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TGraphicControl::MouseUp(button, shift, x, y);
    if (!FDragging) return;
    FDragging = false;
    // OnMoved fires only for a drag that found a control; a press that found none never sets
    // FDragging.
    if (FControl) FControl->RemoveFreeNotification(this);
    FControl = nullptr;
    if (OnMoved) OnMoved(this);
}

// ---------------------------------------------------------------- TCustomControlBar
TCustomControlBar::TCustomControlBar(TComponent* owner) : TCustomControl(owner) {
    SetControlStyle(ControlStyle() + csAcceptsControls + csOpaque + csDoubleClicks);
    SetBounds(0, 0, 100, 50);
    SetColor(clBtnFace);
    SetParentColor(false);
}

void TCustomControlBar::SetRowSize(Integer value) {
    // Values below 1 are ignored because the row size is a divisor in AlignControls and MouseMove.
    if (value == FRowSize || value < 1) return;
    FRowSize = value;
    Realign();
}

void TCustomControlBar::SetBevelInner(TBevelCut value) {
    // Repaints even when the value is unchanged.
    FBevelInner = value;
    Invalidate();
}

void TCustomControlBar::SetBevelOuter(TBevelCut value) {
    FBevelOuter = value;
    Invalidate();
}

void TCustomControlBar::AlignControls(TControl*, TRect& rect) {
    // Rows by the bands' current tops, bands in a row by their lefts.
    std::map<Integer, std::vector<TControl*>> rows;
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (!c->Visible()) continue;
        // Row = offset from the top / FRowSize, clamped at 0. With 26, a band at Top 30 goes to
        // row 1 and one at Top 20 to row 0. The ordered map drops empty rows, so the rows close
        // up.
        rows[std::max<Integer>(0, c->Top() - rect.Top) / FRowSize].push_back(c);
    }
    Integer y = rect.Top;
    for (auto& [row, bands] : rows) {
        std::stable_sort(bands.begin(), bands.end(),
                         [](TControl* a, TControl* b) { return a->Left() < b->Left(); });
        Integer x = rect.Left;
        Integer height = FRowSize;
        for (TControl* c : bands)
            height = std::max(height, c->Height() + 4);
        for (TControl* c : bands) {
            x += GripWidth;
            // Bands are centred vertically in the row and spaced by the grip plus 2. Example: from
            // x 0, bands 50 and 80 wide land at 11 and 11 + 50 + 2 + 11 = 74.
            c->SetBounds(x, y + (height - c->Height()) / 2, c->Width(), c->Height());
            x += c->Width() + 2;
        }
        // Rows stack with no gap, so a tall band pushes the rows after it down.
        y += height;
    }
}

bool TCustomControlBar::CanAutoSize(Integer& newWidth, Integer& newHeight) {
    Integer bottom = 0;
    for (int i = 0; i < ControlCount(); ++i)
        if (Controls(i)->Visible()) bottom = std::max(bottom, Controls(i)->Top() + Controls(i)->Height() + 2);
    // An empty bar keeps the height of one row.
    newHeight = std::max<Integer>(bottom, FRowSize);
    return true;
}

void TCustomControlBar::Paint() {
    TCanvas& canvas = *Canvas();
    TRect r = ClientRect();
    canvas.Brush()->SetColor(Color());
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.FillRect(r);
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (!c->Visible()) continue;
        // The band's frame and its grip: two raised lines.
        TRect band(c->Left() - GripWidth, c->Top() - 2, c->Left() + c->Width() + 1,
                   c->Top() + c->Height() + 2);
        // The band frame reaches GripWidth to the left to take in the grip, and 2 pixels above and
        // below the control.
        TColor top, bottom;
        if (FBevelOuter != TBevelCut::bvNone) {
            top = FBevelOuter == TBevelCut::bvLowered ? clBtnShadow : clBtnHighlight;
            bottom = FBevelOuter == TBevelCut::bvLowered ? clBtnHighlight : clBtnShadow;
            Frame3D(canvas, band, top, bottom, 1);
        }
        // Two grip lines, each 2 pixels wide, at offsets 2 and 5 into the grip: for a band at Left
        // 11 they span x 2 to 4 and 5 to 7.
        for (Integer k = 0; k < 2; ++k) {
            TRect grip(c->Left() - GripWidth + 2 + 3 * k, c->Top(), c->Left() - GripWidth + 4 + 3 * k,
                       c->Top() + c->Height());
            Frame3D(canvas, grip, clBtnHighlight, clBtnShadow, 1);
        }
    }
}

TControl* TCustomControlBar::BandAt(const TPoint& p) const {
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (!c->Visible()) continue;
        // The hit test uses only the grip strip left of a band, at the band's height; the first
        // match in Controls order wins.
        const TRect grip(c->Left() - GripWidth, c->Top(), c->Left(), c->Top() + c->Height());
        if (grip.Contains(p)) return c;
    }
    return nullptr;
}

void TCustomControlBar::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TCustomControl::MouseDown(button, shift, x, y);
    if (button != mbLeft) return;
    FDragBand = BandAt(TPoint(x, y));
    // The press offset inside the band stops it from jumping to the pointer on the first move.
    if (FDragBand) FDragOffset = TPoint(x - FDragBand->Left(), y - FDragBand->Top());
}

void TCustomControlBar::MouseMove(TShiftState shift, Integer x, Integer y) {
    TCustomControl::MouseMove(shift, x, y);
    // A move without the left button held moves nothing, but FDragBand stays set until MouseUp.
    if (!FDragBand || !shift.Contains(ssLeft)) return;
    // Moving a band along its row or to another row; the layout puts it in place.
    const Integer top = FRowSnap ? std::max<Integer>(0, (y / FRowSize) * FRowSize) : y - FDragOffset.Y;
    // Left never goes below GripWidth, so the grip stays inside the bar.
    FDragBand->SetBounds(std::max<Integer>(GripWidth, x - FDragOffset.X), top, FDragBand->Width(),
                         FDragBand->Height());
    // Realign reflows every row, so the band settles in its new row in order of its new left.
    Realign();
    Invalidate();
}

void TCustomControlBar::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TCustomControl::MouseUp(button, shift, x, y);
    // Any button's release ends a band drag.
    FDragBand = nullptr;
}

} // namespace plat
