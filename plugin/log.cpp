// The log channel: host-thread lines go straight to the host, other threads' lines wait in a
// short list until the host thread next enters InitGL or ProcessOpenGL.
#include "plugin/log.h"

#include "ffgl/ffgl_types.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr size_t kLineBytes = 2048; // longer lines are cut to 2047 characters
constexpr size_t kMaxPendingLines = 32;

std::atomic<FFLogCallback> gCallback{nullptr};
std::atomic<std::thread::id> gHostThread{}; // none until the first flush
std::atomic<bool> gPending{false};

// The lines of other threads, oldest first, and their lock. Never destroyed: a worker of an
// instance the host never deleted can still log while the process exits and static objects go.
struct PendingLines {
    std::mutex mutex;
    std::vector<std::string> lines;
};
union NeverDestroyed {
    PendingLines pending;
    NeverDestroyed() : pending() {}
    ~NeverDestroyed() {} // the member's destructor is never run
};
NeverDestroyed gPendingState; // made when the library loads, before any instance can log
std::mutex& gPendingMutex = gPendingState.pending.mutex;
std::vector<std::string>& gPendingLines = gPendingState.pending.lines;

void toHost(const char* line) {
    if (const FFLogCallback callback = gCallback.load(std::memory_order_acquire)) {
        callback(line);
    }
}

} // namespace

namespace fx {

void log(const char* format, ...) noexcept {
    char line[kLineBytes];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (written < 0) {
        line[0] = '\0';
    }

    if (std::this_thread::get_id() == gHostThread.load()) {
        toHost(line);
        return;
    }
    // The host is not ready to hear from this thread: keep the line for its next frame.
    try {
        std::lock_guard<std::mutex> lock(gPendingMutex);
        if (gPendingLines.size() < kMaxPendingLines) {
            gPendingLines.emplace_back(line);
        }
        gPending.store(true);
    } catch (...) {
        // Out of memory or a failing lock: the line is lost, the caller carries on.
    }
}

void flushLog() noexcept {
    gHostThread.exchange(std::this_thread::get_id());
    if (!gPending.load()) {
        return;
    }
    std::vector<std::string> lines;
    try {
        std::lock_guard<std::mutex> lock(gPendingMutex);
        lines.swap(gPendingLines);
        gPending.store(false);
    } catch (...) {
        return;
    }
    // Outside the lock: the host may take its time, and workers keep logging meanwhile.
    for (const std::string& line : lines) {
        toHost(line.c_str());
    }
}

} // namespace fx

FFGL_EXPORT void FFGL_CALL SetLogCallback(FFLogCallback callback) noexcept {
    gCallback.store(callback, std::memory_order_release);
}
