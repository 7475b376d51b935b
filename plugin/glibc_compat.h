// The shipped Linux plug-ins link the C++ runtime statically, and that runtime, built against the
// build machine's glibc, calls two functions only recent glibc has: _dl_find_object (2.35; the
// unwinder, on every thrown exception) and arc4random (2.36; std::random_device).
// glibc_compat.cpp defines both inside the plug-in, which keeps it to glibc 2.34: each forwards to
// glibc's own where the process has it, and otherwise does the same with older functions. Linked
// into the <library>_shipped modules only.
#pragma once

#include <dlfcn.h>

#include <cstdint>

namespace glibccompat {

// any thread: what _dl_find_object answers where glibc lacks it, from the program headers of the
// loaded objects (dl_iterate_phdr): the mapping that holds address and its unwind table
// (PT_GNU_EH_FRAME). 0 when an object holds address, -1 when none does.
int findObjectByProgramHeaders(void* address, dl_find_object* result);

// any thread: what arc4random answers where glibc lacks it, from the kernel's random source.
uint32_t randomFromEntropy();

} // namespace glibccompat
