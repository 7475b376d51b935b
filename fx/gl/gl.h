// The GL entry points: GLEW, loaded once per process before the first instance's InitGL.
#pragma once

#include <GL/glew.h>
