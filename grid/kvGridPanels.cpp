// The pivot panels, their dimension buttons with dragging and dropping, and the tool panel.

#include <cmath>

#include <QWidget>

#include "foundation/kvResStr.h"
#include "foundation/ui/kvComponents.h"
#include "grid/kvAggregates.h"
#include "grid/kvDimValues.h"
#include "grid/kvGrid.h"
#include "grid/kvIcons.h"
#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/QtGraphics.h"

namespace kv {

namespace {

// Division rounded to the nearest integer, halves to the even neighbour.
Integer RoundedQuotient(Integer value, Integer divisor) {
    // Divisors below 1 give 0 instead of dividing. Otherwise, for example, 75 / 30 = 2.5 gives 2
    // and 45 / 30 = 1.5 gives 2, under the default rounding mode that std::nearbyint follows.
    if (divisor < 1) return 0;
    return static_cast<Integer>(std::nearbyint(static_cast<double>(value) / divisor));
}

TDimGroup PanelGroup(const TPivotPanel* panel) {
    // A nil panel maps to dgNone, and so does any style that is not one of the three panel kinds.
    if (panel == nullptr) return TDimGroup::dgNone;
    switch (panel->Style()) {
    case psRows:
        return TDimGroup::dgRow;
    case psColumns:
        return TDimGroup::dgCol;
    case psPages:
        return TDimGroup::dgPage;
    }
    return TDimGroup::dgNone;
}

// The dimension button a drag carries, nil for anything else.
TDimPivotPanel* DraggedButton(TObject* source) {
    // A drag may carry a drag object that wraps the button, or the button itself. Both forms lead
    // to the button.
    if (auto* object = dynamic_cast<TBaseDragControlObject*>(source))
        return dynamic_cast<TDimPivotPanel*>(object->Control());
    return dynamic_cast<TDimPivotPanel*>(source);
}

// Byte offsets of the character starts of a UTF-8 text, and its length at the end.
std::vector<size_t> CharStarts(const String& s) {
    std::vector<size_t> starts;
    // Bytes of the form 10xxxxxx continue a character and are skipped. For example, "aé" is the
    // bytes 61 C3 A9, which gives starts {0, 1, 3}; the final 3 is the length.
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(s.size());
    return starts;
}

} // namespace

// ================================================================ WrapFirstLine
void WrapFirstLine(TCanvas& Canvas, String& S, Integer MaxWidth, String& Line) {
    // The text is trimmed first, so it never starts with a blank. When it fits as a whole it
    // becomes the line and S is left empty.
    S = Trim(S);
    if (Canvas.TextWidth(S) <= MaxWidth) {
        Line = S;
        S.clear();
        return;
    }
    const std::vector<size_t> starts = CharStarts(S);
    const size_t chars = starts.size() - 1;
    // The prefix of i characters, as bytes; past the end it is the whole text.
    auto prefixBytes = [&](size_t i) { return starts[std::min(i, chars)]; };
    size_t breakPos = 0;
    bool blankSeen = false;
    // The loop starts at two characters, so the first character always goes on the line, even when
    // it alone is wider than MaxWidth. A blank counts as a break point when it falls on the
    // character that overflows, because Trim drops it from the line.
    size_t i = 2;
    // The loop always ends. At i = chars the prefix is the whole text, which is known to be too
    // wide, and past that prefixBytes stays at the whole text.
    for (;; ++i) {
        if (i <= chars && S[starts[i - 1]] == ' ') {
            breakPos = i;
            blankSeen = true;
        }
        if (Canvas.TextWidth(S.substr(0, prefixBytes(i))) > MaxWidth) break;
    }
    // With no blank, the line is the longest prefix that fits, but at least one character. Each
    // call therefore uses up text, which lets the line loop in Paint finish. Example: for "ab cd"
    // where "ab c" is too wide, breakPos is 3, so Line is "ab" and S is "cd".
    if (!blankSeen) breakPos = i - 1;
    const size_t cut = prefixBytes(breakPos);
    Line = Trim(S.substr(0, cut));
    S = Trim(S.substr(cut));
}

// ================================================================ TPivotPanel
TPivotPanel::TPivotPanel(TComponent* AOwner, TPivotPanelStyle Style) : TPanel(AOwner), FStyle(Style) {
    TCustomQuarlexGrid* grid = Grid();
    switch (Style) {
    case psRows:
        SetAlign(alLeft);
        // A row panel is as wide as one button plus 2. It falls back to 150 when the owner is not
        // a grid.
        SetWidth((grid != nullptr ? grid->PivotWidth() : 150) + 2);
        break;
    case psColumns:
        SetAlign(alClient);
        break;
    case psPages:
        SetAlign(alTop);
        SetHeight(4);
        break;
    }
    // The drag image of a dimension button stays visible while it passes over this panel.
    SetControlStyle(ControlStyle() + csDisplayDragImage);
    SetCaption(" ");
    SetBevelOuter(TBevelCut::bvRaised);
    SetBevelInner(TBevelCut::bvLowered);
    // The inner panel holds the buttons and sizes itself to them. The page scroller scrolls it:
    // vertically for rows, where the buttons stack from the top, and horizontally otherwise, where
    // they line up from the left.
    FInnerPanel = new TPanel(this);
    FInnerPanel->SetBevelOuter(TBevelCut::bvNone);
    FInnerPanel->SetCaption(" ");
    FPageScroller = new TPageScroller(this);
    if (Style == psRows) {
        FPageScroller->SetOrientation(TPageScrollerOrientation::soVertical);
        FInnerPanel->SetAlign(alTop);
    } else {
        FInnerPanel->SetAlign(alLeft);
    }
    FInnerPanel->SetAutoSize(true);
    FPageScroller->SetAlign(alClient);
    // Drops over the inner panel or the scroller, which cover this panel, still reach this panel's
    // DragOver and DragDrop.
    ForwardDrops(FInnerPanel);
    ForwardDrops(FPageScroller);
}

void TPivotPanel::ForwardDrops(TControl* control) {
    // In its own grid a drag disables the scroller and the buttons, so the pointer finds this
    // panel; over another grid's panel they are enabled and hand the drop on to their panel.
    auto toPanel = [this, control](Integer x, Integer y) {
        // x and y are in the control's own coordinates. Going through screen coordinates turns
        // them into this panel's client coordinates, which DropIndex and DragDrop expect.
        return ScreenToClient(control->ClientToScreen(TPoint(x, y)));
    };
    control->OnDragOver = [this, toPanel](TObject*, TObject* source, Integer x, Integer y, TDragState state,
                                          bool& accept) {
        const TPoint p = toPanel(x, y);
        DragOver(source, p.X, p.Y, state, accept);
    };
    control->OnDragDrop = [this, toPanel](TObject*, TObject* source, Integer x, Integer y) {
        const TPoint p = toPanel(x, y);
        DragDrop(source, p.X, p.Y);
    };
}

TCustomQuarlexGrid* TPivotPanel::Grid() const {
    // Nil when the owner is not a grid. Most methods below then do nothing or use fixed defaults.
    return dynamic_cast<TCustomQuarlexGrid*>(Owner());
}

void TPivotPanel::CreateWnd() {
    TPanel::CreateWnd();
    // The scroller and the inner panel get their parents only once this panel's window exists. The
    // inner panel sits inside the scroller so that scrolling moves it.
    FPageScroller->SetParent(this);
    FInnerPanel->SetParent(FPageScroller);
}

void TPivotPanel::Clear() {
    // The loop runs backwards because freeing a button takes it out of the control list. Controls
    // that are not dimension buttons stay.
    for (int i = FInnerPanel->ControlCount() - 1; i >= 0; --i)
        if (auto* button = dynamic_cast<TDimPivotPanel*>(FInnerPanel->Controls(i))) button->Free();
}

void TPivotPanel::UpdateDimCaptions() {
    TCustomQuarlexGrid* grid = Grid();
    if (grid == nullptr) return;
    for (int i = 0; i < FInnerPanel->ControlCount(); ++i) {
        auto* button = dynamic_cast<TDimPivotPanel*>(FInnerPanel->Controls(i));
        if (button == nullptr) continue;
        // The view makes its dimension states anew when its cube is read again, before the
        // buttons are rebuilt: the button's state is looked up again by its ID.
        TDimensionState* state = grid->GridInfo()->DimState(button->DimInfo().DimID);
        button->SetDimensionState(state);
        if (state == nullptr) continue;
        const String& name = state->DisplayName();
        // Buttons are repainted only when their caption really changed. A button whose ID has no
        // state left keeps its old caption.
        if (button->Caption() != name) {
            button->SetDimCaption(name);
            button->Invalidate();
        }
    }
}

void TPivotPanel::SetBgColor(TColor Color) {
    FInnerPanel->SetColor(Color);
    SetColor(Color);
    for (int i = 0; i < FInnerPanel->ControlCount(); ++i)
        if (auto* button = dynamic_cast<TDimPivotPanel*>(FInnerPanel->Controls(i))) button->Invalidate();
}

void TPivotPanel::SetDimPanelColor(TColor Color) {
    // The color is kept so that dimension buttons created later take it in their constructor.
    FDimPanelColor = Color;
    for (int i = 0; i < FInnerPanel->ControlCount(); ++i)
        if (auto* button = dynamic_cast<TDimPivotPanel*>(FInnerPanel->Controls(i))) button->SetColor(Color);
}

void TPivotPanel::ChangePivotWidth(Integer Width) {
    // Only the width of a non-page panel follows, but every button takes the new width.
    if (Align() != alTop) SetWidth(Width);
    for (int i = 0; i < FInnerPanel->ControlCount(); ++i)
        if (auto* button = dynamic_cast<TDimPivotPanel*>(FInnerPanel->Controls(i))) button->SetWidth(Width);
}

void TPivotPanel::ChangeVisualStyle(bool XP) {
    for (int i = 0; i < FInnerPanel->ControlCount(); ++i)
        if (auto* button = dynamic_cast<TDimPivotPanel*>(FInnerPanel->Controls(i))) {
            button->SetXPStyle(XP);
            button->Invalidate();
        }
}

void TPivotPanel::SetEnabled(bool Value) {
    TPanel::SetEnabled(Value);
    // Every control in the inner panel is switched, not only the dimension buttons.
    for (int i = 0; i < FInnerPanel->ControlCount(); ++i)
        FInnerPanel->Controls(i)->SetEnabled(Value);
}

Integer TPivotPanel::DropIndex(Integer X, Integer Y) const {
    // A page panel always reports index 0.
    if (FStyle == psPages) return 0;
    TCustomQuarlexGrid* grid = Grid();
    if (grid == nullptr) return 0;
    // The buttons scroll with the inner panel: a point of this panel lies that much further on
    // in the list.
    const Integer offset = FPageScroller->Position();
    // For example, with buttons 20 high, Y = 35 and no scrolling gives 35 / 20 = 1.75, rounded to
    // 2. A drop on the lower half of a button therefore points past it.
    if (FStyle == psRows) return RoundedQuotient(Y + offset, grid->ButtonHeight());
    return RoundedQuotient(X + offset, grid->PivotWidth());
}

void TPivotPanel::DragOver(TObject* Source, Integer X, Integer Y, TDragState State, bool& Accept) {
    TPanel::DragOver(Source, X, Y, State, Accept);
    // Accept is reset whatever the inherited handler decided. Only drag objects that carry a
    // dimension button are accepted; a bare button given as the source is refused here.
    Accept = dynamic_cast<TBaseDragControlObject*>(Source) != nullptr && DraggedButton(Source) != nullptr;
}

void TPivotPanel::DragDrop(TObject* Source, Integer X, Integer Y) {
    TPanel::DragDrop(Source, X, Y);
    TDimPivotPanel* button = DraggedButton(Source);
    if (button == nullptr) return;
    TPivotPanel* from = button->PivotPanel();
    // The move is made on the grid of the button's own panel, not through this panel's owner.
    TCustomQuarlexGrid* grid = from != nullptr ? from->Grid() : nullptr;
    if (grid == nullptr) return;
    const TDimGroup f = PanelGroup(from);
    const TDimGroup t = PanelGroup(this);
    // Moving a button from a page panel to a page panel changes nothing.
    if (f == TDimGroup::dgPage && t == TDimGroup::dgPage) return;
    // The source index comes from the button's place in its panel. Buttons of row panels go by
    // Top, the others by Left. For example, Left = 120 with a pivot width of 60 gives 2.
    Integer i = from->Style() != psRows ? RoundedQuotient(button->Left(), grid->PivotWidth())
                                        : RoundedQuotient(button->Top(), grid->ButtonHeight());
    Integer j;
    if (FStyle == psPages) {
        j = 0;
    } else {
        // The target index is worked out as in DropIndex, from the scrolled drop point.
        const Integer offset = FPageScroller->Position();
        j = FStyle == psRows ? RoundedQuotient(Y + offset, grid->ButtonHeight())
                             : RoundedQuotient(X + offset, grid->PivotWidth());
    }
    // A drop on the same place in the same group is not a move.
    if (f == t && i == j) return;
    if (f == TDimGroup::dgPage) {
        const TIntegerArray* pages = grid->GridInfo()->PageDimIDs();
        // A page button's index is its position among the grid's page dimension IDs, found by its
        // ID. It is -1 when the ID is not among them or there is no list.
        i = -1;
        if (pages != nullptr)
            for (Integer k = 0; k < pages->Count(); ++k)
                if ((*pages)[k] == button->DimInfo().DimID) {
                    i = k;
                    break;
                }
    }
    grid->MoveDim(f, t, i, j);
}

// ================================================================ TDimPivotPanel
TDimPivotPanel::TDimPivotPanel(TComponent* AOwner) : TkvPanel(AOwner) {
    FStateButton = new TSpeedButton(this);
    FStateButton->SetFlat(true);
    // The state button takes the top-left 18 by 18 pixels. Paint starts the caption right of it
    // and makes the first line at least 18 high.
    FStateButton->SetBounds(1, 1, 18, 18);
    FStateButton->SetCursor(crHandPoint);
    FStateButton->OnClick = [this](TObject* sender) { ShowDimWindow(sender); };
    SetShowHint(true);
    TPivotPanel* panel = PivotPanel();
    TCustomQuarlexGrid* grid = Grid();
    if (panel != nullptr) {
        SetColor(panel->DimPanelColor());
        // Drops on a button are handed on to its panel.
        panel->ForwardDrops(this);
    }
    if (grid != nullptr) {
        SetXPStyle(grid->VisualSettings() != nullptr && grid->VisualSettings()->VisualStyle() == vsXP);
        // Buttons stack from the top in a row panel and line up from the left elsewhere.
        SetAlign(panel != nullptr && panel->Style() == psRows ? alTop : alLeft);
        SetWidth(grid->PivotWidth());
        SetHeight(grid->ButtonHeight());
    }
}

TDimPivotPanel::~TDimPivotPanel() = default;

TPivotPanel* TDimPivotPanel::PivotPanel() const {
    return dynamic_cast<TPivotPanel*>(Owner());
}

TCustomQuarlexGrid* TDimPivotPanel::Grid() const {
    TPivotPanel* panel = PivotPanel();
    return panel != nullptr ? panel->Grid() : nullptr;
}

void TDimPivotPanel::LinkToDimension(const TPivotDimInfo& Info) {
    FDimInfo = Info;
    // Without a state, the info is stored but the glyph and caption stay as they were.
    if (Info.DimensionState == nullptr) return;
    const bool pages = PivotPanel() != nullptr && PivotPanel()->Style() == psPages;
    const bool filtered = Info.DimensionState->Filtered();
    const char* name =
        pages ? (filtered ? "DIMINDRILL" : "DIMINACTIVE") : (filtered ? "DIMDRILL" : "DIMACTIVE");
    // When no bitmap is made for the name, the old glyph stays.
    if (std::unique_ptr<TBitmap> glyph = CreateBitmap24(name)) FStateButton->SetGlyph(glyph.get());
    FCaption = Info.DimensionState->DisplayName();
}

void TDimPivotPanel::ShowDimWindow(TObject*) {
    TCustomQuarlexGrid* grid = Grid();
    if (grid == nullptr || grid->Quarlex() == nullptr) return;
    {
        auto dialog = std::make_unique<TDimValuesFRM>(nullptr);
        // The dialog opens at the button's left edge, 17 pixels below its top.
        const TPoint corner = ClientToScreen(TPoint(0, 17));
        dialog->SetLeft(corner.X);
        dialog->SetTop(corner.Y);
        dialog->FillForm(grid->GridInfo()->DimState(FDimInfo.DimID), grid->GridInfo());
        dialog->ShowModal();
    }
    // The dialog's changes rebuild the buttons, possibly this one away, while its modal loop
    // runs; a button freed meanwhile has left its owner and links to nothing.
    if (Owner() != nullptr) {
        FDimInfo.DimensionState = grid->GridInfo()->DimState(FDimInfo.DimID);
        LinkToDimension(FDimInfo);
    }
}

// The guard's destructor runs on every exit from Paint, including when painting throws. It gives
// the state button this button as its parent whenever it has none.
void TDimPivotPanel::Paint() {
    struct TParentStateButton {
        TDimPivotPanel* self;
        ~TParentStateButton() {
            if (self->FStateButton->Parent() == nullptr) self->FStateButton->SetParent(self);
        }
    } parentStateButton{this};
    TkvPanel::Paint();
    TCustomQuarlexGrid* grid = Grid();
    TVisualSettings* settings = grid != nullptr ? grid->VisualSettings() : nullptr;
    TCanvas& canvas = *Canvas();
    if (settings != nullptr) canvas.Font()->Assign(settings->DimPanelFont());
    canvas.Font()->SetStyle(canvas.Font()->Style() + fsBold);
    const Integer h = canvas.TextHeight("W");
    const Integer lines = settings != nullptr ? settings->DimPanelLines() : 1;
    // The first band is at least 18 high, the height of the state button. The text is centred in
    // it: with h = 14 the rectangle runs from 2 to 16, from x = 19 to two pixels short of the
    // right edge.
    const Integer first = std::max<Integer>(18, h);
    TRect r(19, (first - h) / 2, Width() - 2, (first - h) / 2 + h);
    // Captions are names from the data: shown as they are, never with mnemonic prefixes.
    Cardinal format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_EXPANDTABS | DT_NOPREFIX;
    if (UseRightToLeftReading()) format |= DT_RTLREADING;
    canvas.Brush()->SetStyle(TBrushStyle::bsClear);
    String rest = FCaption;
    String line;
    WrapFirstLine(canvas, rest, r.Width(), line);
    if (lines == 1 && line != FCaption) {
        // One line that does not hold the caption: the whole caption from the left, clipped.
        line = FCaption;
        format &= ~DT_CENTER;
    }
    canvas.DrawText(line, r, format);
    // Further lines use the full width from x = 2, under the state button, each h high, starting
    // below the first band. Text still left after the last allowed line is not drawn.
    if (lines > 1) {
        r.Left = 2;
        r.Bottom = first;
        for (Integer k = 1; k < lines && !rest.empty(); ++k) {
            // This turns centring back on for the extra lines.
            format |= DT_CENTER;
            WrapFirstLine(canvas, rest, r.Width(), line);
            r.Top = r.Bottom;
            r.Bottom = r.Top + h;
            TRect lineRect = r;
            canvas.DrawText(line, lineRect, format);
        }
    }
}

void TDimPivotPanel::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
    TkvPanel::MouseDown(Button, Shift, X, Y);
    if (Button != TMouseButton::mbLeft) return;
    // The two small zones at the right edge start no drag.
    const bool inZoneX = X >= Width() - 18 && X < Width() - 5;
    const bool inZoneY = (Y >= 3 && Y < 16) || (Y >= 21 && Y < 34);
    if (inZoneX && inZoneY) return;
    BeginDrag(false);
}

void TDimPivotPanel::DoStartDrag(TDragObject*& DragObject) {
    // The previous drag's object, kept alive since DoEndDrag, is only freed now.
    FEndedDragObject.reset();
    FDragObject = std::make_unique<TDragControlObject>(this);
    DragObject = FDragObject.get();
    // The drag image has the button's size and is held at its centre.
    const Integer w = Width(), h = Height();
    FDragImages = std::make_unique<TDragImageList>();
    FDragImages->SetWidth(w);
    FDragImages->SetHeight(h);
    {
        TBitmap picture;
        picture.SetSize(w, h);
        // The button as it shows on screen. On a denser screen the grab has more pixels than the
        // button has logical ones: the picture gets them brought down to its size, and the grab
        // itself as its fine form.
        if (HandleAllocated())
            if (QWidget* widget = WidgetOf(this)) {
                QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
                QImage plain = shot;
                if (plain.width() != w || plain.height() != h)
                    plain = plain.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                plain.setDevicePixelRatio(1);
                picture.SetImage(plain);
                if (shot.width() > w) picture.SetFineImage(shot);
            }
        FDragImages->Add(&picture, nullptr);
    }
    FDragImages->SetDragImage(0, w / 2, h / 2);
    // The button is disabled for the drag, and the grid's DragAction(false) disables the rest. The
    // grid's life token is stored so that DoEndDrag can tell whether the grid still exists.
    SetEnabled(false);
    if (TCustomQuarlexGrid* grid = Grid()) {
        FDragGrid = grid;
        FDragGridLife = grid->LifeToken();
        grid->DragAction(false);
    }
}

TDragImageList* TDimPivotPanel::GetDragImages() {
    // Nil outside a drag, since DoEndDrag resets the list.
    return FDragImages.get();
}

void TDimPivotPanel::DoEndDrag(TObject* Target, Integer X, Integer Y) {
    TkvPanel::DoEndDrag(Target, X, Y);
    FDragImages.reset();
    // The drag object is moved aside rather than freed here, so it outlives this call. It is freed
    // when the next drag starts or the button goes.
    FEndedDragObject = std::move(FDragObject);
    // Also when a rebuild freed this button during the drag, the grid's panels and scrollers
    // must not stay disabled.
    TCustomQuarlexGrid* grid = FDragGrid;
    FDragGrid = nullptr;
    // The grid is only called back while its life token has not expired, so a grid freed during
    // the drag is not touched.
    if (grid != nullptr && !FDragGridLife.expired()) grid->DragAction(true);
    // A button that has left its owner during the drag stays disabled.
    if (Owner() != nullptr) SetEnabled(true);
}

// ================================================================ TAggPanel
TAggPanel::TAggPanel(TComponent* AOwner) : TPanel(AOwner) {
    auto make = [this](const char* glyphName, Integer left, Integer width, const String& hint,
                       void (TAggPanel::*click)(TObject*)) {
        auto* button = new TSpeedButton(this);
        if (std::unique_ptr<TBitmap> glyph = CreateBitmap24(glyphName)) button->SetGlyph(glyph.get());
        button->SetFlat(true);
        button->SetBounds(left, 2, width, 20);
        button->SetShowHint(true);
        button->SetHint(hint);
        button->OnClick = [this, click](TObject* sender) { (this->*click)(sender); };
        button->SetParent(this);
        return button;
    };
    // The three tool buttons start at x = 3, 23 and 43. ResetButtonState closes gaps left by
    // hidden ones.
    FDimMapButton = make("GRIDTOOL", 3, 20, LoadResString(_kvDimMapEditor), &TAggPanel::ShowDimMap);
    FSummariesButton = make("SUMTOOL", 23, 20, LoadResString(_kvSumSettings), &TAggPanel::ShowAggregates);
    FPivotStatesButton =
        make("MOREICONS", 43, 13, LoadResString(_kvManagePivotStates), &TAggPanel::ShowMoreIcons);
    SetBevelInner(TBevelCut::bvLowered);
    SetAlign(alLeft);
    auto* grid = dynamic_cast<TCustomQuarlexGrid*>(AOwner);
    SetWidth((grid != nullptr ? grid->PivotWidth() : 150) + 2);
    SetCaption(" ");
}

void TAggPanel::ResetButtonState() {
    // Visible buttons are packed to the left in order. For example, with the dimension map button
    // hidden, the summaries button moves to 3 and the pivot states button to 3 + 0 + 20 = 23.
    if (FSummariesButton->Visible()) FSummariesButton->SetLeft(FDimMapButton->Visible() ? 23 : 3);
    if (FPivotStatesButton->Visible())
        FPivotStatesButton->SetLeft(3 + (FDimMapButton->Visible() ? 20 : 0) +
                                    (FSummariesButton->Visible() ? 20 : 0));
}

TCustomQuarlexGrid* TAggPanel::ActiveGrid() const {
    auto* grid = dynamic_cast<TCustomQuarlexGrid*>(Owner());
    // Nil unless the owner is a grid whose cube exists and is active. The tool buttons then do
    // nothing.
    if (grid == nullptr || grid->Quarlex() == nullptr || !grid->Quarlex()->Active()) return nullptr;
    return grid;
}

void TAggPanel::ShowDimMap(TObject*) {
    if (TCustomQuarlexGrid* grid = ActiveGrid()) grid->ShowDimensionMap();
}

void TAggPanel::ShowAggregates(TObject*) {
    TCustomQuarlexGrid* grid = ActiveGrid();
    if (grid == nullptr) return;
    // The dialog is freed when this method returns.
    auto dialog = std::make_unique<TfmAggregates>(nullptr);
    dialog->ShowAggregates(grid->GridInfo(), false);
}

void TAggPanel::ShowMoreIcons(TObject*) {
    TCustomQuarlexGrid* grid = ActiveGrid();
    if (grid == nullptr) return;
    // The window frees itself once it goes away (another window activated, or its grid freed).
    auto* window = new TfmIcons(nullptr);
    // The window opens at x = 43, the pivot states button's first left position, just under its
    // bottom edge at 22.
    const TPoint corner = ClientToScreen(TPoint(43, 21));
    window->SetLeft(corner.X);
    window->SetTop(corner.Y);
    // The handler holds the grid pointer itself and passes the click on to the grid's handler.
    window->OnSavePivotButtonClick = [grid](TObject* sender) { grid->OnSavePivotButtonClick(sender); };
    window->ShowForm(grid->GridInfo());
}

} // namespace kv
