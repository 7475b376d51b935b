// The GL failures of the subject analysis that the host hears about: each is reported once per
// process and kind, the step that failed is skipped, and the error is read here so that the
// host's next glGetError does not take it for one of its own. Host GL thread.
#pragma once

#include "fx/gl/gl.h"

namespace fx {

// A readback could not be mapped: that capture is lost.
void readbackFailed(GLenum error);
// A mask texture (the whole frame's or a region's) got no storage: that mask is not shown.
void maskUploadFailed(GLenum error);

} // namespace fx
