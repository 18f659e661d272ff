// The clipboard: the installed backend, or a string kept in the process.

#include "platform/ui/Clipbrd.h"

namespace plat {

namespace {
// LocalText holds the text only while no backend function is installed for it. GetText decides
// reads and SetText decides writes, each tested on its own.
struct TClipboardState {
    String LocalText;
    TClipboardBackend Backend;
};
TClipboardState& State() {
    // Allocated once and never deleted, so calls made during static destruction still find it.
    static auto* state = new TClipboardState;
    return *state;
}
} // namespace

String TClipboard::AsText() const {
    const TClipboardState& s = State();
    return s.Backend.GetText ? s.Backend.GetText() : s.LocalText;
}

void TClipboard::SetAsText(const String& text) {
    TClipboardState& s = State();
    if (s.Backend.SetText)
        s.Backend.SetText(text);
    else
        s.LocalText = text;
}

// An empty text counts as no text.
bool TClipboard::HasText() const {
    return !AsText().empty();
}

void TClipboard::Clear() {
    SetAsText(String());
}

TClipboard& Clipboard() {
    static TClipboard clipboard;
    return clipboard;
}

void SetClipboardBackend(TClipboardBackend backend) {
    State().Backend = std::move(backend);
}

} // namespace plat
