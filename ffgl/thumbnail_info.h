// An optional static thumbnail the host shows in its plug-in browser (code 42).
#pragma once

#include "ffgl/ffgl_types.h"

#include <vector>

class CFFGLThumbnailInfo {
public:
    // pixels: width x height values 0xRRGGBBAA, top row first. The last object constructed wins.
    CFFGLThumbnailInfo(FFUInt32 width, FFUInt32 height, const FFUInt32* pixels);
    ~CFFGLThumbnailInfo();
    CFFGLThumbnailInfo(const CFFGLThumbnailInfo&) = delete;
    CFFGLThumbnailInfo& operator=(const CFFGLThumbnailInfo&) = delete;

    static CFFGLThumbnailInfo* Current(); // null when the plug-in has no thumbnail

    FFUInt32 GetWidth() const { return width_; }
    FFUInt32 GetHeight() const { return height_; }
    const FFUInt32* GetPixels() const { return pixels_.data(); }

private:
    FFUInt32 width_ = 0;
    FFUInt32 height_ = 0;
    std::vector<FFUInt32> pixels_;
};
