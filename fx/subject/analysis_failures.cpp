/*
 * Each failure function first drains pending GL errors. It then logs only when its atomic flag's
 * exchange returns false, which happens for exactly one call per kind.
 */
#include "fx/subject/analysis_failures.h"

#include "fx/gl/gl_state.h"
#include "plugin/log.h"

#include <atomic>

namespace fx {

namespace {

std::atomic<bool> gReadbackFailureReported{false};
std::atomic<bool> gUploadFailureReported{false};

} // namespace

// host GL thread
void readbackFailed(GLenum error) {
    drainGLErrors();
    if (!gReadbackFailureReported.exchange(true)) {
        log("analysis readback failed (GL 0x%04x)", static_cast<unsigned>(error));
    }
}

// host GL thread
void maskUploadFailed(GLenum error) {
    drainGLErrors();
    if (!gUploadFailureReported.exchange(true)) {
        log("analysis mask upload failed (GL 0x%04x)", static_cast<unsigned>(error));
    }
}

} // namespace fx
