/*
 * Tests the process-wide message sink. A Capture collects reports in order and restores any outer
 * Capture when it ends. SetHandler swaps the handler and returns the previous one, and an empty
 * handler brings back the default writer to standard error. Handler calls run one at a time across
 * threads, yet a handler may call Report itself without deadlocking.
 */
#include "platform/sink/message_sink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace orvalis::sink;
using ::testing::ElementsAre;

TEST(MessageSink, CaptureKeepsTextCaptionAndSeverityInOrder) {
    Capture cap;
    Report("first", "Stockroll", Severity::Warning);
    Report("second");
    auto msgs = cap.Messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].text, "first");
    EXPECT_EQ(msgs[0].caption, "Stockroll");
    EXPECT_EQ(msgs[0].severity, Severity::Warning);
    EXPECT_EQ(msgs[1].severity, Severity::Error);
    EXPECT_THAT(cap.Texts(), ElementsAre("first", "second"));
    cap.Clear();
    EXPECT_TRUE(cap.Texts().empty());
}

TEST(MessageSink, NestedCaptureRestoresTheOuterOne) {
    Capture outer;
    {
        Capture inner;
        Report("inner only");
        EXPECT_THAT(inner.Texts(), ElementsAre("inner only"));
    }
    Report("outer again");
    EXPECT_THAT(outer.Texts(), ElementsAre("outer again"));
}

TEST(MessageSink, SetHandlerReturnsPreviousAndEmptyRestoresDefault) {
    std::vector<std::string> got;
    Handler old = SetHandler([&](const Message& m) { got.push_back(m.caption + "|" + m.text); });
    Report("x", "C");
    Handler mine = SetHandler(std::move(old));
    ASSERT_TRUE(mine);
    EXPECT_THAT(got, ElementsAre("C|x"));

    // The default handler writes "caption: text" to standard error.
    Handler prev = SetHandler({});
    ::testing::internal::CaptureStderr();
    Report("disk full", "Lumabridge");
    std::string err = ::testing::internal::GetCapturedStderr();
    SetHandler(std::move(prev));
    EXPECT_EQ(err, "Lumabridge: disk full\n");
}

TEST(MessageSink, HandlerRunsOneReportAtATimeAndMayReportItself) {
    Capture cap;
    int running = 0;
    int maxRunning = 0;
    // running and maxRunning are plain ints that are safe only because handler calls are
    // serialized, and that is the property under test.
    Handler prev = SetHandler([&](const Message& m) {
        ++running;
        maxRunning = std::max(maxRunning, running);
        if (m.text == "outer") {
            Report("nested");  // must not deadlock
        }
        --running;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads times 200 reports give many chances for overlapping handler calls.
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) {
                Report("x");
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(maxRunning, 1);
    Report("outer");
    // The nested Report runs on the same thread while the outer call is still active, so it counts
    // as a second running call.
    EXPECT_EQ(maxRunning, 2);  // the nested report ran inside the outer one
    SetHandler(std::move(prev));
}
