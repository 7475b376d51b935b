/*
 * Starts a child with posix_spawn and connects its standard input and output to pipes or
 * /dev/null. A thread drains its standard error into a capped buffer. start sets pid_ and the
 * parent's pipe ends, which write, read, readAll and closeInput then use. wait reaps the child,
 * closes output and joins the reader, and only after that is errorSummary's text complete.
 * errorText_ is shared between the reader thread and errorSummary under errorMutex_.
 */
#include "host/cli/subprocess.h"

#include "host/cli/interrupt.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace host::cli {

namespace {

// Once this many bytes are kept, later output is still drained but dropped. The last append can
// take the total up to 1023 bytes past it.
constexpr size_t kKeptErrorBytes = 4096;

void closeDescriptor(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

std::string findProgram(const std::string& program) {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to /usr/bin:/bin.
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // Using <= lets the loop visit the empty entry after a trailing colon. An empty entry means
    // the current folder, so "/a::/b" tries /a, ., /b.
    while (start <= folders.size()) {
        const size_t colon = std::min(folders.find(':', start), folders.size());
        std::string folder = folders.substr(start, colon - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = colon + 1;
    }
    return "";
}

Subprocess::~Subprocess() {
    if (pid_ > 0) {
        terminate();
    }
    closeDescriptor(input_);
    closeDescriptor(output_);
    if (errorReader_.joinable()) {
        errorReader_.join();
    }
}

bool Subprocess::start(const std::vector<std::string>& argv, bool pipeInput, bool pipeOutput,
                       std::string& error) {
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    // O_CLOEXEC keeps these ends out of any other program started later, while the dup2 actions
    // give the child its own copies without the flag. On failure, every end made so far is closed;
    // ends not made are still -1.
    if ((pipeInput && ::pipe2(inPipe, O_CLOEXEC) != 0) ||
        (pipeOutput && ::pipe2(outPipe, O_CLOEXEC) != 0) || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
            closeDescriptor(fd);
        }
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipeInput) {
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    } else {
        // Without a pipe, the child reads end of file from /dev/null rather than inheriting this
        // process's input.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (pipeOutput) {
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // The child starts with default signal handling, whatever this process ignores or catches.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    // The pointers point into argv's strings, which outlive the posix_spawn call. argv must not be
    // empty.
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    // posix_spawn does not search PATH, so argv[0] must be a path such as findProgram returns.
    const int spawned =
        posix_spawn(&pid_, argv[0].c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child's ends are closed here. Otherwise the child would never see end of input, and the
    // reader would never see end of standard error.
    for (int fd : {inPipe[0], outPipe[1], errPipe[1]}) {
        closeDescriptor(fd);
    }
    if (spawned != 0) {
        pid_ = -1;
        error = "cannot start " + argv[0] + ": " + std::strerror(spawned);
        for (int fd : {inPipe[1], outPipe[0], errPipe[0]}) {
            closeDescriptor(fd);
        }
        return false;
    }
    input_ = inPipe[1];
    output_ = outPipe[0];
    errors_ = errPipe[0];
    // The thread captures this. It runs until read reports end of file or an error, which happens
    // once every holder of the write end, the child included, has closed it.
    errorReader_ = std::thread([this] {
        char buffer[1024];
        for (;;) {
            const ssize_t got = ::read(errors_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            const std::lock_guard<std::mutex> lock(errorMutex_);
            if (errorText_.size() < kKeptErrorBytes) {
                errorText_.append(buffer, size_t(got));
            }
        }
        closeDescriptor(errors_);
    });
    return true;
}

Subprocess::Transfer Subprocess::write(const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // After a short write, the loop advances and writes the rest. EINTR retries unless
        // interrupted() reports an interruption, and any other error is Failed.
        const ssize_t put = ::write(input_, bytes, size);
        if (put < 0) {
            if (errno == EINTR) {
                if (interrupted()) {
                    return Transfer::Interrupted;
                }
                continue;
            }
            return Transfer::Failed;
        }
        bytes += put;
        size -= size_t(put);
    }
    return Transfer::Done;
}

Subprocess::Transfer Subprocess::read(void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(output_, bytes + done, size - done);
        if (got < 0) {
            if (errno == EINTR) {
                if (interrupted()) {
                    return Transfer::Interrupted;
                }
                continue;
            }
            return Transfer::Failed;
        }
        if (got == 0) {
            // End of file after some bytes is Failed, because exactly size bytes were asked for.
            // Reading 100 bytes that end after 60 gives Failed; ending at 0 gives Ended.
            return done == 0 ? Transfer::Ended : Transfer::Failed;
        }
        done += size_t(got);
    }
    return Transfer::Done;
}

std::string Subprocess::readAll() {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(output_, buffer, sizeof buffer);
        // An interruption, an error or end of file returns the text read so far.
        if (got < 0 && errno == EINTR && !interrupted()) {
            continue;
        }
        if (got <= 0) {
            return text;
        }
        text.append(buffer, size_t(got));
    }
}

void Subprocess::closeInput() {
    closeDescriptor(input_);
}

int Subprocess::wait() {
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // A child ended by SIGTERM (15) gives 143.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        // The reader is joined after reaping, so errorText_ is complete when this returns.
        closeDescriptor(output_);
        if (errorReader_.joinable()) {
            errorReader_.join();
        }
    }
    return status_;
}

void Subprocess::terminate() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        closeDescriptor(input_);
        closeDescriptor(output_);
        wait();
    }
}

std::string Subprocess::errorSummary() const {
    std::string text;
    {
        const std::lock_guard<std::mutex> lock(errorMutex_);
        text = errorText_;
    }
    size_t start = text.find_first_not_of("\r\n");
    if (start == std::string::npos) {
        return "no message";
    }
    // Takes the first non-empty line: leading line breaks are skipped and the text is cut at the
    // next break.
    std::string line = text.substr(start, text.find_first_of("\r\n", start) - start);
    if (line.size() > 1 && line[0] == '[') {
        const size_t close = line.find("] ");
        // A leading "[component @ address] " is dropped only when " @ " lies inside the brackets,
        // so "[error] x" stays whole.
        if (close != std::string::npos && line.find(" @ ") < close) {
            line.erase(0, close + 2);
        }
    }
    return line;
}

} // namespace host::cli
