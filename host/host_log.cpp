/*
 * Collects the log lines that plug-ins send, in one process-wide list guarded by one mutex,
 * because the callback is a plain function pointer with no context of its own. receiveLine appends
 * to the list. The HostLog accessors lock the same mutex to copy, drain, clear or count the list,
 * so lines can arrive on any thread while they are read.
 */
#include "host/host_log.h"

#include <mutex>

namespace host {

namespace {

// Function-local statics are built on first use, so the log works even when a plug-in logs during
// static initialisation.
std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<LogLine>& logLines() {
    static std::vector<LogLine> lines;
    return lines;
}

void FFGL_CALL receiveLine(const char* message) {
    // A host must survive whatever a plug-in sends, a NULL line included.
    LogLine line{message != nullptr ? std::string(message) : std::string("(null)"),
                 std::this_thread::get_id()};
    std::lock_guard<std::mutex> lock(logMutex());
    logLines().push_back(std::move(line));
}

} // namespace

FFLogCallback HostLog::callback() {
    return &receiveLine;
}

std::vector<LogLine> HostLog::lines() {
    std::lock_guard<std::mutex> lock(logMutex());
    return logLines();
}

std::vector<LogLine> HostLog::take() {
    std::lock_guard<std::mutex> lock(logMutex());
    std::vector<LogLine> taken;
    // swap hands over every stored line in one step under the lock and leaves the shared list
    // empty.
    taken.swap(logLines());
    return taken;
}

void HostLog::clear() {
    std::lock_guard<std::mutex> lock(logMutex());
    logLines().clear();
}

size_t HostLog::count() {
    std::lock_guard<std::mutex> lock(logMutex());
    return logLines().size();
}

} // namespace host
