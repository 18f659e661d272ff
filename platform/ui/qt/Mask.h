#pragma once
// An edit box with an input mask. The mask has up to three fields separated by ";": the picture,
// whether literals are kept in the value ("0" drops them, anything else keeps them) and the
// character shown for blank positions ("_" by default). Picture characters: L and l a letter
// (required, optional), A and a a letter or digit, C and c any character, 0 and 9 a digit, # a
// digit or sign (optional), > and < upper- and lower-case what follows, <> no case change,
// \ takes the next character literally, ! keeps leading blanks; anything else is a literal.
// With a mask, typing overwrites the positions of the picture and never moves the literals.

#include "platform/ui/qt/StdCtrls.h"

namespace plat {

PLAT_DECLARE_EXCEPTION(EDBEditError, Exception);

class TCustomMaskEdit : public TCustomEdit {
public:
    explicit TCustomMaskEdit(TComponent* owner);

    const String& EditMask() const { return FEditMask; }
    // Changing the mask reformats the text.
    void SetEditMask(const String& value);
    bool IsMasked() const { return !FSlots.empty(); }
    // The text with literals and blank characters, as shown (equal to Text).
    const String& EditText() const { return Text(); }
    // The value: without a mask the text; with a mask the typed characters, with the literals
    // when the mask keeps them, and blanks as spaces.
    String MaskedValue() const;
    // Raises EDBEditError when a required position is empty.
    virtual void ValidateEdit();
    // Whether the user may change the text now (the base: not read-only).
    bool EditCanModify() override;
    void CutToClipboard() override;
    void PasteFromClipboard() override;
    void Clear() override;

protected:
    bool EditReplace(const String& text) override;
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyPress(WideChar& key) override;

private:
    enum class TSlotKind { Literal, Letter, AlphaNum, AnyChar, Digit, DigitOrSign };
    struct TSlot {
        TSlotKind Kind = TSlotKind::Literal;
        bool Required = false;
        int Case = 0; // 1 upper, -1 lower
        char Literal = 0;
    };
    void ParseMask();
    String FormatValue(const String& value) const;
    bool Accepts(const TSlot& slot, char c) const;
    // Byte position of slot i in the text (every position is one byte: masks hold ASCII).
    Integer NextSlot(Integer from, Integer step) const;
    String FEditMask;
    std::vector<TSlot> FSlots;
    bool FSaveLiterals = true;
    char FBlank = '_';
};

class TMaskEdit : public TCustomMaskEdit {
public:
    using TCustomMaskEdit::TCustomMaskEdit;
};

} // namespace plat
