// Loads the GL entry points once per process, with the host's context current, before the first
// instance's InitGL.
#pragma once

namespace ffgl {

using GLLoader = bool (*)();

// Host GL thread, host context current: GLEW, initialised at the first call; the attempt and its
// result are kept for the process (a first call racing on another host thread waits for it).
bool loadGLEntryPoints();

// Any thread: the loader the dispatcher calls at every instantiation. Tests without GL install
// their own; null restores loadGLEntryPoints.
void setGLLoader(GLLoader loader);
GLLoader glLoader();

} // namespace ffgl
