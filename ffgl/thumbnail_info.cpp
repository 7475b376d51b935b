/*
 * Keeps its own copy of the thumbnail pixels and makes the newest object current; destroying that
 * object clears it.
 */
#include "ffgl/thumbnail_info.h"

#include <cstddef>

namespace {

CFFGLThumbnailInfo* gCurrent = nullptr;

} // namespace

CFFGLThumbnailInfo::CFFGLThumbnailInfo(FFUInt32 width, FFUInt32 height, const FFUInt32* pixels) {
    if (pixels != nullptr && width > 0 && height > 0) {
        width_ = width;
        height_ = height;
        // The count is multiplied in size_t; missing pixels or a zero size leave a 0 x 0 record.
        pixels_.assign(pixels, pixels + std::size_t{width} * height);
    }
    gCurrent = this;
}

CFFGLThumbnailInfo::~CFFGLThumbnailInfo() {
    if (gCurrent == this) {
        gCurrent = nullptr;
    }
}

CFFGLThumbnailInfo* CFFGLThumbnailInfo::Current() {
    return gCurrent;
}
