// TDBNavigator: one button per dataset operation, enabled by the dataset's state.

#include "platform/ui/qt/DBCtrls.h"

#include "platform/ui/qt/Dialogs.h"
#include "platform/ui/qt/QtCanvas.h"

#include <QPainter>

namespace plat {

namespace {
// Indexed by the integer value of TNavigateBtn in the TNavButton constructor, so the order must
// follow that enumeration, from nbFirst at 0 to nbRefresh at 9.
const char* const kHints[] = {"First record",  "Prior record", "Next record", "Last record", "Insert record",
                              "Delete record", "Edit record",  "Post edit",   "Cancel edit", "Refresh data"};
// Every glyph is drawn in a 16 by 16 box of logical units, and TNavButton::Paint centres this same
// size inside the button.
constexpr Integer kNavGlyphSize = 16;

// The symbol of one operation, drawn by hand into a picture at 1x and at 2x, so a dense screen
// gets its own drawing instead of a magnified one.
QImage DrawNavGlyph(TNavigateBtn kind, const QColor& color, int scale) {
    // At scale 2 the picture is 32 by 32 pixels; the p.scale call below lets every shape keep its
    // 16-unit coordinates.
    QImage img(kNavGlyphSize * scale, kNavGlyphSize * scale, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(scale, scale);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    // Triangles pointing left or right with their tip at x, 8 high, on the middle row.
    auto triangle = [&](qreal tip, int dir) {
        // The base lies 5 units behind the tip, so dir -1 points left: triangle(6, -1) has its tip
        // at (6, 8) and its base from (11, 3) to (11, 13).
        const QPointF pts[3] = {{tip, 8}, {tip - 5.0 * dir, 3}, {tip - 5.0 * dir, 13}};
        p.drawPolygon(pts, 3);
    };
    auto bar = [&](qreal x) { p.drawRect(QRectF(x, 3, 2, 10)); };
    QPen stroke(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (kind) {
    case TNavigateBtn::nbFirst:
        // The bar covers x 3 to 5, and the left-pointing triangle starts right after it at 6.
        bar(3);
        triangle(6, -1);
        break;
    case TNavigateBtn::nbPrior:
        triangle(5.5, -1);
        break;
    case TNavigateBtn::nbNext:
        triangle(10.5, 1);
        break;
    case TNavigateBtn::nbLast:
        triangle(10, 1);
        // Mirror of nbFirst: the tip at 10 sits next to the bar at 11 to 13.
        bar(11);
        break;
    case TNavigateBtn::nbInsert:
        p.drawRect(QRectF(3, 7, 10, 2));
        p.drawRect(QRectF(7, 3, 2, 10));
        break;
    case TNavigateBtn::nbDelete:
        p.drawRect(QRectF(3, 7, 10, 2));
        break;
    case TNavigateBtn::nbEdit: {
        // A pencil lying from bottom left to top right: point, body and end.
        p.save();
        // Drawing along the pencil's own axis after a -45 degree turn puts its point (-7, 0) at
        // about (3, 13), the bottom left. save and restore drop the turn again before p.end.
        p.translate(8, 8);
        p.rotate(-45);
        const QPointF tip[3] = {{-7, 0}, {-4, -2}, {-4, 2}};
        p.drawPolygon(tip, 3);
        p.drawRect(QRectF(-3.2, -2, 7.5, 4));
        p.drawRect(QRectF(5, -2, 2, 4));
        p.restore();
        break;
    }
    case TNavigateBtn::nbPost: {
        // The tick is an open polyline, so it needs the round-capped pen and no fill.
        p.setPen(stroke);
        p.setBrush(Qt::NoBrush);
        const QPointF tick[3] = {{3, 8.5}, {6.5, 12}, {13, 4.5}};
        p.drawPolyline(tick, 3);
        break;
    }
    case TNavigateBtn::nbCancel:
        p.setPen(stroke);
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case TNavigateBtn::nbRefresh: {
        // Most of a circle, with an arrow head at its open end.
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree. This arc starts at 60 degrees and runs
        // 280, leaving a gap at the top right where the arrow head is drawn.
        p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 280 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        const QPointF head[3] = {{8.5, 0.8}, {12.6, 3.6}, {8.2, 6.4}};
        p.drawPolygon(head, 3);
        break;
    }
    }
    p.end();
    // With a ratio of 2, the 32-pixel picture takes up 16 logical pixels, the same room as the 1x
    // drawing.
    img.setDevicePixelRatio(scale);
    return img;
}

// A navigator symbol as a picture for the canvas: its 1x drawing, and the 2x one for dense screens.
class TNavGlyph : public TGraphic, public IQtImageSource {
public:
    // The size is fixed at the glyph size, and resizing, loading and saving do nothing, so the
    // picture always comes from DrawNavGlyph.
    TNavGlyph(TNavigateBtn kind, const QColor& color) : FKind(kind), FColor(color) {}
    Integer Width() const override { return kNavGlyphSize; }
    Integer Height() const override { return kNavGlyphSize; }
    void SetWidth(Integer) override {}
    void SetHeight(Integer) override {}
    bool Empty() const override { return false; }
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) const override {}
    QImage DrawImage() const override { return DrawNavGlyph(FKind, FColor, 1); }
    // Any ratio above 1, such as 1.5, gets the 2x drawing.
    QImage DrawImageAt(qreal ratio) const override { return DrawNavGlyph(FKind, FColor, ratio > 1 ? 2 : 1); }

private:
    TNavigateBtn FKind;
    QColor FColor;
};
} // namespace

// Passes the dataset's activation, data and edit-state notifications to UpdateButtons, so the
// buttons follow the dataset without polling.
class TDBNavigator::TNavDataLink : public TDataLink {
public:
    explicit TNavDataLink(TDBNavigator* navigator) : FNavigator(navigator) {}

protected:
    void ActiveChanged() override { FNavigator->UpdateButtons(); }
    void DataSetChanged() override { FNavigator->UpdateButtons(); }
    void EditingChanged() override { FNavigator->UpdateButtons(); }

private:
    // Points back to the navigator, which owns this link through FDataLink.
    TDBNavigator* FNavigator;
};

// ---------------------------------------------------------------- TNavButton
TNavButton::TNavButton(TDBNavigator* navigator, TNavigateBtn kind) : TSpeedButton(navigator), FKind(kind) {
    SetHint(kHints[static_cast<int>(kind)]);
}

void TNavButton::Paint() {
    TSpeedButton::Paint();
    const bool down = State() == TButtonState::bsDown;
    // For a 24-wide button, (24 - 16) / 2 gives 4, or 5 while pressed, so the symbol shifts one
    // pixel down and right when the button is down.
    const Integer x = (Width() - kNavGlyphSize) / 2 + (down ? 1 : 0);
    const Integer y = (Height() - kNavGlyphSize) / 2 + (down ? 1 : 0);
    // The colour follows Enabled, which UpdateButtons sets, so a disabled operation is drawn in
    // grey.
    const TNavGlyph glyph(FKind, ToQColor(Enabled() ? clBtnText : clGrayText));
    Canvas()->Draw(x, y, &glyph);
}

// ---------------------------------------------------------------- TDBNavigator
TDBNavigator::TDBNavigator(TComponent* owner)
    : TCustomControl(owner), FDataLink(std::make_unique<TNavDataLink>(this)) {
    SetControlStyle(ControlStyle() - csAcceptsControls - csSetCaption);
    SetBounds(0, 0, 241, 25);
    // Creates one button for each enumeration value from 0 to 9, all visible at first, and each
    // click handler captures its kind by value.
    for (int i = 0; i < 10; ++i) {
        const auto kind = static_cast<TNavigateBtn>(i);
        FVisibleButtons += kind;
        auto* b = new TNavButton(this, kind);
        b->SetParent(this);
        b->OnClick = [this, kind](TObject*) { BtnClick(kind); };
        FButtons[i] = b;
    }
    // No data source is attached yet, so this disables every button.
    UpdateButtons();
}

TDBNavigator::~TDBNavigator() {
    // The link is reset in the body, before any member is destroyed, so its callbacks into the
    // navigator can only run while the navigator is still whole.
    Destroying();
    FDataLink.reset();
}

TDataSource* TDBNavigator::DataSource() const {
    return FDataLink->DataSource();
}

void TDBNavigator::SetDataSource(TDataSource* value) {
    FDataLink->SetDataSource(value);
    // Enables the buttons for the new source right away rather than waiting for a link
    // notification.
    UpdateButtons();
}

void TDBNavigator::SetVisibleButtons(TButtonSet value) {
    FVisibleButtons = value;
    for (int i = 0; i < 10; ++i)
        FButtons[i]->SetVisible(value.Contains(static_cast<TNavigateBtn>(i)));
    // Realign goes through AlignControls, which spreads the remaining buttons over the full width.
    Realign();
    Invalidate();
}

void TDBNavigator::SetFlat(bool value) {
    FFlat = value;
    for (TNavButton* b : FButtons)
        b->SetFlat(value);
}

void TDBNavigator::AlignControls(TControl*, TRect& rect) {
    // The visible buttons share the width equally; what is left over widens the first ones.
    Integer count = 0;
    for (TNavButton* b : FButtons)
        if (b && b->Visible()) ++count;
    // With every button hidden, nothing is laid out, which also avoids a division by zero.
    if (count == 0) return;
    // For the default width 241 with 10 buttons, w is 24 and extra is 1, so the first button is 25
    // wide and the rest are 24.
    const Integer w = rect.Width() / count;
    Integer extra = rect.Width() - w * count;
    Integer x = rect.Left;
    for (TNavButton* b : FButtons) {
        if (!b || !b->Visible()) continue;
        // extra is tested before it is decremented, so exactly the first `extra` visible buttons
        // get the spare pixel.
        const Integer bw = w + (extra-- > 0 ? 1 : 0);
        b->SetBounds(x, rect.Top, bw, rect.Height());
        x += bw;
    }
}

void TDBNavigator::Paint() {
    Canvas()->Brush()->SetColor(Color());
    Canvas()->Brush()->SetStyle(TBrushStyle::bsSolid);
    Canvas()->FillRect(ClientRect());
}

void TDBNavigator::UpdateButtons() {
    // An inactive link counts as no dataset, and every state below then falls back to disabled.
    TDataSet* ds = FDataLink->Active() ? FDataLink->DataSet() : nullptr;
    const bool active = ds != nullptr;
    const bool editing = active && FDataLink->Editing();
    // Changes need a modifiable dataset and also a link that is not read-only.
    const bool canModify = active && ds->CanModify() && !FDataLink->ReadOnly();
    const bool bof = !active || ds->Bof();
    const bool eof = !active || ds->Eof();
    // An active dataset counts as empty only when it is at the beginning and the end at once.
    const bool empty = !active || (bof && eof);
    auto set = [&](TNavigateBtn kind, bool enabled) {
        if (TNavButton* b = FButtons[static_cast<size_t>(kind)]) b->SetEnabled(enabled);
    };
    set(TNavigateBtn::nbFirst, active && !bof);
    set(TNavigateBtn::nbPrior, active && !bof);
    set(TNavigateBtn::nbNext, active && !eof);
    set(TNavigateBtn::nbLast, active && !eof);
    set(TNavigateBtn::nbInsert, canModify);
    set(TNavigateBtn::nbDelete, canModify && !empty);
    set(TNavigateBtn::nbEdit, canModify && !editing);
    set(TNavigateBtn::nbPost, canModify && editing);
    set(TNavigateBtn::nbCancel, canModify && editing);
    set(TNavigateBtn::nbRefresh, active);
}

void TDBNavigator::BtnClick(TNavigateBtn kind) {
    TDataSet* ds = FDataLink->DataSet();
    // The buttons may be stale, so a click without an active dataset is ignored here.
    if (!ds || !FDataLink->Active()) return;
    if (BeforeAction) BeforeAction(this, kind);
    // The dataset call or the delete dialog may destroy the navigator. Checking the token
    // afterwards keeps OnClick from running on a freed object.
    auto life = LifeToken();
    switch (kind) {
    case TNavigateBtn::nbFirst:
        ds->First();
        break;
    case TNavigateBtn::nbPrior:
        ds->Prior();
        break;
    case TNavigateBtn::nbNext:
        ds->Next();
        break;
    case TNavigateBtn::nbLast:
        ds->Last();
        break;
    case TNavigateBtn::nbInsert:
        ds->Insert();
        break;
    case TNavigateBtn::nbDelete:
        // The dialog appears only when FConfirmDelete is set, and any answer other than OK leaves
        // the record in place.
        if (!FConfirmDelete || MessageDlg("Delete record?", mtConfirmation, mbOKCancel) == mrOk) ds->Delete();
        break;
    case TNavigateBtn::nbEdit:
        ds->Edit();
        break;
    case TNavigateBtn::nbPost:
        ds->Post();
        break;
    case TNavigateBtn::nbCancel:
        ds->Cancel();
        break;
    case TNavigateBtn::nbRefresh:
        ds->Refresh();
        break;
    }
    if (life.expired()) return;
    if (OnClick) OnClick(this, kind);
}

} // namespace plat
