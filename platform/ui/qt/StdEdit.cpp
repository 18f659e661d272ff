// TCustomEdit: the text, selection, layout, drawing, mouse and keyboard of edit boxes and memos.
//
// All positions are byte offsets into the UTF-8 text and always lie on a character boundary; a
// CR LF pair counts as one step for the caret. Text changes go through ReplaceRange (user edits
// and SetSelText) or through Text (a change from outside, handled in CM_TEXTCHANGED).

#include <algorithm>

#include "platform/ui/Clipbrd.h"
#include "platform/ui/qt/StdCtrls.h"
#include "platform/ui/qt/StdCtrlsPrivate.h"

namespace plat {

using namespace detail;

namespace {
// Implements an edit box and memo that keeps its text in the control's Text, its selection as the
// byte offsets FAnchor (fixed end) and FCaret (moving end), and its wrapped lines as a cache in
// FLines. Word characters are ASCII letters, digits, '_' and any byte of 0x80 or above. Typing and
// clipboard commands go through EditReplace, which applies char case, the one-line rule, the
// length limit and undo, then hand off to ReplaceRange, which sets the text while FSettingText
// tells the CM_TEXTCHANGED handler the change is internal. Geometry flows from Layout to
// VisualLineOf, then to PointFromPos and PosFromPoint, offset by FScrollX and FTopLine. Selection
// changes only mark FCaretScrollPending, and the scroll is settled before painting, mouse handling
// and vertical moves. In rich mode FFormats holds one format per byte of the text.
bool IsWordChar(unsigned char c) {
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           c == '_';
}

// Lone CR or LF become CR LF, so that a memo's lines always break the same way.
String NormalizeBreaks(const String& s) {
    String out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // A CR that is followed by an LF is consumed together with it, so an existing CR LF stays
        // one break: "a\rb\nc\r\n" becomes "a\r\nb\r\nc\r\n".
        if (s[i] == '\r') {
            out += "\r\n";
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else if (s[i] == '\n') {
            out += "\r\n";
        } else {
            out += s[i];
        }
    }
    return out;
}

// A high surrogate of a character typed as two WM_CHAR messages waits here for its partner.
char16_t GPendingHighSurrogate = 0;
} // namespace

// ---------------------------------------------------------------- Construction
TCustomEdit::TCustomEdit(TComponent* owner) : TCustomControl(owner) {
    // Double clicks are enabled so DblClick can select a word.
    SetControlStyle(ControlStyle() - csAcceptsControls - csSetCaption + csDoubleClicks);
    SetBounds(0, 0, 121, 21);
    SetTabStop(true);
    SetColor(clWindow);
    SetParentColor(false);
    SetCursor(crIBeam);
    InstallEditHandlers();
}

TCustomEdit::~TCustomEdit() = default;

void TCustomEdit::InstallEditHandlers() {
    // Every text change arrives here; TextChangedFromControl tells the control's own changes apart
    // from outside ones by FSettingText.
    SetMessageHandler(CM_TEXTCHANGED, [this](TMessage&) { TextChangedFromControl(); });
    SetMessageHandler(WM_GETDLGCODE, [this](TMessage& m) {
        m.Result = DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
        // A memo that takes Enter or Tab asks for those keys too, so the dialog does not use them
        // for its default button or for moving the focus.
        if (FMultiLine && FWantReturns) m.Result |= DLGC_WANTALLKEYS;
        if (FMultiLine && FWantTabs) m.Result |= DLGC_WANTTAB;
    });
    // Passing nullptr returns the handler installed before, which the new handler calls first so
    // the base focus behaviour still runs; the repaint then shows or hides the caret and the
    // selection colour.
    auto setFocus = SetMessageHandler(WM_SETFOCUS, nullptr);
    SetMessageHandler(WM_SETFOCUS, [this, setFocus](TMessage& m) {
        if (setFocus) setFocus(m);
        Invalidate();
    });
    auto killFocus = SetMessageHandler(WM_KILLFOCUS, nullptr);
    SetMessageHandler(WM_KILLFOCUS, [this, killFocus](TMessage& m) {
        if (killFocus) killFocus(m);
        // Losing the focus ends drag selection, so a later mouse move with the button held does
        // not extend the selection.
        FMouseSelecting = false;
        Invalidate();
    });
    auto font = SetMessageHandler(CM_FONTCHANGED, nullptr);
    SetMessageHandler(CM_FONTCHANGED, [this, font](TMessage& m) {
        if (font) font(m);
        // A new font changes every width, so the lines must be wrapped again.
        InvalidateLayout();
    });
    SetMessageHandler(WM_SIZE, [this](TMessage&) {
        // A new size changes the format rectangle's width, so the wrapping and the caret's scroll
        // position must be recomputed.
        InvalidateLayout();
        ScrollCaret();
    });
    SetMessageHandler(WM_VSCROLL, [this](TMessage& m) {
        if (!FMultiLine) return;
        // A pending caret scroll is settled first; if it ran later, for example in Paint, it would
        // move the view back to the caret and undo this scroll.
        SettleCaretScroll();
        Layout();
        TWMScroll s(m);
        // A page is the number of whole lines that fit: a height of 160 with a line height of 16
        // gives 10.
        const Integer page = std::max<Integer>(1, FormatRect().Height() / std::max<Integer>(1, LineHeight()));
        Integer top = FTopLine;
        if (!ScrollRequest(s, top, 1, page, static_cast<Integer>(FLines.size()), top)) return;
        // The top line is kept from passing lines minus page: 25 lines with a page of 10 allow at
        // most 15, and 5 lines give a negative limit, which becomes 0.
        top = std::max<Integer>(0, std::min<Integer>(top, static_cast<Integer>(FLines.size()) - page));
        if (top != FTopLine) {
            FTopLine = top;
            UpdateScrollBars();
            Invalidate();
        }
    });
}

void TCustomEdit::CreateParams(TCreateParams& params) {
    TCustomControl::CreateParams(params);
    params.WinClassName = FMultiLine ? "MEMO" : "EDIT";
}

// ---------------------------------------------------------------- Properties
void TCustomEdit::SetReadOnly(bool value) {
    FReadOnly = value;
}

void TCustomEdit::SetMaxLength(Integer value) {
    // Kept as given (a grid reads -1 back as "not editable"); 0 or less limits nothing.
    FMaxLength = value;
}

void TCustomEdit::SetCharCase(TEditCharCase value) {
    if (value == FCharCase) return;
    FCharCase = value;
    // Switching to ecNormal leaves the text as it is; upper or lower case converts the existing
    // text at once.
    if (value != TEditCharCase::ecNormal) {
        const String converted = ApplyCharCase(Text());
        if (converted != Text()) TControl::SetText(converted);
    }
}

void TCustomEdit::SetPasswordChar(char value) {
    if (value == FPasswordChar) return;
    FPasswordChar = value;
    // Masked text has other widths, so the layout must be rebuilt.
    InvalidateLayout();
    Invalidate();
}

void TCustomEdit::SetHideSelection(bool value) {
    if (value == FHideSelection) return;
    FHideSelection = value;
    Invalidate();
}

void TCustomEdit::SetBorderStyle(TBorderStyle value) {
    if (value == FBorderStyle) return;
    FBorderStyle = value;
    InvalidateLayout();
    Invalidate();
}

void TCustomEdit::SetMultiLine(bool value) {
    FMultiLine = value;
    InvalidateLayout();
}

void TCustomEdit::SetWordWrapping(bool value) {
    if (value == FWordWrap) return;
    FWordWrap = value;
    InvalidateLayout();
    Invalidate();
}

void TCustomEdit::SetRichText(bool value) {
    FRich = value;
    // One format per byte, each starting as FInsertFormat; turning rich mode off empties the
    // vector.
    FFormats.assign(value ? Text().size() : 0, FInsertFormat);
}

String TCustomEdit::ApplyCharCase(const String& s) const {
    switch (FCharCase) {
    case TEditCharCase::ecUpperCase:
        return AnsiUpperCase(s);
    case TEditCharCase::ecLowerCase:
        return AnsiLowerCase(s);
    default:
        return s;
    }
}

// ---------------------------------------------------------------- Text changes
void TCustomEdit::TextChangedFromControl() {
    // The cached ASCII flag is reset before the FSettingText check, because internal changes alter
    // the text too.
    FTextAscii = -1;
    // Changes made by ReplaceRange, Undo or this method itself set FSettingText and stop here.
    if (FSettingText) return;
    // A change from outside: normalise it, forget the selection, the formats and the undo.
    String s = ApplyCharCase(FMultiLine ? NormalizeBreaks(Text()) : Text());
    if (s != Text()) {
        // The normalised text is written back only when it differs. FSettingText stops the nested
        // change from recursing into this method, and it is cleared on an exception so later
        // outside changes are still handled.
        FSettingText = true;
        try {
            TControl::SetText(s);
        } catch (...) {
            FSettingText = false;
            throw;
        }
        FSettingText = false;
    }
    if (FRich) FFormats.assign(Text().size(), FInsertFormat);
    FAnchor = FCaret = 0;
    FScrollX = 0;
    FTopLine = 0;
    FModified = false;
    FUndo.reset();
    InvalidateLayout();
    UpdateScrollBars();
    Invalidate();
    Change();
}

void TCustomEdit::ReplaceRange(size_t start, size_t length, const String& text, bool fromUser) {
    const String old = Text();
    // Out-of-range values are trimmed: with 5 bytes of text, start 3 and length 10 give a length
    // of 2; a start past the end means the end.
    start = std::min(start, old.size());
    length = std::min(length, old.size() - start);
    String inserted = FMultiLine ? NormalizeBreaks(text) : text;
    String s = old.substr(0, start) + inserted + old.substr(start + length);
    if (FRich) {
        TCharFormat f = FInsertFormat;
        // FFormats is first resized to the old length, then the replaced bytes are erased and one
        // format is inserted for each inserted byte, which keeps the vector parallel to the new
        // text.
        FFormats.resize(old.size(), FInsertFormat);
        FFormats.erase(FFormats.begin() + static_cast<std::ptrdiff_t>(start),
                       FFormats.begin() + static_cast<std::ptrdiff_t>(start + length));
        FFormats.insert(FFormats.begin() + static_cast<std::ptrdiff_t>(start), inserted.size(), f);
    }
    // Without FSettingText the CM_TEXTCHANGED handler would treat this as an outside change and
    // reset the selection and the undo.
    FSettingText = true;
    try {
        TControl::SetText(s);
    } catch (...) {
        FSettingText = false;
        throw;
    }
    FSettingText = false;
    // The caret lands after the inserted text with nothing selected: replacing "bc" in "abcd" with
    // "XYZ" puts it at 1 + 3 = 4.
    FAnchor = FCaret = start + inserted.size();
    // Only user edits set the modified flag; SetSelText passes false.
    if (fromUser) FModified = true;
    InvalidateLayout();
    UpdateScrollBars();
    ScrollCaret();
    Invalidate();
    if (s != old) Change();
}

void TCustomEdit::Change() {
    if (OnChange) OnChange(this);
}

bool TCustomEdit::EditCanModify() {
    return !FReadOnly;
}

bool TCustomEdit::EditReplace(const String& text) {
    if (!EditCanModify()) return false;
    String insert = ApplyCharCase(text);
    if (!FMultiLine) {
        // One line only: what follows a line break is dropped.
        const size_t br = insert.find_first_of("\r\n");
        if (br != String::npos) insert.resize(br);
    }
    const size_t selStart = std::min(FAnchor, FCaret), selEnd = std::max(FAnchor, FCaret);
    if (FMaxLength > 0) {
        // The limit counts characters outside the selection. For example, with a maximum of 10, 8
        // characters of text and 3 of them selected, current is 5 and room is 5, so "abcdefg" is
        // cut to "abcde".
        const size_t current = Utf8Length(Text()) - Utf8Length(Text().substr(selStart, selEnd - selStart));
        // Text set from outside can already exceed the limit; room is then 0.
        const size_t room = current >= static_cast<size_t>(FMaxLength) ? 0 : FMaxLength - current;
        if (Utf8Length(insert) > room) {
            insert.resize(Utf8Offset(insert, room));
            // The beep comes only when nothing would change; with a selection, the empty insert
            // still deletes it.
            if (insert.empty() && selStart == selEnd) {
                MessageBeep();
                return false;
            }
        }
    }
    // An edit that changes nothing leaves the undo record untouched.
    if (insert.empty() && selStart == selEnd) return false;
    // One undo level: each edit replaces the previous record.
    SaveUndo();
    if (FRich) {
        // Typed text takes the format of the character before it.
        if (selStart > 0 && selStart <= FFormats.size()) FInsertFormat = FFormats[selStart - 1];
    }
    ReplaceRange(selStart, selEnd - selStart, insert, true);
    return true;
}

// ---------------------------------------------------------------- Selection
size_t TCustomEdit::ClampPos(size_t pos) const {
    const String& s = Text();
    if (pos >= s.size()) return s.size();
    // A position inside a multi-byte character moves back to the character's lead byte.
    while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80)
        --pos;
    // Never between the CR and the LF of a line break.
    if (pos > 0 && s[pos] == '\n' && s[pos - 1] == '\r') --pos;
    return pos;
}

size_t TCustomEdit::NextPos(size_t pos) const {
    const String& s = Text();
    // A CR LF pair is one step, so the caret never stops between the CR and the LF.
    if (pos + 1 < s.size() && s[pos] == '\r' && s[pos + 1] == '\n') return pos + 2;
    return NextUtf8(s, pos);
}

size_t TCustomEdit::PrevPos(size_t pos) const {
    const String& s = Text();
    if (pos >= 2 && s[pos - 1] == '\n' && s[pos - 2] == '\r') return pos - 2;
    return PrevUtf8(s, pos);
}

size_t TCustomEdit::WordLeft(size_t pos) const {
    const String& s = Text();
    // Blanks before pos are skipped first, then the word. From the end of "foo bar" this gives 4;
    // from "foo |bar" it skips the blank and then "foo", giving 0.
    while (pos > 0 && !IsWordChar(static_cast<unsigned char>(s[PrevPos(pos)])))
        pos = PrevPos(pos);
    while (pos > 0 && IsWordChar(static_cast<unsigned char>(s[PrevPos(pos)])))
        pos = PrevPos(pos);
    return pos;
}

size_t TCustomEdit::WordRight(size_t pos) const {
    const String& s = Text();
    // The word is skipped, then the following blanks, stopping at a CR so Ctrl+Right halts at the
    // end of a line. From 0 in "foo bar" it gives 4.
    while (pos < s.size() && IsWordChar(static_cast<unsigned char>(s[pos])))
        pos = NextPos(pos);
    while (pos < s.size() && !IsWordChar(static_cast<unsigned char>(s[pos])) && s[pos] != '\r')
        pos = NextPos(pos);
    return pos;
}

Integer TCustomEdit::SelStart() const {
    return static_cast<Integer>(std::min(FAnchor, FCaret));
}

Integer TCustomEdit::SelLength() const {
    return static_cast<Integer>(std::max(FAnchor, FCaret) - std::min(FAnchor, FCaret));
}

void TCustomEdit::SetSelStart(Integer value) {
    // A negative value becomes 0, and the result is moved onto a character boundary.
    const size_t p = ClampPos(static_cast<size_t>(std::max<Integer>(0, value)));
    FAnchor = FCaret = p;
    SelChanged();
}

void TCustomEdit::SetSelLength(Integer value) {
    // The length is in bytes. The selection's start stays as the anchor; an end that falls inside
    // a character moves back to the character's lead byte, and the check below keeps the caret
    // from ending before the start.
    const size_t start = std::min(FAnchor, FCaret);
    const Integer len = std::max<Integer>(0, value);
    FAnchor = start;
    FCaret = ClampPos(start + static_cast<size_t>(len));
    if (FCaret < start) FCaret = start;
    SelChanged();
}

void TCustomEdit::SetSelection(Integer anchor, Integer caret) {
    // The anchor and the caret are set independently, so the caret may come before the anchor.
    FAnchor = ClampPos(static_cast<size_t>(std::max<Integer>(0, anchor)));
    FCaret = ClampPos(static_cast<size_t>(std::max<Integer>(0, caret)));
    SelChanged();
}

String TCustomEdit::SelText() const {
    const size_t a = std::min(FAnchor, FCaret), b = std::max(FAnchor, FCaret);
    return Text().substr(a, b - a);
}

void TCustomEdit::SetSelText(const String& value) {
    const size_t a = std::min(FAnchor, FCaret), b = std::max(FAnchor, FCaret);
    // An internal replace: it neither sets the modified flag nor saves an undo record.
    ReplaceRange(a, b - a, value, false);
}

void TCustomEdit::SelectAll() {
    FAnchor = 0;
    FCaret = Text().size();
    SelChanged();
}

void TCustomEdit::SetCaret(size_t pos, bool extend) {
    FCaret = ClampPos(pos);
    if (!extend) FAnchor = FCaret;
    SelChanged();
}

void TCustomEdit::SelChanged() {
    // The scroll is only marked as pending, so a run of selection changes costs a single scroll
    // when it is settled.
    FCaretScrollPending = true;
    Invalidate();
    SelectionChanged();
}

// ---------------------------------------------------------------- Editing commands
void TCustomEdit::Clear() {
    SetText(String());
}

void TCustomEdit::ClearSelection() {
    if (FAnchor == FCaret) return;
    // Deleting through EditReplace keeps the read-only check and saves an undo record.
    EditReplace(String());
}

void TCustomEdit::CopyToClipboard() {
    // A masked password is never copied.
    if (FPasswordChar != 0 || FAnchor == FCaret) return;
    Clipboard().SetAsText(SelText());
}

void TCustomEdit::CutToClipboard() {
    if (FPasswordChar != 0 || FAnchor == FCaret || !EditCanModify()) return;
    CopyToClipboard();
    EditReplace(String());
}

void TCustomEdit::PasteFromClipboard() {
    if (!EditCanModify()) return;
    const String text = Clipboard().AsText();
    // EditReplace cuts multi-line clipboard text at its first break in a single-line edit.
    if (!text.empty()) EditReplace(text);
}

void TCustomEdit::SaveUndo() {
    auto u = std::make_unique<TUndoRecord>();
    u->Text = Text();
    u->Formats = FFormats;
    u->Anchor = FAnchor;
    u->Caret = FCaret;
    FUndo = std::move(u);
}

void TCustomEdit::Undo() {
    if (!FUndo || !EditCanModify()) return;
    // Undoing twice restores the change, as the platform's edit boxes do.
    std::unique_ptr<TUndoRecord> u = std::move(FUndo);
    SaveUndo();
    const String old = Text();
    FSettingText = true;
    try {
        TControl::SetText(u->Text);
    } catch (...) {
        FSettingText = false;
        throw;
    }
    FSettingText = false;
    if (FRich) FFormats = u->Formats;
    // The saved positions are clamped in case they no longer fall on character boundaries.
    FAnchor = ClampPos(u->Anchor);
    FCaret = ClampPos(u->Caret);
    FModified = true;
    InvalidateLayout();
    UpdateScrollBars();
    ScrollCaret();
    Invalidate();
    if (old != Text()) Change();
}

void TCustomEdit::ClearUndo() {
    FUndo.reset();
}

// ---------------------------------------------------------------- Rich text formats
TCustomEdit::TCharFormat TCustomEdit::FormatAt(size_t pos) const {
    if (!FRich || FFormats.empty()) return FInsertFormat;
    // A position past the end uses the last byte's format; a plain edit, or an empty format
    // vector, gives FInsertFormat.
    return FFormats[std::min(pos, FFormats.size() - 1)];
}

void TCustomEdit::ApplyFormat(size_t start, size_t length, bool setColor, TColor color, bool setStyle,
                              TFontStyles style) {
    if (!FRich) return;
    // The vector is brought to the text's length so every index below is valid.
    FFormats.resize(Text().size(), FInsertFormat);
    start = std::min(start, FFormats.size());
    const size_t end = std::min(FFormats.size(), start + length);
    bool widthsChanged = false;
    for (size_t i = start; i < end; ++i) {
        if (setColor) FFormats[i].Color = color;
        if (setStyle && FFormats[i].Style != style) {
            FFormats[i].Style = style;
            widthsChanged = true;
        }
    }
    // A colour leaves every width as it was; laying the text out again for it made colouring a
    // long text run by run quadratic.
    if (widthsChanged) InvalidateLayout();
    Invalidate();
}

// ---------------------------------------------------------------- Lines
Integer TCustomEdit::LineCount() const {
    const String& s = Text();
    // Lines are the CR LF pairs plus one, so empty text has one line; lone CR or LF is not
    // counted.
    Integer n = 1;
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] == '\r' && s[i + 1] == '\n') ++n;
    return n;
}

size_t TCustomEdit::LineStart(Integer line) const {
    const String& s = Text();
    size_t pos = 0;
    for (Integer l = 0; l < line; ++l) {
        const size_t br = s.find("\r\n", pos);
        // A line number past the last line gives the end of the text.
        if (br == String::npos) return s.size();
        pos = br + 2;
    }
    return pos;
}

size_t TCustomEdit::LineEnd(Integer line) const {
    const size_t start = LineStart(line);
    const size_t br = Text().find("\r\n", start);
    return br == String::npos ? Text().size() : br;
}

Integer TCustomEdit::LineOfPos(size_t pos) const {
    const String& s = Text();
    Integer n = 0;
    pos = std::min(pos, s.size());
    // A break counts only when its CR lies before pos.
    for (size_t i = 0; i < pos && i + 1 < s.size(); ++i)
        if (s[i] == '\r' && s[i + 1] == '\n') ++n;
    return n;
}

// ---------------------------------------------------------------- Layout
TRect TCustomEdit::FormatRect() const {
    // Once SetFormatRect has been called, its rectangle is returned in place of the computed one.
    if (FHasFormatRect) return FFormatRect;
    TRect r = ClientRect();
    const Integer border = FBorderStyle == TBorderStyle::bsSingle ? 2 : 0;
    // The desktop's edits keep two pixels between frame and text, and centre a single line.
    InflateRect(r, -(border + 2), -border);
    // A control too small for its frame gets an empty rectangle rather than a negative one.
    if (r.Right < r.Left) r.Right = r.Left;
    if (r.Bottom < r.Top) r.Bottom = r.Top;
    if (!FMultiLine) {
        const Integer spare = r.Height() - LineHeight();
        if (spare > 1) r.Top += spare / 2;
    }
    return r;
}

void TCustomEdit::SetFormatRect(const TRect& rect) {
    FHasFormatRect = true;
    FFormatRect = rect;
    InvalidateLayout();
    ScrollCaret();
    Invalidate();
}

void TCustomEdit::InvalidateLayout() {
    // Layout rebuilds FLines the next time it is called.
    FLayoutValid = false;
}

Integer TCustomEdit::LineHeight() const {
    TCanvas& canvas = *Canvas();
    canvas.SetFont(Font());
    // The minimum of 1 keeps the page calculations from dividing by zero.
    return std::max<Integer>(1, MeasureHeight(canvas));
}

String TCustomEdit::DisplayText(size_t start, size_t end) const {
    String s = Text().substr(start, end - start);
    if (FPasswordChar == 0) return s;
    // A masked text shows one mask character per code point, so its width depends on the number of
    // characters, not bytes.
    return String(Utf8Length(s), FPasswordChar);
}

Integer TCustomEdit::TextWidthOf(size_t start, size_t end) const {
    if (end <= start) return 0;
    TCanvas& canvas = *Canvas();
    canvas.SetFont(Font());
    // Plain or masked text is measured in one call. Rich text is measured in runs of one style,
    // because styles such as bold change widths; colours are ignored here.
    if (!FRich || FPasswordChar != 0) return MeasureWidth(canvas, DisplayText(start, end));
    Integer w = 0;
    size_t i = start;
    while (i < end) {
        size_t j = i;
        const TCharFormat f = FormatAt(i);
        while (j < end && FormatAt(j).Style == f.Style)
            ++j;
        canvas.Font()->SetStyle(Font()->Style() + f.Style);
        w += MeasureWidth(canvas, Text().substr(i, j - i));
        i = j;
    }
    // The canvas font is put back to the control's own style after the runs.
    canvas.Font()->SetStyle(Font()->Style());
    return w;
}

void TCustomEdit::Layout() const {
    const Integer width = FormatRect().Width();
    // The width matters only for wrapping, so an unwrapped valid layout is reused at any width.
    // The cache members are written by this const method.
    if (FLayoutValid && (!FWordWrap || width == FLayoutWidth)) return;
    FLines.clear();
    FLayoutWidth = width;
    FLayoutValid = true;
    const String& s = Text();
    if (!FMultiLine) {
        FLines.push_back({0, s.size()});
        return;
    }
    size_t start = 0;
    for (;;) {
        size_t br = s.find("\r\n", start);
        const size_t end = br == String::npos ? s.size() : br;
        // Without wrapping, or with no width to wrap in, each paragraph between CR LF pairs
        // becomes one line.
        if (!FWordWrap || width <= 0) {
            FLines.push_back({start, end});
        } else {
            // Break at the last blank that fits; a word wider than the line is cut. The longest
            // prefix that fits is found by doubling and then halving its length, so a line costs
            // a few measurements of about its own length, not one per character nor one of the
            // whole rest of the paragraph.
            std::vector<size_t> bounds; // character starts of the paragraph, then its end
            for (size_t p = start; p < end; p = NextUtf8(s, p))
                bounds.push_back(p);
            bounds.push_back(end);
            const size_t last = bounds.size() - 1;
            size_t first = 0; // index of the line's first character in bounds
            while (true) {
                const size_t lineStart = bounds[first];
                auto fits = [&](size_t k) { return TextWidthOf(lineStart, bounds[k]) <= width; };
                // Largest k in [first, last] with fits(k); fits(first) holds (empty prefix).
                size_t lo = first, step = 1;
                size_t hi = last + 1; // first index known not to fit, or past the end
                // Example: a 20-character paragraph whose first 13 characters fit. Doubling tests
                // 1, 3 and 7 (all fit) and 15 (does not), so hi = 15; halving then tests 11 and 13
                // (fit) and 14 (does not), leaving lo = 13.
                while (lo + step <= last) {
                    if (!fits(lo + step)) {
                        hi = lo + step;
                        break;
                    }
                    lo += step;
                    step *= 2;
                }
                // If doubling stopped before reaching the end without a failure, the full
                // paragraph is tested once.
                if (hi == last + 1 && lo < last) {
                    if (fits(last))
                        lo = last;
                    else
                        hi = last;
                }
                while (hi - lo > 1) {
                    const size_t mid = lo + (hi - lo) / 2;
                    if (fits(mid))
                        lo = mid;
                    else
                        hi = mid;
                }
                // The rest of the paragraph fits, so it ends the paragraph's lines.
                if (lo == last) {
                    FLines.push_back({lineStart, end});
                    break;
                }
                size_t cutIndex = lo;
                // The search looks back for a blank; the cut comes after it, so the blank stays at
                // the end of the line.
                for (size_t k = lo; k > first; --k) {
                    const char c = s[bounds[k - 1]];
                    if (c == ' ' || c == '\t') {
                        cutIndex = k;
                        break;
                    }
                }
                // Without a blank, the line is cut where the text stops fitting, but it takes at
                // least one character so the loop advances even when one character is wider than
                // the line.
                if (cutIndex == first) cutIndex = first + 1;
                FLines.push_back({lineStart, bounds[cutIndex]});
                first = cutIndex;
                // Stops once no characters remain, so no empty line is added.
                if (first >= last) break;
            }
        }
        if (br == String::npos) break;
        start = br + 2;
    }
}

Integer TCustomEdit::VisualLineOf(size_t pos) const {
    Layout();
    // The last line that starts at or before pos; a position at a wrap point belongs to the
    // line that starts there.
    Integer result = 0;
    for (size_t i = 0; i < FLines.size(); ++i) {
        if (FLines[i].Start > pos) break;
        result = static_cast<Integer>(i);
    }
    return result;
}

TPoint TCustomEdit::PointFromPos(size_t pos) const {
    Layout();
    const TRect area = FormatRect();
    const Integer line = VisualLineOf(pos);
    const TVisualLine& l = FLines[static_cast<size_t>(line)];
    // A position past the line's end is measured at that end; y is taken relative to FTopLine and
    // may lie outside the area.
    const Integer x = area.Left - FScrollX + TextWidthOf(l.Start, std::min(pos, l.End));
    const Integer y = area.Top + (line - FTopLine) * LineHeight();
    return TPoint(x, y);
}

size_t TCustomEdit::PosFromPoint(const TPoint& p) const {
    Layout();
    const TRect area = FormatRect();
    Integer line = FTopLine + (p.Y - area.Top) / LineHeight();
    // Integer division truncates toward zero, so a point a few pixels above the area would land on
    // FTopLine; it is sent to the line above instead.
    if (p.Y < area.Top) line = FTopLine - 1;
    line = std::max<Integer>(0, std::min<Integer>(line, static_cast<Integer>(FLines.size()) - 1));
    const TVisualLine& l = FLines[static_cast<size_t>(line)];
    const Integer x = p.X - area.Left + FScrollX;
    size_t pos = l.Start;
    Integer prev = 0;
    while (pos < l.End) {
        const size_t next = NextUtf8(Text(), pos);
        const Integer w = TextWidthOf(l.Start, next);
        // The caret goes before a character when x lies in its left half, with the midpoint
        // rounded up. For a character spanning 10 to 17, the midpoint is 13 + 1 = 14, so x below
        // 14 stops before it.
        if (x < (prev + w) / 2 + (w - prev) % 2) break;
        prev = w;
        pos = next;
    }
    return pos;
}

bool TCustomEdit::TextIsAscii() const {
    // FTextAscii caches the answer (-1 unknown, 1 yes, 0 no) until a text change resets it.
    if (FTextAscii < 0)
        FTextAscii = std::all_of(Text().begin(), Text().end(), [](char c) { return (c & 0x80) == 0; }) ? 1 : 0;
    return FTextAscii == 1;
}

void TCustomEdit::SettleCaretScroll() {
    if (FCaretScrollPending) ScrollCaret();
}

void TCustomEdit::ScrollCaret() {
    FCaretScrollPending = false;
    Layout();
    const TRect area = FormatRect();
    if (!FMultiLine || !FWordWrap) {
        const Integer line = VisualLineOf(FCaret);
        const TVisualLine& l = FLines[static_cast<size_t>(line)];
        const Integer x = TextWidthOf(l.Start, std::min(FCaret, l.End));
        const Integer w = std::max<Integer>(1, area.Width());
        // A caret outside the view is brought back a quarter of the width inside it. With a width
        // of 100, FScrollX 100 and the caret at 250, FScrollX becomes 175 and the caret shows at
        // 75.
        if (x < FScrollX)
            FScrollX = std::max<Integer>(0, x - w / 4);
        else if (x >= FScrollX + w)
            FScrollX = x - w + w / 4;
        if (!FMultiLine && FScrollX > 0) {
            // Do not leave space after the end of the text.
            const Integer total = TextWidthOf(0, Text().size());
            // Example: a total width of 180 with FScrollX 175 leaves only 5 pixels of text, so
            // FScrollX drops to 81.
            if (total - FScrollX < w - 1) FScrollX = std::max<Integer>(0, total - w + 1);
        }
    } else {
        // Wrapped lines fit the width, so there is no horizontal scroll.
        FScrollX = 0;
    }
    if (FMultiLine) {
        const Integer page = std::max<Integer>(1, area.Height() / LineHeight());
        const Integer line = VisualLineOf(FCaret);
        // The top line moves just enough to keep the caret's line on the page.
        if (line < FTopLine)
            FTopLine = line;
        else if (line >= FTopLine + page)
            FTopLine = line - page + 1;
        UpdateScrollBars();
    }
}

void TCustomEdit::UpdateScrollBars() {
    if (!FMultiLine) return;
    Layout();
    TScrollInfo info;
    // The bars a multi-line edit asks for stay shown, greyed while the text fits, as the
    // platform's edits keep them.
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = static_cast<Integer>(FLines.size()) - 1;
    info.nPage = static_cast<Cardinal>(std::max<Integer>(1, FormatRect().Height() / LineHeight()));
    info.nPos = FTopLine;
    SetScrollInfo(SB_VERT, info);
    TScrollInfo across;
    // The horizontal bar gets only the disable flag, so it stays shown and greyed.
    across.fMask = SIF_DISABLENOSCROLL;
    SetScrollInfo(SB_HORZ, across);
}

// ---------------------------------------------------------------- Drawing
void TCustomEdit::Paint() {
    TCanvas& canvas = *Canvas();
    TRect r = ClientRect();
    if (FBorderStyle == TBorderStyle::bsSingle)
        DrawFieldFrame(canvas, r, !FMultiLine,
                       TStylePartState{.Enabled = Enabled(), .Focused = Focused(), .ReadOnly = ReadOnly()});
    canvas.Brush()->SetColor(Enabled() ? Color() : clBtnFace);
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.FillRect(r);
    // The pending scroll is settled first so FTopLine and FScrollX match the caret before anything
    // is drawn.
    SettleCaretScroll();
    Layout();
    const TRect area = FormatRect();
    const Integer lh = LineHeight();
    const bool focused = Focused();
    const bool showSel = focused || !FHideSelection;
    const size_t selA = std::min(FAnchor, FCaret), selB = std::max(FAnchor, FCaret);
    // Clipping to the format rectangle keeps scrolled text off the frame and its margins.
    const int saved = canvas.SaveClip();
    canvas.IntersectClipRect(area);
    canvas.SetFont(Font());
    for (Integer li = FTopLine; li < static_cast<Integer>(FLines.size()); ++li) {
        const Integer y = area.Top + (li - FTopLine) * lh;
        if (y >= area.Bottom) break;
        const TVisualLine& l = FLines[static_cast<size_t>(li)];
        Integer x = area.Left - FScrollX;
        size_t i = l.Start;
        while (i < l.End) {
            // A run of one format and one selection state.
            const bool sel = showSel && i >= selA && i < selB;
            const TCharFormat f = FormatAt(i);
            size_t j = i;
            // A run ends where the selection state or, in rich mode, the format changes. It
            // advances by whole characters so DisplayText counts mask characters correctly.
            while (j < l.End && (showSel && j >= selA && j < selB) == sel && (!FRich || FormatAt(j) == f))
                j = NextUtf8(Text(), j);
            const String piece = DisplayText(i, j);
            canvas.Font()->SetStyle(Font()->Style() + (FRich ? f.Style : TFontStyles()));
            TColor color = FRich && f.Color != clDefault ? f.Color : Font()->Color();
            // A disabled control draws every run in grey, whatever its format colour.
            if (!Enabled()) color = clGrayText;
            const Integer w = MeasureWidth(canvas, piece);
            if (sel) {
                canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
                // An unfocused selection that is still shown uses the button face colour with
                // normal text.
                canvas.Brush()->SetColor(focused ? clHighlight : clBtnFace);
                canvas.FillRect(TRect(x, y, x + w, y + lh));
                color = focused ? clHighlightText : clWindowText;
            }
            canvas.Brush()->SetStyle(TBrushStyle::bsClear);
            canvas.Font()->SetColor(color);
            canvas.TextOut(x, y, piece);
            x += w;
            i = j;
        }
    }
    // The per-run styles and colours are dropped before the caret is drawn.
    canvas.SetFont(Font());
    if (focused && Enabled()) {
        const TPoint c = PointFromPos(FCaret);
        canvas.Pen()->SetColor(Font()->Color());
        canvas.Pen()->SetStyle(TPenStyle::psSolid);
        canvas.Pen()->SetWidth(1);
        canvas.MoveTo(c.X, c.Y);
        canvas.LineTo(c.X, c.Y + lh);
    }
    canvas.RestoreClip(saved);
}

// ---------------------------------------------------------------- Mouse
void TCustomEdit::DoEnter() {
    TCustomControl::DoEnter();
    // Entering with the left mouse button down skips AutoSelect, so the click places the caret
    // instead.
    if (FAutoSelect && !FMultiLine && !ControlState().Contains(csLButtonDown)) SelectAll();
}

void TCustomEdit::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    if (button == mbLeft) {
        if (!Focused()) FocusIfPossible(this);
        SettleCaretScroll();
        // The second press of a double click leaves the caret alone; DblClick then selects the
        // word around the caret placed by the first click.
        if (!shift.Contains(ssDouble)) {
            SetCaret(PosFromPoint(TPoint(x, y)), shift.Contains(ssShift));
            FMouseSelecting = true;
        }
    }
    TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomEdit::MouseMove(TShiftState shift, Integer x, Integer y) {
    if (FMouseSelecting && shift.Contains(ssLeft)) {
        SettleCaretScroll();
        const size_t pos = PosFromPoint(TPoint(x, y));
        // SetCaret is called only when the position changes, which avoids a repaint for every
        // mouse move.
        if (pos != FCaret) SetCaret(pos, true);
    }
    TCustomControl::MouseMove(shift, x, y);
}

void TCustomEdit::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    if (button == mbLeft) FMouseSelecting = false;
    TCustomControl::MouseUp(button, shift, x, y);
}

void TCustomEdit::DblClick() {
    // The word under the caret.
    size_t a = FCaret, b = FCaret;
    const String& s = Text();
    // If the caret is not next to a word character, a equals b and the selection ends up empty.
    while (a > 0 && IsWordChar(static_cast<unsigned char>(s[PrevPos(a)])))
        a = PrevPos(a);
    while (b < s.size() && IsWordChar(static_cast<unsigned char>(s[b])))
        b = NextPos(b);
    FAnchor = a;
    FCaret = b;
    SelChanged();
    TCustomControl::DblClick();
}

// ---------------------------------------------------------------- Keyboard
void TCustomEdit::MoveVertical(Integer lines, bool extend) {
    SettleCaretScroll();
    Layout();
    // The caret keeps its x: the target line's position nearest that x is chosen, and the target
    // is clamped to the first and last lines.
    const TPoint p = PointFromPos(FCaret);
    const Integer target = VisualLineOf(FCaret) + lines;
    const Integer clamped =
        std::max<Integer>(0, std::min<Integer>(target, static_cast<Integer>(FLines.size()) - 1));
    const Integer y = FormatRect().Top + (clamped - FTopLine) * LineHeight();
    SetCaret(PosFromPoint(TPoint(p.X, y)), extend);
}

void TCustomEdit::KeyDown(Word& key, TShiftState shift) {
    // The inherited handler may consume the key by setting it to 0.
    TCustomControl::KeyDown(key, shift);
    if (key == 0) return;
    const bool ext = shift.Contains(ssShift);
    const bool ctrl = shift.Contains(ssCtrl);
    const size_t selA = std::min(FAnchor, FCaret), selB = std::max(FAnchor, FCaret);
    switch (key) {
    case VK_LEFT:
        // With a selection and no Shift or Ctrl, Left collapses the selection to its start and
        // Right to its end.
        if (!ext && selA != selB && !ctrl)
            SetCaret(selA, false);
        else
            SetCaret(ctrl ? WordLeft(FCaret) : PrevPos(FCaret), ext);
        break;
    case VK_RIGHT:
        if (!ext && selA != selB && !ctrl)
            SetCaret(selB, false);
        else
            SetCaret(ctrl ? WordRight(FCaret) : NextPos(FCaret), ext);
        break;
    case VK_HOME:
        // In a memo, Home and End go to the ends of the visual line; with Ctrl, or in a
        // single-line edit, they go to the ends of the text.
        if (ctrl || !FMultiLine) {
            SetCaret(0, ext);
        } else {
            Layout();
            SetCaret(FLines[static_cast<size_t>(VisualLineOf(FCaret))].Start, ext);
        }
        break;
    case VK_END:
        if (ctrl || !FMultiLine) {
            SetCaret(Text().size(), ext);
        } else {
            Layout();
            SetCaret(FLines[static_cast<size_t>(VisualLineOf(FCaret))].End, ext);
        }
        break;
    case VK_UP:
        if (FMultiLine) MoveVertical(-1, ext);
        break;
    case VK_DOWN:
        if (FMultiLine) MoveVertical(1, ext);
        break;
    case VK_PRIOR:
    case VK_NEXT:
        if (FMultiLine) {
            const Integer page = std::max<Integer>(1, FormatRect().Height() / LineHeight());
            MoveVertical(key == VK_PRIOR ? -page : page, ext);
        }
        break;
    case VK_DELETE:
        // Shift+Delete cuts the selection to the clipboard.
        if (ext && !ctrl) {
            CutToClipboard();
        } else if (selA != selB) {
            ClearSelection();
        } else if (FCaret < Text().size()) {
            // With nothing selected, the anchor is set to the next character or the end of the
            // word, so EditReplace deletes from the caret up to it.
            FAnchor = ctrl ? WordRight(FCaret) : NextPos(FCaret);
            EditReplace(String());
        }
        break;
    case VK_INSERT:
        // Ctrl+Insert copies and Shift+Insert pastes.
        if (ctrl && !ext)
            CopyToClipboard();
        else if (ext && !ctrl)
            PasteFromClipboard();
        break;
    default:
        // Ctrl shortcuts are handled only without Shift or Alt.
        if (ctrl && !ext && !shift.Contains(ssAlt)) {
            switch (key) {
            case 'A':
                SelectAll();
                break;
            case 'C':
                CopyToClipboard();
                break;
            case 'X':
                CutToClipboard();
                break;
            case 'V':
                PasteFromClipboard();
                break;
            case 'Z':
                Undo();
                break;
            default:
                break;
            }
        }
        break;
    }
}

void TCustomEdit::KeyPress(WideChar& key) {
    TCustomControl::KeyPress(key);
    if (key == 0) return;
    const char16_t c = key;
    // A high surrogate is kept until the next message brings the low half.
    if (c >= 0xD800 && c < 0xDC00) {
        GPendingHighSurrogate = c;
        return;
    }
    String s;
    if (c >= 0xDC00 && c < 0xE000) {
        // A low surrogate without a waiting high surrogate is dropped. For example, D83D followed
        // by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (GPendingHighSurrogate == 0) return;
        const char32_t cp =
            0x10000 + ((static_cast<char32_t>(GPendingHighSurrogate) - 0xD800) << 10) + (c - 0xDC00);
        GPendingHighSurrogate = 0;
        AppendUtf8(s, cp);
        EditReplace(s);
        return;
    }
    // Any other character drops a waiting high surrogate.
    GPendingHighSurrogate = 0;
    if (c == VK_BACK) {
        if (!EditCanModify()) return;
        // With nothing selected, the character before the caret (a CR LF pair counting as one) is
        // selected and then deleted; at position 0 nothing happens.
        if (FAnchor == FCaret) {
            if (FCaret == 0) return;
            FAnchor = PrevPos(FCaret);
        }
        EditReplace(String());
        return;
    }
    if (c == '\r') {
        // Enter inserts a CR LF only in a memo that wants returns; otherwise it is ignored here.
        if (FMultiLine && FWantReturns) EditReplace("\r\n");
        return;
    }
    if (c == '\t') {
        if (FMultiLine && FWantTabs) EditReplace("\t");
        return;
    }
    // Other control characters and DEL are not inserted.
    if (c < 0x20 || c == 0x7F) return;
    AppendUtf8(s, static_cast<char32_t>(c));
    EditReplace(s);
}

} // namespace plat
