// TCustomMemo and the string list that shows its text as lines.

#include "platform/ui/qt/StdCtrls.h"

namespace plat {

// The memo's lines: line i is the text between the i-th and (i+1)-th CR LF. A final empty line
// (text ending in a line break) is not counted, so adding a line after the last one and reading
// the lines back gives what was added.
class TMemoStrings : public TStrings {
public:
    explicit TMemoStrings(TCustomMemo* memo) : FMemo(memo) {}

    // Appending at index == count adds "s" plus a break after the last line, and any other index
    // inserts "s" plus a break at that line's start, so the old line moves down. For example,
    // "a\r\nb" (count 2) with Insert(2, "c") gives "a\r\nb\r\nc\r\n", and the count is 3 because
    // the trailing break is not counted.
    void Insert(int index, const String& s) override {
        const int count = GetCount();
        if (index < 0 || index > count) Error("List index out of bounds (%d)", index);
        String text = FMemo->Text();
        if (index == count) {
            // Appending: a text without a final break gets one first.
            if (!text.empty() && (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0))
                text += "\r\n";
            text += s + "\r\n";
        } else {
            const size_t pos = FMemo->LineStart(index);
            text.insert(pos, s + "\r\n");
        }
        FMemo->SetText(text);
    }

    void Delete(int index) override {
        const int count = GetCount();
        if (index < 0 || index >= count) Error("List index out of bounds (%d)", index);
        String text = FMemo->Text();
        const size_t start = FMemo->LineStart(index);
        size_t end = FMemo->LineEnd(index);
        if (end < text.size()) end += 2;
        text.erase(start, end - start);
        FMemo->SetText(text);
    }

    void Clear() override { FMemo->SetText(String()); }

    String Text() const override { return FMemo->Text(); }

    void SetText(std::string_view text) override { FMemo->SetText(String(text)); }

protected:
    String Get(int index) const override {
        if (index < 0 || index >= GetCount()) Error("List index out of bounds (%d)", index);
        const size_t start = FMemo->LineStart(index);
        // The line's text runs from its start up to its break, and the break itself is left out.
        return FMemo->Text().substr(start, FMemo->LineEnd(index) - start);
    }

    // The memo's LineCount also counts the empty line after a final CR LF, so that line is
    // subtracted here to match the rule in the class comment.
    int GetCount() const override {
        const String& text = FMemo->Text();
        // Empty text counts as no lines, not as one empty line.
        if (text.empty()) return 0;
        int n = FMemo->LineCount();
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) --n;
        return n;
    }

    void Put(int index, const String& s) override {
        if (index < 0 || index >= GetCount()) Error("List index out of bounds (%d)", index);
        String text = FMemo->Text();
        const size_t start = FMemo->LineStart(index);
        // Only the line's characters are replaced, so its break stays and the count is unchanged
        // unless "s" holds breaks.
        text.replace(start, FMemo->LineEnd(index) - start, s);
        FMemo->SetText(text);
    }

private:
    // The memo this list reads and writes. The memo owns the list through FLines, so the list
    // never outlives it.
    TCustomMemo* FMemo;
};

TCustomMemo::TCustomMemo(TComponent* owner)
    : TCustomEdit(owner), FLines(std::make_unique<TMemoStrings>(this)) {
    SetMultiLine(true);
    SetWordWrapping(true);
    SetAutoSelect(false);
    // The position is kept and only the default size of 185 by 89 is set.
    SetBounds(Left(), Top(), 185, 89);
}

TCustomMemo::~TCustomMemo() = default;

void TCustomMemo::SetLines(const TStrings* lines) {
    FLines->Assign(lines);
}

void TCustomMemo::SetScrollBars(TScrollStyle value) {
    if (value == FScrollBars) return;
    FScrollBars = value;
    // Scroll bars are window styles set in CreateParams, so they take effect only once the window
    // is created again.
    RecreateWnd();
    UpdateScrollBars();
}

void TCustomMemo::CreateParams(TCreateParams& params) {
    TCustomEdit::CreateParams(params);
    if (FScrollBars == TScrollStyle::ssVertical || FScrollBars == TScrollStyle::ssBoth)
        params.Style |= WS_VSCROLL;
    if (FScrollBars == TScrollStyle::ssHorizontal || FScrollBars == TScrollStyle::ssBoth)
        params.Style |= WS_HSCROLL;
}

TPoint TCustomMemo::CaretPos() const {
    const size_t caret = static_cast<size_t>(CaretPosition());
    // The caret's column is its offset from the start of its line, and its row is the line index.
    const Integer line = LineOfPos(caret);
    return TPoint(static_cast<Integer>(caret - LineStart(line)), line);
}

void TCustomMemo::SetCaretPos(const TPoint& pos) {
    // The line is clamped to [0, LineCount-1] and the column to [0, line length]. For example,
    // (50, 2) on a line starting at 20 and ending at 30 puts the caret at 30.
    const Integer line = std::max<Integer>(0, std::min<Integer>(pos.Y, LineCount() - 1));
    const size_t start = LineStart(line);
    const size_t end = LineEnd(line);
    SetSelStart(
        static_cast<Integer>(std::min(end, start + static_cast<size_t>(std::max<Integer>(0, pos.X)))));
}

} // namespace plat
