// TCustomMaskEdit: the picture, overwrite typing and the guarded clipboard commands.

#include "platform/ui/qt/Mask.h"

#include "platform/ui/Clipbrd.h"

namespace plat {

TCustomMaskEdit::TCustomMaskEdit(TComponent* owner) : TCustomEdit(owner) {}

void TCustomMaskEdit::ParseMask() {
    // Each parse starts again from the defaults, so a mask with fewer fields keeps none of the
    // previous mask's settings.
    FSlots.clear();
    FSaveLiterals = true;
    FBlank = '_';
    // Fields: picture ; save literals ; blank character. A ";" escaped with "\" is a literal.
    String picture;
    std::vector<String> fields;
    String current;
    for (size_t i = 0; i < FEditMask.size(); ++i) {
        const char c = FEditMask[i];
        // An escaped character keeps its backslash inside the field, so the picture loop still
        // reads it as a literal.
        if (c == '\\' && i + 1 < FEditMask.size()) {
            current += c;
            current += FEditMask[++i];
        } else if (c == ';') {
            fields.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The last field is pushed after the loop, so fields[0] always exists. An empty mask gives no
    // slots and leaves the edit unmasked.
    fields.push_back(current);
    picture = fields[0];
    if (fields.size() > 1 && fields[1] == "0") FSaveLiterals = false;
    if (fields.size() > 2 && !fields[2].empty()) FBlank = fields[2][0];
    // The case mode applies to every later slot until it is changed. '!' and the case characters
    // make no slot, so slot i is byte i of the shown text.
    int caseMode = 0;
    for (size_t i = 0; i < picture.size(); ++i) {
        const char c = picture[i];
        TSlot slot;
        slot.Case = caseMode;
        switch (c) {
        case '!':
            continue;
        case '>':
            // '>' directly followed by '<' turns case change off and uses up both characters.
            if (i + 1 < picture.size() && picture[i + 1] == '<') {
                caseMode = 0;
                ++i;
            } else {
                caseMode = 1;
            }
            continue;
        case '<':
            caseMode = -1;
            continue;
        case '\\':
            if (i + 1 < picture.size()) slot.Literal = picture[++i];
            break;
        case 'L':
            slot.Kind = TSlotKind::Letter;
            slot.Required = true;
            break;
        case 'l':
            slot.Kind = TSlotKind::Letter;
            break;
        case 'A':
            slot.Kind = TSlotKind::AlphaNum;
            slot.Required = true;
            break;
        case 'a':
            slot.Kind = TSlotKind::AlphaNum;
            break;
        case 'C':
            slot.Kind = TSlotKind::AnyChar;
            slot.Required = true;
            break;
        case 'c':
            slot.Kind = TSlotKind::AnyChar;
            break;
        case '0':
            slot.Kind = TSlotKind::Digit;
            slot.Required = true;
            break;
        case '9':
            slot.Kind = TSlotKind::Digit;
            break;
        case '#':
            slot.Kind = TSlotKind::DigitOrSign;
            break;
        case ':':
            slot.Literal = FormatSettings.TimeSeparator;
            break;
        case '/':
            slot.Literal = FormatSettings.DateSeparator;
            break;
        case '_':
            slot.Literal = ' ';
            break;
        default:
            slot.Literal = c;
            break;
        }
        FSlots.push_back(slot);
    }
}

void TCustomMaskEdit::SetEditMask(const String& value) {
    if (value == FEditMask) return;
    // The old value is read through the old slots before they are replaced, and is then fitted to
    // the new picture.
    const String old = IsMasked() ? MaskedValue() : Text();
    FEditMask = value;
    ParseMask();
    SetMaxLength(IsMasked() ? static_cast<Integer>(FSlots.size()) : 0);
    SetText(IsMasked() ? FormatValue(old) : old);
}

bool TCustomMaskEdit::Accepts(const TSlot& slot, char c) const {
    const unsigned char u = static_cast<unsigned char>(c);
    // Any byte of 0x80 or above counts as a letter, so the bytes of a multi-byte character pass
    // letter slots one at a time.
    const bool letter = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u >= 0x80;
    const bool digit = u >= '0' && u <= '9';
    switch (slot.Kind) {
    case TSlotKind::Letter:
        return letter;
    case TSlotKind::AlphaNum:
        return letter || digit;
    case TSlotKind::AnyChar:
        return u >= ' ';
    case TSlotKind::Digit:
        return digit;
    case TSlotKind::DigitOrSign:
        return digit || c == '+' || c == '-';
    case TSlotKind::Literal:
        return false;
    }
    return false;
}

String TCustomMaskEdit::FormatValue(const String& value) const {
    // Value characters fill the input positions in order; literals in the value that match the
    // picture's literals are taken as such.
    String out;
    size_t v = 0;
    for (const TSlot& slot : FSlots) {
        if (slot.Kind == TSlotKind::Literal) {
            out += slot.Literal;
            if (v < value.size() && value[v] == slot.Literal) ++v;
            continue;
        }
        char c = FBlank;
        // Characters the slot rejects are skipped, and a space leaves the position blank. With
        // picture "00/00", both "1234" and "12/34" give "12/34", and "1 34" gives "1_/34".
        while (v < value.size()) {
            const char candidate = value[v++];
            if (candidate == ' ') break;
            if (Accepts(slot, candidate)) {
                c = candidate;
                break;
            }
        }
        if (slot.Case > 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (slot.Case < 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        out += c;
    }
    return out;
}

String TCustomMaskEdit::MaskedValue() const {
    if (!IsMasked()) return Text();
    const String& text = Text();
    String out;
    // Walks the text and the slots together and stops at the shorter. With mask "00/00;0" and text
    // "1_/34", the result is "1 34".
    for (size_t i = 0; i < FSlots.size() && i < text.size(); ++i) {
        if (FSlots[i].Kind == TSlotKind::Literal) {
            if (FSaveLiterals) out += text[i];
        } else {
            out += text[i] == FBlank ? ' ' : text[i];
        }
    }
    return FSaveLiterals ? out : TrimRight(out);
}

void TCustomMaskEdit::ValidateEdit() {
    if (!IsMasked()) return;
    const String& text = Text();
    for (size_t i = 0; i < FSlots.size(); ++i)
        if (FSlots[i].Required && (i >= text.size() || text[i] == FBlank || text[i] == ' ')) {
            SetSelStart(static_cast<Integer>(i));
            throw EDBEditError("Invalid input value.  Use escape key to abandon changes");
        }
}

bool TCustomMaskEdit::EditCanModify() {
    return TCustomEdit::EditCanModify();
}

Integer TCustomMaskEdit::NextSlot(Integer from, Integer step) const {
    // The search starts at from and moves by step (1 forward, -1 back). A start outside the slots,
    // including -1, returns -1 at once.
    for (Integer i = from; i >= 0 && i < static_cast<Integer>(FSlots.size()); i += step)
        if (FSlots[static_cast<size_t>(i)].Kind != TSlotKind::Literal) return i;
    return -1;
}

bool TCustomMaskEdit::EditReplace(const String& text) {
    if (!IsMasked()) return TCustomEdit::EditReplace(text);
    if (!EditCanModify()) return false;
    // Blank the selection, then overwrite input positions from its start.
    String s = Text();
    Integer pos = SelStart();
    const Integer end = pos + SelLength();
    // Only input positions inside the selection are blanked; literals inside it stay as they are.
    for (Integer i = pos; i < end && i < static_cast<Integer>(s.size()); ++i)
        if (FSlots[static_cast<size_t>(i)].Kind != TSlotKind::Literal) s[static_cast<size_t>(i)] = FBlank;
    bool changed = SelLength() > 0;
    for (char c : text) {
        const Integer slot = NextSlot(pos, 1);
        if (slot < 0) break;
        const TSlot& sl = FSlots[static_cast<size_t>(slot)];
        // A character the next slot rejects beeps and ends the insertion, but the characters
        // already placed are kept.
        if (!Accepts(sl, c)) {
            MessageBeep();
            break;
        }
        if (sl.Case > 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (sl.Case < 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        s[static_cast<size_t>(slot)] = c;
        pos = slot + 1;
        changed = true;
    }
    if (!changed) return false;
    SetSelection(0, 0);
    // The whole text is replaced in one call; the new string has the same length and the same
    // literals as the old one.
    ReplaceRange(0, Text().size(), s, true);
    const Integer next = NextSlot(pos, 1);
    SetSelStart(next < 0 ? static_cast<Integer>(s.size()) : next);
    return true;
}

void TCustomMaskEdit::KeyDown(Word& key, TShiftState shift) {
    if (IsMasked() && key == VK_DELETE && !shift.Contains(ssShift)) {
        // Only the control-level handler runs first, so a handler can cancel the key by setting it
        // to 0. TCustomEdit's KeyDown is not called for this key.
        TCustomControl::KeyDown(key, shift);
        if (key == 0) return;
        if (EditCanModify()) {
            // Without a selection, only the position at the caret is cleared; afterwards the caret
            // goes back to the selection's start.
            if (SelLength() == 0) SetSelLength(1);
            const Integer start = SelStart();
            EditReplace(String());
            SetSelStart(start);
        }
        key = 0;
        return;
    }
    TCustomEdit::KeyDown(key, shift);
}

void TCustomMaskEdit::KeyPress(WideChar& key) {
    if (IsMasked() && key == VK_BACK) {
        if (OnKeyPress) OnKeyPress(this, key);
        if (key == 0 || !EditCanModify()) return;
        if (SelLength() == 0) {
            // With no selection, the nearest input position before the caret is cleared and
            // literals are skipped. From the first input position there is nothing to clear.
            const Integer prev = NextSlot(SelStart() - 1, -1);
            if (prev < 0) return;
            SetSelection(prev, prev + 1);
        }
        const Integer start = SelStart();
        EditReplace(String());
        SetSelStart(start);
        key = 0;
        return;
    }
    TCustomEdit::KeyPress(key);
}

void TCustomMaskEdit::CutToClipboard() {
    if (!EditCanModify()) return;
    TCustomEdit::CutToClipboard();
}

void TCustomMaskEdit::PasteFromClipboard() {
    if (!EditCanModify()) return;
    TCustomEdit::PasteFromClipboard();
}

void TCustomMaskEdit::Clear() {
    if (!EditCanModify()) return;
    // A masked edit is cleared to its picture with every input position blank, e.g. "__/__" for
    // "00/00".
    SetText(IsMasked() ? FormatValue(String()) : String());
}

} // namespace plat
