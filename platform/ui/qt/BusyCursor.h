#pragma once
// The busy cursor of a command that holds the event loop up while it works (an office program
// starting, a long save).

#include <memory>

#include "platform/ui/qt/Forms.h"

namespace plat {

// For as long as it lives the screen shows the busy cursor; on the way in the windows are
// repainted where a menu or dialog just closed, so that none stays painted over them while the
// loop is held up, and on the way out the keys and clicks the user gave meanwhile are dropped
// instead of landing later wherever the focus is by then.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    class TInputSink;
    TCursor FSaved;
    std::unique_ptr<TInputSink> FSink;
};

} // namespace plat
