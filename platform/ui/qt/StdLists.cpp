// List boxes and combo boxes.

#include <algorithm>

#include "platform/ui/qt/StdCtrls.h"
#include "platform/ui/qt/StdCtrlsPrivate.h"

namespace plat {

using namespace detail;

// ---------------------------------------------------------------- The item lists
namespace {

// The items of a list box: every insertion and deletion moves the selection along, as the
// list window does with its own items. The shift is announced before the list changes, so the
// change notification that follows finds the selection in step.
class TListBoxStrings : public TStringList {
public:
    // A shift is announced only for an index inside the list. Any other index goes to the base
    // Delete without touching the selection.
    void Delete(int index) override {
        if (index >= 0 && index < Count()) Shift(index, -1);
        TStringList::Delete(index);
    }
    void Clear() override {
        // Delta 0 tells the listener that every item is going.
        Shift(0, 0);
        TStringList::Clear();
    }
    // Called with (index, +1) before an insertion, (index, -1) before a deletion and (0, 0) before
    // a clear.
    std::function<void(int index, int delta)> OnShift;

protected:
    // Insertions that reach InsertItem announce +1 at the target index before the string is
    // stored.
    void InsertItem(int index, const String& s, TObject* object) override {
        Shift(index, 1);
        TStringList::InsertItem(index, s, object);
    }

private:
    void Shift(int index, int delta) {
        if (OnShift) OnShift(index, delta);
    }
};

} // namespace

// ---------------------------------------------------------------- TCustomListBox
TCustomListBox::TCustomListBox(TComponent* owner) : TCustomControl(owner) {
    auto items = std::make_unique<TListBoxStrings>();
    // Keeps FSelected as one flag per item and FItemIndex on the same item while rows are inserted
    // or removed.
    items->OnShift = [this](int index, int delta) {
        if (delta == 0) {
            FSelected.clear();
            FItemIndex = -1;
            FTopIndex = 0;
        } else if (delta > 0) {
            // The flag is inserted only where the vector reaches the index. A shorter vector is
            // padded later by ItemsChanged.
            if (static_cast<size_t>(index) <= FSelected.size())
                FSelected.insert(FSelected.begin() + index, false);
            // Insertion at or before the current item moves it down. With FItemIndex 3, an insert
            // at 2 gives 4, and an insert at 5 leaves 3.
            if (FItemIndex >= index) ++FItemIndex;
        } else {
            if (static_cast<size_t>(index) < FSelected.size()) FSelected.erase(FSelected.begin() + index);
            // Deleting the current item leaves no current item. Deleting one above it moves it up
            // by one.
            if (FItemIndex == index)
                FItemIndex = -1;
            else if (FItemIndex > index)
                --FItemIndex;
        }
        ItemsShifted(index, delta);
    };
    // Each change notification resizes FSelected and repaints, after OnShift has already moved the
    // flags.
    items->OnChange = [this](TObject*) { ItemsChanged(); };
    FItems = std::move(items);
    SetControlStyle(ControlStyle() - csAcceptsControls + csDoubleClicks);
    SetBounds(0, 0, 121, 97);
    SetTabStop(true);
    SetColor(clWindow);
    SetParentColor(false);
    InstallListHandlers();
}

// The callbacks capture this, so they are cleared before the members are destroyed.
TCustomListBox::~TCustomListBox() {
    // The items may still announce their end; the box is going.
    static_cast<TListBoxStrings*>(FItems.get())->OnShift = nullptr;
    FItems->OnChange = nullptr;
}

void TCustomListBox::InstallListHandlers() {
    // Arrow keys and characters are kept for KeyDown and KeyPress instead of dialog navigation.
    SetMessageHandler(WM_GETDLGCODE, [](TMessage& m) { m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; });
    SetMessageHandler(WM_SIZE, [this](TMessage&) { UpdateScroll(); });
    SetMessageHandler(WM_VSCROLL, [this](TMessage& m) {
        TWMScroll s(m);
        // The page is at least one row, so a box shorter than one item still pages.
        const Integer page = std::max<Integer>(1, VisibleRows());
        Integer top = FTopIndex;
        // When ScrollRequest returns false, the top row is left as is.
        if (!ScrollRequest(s, top, 1, page, Count(), top)) return;
        SetTopIndex(top);
    });
    InvalidateOnFocusChange();
    SetMessageHandler(WM_MOUSEWHEEL, [this](TMessage& m) {
        TWMMouseWheel w(m);
        bool handled = DoMouseWheel(KeysToShiftState(w.Keys()), w.WheelDelta(), w.Pos());
        // An unhandled wheel scrolls one row per 40 units, so a delta of 120 moves the top up 3
        // rows. A negative delta moves it down.
        if (!handled) SetTopIndex(FTopIndex - w.WheelDelta() / 40);
        m.Result = 1;
    });
}

void TCustomListBox::CreateParams(TCreateParams& params) {
    TCustomControl::CreateParams(params);
    params.Style |= WS_VSCROLL;
    params.WinClassName = "LISTBOX";
}

void TCustomListBox::SetItems(const TStrings* items) {
    FItems->Assign(items);
}

void TCustomListBox::ItemsChanged() {
    // New entries are padded with false and surplus entries are dropped. A current item past the
    // end is cleared.
    FSelected.resize(static_cast<size_t>(Count()), false);
    if (FItemIndex >= Count()) FItemIndex = -1;
    UpdateScroll();
    Invalidate();
}

Integer TCustomListBox::ItemHeight() const {
    // A fixed height applies only to non-standard styles; lbStandard always uses the font height.
    // The minimum of 1 keeps the divisions by ItemHeight away from zero.
    if (FItemHeight > 0 && FStyle != TListBoxStyle::lbStandard) return FItemHeight;
    TCanvas& canvas = *Canvas();
    canvas.SetFont(Font());
    return std::max<Integer>(1, MeasureHeight(canvas));
}

void TCustomListBox::SetItemHeight(Integer value) {
    // Zero or negative heights are ignored.
    if (value <= 0 || value == FItemHeight) return;
    FItemHeight = value;
    UpdateScroll();
    Invalidate();
}

void TCustomListBox::SetStyle(TListBoxStyle value) {
    if (value == FStyle) return;
    FStyle = value;
    UpdateScroll();
    Invalidate();
}

bool TCustomListBox::Sorted() const {
    return FItems->Sorted();
}

void TCustomListBox::SetSorted(bool value) {
    if (value == Sorted()) return;
    // The current item is remembered by text, because sorting changes indices. After sorting it is
    // found again by IndexOf, which matches the first equal string. An empty current string ends
    // with no current item.
    const String current = FItemIndex >= 0 ? FItems->Strings(FItemIndex) : String();
    FItems->SetSorted(value);
    // Re-sorting drops every multi-selection; only the current item is marked again.
    std::fill(FSelected.begin(), FSelected.end(), false);
    FItemIndex = current.empty() ? -1 : FItems->IndexOf(current);
    if (FItemIndex >= 0) FSelected[static_cast<size_t>(FItemIndex)] = true;
    Invalidate();
}

void TCustomListBox::SetMultiSelect(bool value) {
    if (value == FMultiSelect) return;
    FMultiSelect = value;
    std::fill(FSelected.begin(), FSelected.end(), false);
    // Switching selection mode keeps only the current item selected.
    if (FItemIndex >= 0) FSelected[static_cast<size_t>(FItemIndex)] = true;
    Invalidate();
}

void TCustomListBox::SetItemIndex(Integer value) {
    // An out-of-range value becomes -1, so no item is current.
    if (value < -1 || value >= Count()) value = -1;
    // In multi-select mode the other selections stay and the new item is added.
    if (!FMultiSelect) std::fill(FSelected.begin(), FSelected.end(), false);
    FItemIndex = value;
    if (value >= 0) {
        FSelected[static_cast<size_t>(value)] = true;
        MakeItemVisible(value);
    }
    Invalidate();
}

bool TCustomListBox::Selected(Integer index) const {
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds (%d)", {index});
    return FSelected[static_cast<size_t>(index)];
}

void TCustomListBox::SetSelected(Integer index, bool value) {
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds (%d)", {index});
    // In single-select mode, selection follows the current item. true makes the item current;
    // false clears the current item only when it is that item.
    if (!FMultiSelect) {
        if (value)
            SetItemIndex(index);
        else if (FItemIndex == index)
            SetItemIndex(-1);
        return;
    }
    FSelected[static_cast<size_t>(index)] = value;
    Invalidate();
}

Integer TCustomListBox::SelCount() const {
    // Single-select mode reports -1 rather than a count.
    if (!FMultiSelect) return -1;
    return static_cast<Integer>(std::count(FSelected.begin(), FSelected.end(), true));
}

void TCustomListBox::ClearSelection() {
    std::fill(FSelected.begin(), FSelected.end(), false);
    // In multi-select mode the current item survives as the focus row.
    if (!FMultiSelect) FItemIndex = -1;
    Invalidate();
}

void TCustomListBox::SelectAll() {
    if (!FMultiSelect) return;
    std::fill(FSelected.begin(), FSelected.end(), true);
    Invalidate();
}

void TCustomListBox::Clear() {
    FItems->Clear();
}

void TCustomListBox::SetBorderStyle(TBorderStyle value) {
    if (value == FBorderStyle) return;
    FBorderStyle = value;
    UpdateScroll();
    Invalidate();
}

TRect TCustomListBox::InnerRect() const {
    TRect r = ClientRect();
    // The single border takes 2 pixels from each side.
    if (FBorderStyle == TBorderStyle::bsSingle) InflateRect(r, -2, -2);
    return r;
}

Integer TCustomListBox::VisibleRows() const {
    // Partial rows do not count. For example, 100 pixels of 13-pixel rows gives 7.
    return InnerRect().Height() / ItemHeight();
}

void TCustomListBox::SetTopIndex(Integer value) {
    // The top row is clamped so the last page is full. With 20 items and 7 rows, the top stays
    // between 0 and 13.
    const Integer maxTop = std::max<Integer>(0, Count() - std::max<Integer>(1, VisibleRows()));
    value = std::max<Integer>(0, std::min(value, maxTop));
    if (value == FTopIndex) return;
    FTopIndex = value;
    UpdateScroll();
    Invalidate();
}

void TCustomListBox::MakeItemVisible(Integer index) {
    const Integer rows = std::max<Integer>(1, VisibleRows());
    // The box scrolls only as far as needed: up to put the item at the top, or down to put it on
    // the last visible row.
    if (index < FTopIndex)
        SetTopIndex(index);
    else if (index >= FTopIndex + rows)
        SetTopIndex(index - rows + 1);
}

void TCustomListBox::UpdateScroll() {
    TScrollInfo info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    // The range is 0..Count-1 and the page is the number of visible rows. An empty list still
    // reports 0..0.
    info.nMax = std::max<Integer>(0, Count() - 1);
    info.nPage = static_cast<Cardinal>(std::max<Integer>(1, VisibleRows()));
    info.nPos = FTopIndex;
    SetScrollInfo(SB_VERT, info);
}

Integer TCustomListBox::ItemAtPos(const TPoint& pos, bool existing) const {
    const TRect inner = InnerRect();
    if (!inner.Contains(pos)) return -1;
    // For example, with inner.Top 2, rows 13 high, y 30 and FTopIndex 5, the row is 5 + 28/13 = 7.
    const Integer index = FTopIndex + (pos.Y - inner.Top) / ItemHeight();
    if (index < Count()) return index;
    // Space below the last item yields -1 when existing is true, otherwise Count.
    return existing ? -1 : Count();
}

TRect TCustomListBox::ItemRect(Integer index) const {
    const TRect inner = InnerRect();
    const Integer h = ItemHeight();
    // Items above the top row get negative offsets and lie outside the client area.
    const Integer y = inner.Top + (index - FTopIndex) * h;
    return TRect(inner.Left, y, inner.Right, y + h);
}

void TCustomListBox::DrawItem(Integer index, const TRect& rect, TOwnerDrawState state) {
    TCanvas& canvas = *Canvas();
    // The handler draws the whole item, but only in a non-standard style. Otherwise the default
    // drawing below is used.
    if (OnDrawItem && FStyle != TListBoxStyle::lbStandard) {
        OnDrawItem(this, index, rect, state);
        return;
    }
    // FillRect uses the brush colour Paint chose for the item's state.
    canvas.FillRect(rect);
    if (index < Count()) {
        canvas.Brush()->SetStyle(TBrushStyle::bsClear);
        canvas.TextOut(rect.Left + 2,
                       rect.Top + std::max<Integer>(0, (rect.Height() - MeasureHeight(canvas)) / 2),
                       FItems->Strings(index));
    }
}

void TCustomListBox::Paint() {
    TCanvas& canvas = *Canvas();
    TRect r = ClientRect();
    if (FBorderStyle == TBorderStyle::bsSingle)
        DrawFieldFrame(canvas, r, false, TStylePartState{.Enabled = Enabled(), .Focused = Focused()});
    canvas.Brush()->SetColor(Color());
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.FillRect(r);
    // Drawing is clipped to the client rectangle, so a partly visible last row stops at its edge.
    // The earlier clip is restored afterwards.
    const int saved = canvas.SaveClip();
    canvas.IntersectClipRect(r);
    const bool focused = Focused();
    for (Integer i = FTopIndex; i < Count(); ++i) {
        const TRect item = ItemRect(i);
        // The loop stops at the first row that starts below the visible area.
        if (item.Top >= r.Bottom) break;
        TOwnerDrawState state;
        if (FSelected[static_cast<size_t>(i)]) state += TOwnerDrawStateItem::odSelected;
        if (!Enabled()) state += TOwnerDrawStateItem::odDisabled;
        if (focused && i == FItemIndex) state += TOwnerDrawStateItem::odFocused;
        // The font is reset for each row, because selected and disabled rows change its colour.
        canvas.SetFont(Font());
        canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
        if (state.Contains(TOwnerDrawStateItem::odSelected)) {
            canvas.Brush()->SetColor(clHighlight);
            canvas.Font()->SetColor(clHighlightText);
        } else {
            canvas.Brush()->SetColor(Color());
        }
        if (!Enabled()) canvas.Font()->SetColor(clGrayText);
        const TRect content = ContentRect(item);
        DrawItem(i, content, state);
        if (state.Contains(TOwnerDrawStateItem::odFocused)) canvas.DrawFocusRect(content);
    }
    canvas.RestoreClip(saved);
}

// Only user-driven changes fire Click. SetItemIndex called from code does not.
void TCustomListBox::SelectionChangedByUser() {
    Click();
}

void TCustomListBox::KeyDown(Word& key, TShiftState shift) {
    TCustomControl::KeyDown(key, shift);
    // A key zeroed by the inherited handler counts as handled.
    if (key == 0 || Count() == 0) return;
    Integer index = FItemIndex;
    const Integer page = std::max<Integer>(1, VisibleRows());
    switch (key) {
    case VK_UP:
        // With no current item (-1), Up and Down both land on 0, and Page Down lands on page-1.
        index = std::max<Integer>(0, index - 1);
        break;
    case VK_DOWN:
        index = std::min<Integer>(Count() - 1, index + 1);
        break;
    case VK_PRIOR:
        index = std::max<Integer>(0, index - page);
        break;
    case VK_NEXT:
        index = std::min<Integer>(Count() - 1, index + page);
        break;
    case VK_HOME:
        index = 0;
        break;
    case VK_END:
        index = Count() - 1;
        break;
    default:
        return;
    }
    if (index < 0) index = 0;
    // Nothing is fired when the key leaves the current item where it was.
    if (index == FItemIndex) return;
    SetItemIndex(index);
    SelectionChangedByUser();
}

void TCustomListBox::KeyPress(WideChar& key) {
    TCustomControl::KeyPress(key);
    // Only printable ASCII characters search.
    if (key <= ' ' || key >= 0x80 || Count() == 0) return;
    // The next item that starts with the letter typed.
    const char c = static_cast<char>(key >= 'a' && key <= 'z' ? key - 32 : key);
    for (Integer k = 1; k <= Count(); ++k) {
        // The search starts after the current item and wraps, so the current item is tried last.
        // With 5 items and FItemIndex 3, the order is 4, 0, 1, 2, 3.
        const Integer i = (std::max<Integer>(FItemIndex, -1) + k) % Count();
        const String& s = FItems->Strings(i);
        // The first letter is compared ignoring ASCII case.
        if (!s.empty() && (s[0] == c || (s[0] >= 'a' && s[0] <= 'z' && s[0] - 32 == c))) {
            SetItemIndex(i);
            SelectionChangedByUser();
            return;
        }
    }
}

void TCustomListBox::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    if (button == mbLeft) {
        if (!Focused()) FocusIfPossible(this);
        const Integer index = ItemAtPos(TPoint(x, y), true);
        if (index >= 0) {
            // Ctrl+click toggles one item and moves the anchor there.
            if (FMultiSelect && shift.Contains(ssCtrl)) {
                FSelected[static_cast<size_t>(index)] = !FSelected[static_cast<size_t>(index)];
                FItemIndex = index;
                FAnchor = index;
                Invalidate();
            } else if (FMultiSelect && shift.Contains(ssShift) && FAnchor >= 0) {
                std::fill(FSelected.begin(), FSelected.end(), false);
                for (Integer i = std::min(FAnchor, index); i <= std::max(FAnchor, index); ++i)
                    FSelected[static_cast<size_t>(i)] = true;
                FItemIndex = index;
                Invalidate();
            } else {
                // A plain click makes the clicked item the anchor and the only selection.
                FAnchor = index;
                if (FMultiSelect) std::fill(FSelected.begin(), FSelected.end(), false);
                SetItemIndex(index);
            }
        }
    }
    // The inherited handler runs after the selection has changed.
    TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomListBox::MouseMove(TShiftState shift, Integer x, Integer y) {
    // Dragging moves the current item only in single-select mode.
    if (shift.Contains(ssLeft) && ControlState().Contains(csLButtonDown) && !FMultiSelect) {
        const Integer index = ItemAtPos(TPoint(x, y), true);
        if (index >= 0 && index != FItemIndex) SetItemIndex(index);
    }
    TCustomControl::MouseMove(shift, x, y);
}

// ---------------------------------------------------------------- TCustomComboBox
namespace {
// The hook is heap-allocated and never deleted, so it outlives static destruction.
TComboPopupHook& ComboPopup() {
    static auto* hook = new TComboPopupHook;
    return *hook;
}
} // namespace

void SetComboPopupHook(TComboPopupHook hook) {
    ComboPopup() = std::move(hook);
}
TComboPopupHook ComboPopupHook() {
    // Returns a copy of the installed hook.
    return ComboPopup();
}

TCustomComboBox::TCustomComboBox(TComponent* owner)
    : TCustomControl(owner), FItems(std::make_unique<TListBoxStrings>()) {
    // The chosen item stays chosen while others come and go. When it goes itself nothing is
    // chosen, and a box without an edit part shows no text; emptying the list empties the text.
    static_cast<TListBoxStrings*>(FItems.get())->OnShift = [this](int index, int delta) {
        // Insertion at or before the chosen item moves it down by one.
        if (delta > 0) {
            if (FItemIndex >= index) ++FItemIndex;
            return;
        }
        // Deleting another item only moves the chosen index when that item was above it.
        if (delta < 0 && FItemIndex != index) {
            if (FItemIndex > index) --FItemIndex;
            return;
        }
        // Reached on a clear, or when the chosen item itself is deleted.
        const bool hadItem = FItemIndex >= 0;
        FItemIndex = -1;
        // On a clear, and when a box without an edit loses its chosen item, the text is emptied.
        // FSettingText keeps CM_TEXTCHANGED from choosing an item again or firing Change.
        if (delta == 0 || (hadItem && !FEdit)) {
            FSettingText = true;
            TControl::SetText(String());
            FSettingText = false;
            UpdateEdit();
        }
    };
    SetControlStyle(ControlStyle() - csAcceptsControls - csSetCaption + csDoubleClicks);
    SetTabStop(true);
    SetColor(clWindow);
    SetParentColor(false);
    FItems->OnChange = [this](TObject*) {
        // A change that leaves the chosen index past the end clears it.
        if (FItemIndex >= FItems->Count()) FItemIndex = -1;
        Invalidate();
    };
    SetMessageHandler(WM_GETDLGCODE, [](TMessage& m) { m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; });
    SetMessageHandler(CM_TEXTCHANGED, [this](TMessage&) {
        // Text set by the box itself, marked by FSettingText, is not treated as a change.
        if (FSettingText) return;
        // Text set in code: select the matching item and announce the change.
        FItemIndex = FItems->IndexOf(Text());
        UpdateEdit();
        Invalidate();
        Change();
    });
    InvalidateOnFocusChange();
    SetBounds(0, 0, 145, 21);
    CreateEdit();
}

void TCustomComboBox::CreateEdit() {
    FEdit = new TCustomEdit(this);
    FEdit->SetBorderStyle(TBorderStyle::bsNone);
    FEdit->SetTabStop(false);
    FEdit->SetParent(this);
    FEdit->SetMaxLength(FMaxLength);
    FEdit->OnChange = [this](TObject*) { EditChanged(); };
    FEdit->OnKeyDown = [this](TObject*, Word& key, TShiftState shift) {
        // F4 or Alt+Up/Down in the edit opens the list. Zeroing the key keeps the edit from acting
        // on it.
        if (key == VK_F4 || ((key == VK_DOWN || key == VK_UP) && shift.Contains(ssAlt))) {
            DropDown();
            key = 0;
        }
    };
    // Running SetBounds again lays out the new edit inside the field.
    SetBounds(Left(), Top(), Width(), Height());
    UpdateEdit();
}

TCustomComboBox::~TCustomComboBox() {
    static_cast<TListBoxStrings*>(FItems.get())->OnShift = nullptr;
    FItems->OnChange = nullptr;
}

void TCustomComboBox::SetItems(const TStrings* items) {
    FItems->Assign(items);
}

void TCustomComboBox::SetStyle(TComboBoxStyle value) {
    if (value == FStyle) return;
    FStyle = value;
    // csDropDown and csSimple have an edit. The other styles draw the chosen text themselves.
    const bool editable = value == TComboBoxStyle::csDropDown || value == TComboBoxStyle::csSimple;
    if (editable && !FEdit) {
        CreateEdit();
    } else if (!editable && FEdit) {
        // FEdit is cleared before Free, so anything run during the edit's destruction sees no
        // edit.
        TCustomEdit* edit = FEdit;
        FEdit = nullptr;
        edit->Free();
    }
    SetBounds(Left(), Top(), Width(), Height());
    UpdateEdit();
    Invalidate();
}

Integer TCustomComboBox::ItemHeight() const {
    // Unlike the list box, there is no minimum of 1 here.
    if (FItemHeight > 0) return FItemHeight;
    TCanvas& canvas = *Canvas();
    canvas.SetFont(Font());
    return MeasureHeight(canvas);
}

void TCustomComboBox::SetMaxLength(Integer value) {
    // A negative length is stored as 0.
    FMaxLength = std::max<Integer>(0, value);
    if (FEdit) FEdit->SetMaxLength(FMaxLength);
}

TRect TCustomComboBox::ButtonRect() const {
    const TRect r = ClientRect();
    TRect field, button;
    // The style's button part is used when the style supplies one. Otherwise the button is a
    // scroll-bar-wide strip inset by 2 pixels at the right, never starting left of r.Left + 2.
    if (StyleComboBoxParts(r, field, button)) return button;
    return TRect(std::max<Integer>(r.Left + 2, r.Right - 2 - GetSystemMetrics(SM_CXVSCROLL)), r.Top + 2,
                 r.Right - 2, r.Bottom - 2);
}

void TCustomComboBox::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    TCustomControl::SetBounds(left, top, width, height);
    if (FEdit) {
        // The edit lies inside the field the style draws, short of the line that parts the field
        // from the button.
        TRect field, button;
        if (StyleComboBoxParts(ClientRect(), field, button) && !field.IsEmpty()) {
            FEdit->SetBoundsRect(field);
            return;
        }
        const TRect b = ButtonRect();
        // Without style parts the edit is inset 3 pixels and ends 4 pixels short of the button. A
        // button starting at x 120 gives a width of 116.
        FEdit->SetBounds(3, 3, std::max<Integer>(0, b.Left - 4), std::max<Integer>(0, Height() - 6));
    }
}

void TCustomComboBox::UpdateEdit() {
    if (!FEdit) return;
    // The flag makes EditChanged ignore the edit's change event. It is reset even when SetText
    // throws.
    FSettingText = true;
    try {
        if (FEdit->Text() != Text()) FEdit->SetText(Text());
    } catch (...) {
        FSettingText = false;
        throw;
    }
    FSettingText = false;
}

void TCustomComboBox::EditChanged() {
    // Changes caused by UpdateEdit are ignored.
    if (FSettingText) return;
    // The user typed: the combo's text follows, and so does the chosen item.
    FSettingText = true;
    try {
        TControl::SetText(FEdit->Text());
    } catch (...) {
        FSettingText = false;
        throw;
    }
    FSettingText = false;
    // The chosen item follows the typed text and is -1 when no item matches exactly.
    FItemIndex = FItems->IndexOf(Text());
    Change();
}

void TCustomComboBox::SetItemIndex(Integer value) {
    if (value < -1 || value >= FItems->Count()) value = -1;
    FItemIndex = value;
    FSettingText = true;
    try {
        TControl::SetText(value >= 0 ? FItems->Strings(value) : String());
    } catch (...) {
        FSettingText = false;
        throw;
    }
    FSettingText = false;
    UpdateEdit();
    // When the box has focus, the new text is selected in the edit.
    if (FEdit && Focused()) FEdit->SelectAll();
    Invalidate();
}

// The user path adds Click and Select, which SetItemIndex from code does not fire.
void TCustomComboBox::SelectByUser(Integer index) {
    SetItemIndex(index);
    if (FEdit) FEdit->SelectAll();
    Click();
    Select();
}

void TCustomComboBox::Change() {
    if (OnChange) OnChange(this);
}

void TCustomComboBox::Select() {
    // Without an OnSelect handler, a selection is reported as a change.
    if (OnSelect)
        OnSelect(this);
    else
        Change();
}

void TCustomComboBox::Clear() {
    // Clearing the list already leaves no item chosen. SetItemIndex(-1) then empties the text and
    // brings the edit in step.
    FItems->Clear();
    SetItemIndex(-1);
}

Integer TCustomComboBox::SelStart() const {
    // A box without an edit reports an empty selection at 0 and ignores the setters.
    return FEdit ? FEdit->SelStart() : 0;
}
void TCustomComboBox::SetSelStart(Integer value) {
    if (FEdit) FEdit->SetSelStart(value);
}
Integer TCustomComboBox::SelLength() const {
    return FEdit ? FEdit->SelLength() : 0;
}
void TCustomComboBox::SetSelLength(Integer value) {
    if (FEdit) FEdit->SetSelLength(value);
}
void TCustomComboBox::SelectAll() {
    if (FEdit) FEdit->SelectAll();
}

void TCustomComboBox::DropDown() {
    // A list already open is not opened again.
    if (FDroppedDown) return;
    // OnDropDown fires even when no popup hook is installed.
    if (OnDropDown) OnDropDown(this);
    TComboPopupHook popup = ComboPopup();
    if (!popup) return;
    FDroppedDown = true;
    Integer chosen = -1;
    // Mouse capture is dropped before the popup takes over.
    CancelMouseMode();
    try {
        // The hook gets the items, the current index, the screen point under the box's bottom-left
        // corner and the box width, and returns the chosen index. FDroppedDown is reset even when
        // the hook throws.
        chosen = popup(this, *FItems, FItemIndex, ClientToScreen(TPoint(0, Height())), Width());
    } catch (...) {
        FDroppedDown = false;
        throw;
    }
    FDroppedDown = false;
    // Only a valid index different from the current one counts as a user selection. OnCloseUp
    // fires either way.
    if (chosen >= 0 && chosen < FItems->Count() && chosen != FItemIndex) SelectByUser(chosen);
    if (OnCloseUp) OnCloseUp(this);
}

void TCustomComboBox::DoEnter() {
    TCustomControl::DoEnter();
    // Entering the box passes focus to the edit and selects its text.
    if (FEdit && FocusIfPossible(FEdit)) FEdit->SelectAll();
}

void TCustomComboBox::DrawItem(Integer index, const TRect& rect, TOwnerDrawState state) {
    TCanvas& canvas = *Canvas();
    const bool ownerDraw =
        FStyle == TComboBoxStyle::csOwnerDrawFixed || FStyle == TComboBoxStyle::csOwnerDrawVariable;
    if (ownerDraw && OnDrawItem) {
        OnDrawItem(this, index, rect, state);
        return;
    }
    canvas.FillRect(rect);
    if (index >= 0 && index < FItems->Count()) {
        canvas.Brush()->SetStyle(TBrushStyle::bsClear);
        canvas.TextOut(rect.Left + 2, rect.Top + (rect.Height() - MeasureHeight(canvas)) / 2,
                       FItems->Strings(index));
    }
}

void TCustomComboBox::Paint() {
    TCanvas& canvas = *Canvas();
    TRect r = ClientRect();
    // StyleComboBox returns whether the style drew the box. The box is drawn read-only when it has
    // no edit.
    const bool styled = StyleComboBox(
        canvas, r,
        TStylePartState{
            .Enabled = Enabled(), .Focused = Focused(), .Pressed = FDroppedDown, .ReadOnly = !FEdit});
    if (styled) {
        InflateRect(r, -2, -2);
    } else {
        DrawSunkenFrame(canvas, r);
        canvas.Brush()->SetColor(Enabled() ? Color() : clBtnFace);
        canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
        canvas.FillRect(r);
        TRect button = ButtonRect();
        DrawButtonFace(canvas, button, FDroppedDown, false, false);
        DrawDownArrow(canvas, ButtonRect(), Enabled() ? clBtnText : clGrayText);
    }
    // An edit paints its own text, so nothing more is drawn.
    if (FEdit) return;
    // The text area lies between the frame and the button, 1 pixel in from each.
    TRect item(r.Left + 1, r.Top + 1, ButtonRect().Left - 1, r.Bottom - 1);
    TOwnerDrawState state{TOwnerDrawStateItem::odComboBoxEdit};
    canvas.SetFont(Font());
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    if (Focused()) {
        state += TOwnerDrawStateItem::odSelected;
        state += TOwnerDrawStateItem::odFocused;
    }
    if (styled) {
        // The style has drawn the field and its focus; the text goes on it as on a button.
        canvas.Brush()->SetStyle(TBrushStyle::bsClear);
        canvas.Font()->SetColor(clBtnText);
    } else if (Focused()) {
        canvas.Brush()->SetColor(clHighlight);
        canvas.Font()->SetColor(clHighlightText);
    } else {
        canvas.Brush()->SetColor(Color());
    }
    if (!Enabled()) canvas.Font()->SetColor(clGrayText);
    DrawItem(FItemIndex, item, state);
    // Text that matches no item is still drawn.
    if (FItemIndex < 0 && !Text().empty()) {
        canvas.Brush()->SetStyle(TBrushStyle::bsClear);
        canvas.TextOut(item.Left + 2,
                       item.Top + std::max<Integer>(0, (item.Height() - MeasureHeight(canvas)) / 2), Text());
    }
    if (Focused() && !styled) canvas.DrawFocusRect(item);
}

void TCustomComboBox::KeyDown(Word& key, TShiftState shift) {
    TCustomControl::KeyDown(key, shift);
    if (key == 0) return;
    if (key == VK_F4 || ((key == VK_DOWN || key == VK_UP) && shift.Contains(ssAlt))) {
        DropDown();
        key = 0;
        return;
    }
    // With no items, only the drop-down keys act.
    if (FItems->Count() == 0) return;
    Integer index = FItemIndex;
    switch (key) {
    case VK_UP:
        // With no item chosen (-1), Up and Down both choose item 0.
        index = std::max<Integer>(0, index - 1);
        break;
    case VK_DOWN:
        index = std::min<Integer>(FItems->Count() - 1, index + 1);
        break;
    case VK_HOME:
        index = 0;
        break;
    case VK_END:
        index = FItems->Count() - 1;
        break;
    default:
        return;
    }
    if (index != FItemIndex) SelectByUser(index);
}

void TCustomComboBox::KeyPress(WideChar& key) {
    TCustomControl::KeyPress(key);
    // Type-ahead works only without an edit; with an edit the characters go to it.
    if (FEdit || key <= ' ' || key >= 0x80) return;
    const char c = static_cast<char>(key >= 'a' && key <= 'z' ? key - 32 : key);
    for (Integer k = 1; k <= FItems->Count(); ++k) {
        const Integer i = (std::max<Integer>(FItemIndex, -1) + k) % FItems->Count();
        const String& s = FItems->Strings(i);
        if (!s.empty() && (s[0] == c || (s[0] >= 'a' && s[0] <= 'z' && s[0] - 32 == c))) {
            SelectByUser(i);
            return;
        }
    }
}

void TCustomComboBox::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TCustomControl::MouseDown(button, shift, x, y);
    if (button != mbLeft) return;
    if (!Focused() && !FEdit) FocusIfPossible(this);
    // Without an edit any left click opens the list. With an edit, only a click on the button
    // does.
    if (!FEdit || ButtonRect().Contains(TPoint(x, y))) DropDown();
}

} // namespace plat
