/*
 * Checks the message runtime. SendMessage and Perform run a receiver's handler for a message
 * number at once, and fall back to DefaultHandler when none is set. PostMessage queues receiver,
 * number and parameter on the global Application(), for later delivery by ProcessMessages or, for
 * one receiver, by DeliverPostedMessages. TRecorder files each WM_PING it handles as an (id,
 * WParam) pair in a shared TLog, so one vector shows the delivery order across several receivers.
 * The queue is global, so the fixture empties it before each test, and tests that leave an endless
 * chain queued remove the handler and drain again before returning.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/runtime/Messages.h"
#include "platform/runtime/PostedMessages.h"

using namespace plat;

namespace {

// WM_PING is the only number TRecorder registers; WM_ECHO reaches DefaultHandler unless a test
// installs a handler for it.
constexpr Cardinal WM_PING = WM_USER + 1;
constexpr Cardinal WM_ECHO = WM_USER + 2;

struct TLog {
    std::vector<std::pair<int, WPARAM>> Entries; // receiver id, parameter
};

class TRecorder : public TMessageReceiver {
public:
    TRecorder(int id, TLog& log) : FId(id), FLog(log) {
        // The handler doubles the parameter into Result, so sending WM_PING with 21 returns 42.
        SetMessageHandler(WM_PING, [this](TMessage& m) {
            FLog.Entries.emplace_back(FId, m.WParam);
            m.Result = static_cast<LRESULT>(m.WParam) * 2;
        });
    }
    // Counts messages with no registered handler; the first test expects one after sending
    // WM_ECHO.
    void DefaultHandler(TMessage& m) override { ++Unhandled; }
    using TMessageReceiver::SetMessageHandler;
    int Unhandled = 0;

private:
    int FId;
    // Held by reference: each test declares the log before its recorders so that it outlives them.
    TLog& FLog;
};

class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Loops because ProcessMessages can return with messages still queued, as the
        // endless-repost test shows.
        while (Application()->HasPostedMessages())
            Application()->ProcessMessages();
    }
};

} // namespace

TEST_F(MessagesTest, sendDispatchesByNumberWithDefaultFallback) {
    TLog log;
    TRecorder r(1, log);
    EXPECT_EQ(SendMessage(&r, WM_PING, 21), 42);
    EXPECT_EQ(SendMessage(&r, WM_ECHO), 0);
    EXPECT_EQ(r.Unhandled, 1);
    // A null receiver returns 0 instead of dispatching.
    EXPECT_EQ(SendMessage(nullptr, WM_PING), 0);
    // A replacing handler can call the one it replaced, as an override calls its inherited one.
    auto inherited = r.SetMessageHandler(WM_PING, nullptr);
    r.SetMessageHandler(WM_PING, [&](TMessage& m) {
        inherited(m);
        m.Result += 1;
    });
    // Traced: the inherited handler sets Result to 1 * 2 = 2, then the new one adds 1, giving 3.
    EXPECT_EQ(r.Perform(WM_PING, 1), 3);
}

TEST_F(MessagesTest, postedMessagesArriveFifoAcrossReceiversOnlyWhenProcessed) {
    TLog log;
    TRecorder a(1, log), b(2, log);
    EXPECT_TRUE(PostMessage(&a, WM_PING, 1));
    EXPECT_TRUE(PostMessage(&b, WM_PING, 2));
    EXPECT_TRUE(PostMessage(&a, WM_PING, 3));
    EXPECT_FALSE(PostMessage(nullptr, WM_PING, 4));
    // Posting never delivers at once; nothing is logged until the queue is processed.
    EXPECT_TRUE(log.Entries.empty());
    Application()->ProcessMessages();
    EXPECT_EQ(log.Entries, (std::vector<std::pair<int, WPARAM>>{{1, 1}, {2, 2}, {1, 3}}));
}

TEST_F(MessagesTest, messageForAFreedReceiverIsDropped) {
    TLog log;
    auto gone = std::make_unique<TRecorder>(1, log);
    TRecorder stays(2, log);
    PostMessage(gone.get(), WM_PING, 1);
    PostMessage(&stays, WM_PING, 2);
    gone.reset();
    // A new receiver at the same address must not inherit the old one's messages.
    auto reborn = std::make_unique<TRecorder>(3, log);
    Application()->ProcessMessages();
    EXPECT_EQ(log.Entries, (std::vector<std::pair<int, WPARAM>>{{2, 2}}));
}

TEST_F(MessagesTest, handlerThatPostsOrFreesWhileDispatchedLosesNothing) {
    TLog log;
    TRecorder a(1, log);
    auto b = std::make_unique<TRecorder>(2, log);
    a.SetMessageHandler(WM_ECHO, [&](TMessage& m) {
        log.Entries.emplace_back(1, 100 + m.WParam);
        if (m.WParam < 3) PostMessage(&a, WM_ECHO, m.WParam + 1);
        if (m.WParam == 1) b.reset(); // b's queued message must be dropped, not delivered
    });
    PostMessage(&a, WM_ECHO, 1);
    PostMessage(b.get(), WM_PING, 7);
    PostMessage(&a, WM_PING, 8);
    Application()->ProcessMessages();
    // Traced: echo 1 logs 101, queues echo 2 at the back and frees b, so b's ping is skipped; a's
    // ping 8 follows, then echo 2 (logs 102, queues echo 3) and echo 3, all within the one call.
    EXPECT_EQ(log.Entries, (std::vector<std::pair<int, WPARAM>>{{1, 101}, {1, 8}, {1, 102}, {1, 103}}));
    EXPECT_FALSE(Application()->HasPostedMessages());
}

TEST_F(MessagesTest, oneReceiversMessagesAreDeliveredAheadOfTheQueue) {
    TLog log;
    TRecorder a(1, log), b(2, log);
    auto gone = std::make_unique<TRecorder>(3, log);
    int echoes = 0;
    a.SetMessageHandler(WM_ECHO, [&](TMessage& m) {
        log.Entries.emplace_back(1, 100 + m.WParam);
        // What a handler queues for the same receiver arrives in the same call; an endless
        // chain stops at the drain's bound.
        if (m.WParam == 1) PostMessage(&a, WM_PING, 4);
        if (m.WParam == 9 && ++echoes < 1000) PostMessage(&a, WM_ECHO, 9);
    });
    PostMessage(&b, WM_PING, 1);
    PostMessage(&a, WM_PING, 2);
    PostMessage(gone.get(), WM_PING, 3);
    PostMessage(&a, WM_ECHO, 1);
    PostMessage(&a, WM_PING, 3);
    gone.reset();
    // Only a's WM_PING entries, 2 and 3, are delivered and counted; b's ping, the freed receiver's
    // ping and a's echo stay queued.
    EXPECT_EQ(DeliverPostedMessages(&a, WM_PING), 2);
    EXPECT_EQ(log.Entries, (std::vector<std::pair<int, WPARAM>>{{1, 2}, {1, 3}}));
    log.Entries.clear();
    EXPECT_EQ(DeliverPostedMessages(&a), 2);
    // Echo 1 queues ping 4 for a, which the same call delivers, so two messages are counted.
    EXPECT_EQ(log.Entries, (std::vector<std::pair<int, WPARAM>>{{1, 101}, {1, 4}}));
    log.Entries.clear();
    EXPECT_EQ(DeliverPostedMessages(nullptr), 0);
    // The others stay queued, in their order.
    Application()->ProcessMessages();
    EXPECT_EQ(log.Entries, (std::vector<std::pair<int, WPARAM>>{{2, 1}}));

    PostMessage(&a, WM_ECHO, 9);
    // The echo handler would repost up to 999 times; the drain's bound ends it earlier, which the
    // echoes count confirms.
    EXPECT_GT(DeliverPostedMessages(&a), 1);
    EXPECT_LT(echoes, 1000);
    a.SetMessageHandler(WM_ECHO, nullptr);
    // The leftover echo now falls to DefaultHandler, so the queue empties.
    Application()->ProcessMessages();

    // A handler's exception reaches the caller; what follows it stays queued.
    a.SetMessageHandler(WM_ECHO, [](TMessage&) { throw EConvertError("bad value"); });
    PostMessage(&a, WM_ECHO);
    PostMessage(&a, WM_PING, 5);
    log.Entries.clear();
    // The throwing echo comes first, so ping 5 is neither delivered nor lost; ProcessMessages
    // below delivers it.
    EXPECT_THROW(DeliverPostedMessages(&a), EConvertError);
    EXPECT_TRUE(log.Entries.empty());
    Application()->ProcessMessages();
    EXPECT_EQ(log.Entries, (std::vector<std::pair<int, WPARAM>>{{1, 5}}));
}

TEST_F(MessagesTest, nestedProcessMessagesKeepsOrderAndEndlessRepostDoesNotHang) {
    TLog log;
    TRecorder a(1, log);
    a.SetMessageHandler(WM_ECHO, [&](TMessage& m) {
        log.Entries.emplace_back(1, 100);
        Application()->ProcessMessages();
    });
    PostMessage(&a, WM_ECHO);
    PostMessage(&a, WM_PING, 1);
    PostMessage(&a, WM_PING, 2);
    Application()->ProcessMessages();
    // The nested ProcessMessages delivers pings 1 and 2 while the echo handler is still running,
    // and the log keeps posting order.
    EXPECT_EQ(log.Entries, (std::vector<std::pair<int, WPARAM>>{{1, 100}, {1, 1}, {1, 2}}));

    int count = 0;
    a.SetMessageHandler(WM_ECHO, [&](TMessage&) {
        ++count;
        PostMessage(&a, WM_ECHO);
    });
    PostMessage(&a, WM_ECHO);
    Application()->ProcessMessages();
    EXPECT_GT(count, 1);
    // Each delivered echo queues another, so ProcessMessages stops with one still queued rather
    // than looping forever.
    EXPECT_TRUE(Application()->HasPostedMessages());
    a.SetMessageHandler(WM_ECHO, nullptr);
    Application()->ProcessMessages();
}

TEST_F(MessagesTest, exceptionInPostedHandlerGoesToHandleException) {
    TLog log;
    TRecorder a(1, log);
    a.SetMessageHandler(WM_ECHO, [](TMessage& m) {
        if (m.WParam == 1) throw EConvertError("bad value");
        throw EAbort("aborted");
    });
    int before = Application()->HandledExceptionCount();
    String shown;
    // ProcessMessages catches exceptions from posted handlers and passes them to OnException;
    // EAbort is neither shown nor counted, so the count rises by one only.
    Application()->OnException = [&](const Exception& e) { shown = e.Message(); };
    PostMessage(&a, WM_ECHO, 1);
    PostMessage(&a, WM_ECHO, 2); // EAbort is silent
    PostMessage(&a, WM_PING, 5);
    Application()->ProcessMessages();
    Application()->OnException = nullptr;
    EXPECT_EQ(shown, "bad value");
    EXPECT_EQ(Application()->LastExceptionMessage(), "bad value");
    EXPECT_EQ(Application()->HandledExceptionCount(), before + 1);
    // Only ping 5 is logged; both echoes throw before logging anything.
    EXPECT_EQ(log.Entries.size(), 1u); // the queue went on after the exception
}

TEST(ScreenCursor, isASingleSlotReportedToTheHook) {
    std::vector<TCursor> applied;
    // The hook sees every call, even one repeating the current cursor, while ScreenCursor keeps
    // only the last value.
    SetScreenCursorHook([&](TCursor c) { applied.push_back(c); });
    SetScreenCursor(crHourGlass);
    SetScreenCursor(crHourGlass);
    EXPECT_EQ(ScreenCursor(), crHourGlass);
    SetScreenCursor(crDefault);
    EXPECT_EQ(ScreenCursor(), crDefault);
    // Cleared before applied goes out of scope, so later cursor changes do not reach a destroyed
    // vector.
    SetScreenCursorHook(nullptr);
    EXPECT_EQ(applied, (std::vector<TCursor>{crHourGlass, crHourGlass, crDefault}));
}
