#pragma once
// The clipboard as the edit controls use it: plain text only. Without a window system the text
// stays inside the process; the Qt backend connects it to the desktop's clipboard.

#include <functional>

#include "platform/runtime/System.h"

namespace plat {

class TClipboard {
public:
    String AsText() const;
    void SetAsText(const String& text);
    bool HasText() const;
    void Clear();
};

TClipboard& Clipboard();

// What the window system offers in place of the in-process store.
struct TClipboardBackend {
    std::function<String()> GetText;
    std::function<void(const String&)> SetText;
};
// Empty functions restore the in-process store.
void SetClipboardBackend(TClipboardBackend backend);

} // namespace plat
