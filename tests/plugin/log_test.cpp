// The log channel: immediate delivery on the host thread, queued lines from other threads.
#include "plugin/log.h"
#include "plugin/log_callback.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Only the host thread calls the callback, so no lock is needed here.
std::vector<std::string> gLines;

void FFGL_CALL receive(const char* line) {
    gLines.emplace_back(line);
}

class Log : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogCallback(nullptr);
        fx::flushLog(); // this thread is the host thread; anything left over is dropped
        gLines.clear();
        SetLogCallback(receive);
    }
    void TearDown() override { SetLogCallback(nullptr); }
};

void logFromWorker(int count) {
    std::thread worker([count] {
        for (int i = 0; i < count; ++i) {
            fx::log("worker line %d", i);
        }
    });
    worker.join();
}

TEST_F(Log, HostThreadLinesArriveAtOnce) {
    fx::log("%s: GL init failed", "Qor FX Posterize");
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0], "Qor FX Posterize: GL init failed") << "no prefix, no line break";
}

TEST_F(Log, LongLinesAreCutTo2047Characters) {
    const std::string text(3000, 'x');
    fx::log("%s", text.c_str());
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0], text.substr(0, 2047));
}

TEST_F(Log, WorkerLinesWaitForTheNextFlushAndOnlyTheFirst32Survive) {
    logFromWorker(40);
    EXPECT_TRUE(gLines.empty()) << "a worker never calls the host";
    fx::flushLog();
    ASSERT_EQ(gLines.size(), 32u);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(gLines[static_cast<size_t>(i)], "worker line " + std::to_string(i));
    }
    gLines.clear();
    fx::flushLog();
    EXPECT_TRUE(gLines.empty()) << "each line is delivered once";
    logFromWorker(1);
    fx::flushLog();
    EXPECT_EQ(gLines, std::vector<std::string>{"worker line 0"}) << "the list has room again";
}

TEST_F(Log, WithoutCallbackLinesAreDropped) {
    SetLogCallback(nullptr);
    fx::log("dropped at once");
    logFromWorker(3);
    fx::flushLog(); // the queued lines are dropped here
    SetLogCallback(receive);
    fx::flushLog();
    EXPECT_TRUE(gLines.empty());
}

TEST_F(Log, TheLastThreadToFlushIsTheHostThread) {
    std::thread other([] {
        fx::flushLog();
        fx::log("from the new host thread");
    });
    other.join();
    // The callback ran on the other thread, which was the host thread then.
    ASSERT_EQ(gLines.size(), 1u);
    fx::log("queued on the old host thread");
    EXPECT_EQ(gLines.size(), 1u);
    fx::flushLog();
    ASSERT_EQ(gLines.size(), 2u);
    EXPECT_EQ(gLines[1], "queued on the old host thread");
}

TEST_F(Log, ConcurrentWorkersKeepTheirOrder) {
    // Two workers log while the host flushes: every delivered line is whole and each worker's
    // lines keep their order.
    std::thread a([] {
        for (int i = 0; i < 200; ++i) {
            fx::log("a %03d", i);
        }
    });
    std::thread b([] {
        for (int i = 0; i < 200; ++i) {
            fx::log("b %03d", i);
        }
    });
    for (int i = 0; i < 200; ++i) {
        fx::flushLog();
    }
    a.join();
    b.join();
    fx::flushLog();
    int lastA = -1;
    int lastB = -1;
    for (const std::string& line : gLines) {
        ASSERT_EQ(line.size(), 5u);
        const int number = std::stoi(line.substr(2));
        int& last = line[0] == 'a' ? lastA : lastB;
        EXPECT_GT(number, last);
        last = number;
    }
    EXPECT_GE(gLines.size(), 32u);
}

} // namespace
