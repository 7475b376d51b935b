/*
 * Allocates a 2D texture, optionally filled from the caller's pixels, and sets its filter and
 * wrap. The upload format and type come from the internal format unless the caller passes them.
 * Any error the upload raises is kept in createError and decides the result.
 */
#include "fx/gl/texture.h"

#include "fx/gl/gl_state.h"

namespace fx {

namespace {

struct UploadFormat {
    GLenum format;
    GLenum type;
};

UploadFormat uploadFormatFor(GLenum internal) {
    switch (internal) {
    case GL_R8:
        return {GL_RED, GL_UNSIGNED_BYTE};
    case GL_RG8:
        return {GL_RG, GL_UNSIGNED_BYTE};
    case GL_R16F:
        return {GL_RED, GL_HALF_FLOAT};
    case GL_R32F:
        return {GL_RED, GL_FLOAT};
    case GL_RG16F:
        return {GL_RG, GL_HALF_FLOAT};
    case GL_RGBA16F:
        return {GL_RGBA, GL_HALF_FLOAT};
    // Any unlisted internal format, for example GL_RGBA8, is uploaded as RGBA bytes.
    default:
        return {GL_RGBA, GL_UNSIGNED_BYTE};
    }
}

} // namespace

bool Texture::create(int32_t w, int32_t h, GLenum internal, bool linear, bool repeat,
                     const void* pixels, GLenum format, GLenum type) {
    release();
    w = w < 1 ? 1 : w;
    h = h < 1 ? 1 : h;
    UploadFormat upload = uploadFormatFor(internal);
    // A caller's nonzero format or type overrides the derived one; this is needed when the pixels
    // are not in the layout implied by the internal format.
    if (format != 0) {
        upload.format = format;
    }
    if (type != 0) {
        upload.type = type;
    }
    // Earlier errors must not be taken for this upload's.
    drainGLErrors();
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // Rows of the caller's pixels are tightly packed, whatever their width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), w, h, 0, upload.format,
                 upload.type, pixels);
    // 4 is the GL default unpack alignment; it is restored so that the host's own uploads are not
    // affected.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    const GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    // This leaves texture 0 bound on the active unit; the previous binding is not restored.
    glBindTexture(GL_TEXTURE_2D, 0);
    // These fields are set even when the upload failed; only the return value and createError tell
    // the outcome.
    width = w;
    height = h;
    internalFormat = internal;
    // glGetError reads one error only. Since the queue was drained before glGenTextures, this
    // error comes from the calls above.
    createError = glGetError();
    return createError == GL_NO_ERROR;
}

void Texture::release() {
    if (id != 0) {
        glDeleteTextures(1, &id);
    }
    id = 0;
    width = 0;
    height = 0;
    internalFormat = 0;
}

} // namespace fx
