#pragma once
// The standard controls: labels, static text, edit boxes and memos, buttons, check boxes, radio
// buttons, group boxes, list boxes and combo boxes. They are drawn by the control model on its
// canvas and edit their text themselves, so they behave the same with or without a window
// system; every text they show is drawn as plain text.
//
// Text positions (SelStart, SelLength, caret positions) are byte offsets into the UTF-8 text,
// always on a character boundary, so they can be used with the string routines directly.
// Lengths that limit input (MaxLength) count characters.

#include <memory>
#include <vector>

#include "platform/data/Fields.h"
#include "platform/runtime/Lists.h"
#include "platform/ui/Controls.h"
#include "platform/ui/qt/Forms.h"

namespace plat {

enum class TTextLayout { tlTop, tlCenter, tlBottom };
enum class TBorderStyle { bsNone, bsSingle };
enum class TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum class TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
constexpr auto cbUnchecked = TCheckBoxState::cbUnchecked;
constexpr auto cbChecked = TCheckBoxState::cbChecked;
constexpr auto cbGrayed = TCheckBoxState::cbGrayed;

// The state of one item an owner-drawn list paints.
enum class TOwnerDrawStateItem {
    odSelected,
    odGrayed,
    odDisabled,
    odChecked,
    odFocused,
    odDefault,
    odComboBoxEdit
};
using TOwnerDrawState = Set<TOwnerDrawStateItem, 16>;
using TDrawItemEvent =
    std::function<void(TWinControl* Control, Integer Index, TRect Rect, TOwnerDrawState State)>;
using TMeasureItemEvent = std::function<void(TWinControl* Control, Integer Index, Integer& Height)>;

// ---------------------------------------------------------------- Labels
class TCustomLabel : public TGraphicControl {
public:
    explicit TCustomLabel(TComponent* owner);

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);
    bool Transparent() const;
    void SetTransparent(bool value);
    // "&" marks the accelerator and "&&" is a plain ampersand.
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool value);
    TWinControl* FocusControl() const { return FFocusControl; }
    void SetFocusControl(TWinControl* control);
    void SetAutoSize(bool value) override;

protected:
    void Paint() override;
    void AdjustSize() override;
    void Notification(TComponent* component, TOperation operation) override;
    // The text drawn: the caption.
    virtual String GetLabelText() const { return Caption(); }
    // Draws the text into rect with the DT_ flags; DT_CALCRECT only measures.
    void DoDrawText(TRect& rect, Cardinal flags);

private:
    TAlignment FAlignment = TAlignment::taLeftJustify;
    TTextLayout FLayout = TTextLayout::tlTop;
    bool FWordWrap = false;
    bool FShowAccelChar = true;
    TWinControl* FFocusControl = nullptr;
};

class TLabel : public TCustomLabel {
public:
    using TCustomLabel::TCustomLabel;
};

// A label with a window of its own: it can sit over windowed controls and show a border.
enum class TStaticBorderStyle { sbsNone, sbsSingle, sbsSunken };
class TCustomStaticText : public TCustomControl {
public:
    explicit TCustomStaticText(TComponent* owner);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    TStaticBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TStaticBorderStyle value);
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool value);
    void SetAutoSize(bool value) override;

protected:
    void Paint() override;
    void AdjustSize() override;

private:
    TAlignment FAlignment = TAlignment::taLeftJustify;
    TStaticBorderStyle FBorderStyle = TStaticBorderStyle::sbsNone;
    bool FShowAccelChar = true;
};

class TStaticText : public TCustomStaticText {
public:
    using TCustomStaticText::TCustomStaticText;
};

// ---------------------------------------------------------------- Edit boxes
// One edit box or memo: the text, the selection, undo of the last change, and the drawing,
// mouse and keyboard handling of an edit window. Line breaks are CR LF.
class TCustomEdit : public TCustomControl {
public:
    explicit TCustomEdit(TComponent* owner);
    ~TCustomEdit() override;

    // The text of an edit box is its Text (Caption). Setting it selects nothing and puts the
    // caret at the start; OnChange follows when it changed.
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    // 0 or less: no limit (the value is kept as given). Typing and pasting stop at it; setting
    // Text in code does not.
    Integer MaxLength() const { return FMaxLength; }
    virtual void SetMaxLength(Integer value);
    TEditCharCase CharCase() const { return FCharCase; }
    void SetCharCase(TEditCharCase value);
    // Shown instead of every character when not 0.
    char PasswordChar() const { return FPasswordChar; }
    void SetPasswordChar(char value);
    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool value) { FAutoSelect = value; }
    bool HideSelection() const { return FHideSelection; }
    void SetHideSelection(bool value);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle value);
    // Set by every change the user makes; cleared when Text is set.
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }

    Integer SelStart() const;
    void SetSelStart(Integer value);
    Integer SelLength() const;
    void SetSelLength(Integer value);
    String SelText() const;
    // Replaces the selection (whatever ReadOnly says) and puts the caret after it.
    void SetSelText(const String& value);
    // Anchor stays, caret moves: a selection made "backwards" keeps its direction.
    void SetSelection(Integer anchor, Integer caret);
    Integer CaretPosition() const { return static_cast<Integer>(FCaret); }
    void SelectAll();
    void ClearSelection();
    virtual void Clear();
    void CopyToClipboard();
    virtual void CutToClipboard();
    virtual void PasteFromClipboard();
    bool CanUndo() const { return FUndo != nullptr; }
    void Undo();
    void ClearUndo();

    // The rectangle the text is laid out in, in client coordinates (by default the client area
    // inside the border, with one pixel to spare).
    TRect FormatRect() const;
    void SetFormatRect(const TRect& rect);
    // Scrolls the caret into view now.
    void ScrollCaret();

    TNotifyEvent OnChange;

protected:
    // Whether every character of the text is one byte, so that character and byte positions
    // agree; known from the first question until the text changes.
    bool TextIsAscii() const;
    // The user's edits come through here: replaces the selection when the control allows it.
    // Returns false when nothing was changed (read-only, or the limit leaves no room).
    virtual bool EditReplace(const String& text);
    // Whether a change may be made by the user now (ReadOnly false in the base).
    virtual bool EditCanModify();
    virtual void Change();
    void Paint() override;
    void DoEnter() override;
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyPress(WideChar& key) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void DblClick() override;
    void CreateParams(TCreateParams& params) override;

    // Multi-line controls (memos) turn these on.
    bool MultiLine() const { return FMultiLine; }
    void SetMultiLine(bool value);
    bool WordWrapping() const { return FWordWrap; }
    void SetWordWrapping(bool value);
    bool WantReturnsFlag() const { return FWantReturns; }
    void SetWantReturnsFlag(bool value) { FWantReturns = value; }
    bool WantTabsFlag() const { return FWantTabs; }
    void SetWantTabsFlag(bool value) { FWantTabs = value; }
    // Rich text: each byte of the text carries a colour and a style.
    struct TCharFormat {
        TColor Color = clDefault; // the font's colour
        TFontStyles Style;
        bool operator==(const TCharFormat& o) const = default;
    };
    void SetRichText(bool value);
    bool RichText() const { return FRich; }
    TCharFormat FormatAt(size_t pos) const;
    // Changes the colour (when setColor) and the style (when setStyle) of a range; no OnChange.
    void ApplyFormat(size_t start, size_t length, bool setColor, TColor color, bool setStyle,
                     TFontStyles style);
    TCharFormat& InsertFormat() { return FInsertFormat; }
    // Called when the selection moved (rich edits announce it).
    virtual void SelectionChanged() {}

    const String& EditText() const { return Text(); }
    // Replaces [start, start+length) and adjusts the selection, the formats and the undo
    // record; the only way the text changes.
    void ReplaceRange(size_t start, size_t length, const String& text, bool fromUser);

    // Line access of the multi-line controls: logical lines split at CR LF.
    Integer LineCount() const;
    size_t LineStart(Integer line) const;
    size_t LineEnd(Integer line) const; // before the line break
    Integer LineOfPos(size_t pos) const;
    void UpdateScrollBars();

private:
    struct TVisualLine {
        size_t Start = 0;
        size_t End = 0; // without the line break
    };
    struct TUndoRecord {
        String Text;
        std::vector<TCharFormat> Formats;
        size_t Anchor = 0;
        size_t Caret = 0;
    };
    void InstallEditHandlers();
    void TextChangedFromControl();
    void SetCaret(size_t pos, bool extend);
    void SelChanged();
    size_t ClampPos(size_t pos) const;
    size_t NextPos(size_t pos) const;
    size_t PrevPos(size_t pos) const;
    size_t WordLeft(size_t pos) const;
    size_t WordRight(size_t pos) const;
    String ApplyCharCase(const String& s) const;
    String DisplayText(size_t start, size_t end) const;
    void Layout() const;
    void InvalidateLayout();
    Integer TextWidthOf(size_t start, size_t end) const;
    Integer LineHeight() const;
    Integer VisualLineOf(size_t pos) const;
    size_t PosFromPoint(const TPoint& p) const;
    TPoint PointFromPos(size_t pos) const;
    void SaveUndo();
    void MoveVertical(Integer lines, bool extend);

    bool FReadOnly = false;
    Integer FMaxLength = 0;
    TEditCharCase FCharCase = TEditCharCase::ecNormal;
    char FPasswordChar = 0;
    bool FAutoSelect = true;
    bool FHideSelection = true;
    TBorderStyle FBorderStyle = TBorderStyle::bsSingle;
    bool FModified = false;
    bool FMultiLine = false;
    bool FWordWrap = false;
    bool FWantReturns = true;
    bool FWantTabs = false;
    bool FRich = false;
    bool FSettingText = false;
    bool FMouseSelecting = false;
    size_t FAnchor = 0;
    size_t FCaret = 0;
    Integer FScrollX = 0; // pixels the text is moved left
    Integer FTopLine = 0; // first visual line shown
    // A selection change scrolls the caret into view only when the scroll position is next needed
    // (painting, mouse, keyboard, scroll bars): colouring a text run by run moves the selection
    // once a run, and scrolling each time laid the whole text out again after every style change.
    bool FCaretScrollPending = false;
    void SettleCaretScroll();
    mutable signed char FTextAscii = -1; // TextIsAscii's answer, -1 until asked
    bool FHasFormatRect = false;
    TRect FFormatRect;
    std::vector<TCharFormat> FFormats;
    TCharFormat FInsertFormat;
    std::unique_ptr<TUndoRecord> FUndo;
    mutable std::vector<TVisualLine> FLines;
    mutable bool FLayoutValid = false;
    mutable Integer FLayoutWidth = -1;
};

class TEdit : public TCustomEdit {
public:
    using TCustomEdit::TCustomEdit;
};

// A multi-line edit box.
class TCustomMemo : public TCustomEdit {
public:
    explicit TCustomMemo(TComponent* owner);
    ~TCustomMemo() override;

    // The text as lines; changing them changes the text.
    TStrings* Lines() const { return FLines.get(); }
    void SetLines(const TStrings* lines);
    bool WordWrap() const { return WordWrapping(); }
    void SetWordWrap(bool value) { SetWordWrapping(value); }
    bool WantReturns() const { return WantReturnsFlag(); }
    void SetWantReturns(bool value) { SetWantReturnsFlag(value); }
    bool WantTabs() const { return WantTabsFlag(); }
    void SetWantTabs(bool value) { SetWantTabsFlag(value); }
    TScrollStyle ScrollBars() const { return FScrollBars; }
    void SetScrollBars(TScrollStyle value);
    // Line (Y) and byte offset within the line (X) of the caret.
    TPoint CaretPos() const;
    void SetCaretPos(const TPoint& pos);

protected:
    void CreateParams(TCreateParams& params) override;

private:
    friend class TMemoStrings;
    std::unique_ptr<TStrings> FLines;
    TScrollStyle FScrollBars = TScrollStyle::ssNone;
};

class TMemo : public TCustomMemo {
public:
    using TCustomMemo::TCustomMemo;
};

// ---------------------------------------------------------------- Buttons
class TButtonControl : public TCustomControl {
public:
    explicit TButtonControl(TComponent* owner);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);

protected:
    void DrawFocus(TRect r);

private:
    bool FWordWrap = false;
};

// Whether the control is a push button: one with the focus takes Enter itself, and the default
// button of its window then does not.
bool IsPushButton(TWinControl* control);

class TButton : public TButtonControl {
public:
    explicit TButton(TComponent* owner);
    // Enter anywhere on the form presses the default button, Escape the cancel button.
    bool Default() const { return FDefault; }
    void SetDefault(bool value);
    bool Cancel() const { return FCancel; }
    void SetCancel(bool value) { FCancel = value; }
    // Given to the form before OnClick, so a modal form closes with it.
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult value) { FModalResult = value; }
    void Click() override;

protected:
    void Paint() override;
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyUp(Word& key, TShiftState shift) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    bool Pressed() const { return FPressed; }
    // Draws the face, frame and focus; the caption is drawn by DrawCaption.
    void DrawButtonFrame(TRect& r);
    virtual void DrawCaption(TRect r);

private:
    bool FDefault = false;
    bool FCancel = false;
    bool FPressed = false;
    bool FSpaceDown = false;
    TModalResult FModalResult = mrNone;
};

class TCustomCheckBox : public TButtonControl {
public:
    explicit TCustomCheckBox(TComponent* owner);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    bool AllowGrayed() const { return FAllowGrayed; }
    void SetAllowGrayed(bool value) { FAllowGrayed = value; }
    TCheckBoxState State() const { return FState; }
    void SetState(TCheckBoxState value);
    bool Checked() const { return FState == TCheckBoxState::cbChecked; }
    void SetChecked(bool value) { SetState(value ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked); }
    // A click steps through unchecked, checked and (with AllowGrayed) grayed.
    virtual void Toggle();

protected:
    void Paint() override;
    void KeyPress(WideChar& key) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void Click() override;

private:
    TAlignment FAlignment = TAlignment::taRightJustify;
    bool FAllowGrayed = false;
    TCheckBoxState FState = TCheckBoxState::cbUnchecked;
    bool FClicksDisabled = false;
};

class TCheckBox : public TCustomCheckBox {
public:
    using TCustomCheckBox::TCustomCheckBox;
};

// Checking one radio button unchecks the others of the same parent.
class TRadioButton : public TButtonControl {
public:
    explicit TRadioButton(TComponent* owner);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    bool Checked() const { return FChecked; }
    void SetChecked(bool value);

protected:
    void Paint() override;
    void KeyPress(WideChar& key) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

private:
    TAlignment FAlignment = TAlignment::taRightJustify;
    bool FChecked = false;
};

// A frame with a caption on its top edge that holds other controls.
class TCustomGroupBox : public TCustomControl {
public:
    explicit TCustomGroupBox(TComponent* owner);
    // The box's background and frame without its caption, drawn on canvas in the box's own
    // coordinates (its children draw it behind themselves, as the style fills the frame).
    void PaintFace(TCanvas& canvas) const;

protected:
    void Paint() override;
    void AdjustClientRect(TRect& rect) const override;
};

class TGroupBox : public TCustomGroupBox {
public:
    using TCustomGroupBox::TCustomGroupBox;
};

// ---------------------------------------------------------------- Lists
enum class TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };

// Items with objects, one selected item (or several with MultiSelect), owner drawing, scrolling.
class TCustomListBox : public TCustomControl {
public:
    explicit TCustomListBox(TComponent* owner);
    ~TCustomListBox() override;

    TStrings* Items() const { return FItems.get(); }
    void SetItems(const TStrings* items);
    Integer ItemIndex() const { return FItemIndex; }
    virtual void SetItemIndex(Integer value);
    Integer Count() const { return FItems->Count(); }
    Integer ItemHeight() const;
    void SetItemHeight(Integer value);
    TListBoxStyle Style() const { return FStyle; }
    void SetStyle(TListBoxStyle value);
    bool Sorted() const;
    void SetSorted(bool value);
    bool MultiSelect() const { return FMultiSelect; }
    void SetMultiSelect(bool value);
    bool Selected(Integer index) const;
    void SetSelected(Integer index, bool value);
    Integer SelCount() const;
    Integer TopIndex() const { return FTopIndex; }
    void SetTopIndex(Integer value);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle value);
    // The item under a client point (-1 when none; with existing false the row past the end too).
    Integer ItemAtPos(const TPoint& pos, bool existing) const;
    TRect ItemRect(Integer index) const;
    void Clear();
    void ClearSelection();
    void SelectAll();

    TDrawItemEvent OnDrawItem;
    TMeasureItemEvent OnMeasureItem;

    // Called by the item list after every change of the items.
    void ItemsChanged();

protected:
    void Paint() override;
    // Draws one item: the owner's OnDrawItem for owner-drawn styles, the text otherwise.
    virtual void DrawItem(Integer index, const TRect& rect, TOwnerDrawState state);
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyPress(WideChar& key) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void CreateParams(TCreateParams& params) override;
    // The click behaviour after the selection moved (OnClick).
    virtual void SelectionChangedByUser();
    // An item was inserted (delta 1) or deleted (delta -1) at index, or all went (delta 0);
    // called before the item list changes.
    virtual void ItemsShifted(Integer index, Integer delta) {}
    // The part of an item's row that DrawItem gets (all of it here).
    virtual TRect ContentRect(const TRect& itemRect) const { return itemRect; }
    TRect InnerRect() const;
    Integer VisibleRows() const;
    void MakeItemVisible(Integer index);
    void UpdateScroll();

private:
    void InstallListHandlers();
    std::unique_ptr<TStringList> FItems;
    std::vector<bool> FSelected;
    Integer FItemIndex = -1;
    Integer FItemHeight = 0; // 0: from the font
    Integer FTopIndex = 0;
    Integer FAnchor = -1;
    TListBoxStyle FStyle = TListBoxStyle::lbStandard;
    bool FMultiSelect = false;
    TBorderStyle FBorderStyle = TBorderStyle::bsSingle;
};

class TListBox : public TCustomListBox {
public:
    using TCustomListBox::TCustomListBox;
};

// ---------------------------------------------------------------- Combo boxes
enum class TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

// Shows a list below the control and returns the index the user chose, or -1. The Qt backend
// installs one; tests install their own answer.
using TComboPopupHook = std::function<Integer(TWinControl* combo, const TStrings& items, Integer itemIndex,
                                              const TPoint& screenPos, Integer width)>;
void SetComboPopupHook(TComboPopupHook hook);
TComboPopupHook ComboPopupHook();

class TCustomComboBox : public TCustomControl {
public:
    explicit TCustomComboBox(TComponent* owner);
    ~TCustomComboBox() override;

    TStrings* Items() const { return FItems.get(); }
    void SetItems(const TStrings* items);
    Integer ItemIndex() const { return FItemIndex; }
    // Also sets Text to the item (or empty for -1); OnChange does not follow, as on the platform.
    void SetItemIndex(Integer value);
    TComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TComboBoxStyle value);
    // Text: with csDropDown it can be typed; with the list styles it is the chosen item. Setting
    // it in code selects the item with that text (none when there is none) and runs OnChange.
    bool Sorted() const { return FItems->Sorted(); }
    void SetSorted(bool value) { FItems->SetSorted(value); }
    Integer DropDownCount() const { return FDropDownCount; }
    void SetDropDownCount(Integer value) { FDropDownCount = value; }
    Integer ItemHeight() const;
    void SetItemHeight(Integer value) { FItemHeight = value; }
    Integer MaxLength() const { return FMaxLength; }
    void SetMaxLength(Integer value);
    bool DroppedDown() const { return FDroppedDown; }
    // Opens the list (through the popup hook) and applies the choice.
    void DropDown();
    void Clear();
    // The edit part of a csDropDown box (nil for the list styles).
    TCustomEdit* EditControl() const { return FEdit; }
    Integer SelStart() const;
    void SetSelStart(Integer value);
    Integer SelLength() const;
    void SetSelLength(Integer value);
    void SelectAll();

    TNotifyEvent OnChange;
    TNotifyEvent OnSelect;
    TNotifyEvent OnDropDown;
    TNotifyEvent OnCloseUp;
    TDrawItemEvent OnDrawItem;
    TMeasureItemEvent OnMeasureItem;

protected:
    virtual void Change();
    virtual void Select();
    void Paint() override;
    virtual void DrawItem(Integer index, const TRect& rect, TOwnerDrawState state);
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyPress(WideChar& key) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
    void DoEnter() override;
    TRect ButtonRect() const;
    void SelectByUser(Integer index);

private:
    void CreateEdit();
    void UpdateEdit();
    void EditChanged();
    std::unique_ptr<TStringList> FItems;
    TCustomEdit* FEdit = nullptr; // owned as a child control
    Integer FItemIndex = -1;
    Integer FItemHeight = 0;
    Integer FDropDownCount = 8;
    Integer FMaxLength = 0;
    TComboBoxStyle FStyle = TComboBoxStyle::csDropDown;
    bool FDroppedDown = false;
    bool FSettingText = false;
};

class TComboBox : public TCustomComboBox {
public:
    using TCustomComboBox::TCustomComboBox;
};

// ---------------------------------------------------------------- Shared drawing helpers
// The 13-pixel check box of the platform's look, at the top left of r, in a state.
void DrawCheckBoxFrame(TCanvas& canvas, const TRect& r, TCheckBoxState state, bool enabled);
// Removes the accelerator marks: "&&" becomes "&", a single "&" disappears.
String StripHotkey(const String& text);
// The character after the accelerator mark, upper-cased ASCII (0 when none).
char GetHotkey(const String& text);

} // namespace plat
