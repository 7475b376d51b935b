/*
 * Uploads a host picture as the texture a plug-in receives as input, and fills in the texture
 * record that describes it. The texture can be larger than the picture: create() first fills the
 * whole hardware area with kOutsideMarker and then places the content in the lower-left corner, so
 * any texel read outside the content shows the marker. update() rewrites only the content area,
 * and release() deletes the texture and resets the record.
 */
#include "host/input_texture.h"

#include <GL/glew.h>

#include <vector>

namespace host {

bool InputTexture::create(const Image& content, int hardwareWidth, int hardwareHeight,
                          std::string& error) {
    release();
    // The hardware size must hold the content in both directions; for example, 640x480 content
    // needs at least 640x480 hardware.
    if (content.empty() || hardwareWidth < content.width || hardwareHeight < content.height) {
        error = "input texture smaller than its content";
        return false;
    }
    // Every pixel of the fill gets the 4 marker bytes, in steps of 4.
    std::vector<uint8_t> fill(size_t(hardwareWidth) * size_t(hardwareHeight) * 4);
    for (size_t i = 0; i < fill.size(); i += 4) {
        for (size_t c = 0; c < 4; ++c) {
            fill[i + c] = kOutsideMarker[c];
        }
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Alignment 1 is set for the upload and put back to 4 afterwards, the value the host state
    // check expects.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hardwareWidth, hardwareHeight, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, fill.data());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, content.width, content.height, GL_RGBA,
                    GL_UNSIGNED_BYTE, content.rgba.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (texture == 0) {
        error = "cannot create the input texture";
        return false;
    }
    // Width and Height hold the content size, while the Hardware fields hold the allocated texture
    // size.
    record_.Width = static_cast<FFUInt32>(content.width);
    record_.Height = static_cast<FFUInt32>(content.height);
    record_.HardwareWidth = static_cast<FFUInt32>(hardwareWidth);
    record_.HardwareHeight = static_cast<FFUInt32>(hardwareHeight);
    record_.Handle = texture;
    return true;
}

void InputTexture::update(const Image& content) {
    // A size that differs from the recorded content size, or a missing texture, makes the call do
    // nothing: a 320x240 image sent to a 640x480 record uploads nothing.
    if (record_.Handle == 0 || content.width != int(record_.Width) ||
        content.height != int(record_.Height)) {
        return;
    }
    glBindTexture(GL_TEXTURE_2D, record_.Handle);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, content.width, content.height, GL_RGBA,
                    GL_UNSIGNED_BYTE, content.rgba.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void InputTexture::release() {
    if (record_.Handle != 0) {
        GLuint texture = record_.Handle;
        glDeleteTextures(1, &texture);
    }
    // Resetting the record sets Handle to 0, so a second release() deletes nothing.
    record_ = FFGLTextureStruct{};
}

} // namespace host
