// The test executable's operator new can be told to fail: the Nth allocation made by our own code
// on the arming thread while armed throws std::bad_alloc, as it would when memory runs out. It
// also counts the blocks our code allocated and freed while armed, so a test can see what a
// failed call left behind. The replacement is process-wide, so a statically linked plug-in uses
// it; allocations that the GL implementation (Mesa, LLVM) makes through operator new are never
// failed or counted: they are told apart by the first caller on the stack outside the C and C++
// runtime. Linux only.
#pragma once

#include <cstdint>

namespace failing_alloc {

// Arms this thread: allocation number failAt (1 = the first) throws; 0 never throws.
void arm(int64_t failAt);

struct Result {
    int64_t allocations = 0; // attempts while armed, the failed one included
    int64_t live = 0;        // blocks allocated while armed and not freed since
    bool failed = false;     // the armed allocation was reached and threw
};
Result disarm();

} // namespace failing_alloc
