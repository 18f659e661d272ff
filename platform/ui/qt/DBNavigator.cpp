// TDBNavigator: one button per dataset operation, enabled by the dataset's state.

#include "platform/ui/qt/DBCtrls.h"

#include "platform/ui/qt/Dialogs.h"

namespace plat {

namespace {
const char* const kHints[] = {"First record",  "Prior record", "Next record", "Last record", "Insert record",
                              "Delete record", "Edit record",  "Post edit",   "Cancel edit", "Refresh data"};
} // namespace

class TDBNavigator::TNavDataLink : public TDataLink {
public:
    explicit TNavDataLink(TDBNavigator* navigator) : FNavigator(navigator) {}

protected:
    void ActiveChanged() override { FNavigator->UpdateButtons(); }
    void DataSetChanged() override { FNavigator->UpdateButtons(); }
    void EditingChanged() override { FNavigator->UpdateButtons(); }

private:
    TDBNavigator* FNavigator;
};

// ---------------------------------------------------------------- TNavButton
TNavButton::TNavButton(TDBNavigator* navigator, TNavigateBtn kind) : TSpeedButton(navigator), FKind(kind) {
    SetHint(kHints[static_cast<int>(kind)]);
}

void TNavButton::Paint() {
    TSpeedButton::Paint();
    // The symbols of the operations, drawn with the pen so no bitmaps are needed.
    TCanvas& c = *Canvas();
    const bool down = State() == TButtonState::bsDown;
    const Integer cx = Width() / 2 + (down ? 1 : 0), cy = Height() / 2 + (down ? 1 : 0);
    const TColor color = Enabled() ? clBtnText : clGrayText;
    c.Pen()->SetColor(color);
    c.Pen()->SetWidth(1);
    c.Pen()->SetStyle(TPenStyle::psSolid);
    c.Brush()->SetColor(color);
    c.Brush()->SetStyle(TBrushStyle::bsSolid);
    auto triangle = [&](Integer x, Integer dir) {
        // A triangle of 4 pixels pointing left (dir -1) or right (dir 1), its tip at x.
        std::vector<TPoint> pts{TPoint(x, cy), TPoint(x - 4 * dir, cy - 4), TPoint(x - 4 * dir, cy + 4)};
        c.Polygon(pts);
    };
    auto bar = [&](Integer x) { c.FillRect(TRect(x, cy - 4, x + 2, cy + 5)); };
    switch (FKind) {
    case TNavigateBtn::nbFirst:
        bar(cx - 4);
        triangle(cx - 2, -1);
        break;
    case TNavigateBtn::nbPrior:
        triangle(cx - 2, -1);
        break;
    case TNavigateBtn::nbNext:
        triangle(cx + 2, 1);
        break;
    case TNavigateBtn::nbLast:
        triangle(cx + 2, 1);
        bar(cx + 3);
        break;
    case TNavigateBtn::nbInsert:
        c.FillRect(TRect(cx - 4, cy, cx + 5, cy + 1));
        c.FillRect(TRect(cx, cy - 4, cx + 1, cy + 5));
        break;
    case TNavigateBtn::nbDelete:
        c.FillRect(TRect(cx - 4, cy, cx + 5, cy + 1));
        break;
    case TNavigateBtn::nbEdit:
        c.MoveTo(cx - 4, cy + 4);
        c.LineTo(cx + 4, cy - 4);
        c.MoveTo(cx - 3, cy + 4);
        c.LineTo(cx + 5, cy - 4);
        break;
    case TNavigateBtn::nbPost:
        c.MoveTo(cx - 4, cy);
        c.LineTo(cx - 1, cy + 3);
        c.LineTo(cx + 5, cy - 3);
        break;
    case TNavigateBtn::nbCancel:
        c.MoveTo(cx - 3, cy - 3);
        c.LineTo(cx + 4, cy + 4);
        c.MoveTo(cx + 3, cy - 3);
        c.LineTo(cx - 4, cy + 4);
        break;
    case TNavigateBtn::nbRefresh:
        c.Brush()->SetStyle(TBrushStyle::bsClear);
        c.Ellipse(cx - 4, cy - 4, cx + 5, cy + 5);
        break;
    }
}

// ---------------------------------------------------------------- TDBNavigator
TDBNavigator::TDBNavigator(TComponent* owner)
    : TCustomControl(owner), FDataLink(std::make_unique<TNavDataLink>(this)) {
    SetControlStyle(ControlStyle() - csAcceptsControls - csSetCaption);
    SetBounds(0, 0, 241, 25);
    for (int i = 0; i < 10; ++i) {
        const auto kind = static_cast<TNavigateBtn>(i);
        FVisibleButtons += kind;
        auto* b = new TNavButton(this, kind);
        b->SetParent(this);
        b->OnClick = [this, kind](TObject*) { BtnClick(kind); };
        FButtons[i] = b;
    }
    UpdateButtons();
}

TDBNavigator::~TDBNavigator() {
    Destroying();
    FDataLink.reset();
}

TDataSource* TDBNavigator::DataSource() const {
    return FDataLink->DataSource();
}

void TDBNavigator::SetDataSource(TDataSource* value) {
    FDataLink->SetDataSource(value);
    UpdateButtons();
}

void TDBNavigator::SetVisibleButtons(TButtonSet value) {
    FVisibleButtons = value;
    for (int i = 0; i < 10; ++i)
        FButtons[i]->SetVisible(value.Contains(static_cast<TNavigateBtn>(i)));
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
    if (count == 0) return;
    const Integer w = rect.Width() / count;
    Integer extra = rect.Width() - w * count;
    Integer x = rect.Left;
    for (TNavButton* b : FButtons) {
        if (!b || !b->Visible()) continue;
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
    TDataSet* ds = FDataLink->Active() ? FDataLink->DataSet() : nullptr;
    const bool active = ds != nullptr;
    const bool editing = active && FDataLink->Editing();
    const bool canModify = active && ds->CanModify() && !FDataLink->ReadOnly();
    const bool bof = !active || ds->Bof();
    const bool eof = !active || ds->Eof();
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
    if (!ds || !FDataLink->Active()) return;
    if (BeforeAction) BeforeAction(this, kind);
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
