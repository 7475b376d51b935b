// The one message channel of the library. Lines logged on the host thread reach the host's
// callback at once; lines from other threads wait for the host's next InitGL or ProcessOpenGL.
#pragma once

namespace fx {

// Any thread. On the host thread the line reaches the host's callback at once; on any other it is
// queued for the next flush.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void log(const char* format, ...) noexcept;

// Host GL thread, first thing in InitGL and ProcessOpenGL: records the calling thread as the host
// thread and hands queued lines to the host.
void flushLog() noexcept;

} // namespace fx
