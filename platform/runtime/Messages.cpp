#include "platform/runtime/Messages.h"
#include "platform/runtime/PostedMessages.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <unordered_map>

namespace plat {

namespace {

// A posted message remembers the serial number of its receiver, so a message for a receiver that
// was freed is dropped even when a new receiver has since been allocated at the same address.
struct TPostedMessage {
    TMessageReceiver* Receiver;
    UInt64 Serial;
    UInt64 Sequence;
    TMessage Message;
};

struct TMessageQueue {
    std::deque<TPostedMessage> Posted;
    std::unordered_map<const TMessageReceiver*, UInt64> Live;
    UInt64 NextSerial = 1;
    UInt64 NextSequence = 1;
};

// Created on first use and never freed, so receivers that outlive static destruction at exit
// still find it.
TMessageQueue& Queue() {
    static TMessageQueue* queue = new TMessageQueue;
    return *queue;
}

// Enough for any chain of messages that handlers post in reply to each other; a handler that
// re-posts forever leaves the rest for the next drain instead of hanging its caller.
constexpr int kMaxDrainRounds = 64;

struct TCursorSlot {
    TCursor Cursor = crDefault;
    std::function<void(TCursor)> Hook;
};

TCursorSlot& CursorSlot() {
    static TCursorSlot* slot = new TCursorSlot;
    return *slot;
}

} // namespace

// ---------------------------------------------------------------- TMessageReceiver

struct TMessageReceiver::Handlers {
    // Shared so that a handler that replaces or removes itself while running stays alive
    // until it returns.
    std::unordered_map<Cardinal, std::shared_ptr<THandler>> ByNumber;
};

TMessageReceiver::TMessageReceiver() {
    TMessageQueue& q = Queue();
    q.Live[this] = q.NextSerial++;
}

TMessageReceiver::~TMessageReceiver() {
    Queue().Live.erase(this);
    delete FHandlers;
}

void TMessageReceiver::Dispatch(TMessage& message) {
    if (FHandlers != nullptr) {
        auto it = FHandlers->ByNumber.find(message.Msg);
        if (it != FHandlers->ByNumber.end()) {
            std::shared_ptr<THandler> handler = it->second;
            (*handler)(message);
            return;
        }
    }
    DefaultHandler(message);
}

LRESULT TMessageReceiver::Perform(Cardinal msg, WPARAM wParam, LPARAM lParam) {
    TMessage message;
    message.Msg = msg;
    message.WParam = wParam;
    message.LParam = lParam;
    Dispatch(message);
    return message.Result;
}

TMessageReceiver::THandler TMessageReceiver::SetMessageHandler(Cardinal msg, THandler handler) {
    if (FHandlers == nullptr) FHandlers = new Handlers;
    THandler previous;
    auto it = FHandlers->ByNumber.find(msg);
    if (it != FHandlers->ByNumber.end()) {
        previous = *it->second;
        FHandlers->ByNumber.erase(it);
    }
    if (handler) FHandlers->ByNumber.emplace(msg, std::make_shared<THandler>(std::move(handler)));
    return previous;
}

bool TMessageReceiver::HasMessageHandler(Cardinal msg) const {
    return FHandlers != nullptr && FHandlers->ByNumber.count(msg) != 0;
}

// ---------------------------------------------------------------- Send and post

LRESULT SendMessage(TMessageReceiver* receiver, Cardinal msg, WPARAM wParam, LPARAM lParam) {
    if (receiver == nullptr) return 0;
    return receiver->Perform(msg, wParam, lParam);
}

bool PostMessage(TMessageReceiver* receiver, Cardinal msg, WPARAM wParam, LPARAM lParam) {
    if (receiver == nullptr) return false;
    TMessageQueue& q = Queue();
    auto live = q.Live.find(receiver);
    if (live == q.Live.end()) return false;
    TPostedMessage posted{receiver, live->second, q.NextSequence++, TMessage{}};
    posted.Message.Msg = msg;
    posted.Message.WParam = wParam;
    posted.Message.LParam = lParam;
    q.Posted.push_back(posted);
    if (IEventLoopBackend* backend = Application()->Backend()) backend->WakeUp();
    return true;
}

int DeliverPostedMessages(TMessageReceiver* receiver, Cardinal msg) {
    if (receiver == nullptr) return 0;
    TMessageQueue& q = Queue();
    auto wanted = [&](const TPostedMessage& posted, UInt64 roundEnd) {
        return posted.Sequence < roundEnd && posted.Receiver == receiver &&
               (msg == 0 || posted.Message.Msg == msg);
    };
    int delivered = 0;
    for (int round = 0; round < kMaxDrainRounds; ++round) {
        const UInt64 roundEnd = q.NextSequence;
        bool any = false;
        for (;;) {
            // Searched afresh each time: a handler may have taken or added messages meanwhile.
            auto it = std::find_if(q.Posted.begin(), q.Posted.end(),
                                   [&](const TPostedMessage& posted) { return wanted(posted, roundEnd); });
            if (it == q.Posted.end()) break;
            TPostedMessage posted = *it;
            q.Posted.erase(it);
            auto live = q.Live.find(posted.Receiver);
            if (live == q.Live.end() || live->second != posted.Serial) continue;
            any = true;
            ++delivered;
            posted.Receiver->Dispatch(posted.Message);
        }
        if (!any) break;
    }
    return delivered;
}

// ---------------------------------------------------------------- TApplication

TApplication* Application() {
    static TApplication* application = new TApplication;
    return application;
}

int TApplication::DispatchPostedMessages() {
    TMessageQueue& q = Queue();
    int delivered = 0;
    for (int round = 0; round < kMaxDrainRounds && !q.Posted.empty(); ++round) {
        // One round delivers what was queued when it began; a nested drain started by a handler
        // takes from the same front, so the order across receivers stays first in, first out.
        const UInt64 roundEnd = q.NextSequence;
        while (!q.Posted.empty() && q.Posted.front().Sequence < roundEnd) {
            TPostedMessage posted = q.Posted.front();
            q.Posted.pop_front();
            auto live = q.Live.find(posted.Receiver);
            if (live == q.Live.end() || live->second != posted.Serial) continue;
            try {
                posted.Receiver->Dispatch(posted.Message);
            } catch (...) {
                HandleException(std::current_exception());
            }
            ++delivered;
        }
    }
    return delivered;
}

bool TApplication::HasPostedMessages() const {
    return !Queue().Posted.empty();
}

void TApplication::ProcessMessages() {
    if (FBackend != nullptr) {
        try {
            FBackend->ProcessEvents();
        } catch (...) {
            HandleException(std::current_exception());
        }
    }
    DispatchPostedMessages();
}

void TApplication::HandleException(std::exception_ptr e) {
    if (!e) return;
    auto report = [this](const Exception& ex) {
        FLastExceptionMessage = ex.Message();
        ++FHandledExceptions;
        if (OnException)
            OnException(ex);
        else if (FBackend != nullptr)
            FBackend->ShowException(ex);
    };
    try {
        std::rethrow_exception(e);
    } catch (const EAbort&) {
        // The silent exception: it ends an operation without telling the user.
        return;
    } catch (const Exception& ex) {
        report(ex);
    } catch (const std::exception& ex) {
        report(Exception(ex.what()));
    } catch (...) {
        report(Exception("Unknown exception"));
    }
}

void TApplication::Run() {
    FTerminated = false;
    if (FBackend != nullptr) {
        FBackend->RunLoop();
        return;
    }
    // Without an event loop nothing but the queue can produce work, so run until it is empty.
    while (!FTerminated && HasPostedMessages())
        DispatchPostedMessages();
}

void TApplication::Terminate() {
    FTerminated = true;
    if (FBackend != nullptr) FBackend->Quit();
}

namespace {

TMessageBoxHook& MessageBoxHook() {
    static TMessageBoxHook hook;
    return hook;
}

} // namespace

void SetMessageBoxHook(TMessageBoxHook hook) {
    MessageBoxHook() = std::move(hook);
}

Integer TApplication::MessageBox(const String& text, const String& caption, Cardinal flags) {
    const TMessageBoxHook& hook = MessageBoxHook();
    return hook ? hook(text, caption, flags) : 0;
}

// ---------------------------------------------------------------- Screen cursor

TCursor ScreenCursor() {
    return CursorSlot().Cursor;
}

void SetScreenCursor(TCursor cursor) {
    TCursorSlot& slot = CursorSlot();
    slot.Cursor = cursor;
    if (slot.Hook) slot.Hook(cursor);
}

void SetScreenCursorHook(std::function<void(TCursor)> hook) {
    CursorSlot().Hook = std::move(hook);
}

} // namespace plat
