// What hosts expect to find after every GL call into a plug-in (instantiate, process, resize,
// deinstantiate): the default GL state, the host's framebuffer bound again and the host's
// viewport untouched. The check reads state only; a separate reset puts the defaults back so
// that one faulty call does not make every later check fail.
#pragma once

#include "ffgl/ffgl_types.h"

#include <string>
#include <vector>

namespace host {

struct HostGLExpectation {
    FFGLuint framebuffer = 0;      // bound for drawing and reading
    FFGLViewportStruct viewport{}; // as the host set it
};

// Appends one readable line per difference, each starting with `what` (e.g. "ProcessOpenGL").
// Allocates only when it finds a difference.
void checkHostGLState(const char* what, const HostGLExpectation& expected,
                      std::vector<std::string>& failures);

// Puts back the defaults the check expects, binds the framebuffer and sets the viewport.
void resetHostGLState(const HostGLExpectation& state);

} // namespace host
