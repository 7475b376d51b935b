// A child program (ffmpeg, ffprobe) started from an argument vector, never through a shell, with
// pipes to its standard input and output. Its standard error is collected on a thread of its own
// so that a chatty child can never block; its first line explains a failure. POSIX only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host::cli {

// The full path of program as found on PATH, or "" when it is not there.
std::string findProgram(const std::string& program);

class Subprocess {
public:
    Subprocess() = default;
    ~Subprocess(); // terminates and reaps the child if it still runs
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    // argv[0] is the program's full path. False with a reason when it cannot start.
    bool start(const std::vector<std::string>& argv, bool pipeInput, bool pipeOutput,
               std::string& error);

    enum class Transfer { Done, Ended, Failed, Interrupted };
    // Writes everything to the child's input: Failed when the child has gone (EPIPE).
    Transfer write(const void* data, size_t size);
    // Reads exactly size bytes of the child's output: Ended at a clean end before the first byte.
    Transfer read(void* data, size_t size);
    // Everything the child writes, until it ends (for short outputs such as ffprobe's).
    std::string readAll();
    void closeInput();

    // Waits for the child; its exit code, or 128 + signal when a signal ended it.
    int wait();
    void terminate(); // SIGTERM, then wait
    // The first line the child wrote to standard error, where ffmpeg names the cause, without
    // ffmpeg's "[component @ 0x...] " prefix; "no message" when it wrote none. Complete once
    // wait() returned.
    std::string errorSummary() const;

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    int status_ = -1;
    std::thread errorReader_;
    mutable std::mutex errorMutex_;
    std::string errorText_;
};

} // namespace host::cli
