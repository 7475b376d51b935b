// A leak check in the middle of a process: under AddressSanitizer, LeakSanitizer looks for heap
// blocks nothing points at any more (suppressions from LSAN_OPTIONS apply). Elsewhere it checks
// nothing and says so.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define QORFX_HAS_LEAK_CHECK 1
#else
#define QORFX_HAS_LEAK_CHECK 0
#endif

namespace census {

// True when LeakSanitizer found unreachable blocks (it prints them); false when it found none or
// does not run in this build.
inline bool heapHasLeaks() {
#if QORFX_HAS_LEAK_CHECK
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

} // namespace census
