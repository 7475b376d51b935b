// The log channel a host offers its plug-ins: SetLogCallback receives a plain function pointer,
// so the lines are kept process-wide. Any thread may deliver a line; each line records which one,
// so callers can check that lines arrive on the thread that drives the plug-in.
#pragma once

#include "ffgl/ffgl_types.h"

#include <string>
#include <thread>
#include <vector>

namespace host {

struct LogLine {
    std::string text;
    std::thread::id thread; // the thread that called the host's callback
};

class HostLog {
public:
    // The function handed to SetLogCallback; it copies every line it is given.
    static FFLogCallback callback();

    static std::vector<LogLine> lines(); // a snapshot, oldest first
    static std::vector<LogLine> take();  // the lines so far, leaving the log empty
    static void clear();
    static size_t count();
};

} // namespace host
