// Loads the GL entry points once per process, with the host's context current, before the first
// instance's InitGL.
#pragma once

namespace ffgl {

using GLLoader = bool (*)();

// GLEW, initialised at the first call; the attempt and its result are kept for the process.
bool loadGLEntryPoints();

// The loader the dispatcher calls at every instantiation. Tests without GL install their own;
// null restores loadGLEntryPoints.
void setGLLoader(GLLoader loader);
GLLoader glLoader();

} // namespace ffgl
