// The GL entry points: GLEW, loaded once per process before the first instance's InitGL. Every
// call through them is made on the host GL thread with the host's context current.
#pragma once

#include <GL/glew.h>
