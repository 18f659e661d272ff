// What an exception tells a program: what() holds the message and the cause kept apart from it,
// while Message() and Detail() stay apart for the error boxes that show one under the other.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/runtime/SysUtils.h"

using namespace plat;

TEST(ExceptionText, WhatNamesTheCauseAfterTheMessage) {
    struct TCase {
        String Message, Detail, What;
    };
    const TCase cases[] = {
        {"There's no connection to database", "no such table: salse",
         "There's no connection to database: no such table: salse"},
        {"No cause", "", "No cause"},
        // Messages made to lead into their cause are not given a second colon.
        {"Data source open error: \r\n", "locked", "Data source open error: locked"},
        {"Error:", "bad", "Error: bad"},
        {"", "only the cause", "only the cause"},
        {"  \r\n", "only the cause", "only the cause"},
        {"Failed", "first line\nsecond line", "Failed: first line\nsecond line"},
    };
    for (const TCase& c : cases) {
        EDatabaseError e(c.Message);
        e.SetDetail(c.Detail);
        EXPECT_EQ(String(e.what()), c.What) << c.Message;
        EXPECT_EQ(e.Message(), c.Message);
        EXPECT_EQ(e.Detail(), c.Detail);
        // As a program catches it, and after a copy.
        const std::exception& plain = e;
        EXPECT_EQ(String(plain.what()), c.What);
        const EDatabaseError copy = e;
        EXPECT_EQ(String(copy.what()), c.What);
    }
    // Either part changed later is in what() at once.
    Exception e("Outer");
    e.SetDetail("inner");
    e.SetMessage("Renamed");
    EXPECT_EQ(String(e.what()), "Renamed: inner");
    e.SetDetail("");
    EXPECT_EQ(String(e.what()), "Renamed");
}

TEST(ExceptionText, ACauseTextHoldsEachPartOnce) {
    Exception inner("There's no connection to database");
    inner.SetDetail("no such table: salse");
    // The message and its own cause on the line below, as error boxes lay them out.
    EXPECT_EQ(CauseText(inner), "There's no connection to database\nno such table: salse");
    EXPECT_EQ(CauseText(Exception("plain")), "plain");
    EXPECT_EQ(CauseText(std::runtime_error("from elsewhere")), "from elsewhere");
}
