#include "host/cli/interrupt.h"

#include <atomic>
#include <csignal>

namespace host::cli {

namespace {

std::atomic<int> gSignal{0};

extern "C" void noteSignal(int signal) {
    gSignal.store(signal);
}

} // namespace

void installInterruptHandlers() {
#ifdef _WIN32
    std::signal(SIGINT, noteSignal);
#else
    // No SA_RESTART: a read or write blocked on ffmpeg returns EINTR, so the command notices.
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A dead ffmpeg shows up as a failed write, not as a signal that ends us.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool interrupted() {
    return gSignal.load() != 0;
}

const char* interruptReason() {
    return gSignal.load() == SIGINT ? "interrupted (Ctrl-C)" : "terminated";
}

} // namespace host::cli
