// Tab controls and page controls: tab layout in one or several rows, drawing, choosing a tab.

#include <algorithm>

#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/StdCtrlsPrivate.h"

namespace plat {

using namespace detail;

// ---------------------------------------------------------------- TCustomTabControl
TCustomTabControl::TCustomTabControl(TComponent* owner) : TCustomControl(owner) {
    SetControlStyle(ControlStyle() + csAcceptsControls + csDoubleClicks);
    SetBounds(0, 0, 289, 193);
    SetTabStop(true);
    SetColor(clBtnFace);
    SetParentColor(false);
    SetMessageHandler(WM_SIZE, [this](TMessage&) {
        // Rows wrap against the client width, so a resize must redo the layout before the children
        // are realigned and painted.
        FLayoutValid = false;
        Realign();
        Invalidate();
    });
    // The handler that was there before is captured and called first, so the inherited font
    // handling still runs before the tabs are measured again.
    auto font = SetMessageHandler(CM_FONTCHANGED, nullptr);
    SetMessageHandler(CM_FONTCHANGED, [this, font](TMessage& m) {
        if (font) font(m);
        TabsChanged();
    });
    // Asking for arrow keys keeps the dialog from using them to move focus, so they reach KeyDown.
    SetMessageHandler(WM_GETDLGCODE, [](TMessage& m) { m.Result = DLGC_WANTARROWS; });
}

TCustomTabControl::~TCustomTabControl() = default;

void TCustomTabControl::SetMultiLine(bool value) {
    if (value == FMultiLine) return;
    FMultiLine = value;
    TabsChanged();
}

void TCustomTabControl::SetStyle(TTabStyle value) {
    if (value == FStyle) return;
    FStyle = value;
    TabsChanged();
}

void TCustomTabControl::SetTabHeight(Integer value) {
    // Negative values are ignored, and 0 means the size is measured from the caption and font in
    // Layout.
    if (value == FTabHeight || value < 0) return;
    FTabHeight = value;
    TabsChanged();
}

void TCustomTabControl::SetTabWidth(Integer value) {
    if (value == FTabWidth || value < 0) return;
    FTabWidth = value;
    TabsChanged();
}

void TCustomTabControl::SetImages(TCustomImageList* images) {
    if (images == FImages) return;
    // A free notification from the list lets Notification drop FImages when the list is freed.
    if (FImages) FImages->RemoveFreeNotification(this);
    FImages = images;
    if (images) images->FreeNotification(this);
    TabsChanged();
}

void TCustomTabControl::Notification(TComponent* component, TOperation operation) {
    TCustomControl::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FImages) SetImages(nullptr);
}

// Marks the layout stale, realigns the children because the tab rows decide where the display area
// starts, and repaints.
void TCustomTabControl::TabsChanged() {
    FLayoutValid = false;
    Realign();
    Invalidate();
}

// Tabs are computed lazily and cached until they are made stale or the client width changes. They
// run left to right from (2, 2). In multi-line mode, a tab that would pass width - 2 starts a new
// row unless it is the first in its row. For example, at width 200 with three 80-wide tsTabs, x
// goes 2, 82, 162, and 162 + 80 > 198, so the third tab wraps to x = 2, y = 2 + h.
void TCustomTabControl::Layout() const {
    const Integer width = ClientWidth();
    if (FLayoutValid && width == FLayoutWidth) return;
    FLayoutValid = true;
    FLayoutWidth = width;
    FTabRects.clear();
    FRows = 0;
    const Integer count = TabCount();
    if (count == 0) return;
    TCanvas& canvas = *Canvas();
    canvas.SetFont(Font());
    // With no fixed height, the tab height is the text height plus 6.
    const Integer h = FTabHeight > 0 ? FTabHeight : MeasureHeight(canvas) + 6;
    Integer x = 2, y = 2;
    FRows = 1;
    for (Integer i = 0; i < count; ++i) {
        Integer w = FTabWidth;
        if (w <= 0) {
            // The automatic width is the caption, without its hotkey marker, plus 12, with the
            // image width plus 3 added when the tab shows an image.
            w = MeasureWidth(canvas, StripHotkey(TabCaption(i))) + 12;
            if (FImages && TabImageIndex(i) >= 0) w += FImages->Width() + 3;
        }
        if (FMultiLine && x + w > width - 2 && x > 2) {
            x = 2;
            y += h;
            ++FRows;
        }
        FTabRects.push_back(Bounds(x, y, w, h));
        // Styles other than tsTabs leave a 3-pixel gap between buttons.
        x += w + (FStyle == TTabStyle::tsTabs ? 0 : 3);
    }
}

Integer TCustomTabControl::TabsHeight() const {
    Layout();
    if (FTabRects.empty()) return 0;
    // The last rect lies in the last row, so its bottom is the height of all rows.
    return FTabRects.back().Bottom;
}

TRect TCustomTabControl::TabRect(Integer index) const {
    Layout();
    // An out-of-range index gives an empty rect rather than an error.
    if (index < 0 || index >= static_cast<Integer>(FTabRects.size())) return TRect();
    return FTabRects[static_cast<size_t>(index)];
}

Integer TCustomTabControl::IndexOfTabAt(Integer x, Integer y) const {
    Layout();
    for (size_t i = 0; i < FTabRects.size(); ++i)
        if (FTabRects[i].Contains(TPoint(x, y))) return static_cast<Integer>(i);
    return -1;
}

TRect TCustomTabControl::DisplayRect() const {
    TRect r = ClientRect();
    r.Top += TabsHeight();
    // tsTabs keeps a 4-pixel margin inside the page frame, while the button styles use the whole
    // area below the tabs.
    if (FStyle == TTabStyle::tsTabs) InflateRect(r, -4, -4);
    return r;
}

// The children's client area is clipped to the display rect, so client-aligned sheets sit below
// the tabs and inside the frame.
void TCustomTabControl::AdjustClientRect(TRect& rect) const {
    TCustomControl::AdjustClientRect(rect);
    const TRect display = DisplayRect();
    rect.Left = std::max(rect.Left, display.Left);
    rect.Top = std::max(rect.Top, display.Top);
    rect.Right = std::min(rect.Right, display.Right);
    rect.Bottom = std::min(rect.Bottom, display.Bottom);
}

void TCustomTabControl::Paint() {
    TCanvas& canvas = *Canvas();
    canvas.Brush()->SetColor(Color());
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.FillRect(ClientRect());
    // Layout measures with the canvas, so it runs after the background fill and before the tab
    // rects are read.
    Layout();
    const Integer selected = SelectedTab();
    const bool styled = StylePainter(canvas) != nullptr;
    if (FStyle == TTabStyle::tsTabs) {
        TRect frame = ClientRect();
        frame.Top += TabsHeight();
        // When no style paints the page frame, a two-ring 3D bevel is drawn instead.
        if (!StyleTabPageFrame(canvas, frame)) {
            Frame3D(canvas, frame, clBtnHighlight, cl3DDkShadow, 1);
            Frame3D(canvas, frame, cl3DLight, clBtnShadow, 1);
        }
    }
    canvas.SetFont(Font());
    for (size_t i = 0; i < FTabRects.size(); ++i) {
        TRect r = FTabRects[i];
        const bool sel = static_cast<Integer>(i) == selected;
        if (FStyle == TTabStyle::tsTabs && styled) {
            // The style's tab shape; the selected one reaches down into the page frame.
            if (sel) InflateRect(r, 2, 2);
            r.Bottom = FTabRects[i].Bottom + (sel ? 1 : 0);
            StyleTab(canvas, r, sel, i == 0, i + 1 == FTabRects.size(),
                     TStylePartState{.Enabled = Enabled(), .Focused = sel && Focused()});
        } else if (FStyle == TTabStyle::tsTabs) {
            if (sel) InflateRect(r, 2, 2);
            r.Bottom = sel ? FTabRects[i].Bottom + 1 : FTabRects[i].Bottom;
            canvas.Brush()->SetColor(Color());
            canvas.FillRect(r);
            // The tab is drawn as an outline with clipped top corners: highlight on the left and
            // top, dark shadow on the outer right, and shadow on the inner right.
            canvas.Pen()->SetColor(clBtnHighlight);
            canvas.MoveTo(r.Left, r.Bottom - 1);
            canvas.LineTo(r.Left, r.Top + 2);
            canvas.LineTo(r.Left + 2, r.Top);
            canvas.LineTo(r.Right - 2, r.Top);
            canvas.Pen()->SetColor(cl3DDkShadow);
            canvas.MoveTo(r.Right - 2, r.Top + 1);
            canvas.LineTo(r.Right - 1, r.Top + 2);
            canvas.LineTo(r.Right - 1, r.Bottom);
            canvas.Pen()->SetColor(clBtnShadow);
            canvas.MoveTo(r.Right - 2, r.Top + 2);
            canvas.LineTo(r.Right - 2, r.Bottom);
        } else {
            TRect face = r;
            // tsButtons draws every tab as a button, while tsFlatButtons draws only the selected
            // one.
            if (FStyle == TTabStyle::tsButtons || sel)
                DrawStyledButton(canvas, face,
                                 TStylePartState{.Enabled = Enabled(),
                                                 .Pressed = sel,
                                                 .Checked = sel,
                                                 .Flat = FStyle == TTabStyle::tsFlatButtons});
        }
        // The caption and image use the rect before inflation. The image sits 6 pixels from the
        // left and is centred vertically, and the caption area starts after it.
        TRect text = FTabRects[i];
        if (FImages && TabImageIndex(static_cast<Integer>(i)) >= 0) {
            FImages->Draw(&canvas, text.Left + 6, text.Top + (text.Height() - FImages->Height()) / 2,
                          TabImageIndex(static_cast<Integer>(i)), Enabled());
            text.Left += FImages->Width() + 3;
        }
        // The caption of the selected tsTabs tab is raised 1 pixel along with its raised tab.
        if (sel && FStyle == TTabStyle::tsTabs) OffsetRect(text, 0, -1);
        DrawControlText(canvas, TabCaption(static_cast<Integer>(i)), text,
                        DT_CENTER | DT_VCENTER | DT_SINGLELINE, Enabled());
        if (sel && Focused()) {
            TRect f = FTabRects[i];
            // The focus mark sits 3 pixels inside the tab's layout rect.
            InflateRect(f, -3, -3);
            DrawFocusMark(canvas, f);
        }
    }
}

bool TCustomTabControl::CanChange() {
    bool allow = true;
    // OnChanging can veto the change by setting allow to false.
    if (OnChanging) OnChanging(this, allow);
    return allow;
}

void TCustomTabControl::Change() {
    if (OnChange) OnChange(this);
}

void TCustomTabControl::UserSelect(Integer index) {
    // Out-of-range indexes and the current tab are ignored. Only this path asks CanChange and
    // fires OnChange, while setting the index or page directly does neither.
    if (index < 0 || index >= TabCount() || index == SelectedTab()) return;
    if (!CanChange()) return;
    SelectTab(index);
    Change();
}

void TCustomTabControl::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    if (button == mbLeft) {
        const Integer index = IndexOfTabAt(x, y);
        if (index >= 0) {
            // Focus moves to the tab control before the new tab is selected.
            if (!Focused()) FocusIfPossible(this);
            UserSelect(index);
        }
    }
    TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomTabControl::KeyDown(Word& key, TShiftState shift) {
    TCustomControl::KeyDown(key, shift);
    // The selection moves by one and is clamped at the ends, where UserSelect sees the same index
    // and does nothing. With no selection (-1), either direction picks tab 0.
    if (key == VK_LEFT || key == VK_UP)
        UserSelect(std::max<Integer>(0, SelectedTab() - 1));
    else if (key == VK_RIGHT || key == VK_DOWN)
        UserSelect(std::min<Integer>(TabCount() - 1, SelectedTab() + 1));
}

// ---------------------------------------------------------------- TTabControl
TTabControl::TTabControl(TComponent* owner)
    : TCustomTabControl(owner), FTabs(std::make_unique<TStringList>()) {
    FTabs->OnChange = [this](TObject*) {
        // After any list change the index is clamped to the last tab, which is -1 if the list is
        // now empty. A list that is no longer empty while nothing is selected gets tab 0.
        if (FTabIndex >= FTabs->Count()) FTabIndex = FTabs->Count() - 1;
        if (FTabIndex < 0 && FTabs->Count() > 0) FTabIndex = 0;
        TabsChanged();
    };
}

TTabControl::~TTabControl() {
    // The handler captures this, so it is cleared before the members are destroyed.
    FTabs->OnChange = nullptr;
}

void TTabControl::SetTabs(const TStrings* tabs) {
    FTabs->Assign(tabs);
}

void TTabControl::SetTabIndex(Integer value) {
    // Any value outside [-1, count-1] becomes -1, meaning no tab. Only a repaint follows, with no
    // events fired.
    if (value < -1 || value >= FTabs->Count()) value = -1;
    if (value == FTabIndex) return;
    FTabIndex = value;
    Invalidate();
}

// ---------------------------------------------------------------- TTabSheet
TTabSheet::TTabSheet(TComponent* owner) : TCustomControl(owner) {
    // A sheet fills the page control's display area and stays hidden until it becomes the active
    // page.
    SetAlign(alClient);
    SetControlStyle(ControlStyle() + csAcceptsControls);
    SetVisible(false);
    SetMessageHandler(CM_TEXTCHANGED, [this](TMessage&) {
        // The caption sets the tab width, so a text change redoes the layout.
        if (FPageControl) FPageControl->TabsChanged();
    });
}

TTabSheet::~TTabSheet() {
    // When the page control is being destroyed, its destructor clears every sheet's link itself,
    // so the sheet does not call back into it.
    if (FPageControl && !FPageControl->ComponentState().Contains(TComponentStateItem::csDestroying))
        FPageControl->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* pageControl) {
    if (pageControl == FPageControl) return;
    // The sheet leaves its old control before it is reparented. Setting the parent can already add
    // it through CM_CONTROLCHANGE, which is why InsertPage ignores duplicates.
    if (FPageControl) FPageControl->RemovePage(this);
    SetParent(pageControl);
    if (pageControl) pageControl->InsertPage(this);
}

Integer TTabSheet::PageIndex() const {
    if (!FPageControl) return -1;
    const auto& pages = FPageControl->FPages;
    return static_cast<Integer>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::SetPageIndex(Integer value) {
    if (!FPageControl) return;
    auto& pages = FPageControl->FPages;
    const Integer current = PageIndex();
    // The new index is clamped to [0, page count - 1]. Moving the sheet in FPages changes both its
    // page order and its tab order.
    value = std::max<Integer>(0, std::min<Integer>(value, static_cast<Integer>(pages.size()) - 1));
    if (value == current) return;
    pages.erase(pages.begin() + current);
    pages.insert(pages.begin() + value, this);
    FPageControl->TabsChanged();
}

Integer TTabSheet::TabIndex() const {
    // Only pages with visible tabs are counted, so a page whose tab is hidden has no tab index.
    // For example, with A visible, B hidden and C visible, C is tab 1.
    if (!FPageControl || !FTabVisible) return -1;
    Integer index = 0;
    for (TTabSheet* p : FPageControl->FPages) {
        if (p == this) return index;
        if (p->FTabVisible) ++index;
    }
    return -1;
}

void TTabSheet::SetTabVisible(bool value) {
    if (value == FTabVisible) return;
    FTabVisible = value;
    if (FPageControl) FPageControl->TabsChanged();
}

void TTabSheet::SetImageIndex(Integer value) {
    if (value == FImageIndex) return;
    FImageIndex = value;
    if (FPageControl) FPageControl->TabsChanged();
}

void TTabSheet::SetHighlighted(bool value) {
    if (value == FHighlighted) return;
    FHighlighted = value;
    // Highlighting changes no tab size, so a repaint is enough and no relayout is needed.
    if (FPageControl) FPageControl->Invalidate();
}

void TTabSheet::Paint() {
    Canvas()->Brush()->SetColor(Color());
    Canvas()->Brush()->SetStyle(TBrushStyle::bsSolid);
    Canvas()->FillRect(ClientRect());
}

// ---------------------------------------------------------------- TPageControl
TPageControl::TPageControl(TComponent* owner) : TCustomTabControl(owner) {
    SetMessageHandler(CM_CONTROLCHANGE, [this](TMessage& m) {
        if (ComponentState().Contains(TComponentStateItem::csDestroying)) return;
        // A sheet put on the page control by setting its parent joins the pages.
        auto* sheet = dynamic_cast<TTabSheet*>(reinterpret_cast<TControl*>(m.WParam));
        if (!sheet) return;
        if (m.LParam != 0 && sheet->FPageControl != this) {
            sheet->FPageControl = nullptr;
            InsertPage(sheet);
        } else if (m.LParam == 0 && sheet->FPageControl == this) {
            RemovePage(sheet);
        }
    });
    // Ctrl+Tab and Ctrl+Shift+Tab turn the pages while the focus is on the page control or on a
    // control of its pages, as on the desktop. The focus goes to the tabs first, as a click on one
    // takes it there, so that it is not left on a control of the page that hides.
    auto dialogKey = SetMessageHandler(CM_DIALOGKEY, nullptr);
    SetMessageHandler(CM_DIALOGKEY, [this, dialogKey](TMessage& m) {
        // Only Shift, Ctrl and Alt are kept, so other shift states such as mouse buttons don't
        // block the shortcut.
        const TShiftState shift = GetKeyShiftState() * TShiftState{ssShift, ssCtrl, ssAlt};
        TWinControl* focused = FocusedControl();
        if (m.WParam == VK_TAB && shift.Contains(ssCtrl) && !shift.Contains(ssAlt) && focused &&
            ContainsControl(focused)) {
            if (focused != this) FocusIfPossible(this);
            SelectNextPage(!shift.Contains(ssShift));
            m.Result = 1;
            return;
        }
        if (dialogKey) dialogKey(m);
    });
}

TPageControl::~TPageControl() {
    // Marking the control as destroying makes RemovePage and the sheet and child-change handlers
    // skip their work. Clearing each sheet's link stops sheets freed later from calling back into
    // this control.
    Destroying();
    for (TTabSheet* p : FPages)
        p->FPageControl = nullptr;
    FPages.clear();
    FActivePage = nullptr;
}

TTabSheet* TPageControl::Pages(Integer index) const {
    // Unlike TabRect, an out-of-range index throws.
    if (index < 0 || index >= PageCount()) throw EListError("List index out of bounds (%d)", {index});
    return FPages[static_cast<size_t>(index)];
}

void TPageControl::InsertPage(TTabSheet* page) {
    if (std::find(FPages.begin(), FPages.end(), page) != FPages.end()) return;
    FPages.push_back(page);
    page->FPageControl = this;
    if (page->Parent() != this) page->SetParent(this);
    // Only the active page is visible, so a newly added page stays hidden unless it is already
    // active.
    page->SetVisible(page == FActivePage);
    // The first page shows until another is chosen.
    if (!FActivePage && !ComponentState().Contains(TComponentStateItem::csLoading)) ChangeActivePage(page);
    TabsChanged();
}

void TPageControl::RemovePage(TTabSheet* page) {
    auto it = std::find(FPages.begin(), FPages.end(), page);
    if (it == FPages.end()) return;
    TTabSheet* next = nullptr;
    // The successor is the next page in page order, including pages whose tab is hidden. With only
    // one page the search wraps back to that page itself, which is why it is then turned into
    // null.
    if (page == FActivePage) next = FindNextPage(page, true, false);
    if (next == page) next = nullptr;
    FPages.erase(std::find(FPages.begin(), FPages.end(), page));
    page->FPageControl = nullptr;
    if (page == FActivePage) {
        FActivePage = nullptr;
        // During destruction no other page is activated.
        if (!ComponentState().Contains(TComponentStateItem::csDestroying)) ChangeActivePage(next);
    }
    TabsChanged();
}

void TPageControl::ChangeActivePage(TTabSheet* page) {
    if (page == FActivePage) return;
    TTabSheet* old = FActivePage;
    FActivePage = page;
    if (page) {
        // The new page is brought to the front and shown before the old one is hidden, and its
        // OnShow fires before the old page's OnHide.
        page->BringToFront();
        page->SetVisible(true);
        if (page->OnShow) page->OnShow(page);
    }
    if (old) {
        old->SetVisible(false);
        if (old->OnHide) old->OnHide(old);
    }
    Invalidate();
}

void TPageControl::SetActivePage(TTabSheet* page) {
    // A page of another control is ignored, while null deactivates every page.
    if (page && page->FPageControl != this) return;
    ChangeActivePage(page);
}

Integer TPageControl::ActivePageIndex() const {
    return FActivePage ? FActivePage->PageIndex() : -1;
}

void TPageControl::SetActivePageIndex(Integer value) {
    SetActivePage(value >= 0 && value < PageCount() ? FPages[static_cast<size_t>(value)] : nullptr);
}

// The search is circular and starts just after current. When current is not a page, the first step
// lands on the first page going forward or on the last page going back: with 3 pages, forward
// starts at 2 and steps to 0. If no other page matches, current itself can be returned.
TTabSheet* TPageControl::FindNextPage(TTabSheet* current, bool goForward, bool checkTabVisible) const {
    if (FPages.empty()) return nullptr;
    auto it = std::find(FPages.begin(), FPages.end(), current);
    Integer start =
        it == FPages.end() ? (goForward ? PageCount() - 1 : 0) : static_cast<Integer>(it - FPages.begin());
    Integer i = start;
    do {
        i = goForward ? (i + 1) % PageCount() : (i + PageCount() - 1) % PageCount();
        TTabSheet* p = FPages[static_cast<size_t>(i)];
        if (!checkTabVisible || p->TabVisible()) return p;
    } while (i != start);
    return nullptr;
}

void TPageControl::SelectNextPage(bool goForward, bool checkTabVisible) {
    TTabSheet* page = FindNextPage(FActivePage, goForward, checkTabVisible);
    // Unlike SetActivePage, this path asks CanChange and fires OnChange.
    if (page && page != FActivePage && CanChange()) {
        SetActivePage(page);
        Change();
    }
}

TWinControl* TPageControl::FirstFocusControl() {
    // Focus goes to the first tab-stop control of the active page, or to the page control itself
    // when there is none.
    if (FActivePage)
        if (TWinControl* first = FActivePage->FindNextControl(nullptr, true, true, false))
            return first->FirstFocusControl();
    return this;
}

void TPageControl::ShowControl(TControl* control) {
    // The page holding the control is activated first, so the inherited ShowControl works on a
    // visible page.
    for (TTabSheet* p : FPages)
        if (p == control || p->ContainsControl(control)) {
            SetActivePage(p);
            break;
        }
    TCustomTabControl::ShowControl(control);
}

// Tab indexes count only pages with visible tabs, so tab index and page index can differ; this
// returns the index-th such page or null.
TTabSheet* TPageControl::VisibleTab(Integer index) const {
    for (TTabSheet* p : FPages)
        if (p->TabVisible() && index-- == 0) return p;
    return nullptr;
}

Integer TPageControl::TabCount() const {
    return static_cast<Integer>(
        std::count_if(FPages.begin(), FPages.end(), [](TTabSheet* p) { return p->TabVisible(); }));
}

String TPageControl::TabCaption(Integer index) const {
    TTabSheet* p = VisibleTab(index);
    return p ? p->Caption() : String();
}

Integer TPageControl::TabImageIndex(Integer index) const {
    TTabSheet* p = VisibleTab(index);
    return p ? p->ImageIndex() : -1;
}

Integer TPageControl::SelectedTab() const {
    return FActivePage ? FActivePage->TabIndex() : -1;
}

void TPageControl::SelectTab(Integer index) {
    // A tab index with no matching page gives null, which leaves no page active.
    SetActivePage(VisibleTab(index));
}

} // namespace plat
