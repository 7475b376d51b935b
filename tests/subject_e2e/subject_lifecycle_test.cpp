// The subject worker's life as a host ends it, through plugMain with the subject probe: the
// host's de-instantiation (DeInitGL, then destruction) joins the worker whether it is waiting
// for a frame or in the middle of an analysis, and two hundred instances with running workers
// leave no thread, GL object or heap block behind. Linux: threads are read from /proc, GL objects
// counted by the census. Usage: qorfx_subject_lifecycle_test <QORFX_SubjectProbe>.
#include "tests/subject_e2e/probe_session.h"
#include "tests/subject_e2e/subject_photos.h"
#include "tests/support/gl_object_census.h"
#include "tests/support/leak_check.h"
#include "tests/support/plugin_environment.h"
#include "tests/support/process_threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace subjecttest {
namespace {

// The one thread the probe instance started, or null when there is none (yet) or several.
std::optional<ThreadState> workerOf(const std::vector<ThreadState>& before) {
    const std::vector<ThreadState> added = newThreads(before, processThreads());
    if (added.size() != 1) {
        return std::nullopt;
    }
    return added.front();
}

// Whether the worker sleeps with nothing to do: asleep, and no CPU time spent over a while.
bool workerRestsAt(int id) {
    const std::optional<ThreadState> first = threadState(id);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::optional<ThreadState> second = threadState(id);
    return first && second && first->state == 'S' && second->state == 'S' &&
           first->cpuTicks == second->cpuTicks;
}

struct JoinCase {
    const char* name;
    bool busy; // de-instantiate while the worker analyses a frame, else while it waits for one
};

const JoinCase kJoinCases[] = {{"analysing", true}, {"waiting", false}};

class WorkerJoin : public testing::TestWithParam<JoinCase> {};

TEST_P(WorkerJoin, DeinstantiationJoinsTheWorkerBeforeItReturns) {
    std::string error;
    host::Image picture;
    // The square analysis runs the larger network: the longest time to find the worker in.
    ASSERT_TRUE(astronautSquare(picture, error)) << error;
    ProbeSession session;
    const std::vector<ThreadState> before = processThreads();
    ASSERT_TRUE(session.start(picture, kAiPerson, kShowMask, error)) << error;

    std::optional<ThreadState> worker;
    if (GetParam().busy) {
        // Frames go on until the worker is seen running: a waiting worker sleeps, so it is then
        // taking or analysing a frame.
        for (int n = 0; n < 4 * kResultFrameBudget && !worker; ++n) {
            ASSERT_EQ(session.frame(), FF_SUCCESS);
            const std::optional<ThreadState> w = workerOf(before);
            if (w && w->state == 'R') {
                worker = w;
            }
        }
        ASSERT_TRUE(worker) << "the worker was never seen analysing";
    } else {
        ASSERT_GT(session.runUntil([](const ProbeLine& l) { return l.person; }, kResultFrameBudget),
                  0);
        worker = workerOf(before);
        ASSERT_TRUE(worker);
        // Without new frames the worker finishes what it holds and waits.
        for (int n = 0; n < 100 && !workerRestsAt(worker->id); ++n) {
        }
        ASSERT_TRUE(workerRestsAt(worker->id)) << "the worker never came to rest";
    }

    ASSERT_EQ(session.instance().deinstantiate(), FF_SUCCESS);
    // Joined: the thread has ended before the host got its answer (at most its exit is still
    // being recorded by the kernel).
    const std::optional<ThreadState> after = threadState(worker->id);
    EXPECT_TRUE(!after || !after->alive()) << "worker still " << after->state;
    EXPECT_TRUE(session.otherLines().empty()) << session.otherLines().front();
}

INSTANTIATE_TEST_SUITE_P(Worker, WorkerJoin, testing::ValuesIn(kJoinCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ProbeChurn, TwoHundredInstancesWithRunningWorkersLeaveNoThreadGLObjectOrHeapBlock) {
    constexpr int kCycles = 200;
    // Wide frames: the worker analyses at 256 x 144; the output stays small so the frames are
    // cheap on llvmpipe.
    constexpr int kWidth = 320;
    constexpr int kHeight = 180;
    std::string error;
    host::PluginLibrary& plugin = hosttest::plugin();
    host::Image picture;
    ASSERT_TRUE(astronautWide(picture, error)) << error;
    picture = host::resizedImage(picture, kWidth, kHeight);
    host::InputTexture input;
    ASSERT_TRUE(input.create(picture, error)) << error;
    const FFUInt32 person = hosttest::parameterIndex("Person");

    // One cycle: instantiate, start the worker, de-instantiate. One frame leaves a readback in
    // flight; two or three usually hand a frame over, so the worker is analysing.
    const auto cycle = [&](int frames) {
        host::PluginInstance instance(plugin);
        ASSERT_TRUE(instance.instantiate(kWidth, kHeight, error)) << error;
        ASSERT_EQ(instance.setParameter(person, float(kAiPerson)), FF_SUCCESS);
        const std::vector<ThreadState> before = processThreads();
        for (int n = 0; n < frames; ++n) {
            ASSERT_EQ(instance.process(input), FF_SUCCESS);
        }
        ASSERT_EQ(newThreads(before, processThreads()).size(), 1u) << "no worker started";
        ASSERT_EQ(instance.deinstantiate(), FF_SUCCESS);
        ASSERT_TRUE(instance.stateFailures().empty()) << instance.stateFailures().front();
    };

    // The first instantiation initialises GLEW, which rewrites the pointers the census wraps,
    // and the driver starts its own threads with the first frames.
    cycle(2);
    host::HostLog::clear();
    const std::vector<ThreadState> threadsBefore = processThreads();
    census::GLObjectCensus census;
    for (int n = 0; n < kCycles; ++n) {
        SCOPED_TRACE("cycle " + std::to_string(n));
        cycle(1 + n % 3);
        if (HasFatalFailure()) {
            break;
        }
    }
    EXPECT_EQ(census.live(), census::GLObjectCounts{})
        << "left behind: " << census::describe(census.live());
    EXPECT_EQ(newThreads(threadsBefore, processThreads()).size(), 0u);
    input.release();
    for (const host::LogLine& line : host::HostLog::take()) {
        EXPECT_TRUE(parseProbeLine(line.text).has_value()) << line.text;
    }
    EXPECT_FALSE(census::heapHasLeaks());
}

} // namespace
} // namespace subjecttest
