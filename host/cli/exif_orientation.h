// Photos from cameras and phones are stored as the sensor saw them, with an EXIF orientation
// (1 to 8) that says how to turn them for showing. qorfx-host turns them upright on input, as
// ffmpeg and picture viewers do.
#pragma once

#include "host/image.h"

#include <string>

namespace host::cli {

// The EXIF orientation of a JPEG (APP1) or PNG (eXIf chunk) file; 1 (as stored) when it has
// none or is neither.
int exifOrientation(const std::string& path);

// The picture (bottom row first) as it is to be shown under the orientation.
Image orientedUpright(const Image& stored, int orientation);

} // namespace host::cli
