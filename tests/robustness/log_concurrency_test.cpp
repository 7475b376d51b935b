// The log channel under load: eight worker threads log as fast as they can while the host
// thread flushes once per frame. Lines reach the host only on its own thread; between two
// flushes the first 32 queued lines survive and later ones are dropped, never earlier ones.
#include "ffgl/ffgl_types.h"
#include "plugin/log.h"
#include "plugin/log_callback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWorkers = 8;
constexpr size_t kQueueLimit = 32; // lines kept between two flushes
constexpr int kFrames = 400;
constexpr int kOverflowEvery = 25; // frames on which the host waits until the queue overflows

struct Delivery {
    std::string text;
    std::thread::id thread;
};

std::mutex gDeliveredMutex;
std::vector<Delivery> gDelivered;

void FFGL_CALL receive(const char* line) {
    std::lock_guard<std::mutex> lock(gDeliveredMutex);
    gDelivered.push_back({line != nullptr ? line : "(null)", std::this_thread::get_id()});
}

size_t deliveredCount() {
    std::lock_guard<std::mutex> lock(gDeliveredMutex);
    return gDelivered.size();
}

std::vector<Delivery> takeDelivered() {
    std::lock_guard<std::mutex> lock(gDeliveredMutex);
    std::vector<Delivery> taken;
    taken.swap(gDelivered);
    return taken;
}

// A worker line "w<worker> <sequence>", parsed back.
struct WorkerLine {
    int worker = -1;
    long sequence = -1;
};

bool parseWorkerLine(const std::string& text, WorkerLine& line) {
    return std::sscanf(text.c_str(), "w%d %ld", &line.worker, &line.sequence) == 2;
}

class LogChannel : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogCallback(receive);
        fx::flushLog(); // this thread is the host thread from here on
        takeDelivered();
    }
    void TearDown() override { SetLogCallback(nullptr); }
};

TEST_F(LogChannel, EightWorkersAndAFlushingHostLoseOnlyLinesBeyondThe32nd) {
    std::atomic<bool> stop{false};
    std::atomic<long> loggedTotal{0};
    std::vector<long> logged(kWorkers, 0);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([w, &stop, &loggedTotal, &logged] {
            long n = 0;
            while (!stop.load()) {
                // Bursts of a few lines, then a short pause: some frames see a handful of lines,
                // others overflow.
                const int burst = 1 + static_cast<int>((n * 7 + w) % 5);
                for (int i = 0; i < burst; ++i) {
                    fx::log("w%d %ld", w, n++);
                    loggedTotal.fetch_add(1);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(50 + 37 * w));
            }
            logged[static_cast<size_t>(w)] = n;
        });
    }

    // Each flush delivers one batch; batch b holds the deliveries [starts[b], starts[b + 1]).
    std::vector<size_t> batchStarts;
    long loggedAtFlush = 0;
    int hostLinesLate = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        if (frame % kOverflowEvery == kOverflowEvery - 1) {
            // A slow frame: wait until more lines are queued than the channel keeps.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // The margin covers lines queued before the last flush but counted after it (a
            // worker counts a line after logging it): at most one per worker.
            while (loggedTotal.load() - loggedAtFlush <= static_cast<long>(kQueueLimit) + 16 &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        batchStarts.push_back(deliveredCount());
        fx::flushLog();
        loggedAtFlush = loggedTotal.load();
        // A line of the host thread's own goes out at once, not at the next frame.
        const size_t before = deliveredCount();
        fx::log("host %d", frame);
        hostLinesLate += deliveredCount() == before + 1 ? 0 : 1;
    }
    stop.store(true);
    for (std::thread& t : workers) {
        t.join();
    }
    batchStarts.push_back(deliveredCount());
    fx::flushLog();
    batchStarts.push_back(deliveredCount());

    const std::vector<Delivery> delivered = takeDelivered();
    EXPECT_EQ(hostLinesLate, 0);

    // Sort the deliveries into batches, counting worker lines only (host lines come at once).
    std::vector<size_t> batchOf(delivered.size(), 0);
    std::vector<size_t> workerLinesInBatch(batchStarts.size(), 0);
    std::vector<std::vector<long>> sequences(kWorkers);
    std::vector<std::vector<size_t>> sequenceBatches(kWorkers);
    int offThread = 0;
    int hostLines = 0;
    size_t batch = 0;
    for (size_t i = 0; i < delivered.size(); ++i) {
        while (batch + 1 < batchStarts.size() && i >= batchStarts[batch + 1]) {
            ++batch;
        }
        offThread += delivered[i].thread == std::this_thread::get_id() ? 0 : 1;
        WorkerLine line;
        if (!parseWorkerLine(delivered[i].text, line)) {
            ++hostLines;
            continue;
        }
        ASSERT_TRUE(line.worker >= 0 && line.worker < kWorkers) << delivered[i].text;
        ++workerLinesInBatch[batch];
        sequences[static_cast<size_t>(line.worker)].push_back(line.sequence);
        sequenceBatches[static_cast<size_t>(line.worker)].push_back(batch);
    }
    EXPECT_EQ(offThread, 0) << "lines delivered on a thread other than the host's";
    EXPECT_EQ(hostLines, kFrames);

    size_t fullBatches = 0;
    size_t partialBatches = 0;
    for (size_t count : workerLinesInBatch) {
        EXPECT_LE(count, kQueueLimit);
        fullBatches += count == kQueueLimit ? 1 : 0;
        partialBatches += count > 0 && count < kQueueLimit ? 1 : 0;
    }
    // Both situations really happened, or the checks below prove little.
    EXPECT_GE(fullBatches, static_cast<size_t>(kFrames / kOverflowEvery));
    EXPECT_GT(partialBatches, 0u);

    // Per worker: lines arrive once each and in the order logged. A line may be missing only
    // because the queue was full when it was logged: then every later line of that interval is
    // missing too, so the next line delivered comes in a later batch, after a full one.
    const auto hasFullBatch = [&](size_t from, size_t to) {
        for (size_t b = from; b < to; ++b) {
            if (workerLinesInBatch[b] == kQueueLimit) {
                return true;
            }
        }
        return false;
    };
    long deliveredLines = 0;
    long loggedLines = 0;
    for (size_t w = 0; w < kWorkers; ++w) {
        const std::vector<long>& seq = sequences[w];
        const std::vector<size_t>& in = sequenceBatches[w];
        deliveredLines += static_cast<long>(seq.size());
        loggedLines += logged[w];
        long expected = 0;
        size_t previousBatch = 0;
        for (size_t i = 0; i < seq.size(); ++i) {
            ASSERT_GE(seq[i], expected) << "worker " << w << " line repeated or out of order";
            if (seq[i] > expected) {
                ASSERT_TRUE(i == 0 || in[i] > previousBatch)
                    << "worker " << w << " lost line " << expected
                    << " but a later line of the same interval arrived";
                ASSERT_TRUE(hasFullBatch(i == 0 ? 0 : previousBatch, in[i]))
                    << "worker " << w << " lost line " << expected << " with room in the queue";
            }
            expected = seq[i] + 1;
            previousBatch = in[i];
        }
        if (expected < logged[w]) {
            EXPECT_TRUE(hasFullBatch(seq.empty() ? 0 : previousBatch, workerLinesInBatch.size()))
                << "worker " << w << " lost its last lines with room in the queue";
        }
    }
    std::printf("%ld lines logged, %ld delivered, %zu full and %zu partial batches\n", loggedLines,
                deliveredLines, fullBatches, partialBatches);
}

TEST_F(LogChannel, CallbackSwitchedWhileWorkersLogIsRaceFree) {
    // Hosts may remove and reinstall their callback at any time; workers keep queueing.
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([w, &stop] {
            for (long n = 0; !stop.load(); ++n) {
                fx::log("w%d %ld", w, n);
                std::this_thread::yield();
            }
        });
    }
    for (int frame = 0; frame < 200; ++frame) {
        SetLogCallback(frame % 3 == 0 ? nullptr : receive);
        fx::flushLog();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    stop.store(true);
    for (std::thread& t : workers) {
        t.join();
    }
    SetLogCallback(receive);
    fx::flushLog();
    for (const Delivery& d : takeDelivered()) {
        EXPECT_EQ(d.thread, std::this_thread::get_id());
    }
}

} // namespace
