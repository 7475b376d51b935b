// The host's check of the GL state a plug-in leaves behind (host::checkHostGLState), as a test
// expectation: every difference fails the calling test, one line each.
#pragma once

#include "host/gl_state_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gltest {

inline void expectHostGLState(const char* what, const host::HostGLExpectation& expected) {
    std::vector<std::string> failures;
    host::checkHostGLState(what, expected, failures);
    for (const std::string& failure : failures) {
        ADD_FAILURE() << failure;
    }
}

} // namespace gltest
