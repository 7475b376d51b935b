// A host's input texture: GL_TEXTURE_2D, RGBA8, linear filtering, clamp to edge. Hosts may
// allocate the texture larger than the frame it holds (hardware size > content size); the
// content sits in the bottom-left corner and the rest is filled with a marker colour, so a
// plug-in that samples outside the content shows it.
#pragma once

#include "ffgl/ffgl_types.h"
#include "host/image.h"

#include <array>
#include <string>

namespace host {

class InputTexture {
public:
    static constexpr std::array<uint8_t, 4> kOutsideMarker{255, 0, 255, 255}; // magenta

    InputTexture() = default;
    ~InputTexture() = default; // no GL here: call release() with the context current
    InputTexture(const InputTexture&) = delete;
    InputTexture& operator=(const InputTexture&) = delete;

    // Uploads content (bottom row first) into a texture of at least its size.
    bool create(const Image& content, int hardwareWidth, int hardwareHeight, std::string& error);
    bool create(const Image& content, std::string& error) {
        return create(content, content.width, content.height, error);
    }
    // Replaces the content; the image must have the content size given to create().
    void update(const Image& content);
    void release();

    // The record handed to the plug-in (Width/Height = content, Hardware* = allocation).
    const FFGLTextureStruct& record() const { return record_; }
    FFGLuint handle() const { return record_.Handle; }

private:
    FFGLTextureStruct record_{};
};

} // namespace host
