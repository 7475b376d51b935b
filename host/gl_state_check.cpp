/*
 * Checks that a plug-in call left OpenGL as the host expects it, and can put that state back.
 * checkHostGLState queries each piece of state and adds one line through fail() for each
 * difference it finds. resetHostGLState writes the same defaults, so the two functions must list
 * the same state: kTextureTargets and the buffer targets drive both of them. Both functions need
 * the host's context current on the calling thread. The check changes only the active texture unit
 * while it scans, and it restores that unit before returning.
 */
#include "host/gl_state_check.h"

#include <GL/glew.h>

#include <array>
#include <cstdarg>
#include <cstdio>

namespace host {

namespace {

// Pairs each bindable target with the query enum that reads it back. The check uses binding, the
// reset uses target, and name appears only in messages.
struct TextureTarget {
    GLenum target;
    GLenum binding;
    const char* name;
};

// Every texture target a GL 4.1 core context has.
constexpr std::array<TextureTarget, 11> kTextureTargets{{
    {GL_TEXTURE_1D, GL_TEXTURE_BINDING_1D, "1D"},
    {GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, "2D"},
    {GL_TEXTURE_3D, GL_TEXTURE_BINDING_3D, "3D"},
    {GL_TEXTURE_1D_ARRAY, GL_TEXTURE_BINDING_1D_ARRAY, "1D_ARRAY"},
    {GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY, "2D_ARRAY"},
    {GL_TEXTURE_RECTANGLE, GL_TEXTURE_BINDING_RECTANGLE, "RECTANGLE"},
    {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BINDING_CUBE_MAP, "CUBE_MAP"},
    {GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_BINDING_CUBE_MAP_ARRAY, "CUBE_MAP_ARRAY"},
    {GL_TEXTURE_BUFFER, GL_TEXTURE_BINDING_BUFFER, "BUFFER"},
    {GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BINDING_2D_MULTISAMPLE, "2D_MULTISAMPLE"},
    {GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY,
     "2D_MULTISAMPLE_ARRAY"},
}};

struct BufferBinding {
    GLenum binding;
    const char* name;
};

// Only query enums are listed here; resetHostGLState binds the matching targets itself, so adding
// an entry here needs a matching glBindBuffer there.
constexpr std::array<BufferBinding, 7> kBufferBindings{{
    {GL_ARRAY_BUFFER_BINDING, "array buffer"},
    {GL_ELEMENT_ARRAY_BUFFER_BINDING, "element array buffer"},
    {GL_UNIFORM_BUFFER_BINDING, "uniform buffer"},
    {GL_DRAW_INDIRECT_BUFFER_BINDING, "draw indirect buffer"},
    {GL_PIXEL_PACK_BUFFER_BINDING, "pixel pack buffer"},
    {GL_PIXEL_UNPACK_BUFFER_BINDING, "pixel unpack buffer"},
    {GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, "transform feedback buffer"},
}};

// Starts at 0 so that a query GL rejects reads as 0 instead of leaving the value uninitialised.
GLint integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

#if defined(__GNUC__)
// Lets GCC and Clang check the variadic arguments against the format string, which is argument 3,
// with the values starting at argument 4.
__attribute__((format(printf, 3, 4)))
#endif
void fail(std::vector<std::string>& failures, const char* what, const char* format, ...) {
    // Each failure line is cut at 255 characters, because both snprintf calls truncate to the
    // buffer.
    char text[256];
    const int prefix = std::snprintf(text, sizeof text, "after %s: ", what);
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + prefix, sizeof text - static_cast<size_t>(prefix), format, args);
    va_end(args);
    failures.emplace_back(text);
}

// Labels are printed with the values in hex; for example, a depth function of GL_LEQUAL against
// GL_LESS prints both enum values as hex numbers.
void expectInteger(std::vector<std::string>& failures, const char* what, GLenum name,
                   const char* label, GLint expected) {
    const GLint value = integer(name);
    if (value != expected) {
        fail(failures, what, "%s is 0x%x, expected 0x%x", label, static_cast<unsigned>(value),
             static_cast<unsigned>(expected));
    }
}

void expectEnabled(std::vector<std::string>& failures, const char* what, GLenum capability,
                   const char* label, bool expected) {
    if ((glIsEnabled(capability) == GL_TRUE) != expected) {
        // The message gives the state that was found, which is the opposite of the expected one:
        // when blending was expected off, it reads "blending is on".
        fail(failures, what, "%s is %s", label, expected ? "off" : "on");
    }
}

// The count is queried once, on the first call, and kept for the rest of the process; every later
// context is assumed to report the same count.
GLint textureUnitCount() {
    static const GLint count = integer(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    return count;
}

} // namespace

void checkHostGLState(const char* what, const HostGLExpectation& expected,
                      std::vector<std::string>& failures) {
    // Errors the plug-in left behind would be blamed on the host's next call.
    for (int i = 0; i < 8; ++i) {
        // Each glGetError call pops one recorded error, so the loop drains them. The cap of 8
        // keeps an error that never clears from holding up the check.
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) {
            break;
        }
        fail(failures, what, "GL error 0x%x left pending", error);
    }

    expectInteger(failures, what, GL_CURRENT_PROGRAM, "program", 0);
    expectInteger(failures, what, GL_VERTEX_ARRAY_BINDING, "vertex array", 0);
    // The active unit is kept because the scan below switches units. The value is an enum, so
    // subtracting GL_TEXTURE0 gives the index: GL_TEXTURE3 reports as 3.
    const GLint activeUnit = integer(GL_ACTIVE_TEXTURE);
    if (activeUnit != GL_TEXTURE0) {
        fail(failures, what, "active texture unit is %d, expected 0", activeUnit - GL_TEXTURE0);
    }
    for (GLint unit = 0; unit < textureUnitCount(); ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        for (const TextureTarget& target : kTextureTargets) {
            const GLint bound = integer(target.binding);
            if (bound != 0) {
                fail(failures, what, "texture %d bound to %s on unit %d", bound, target.name, unit);
            }
        }
    }
    // Puts back whatever unit the plug-in left active, so the scan itself changes nothing that a
    // later check would see.
    glActiveTexture(static_cast<GLenum>(activeUnit));
    for (const BufferBinding& buffer : kBufferBindings) {
        expectInteger(failures, what, buffer.binding, buffer.name, 0);
    }

    GLint polygonMode[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    if (polygonMode[0] != GL_FILL || polygonMode[1] != GL_FILL) {
        fail(failures, what, "polygon mode is 0x%x/0x%x, expected FILL",
             static_cast<unsigned>(polygonMode[0]), static_cast<unsigned>(polygonMode[1]));
    }
    expectEnabled(failures, what, GL_CULL_FACE, "face culling", false);
    expectInteger(failures, what, GL_FRONT_FACE, "front face", GL_CCW);

    expectEnabled(failures, what, GL_BLEND, "blending", false);
    expectInteger(failures, what, GL_BLEND_EQUATION_RGB, "blend equation (RGB)", GL_FUNC_ADD);
    expectInteger(failures, what, GL_BLEND_EQUATION_ALPHA, "blend equation (alpha)", GL_FUNC_ADD);
    expectInteger(failures, what, GL_BLEND_SRC_RGB, "blend source (RGB)", GL_ONE);
    expectInteger(failures, what, GL_BLEND_SRC_ALPHA, "blend source (alpha)", GL_ONE);
    expectInteger(failures, what, GL_BLEND_DST_RGB, "blend destination (RGB)", GL_ZERO);
    expectInteger(failures, what, GL_BLEND_DST_ALPHA, "blend destination (alpha)", GL_ZERO);

    expectEnabled(failures, what, GL_DEPTH_TEST, "depth test", false);
    expectInteger(failures, what, GL_DEPTH_WRITEMASK, "depth mask", GL_TRUE);
    expectInteger(failures, what, GL_DEPTH_FUNC, "depth function", GL_LESS);

    // The values are read as booleans; any channel left at GL_FALSE fails, for example "1110" when
    // alpha writes are off.
    GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
    if (!colourMask[0] || !colourMask[1] || !colourMask[2] || !colourMask[3]) {
        fail(failures, what, "colour mask is %d%d%d%d, expected 1111", colourMask[0], colourMask[1],
             colourMask[2], colourMask[3]);
    }

    // Pixel-store alignment: the host's own uploads and readbacks assume GL's default rows.
    expectInteger(failures, what, GL_PACK_ALIGNMENT, "pack alignment", 4);
    expectInteger(failures, what, GL_UNPACK_ALIGNMENT, "unpack alignment", 4);

    // The host draws its next layer into the framebuffer it handed over, at its own viewport.
    expectInteger(failures, what, GL_DRAW_FRAMEBUFFER_BINDING, "draw framebuffer",
                  static_cast<GLint>(expected.framebuffer));
    // Both targets must hold the host's framebuffer, because resetHostGLState binds it with
    // GL_FRAMEBUFFER, which sets draw and read together.
    expectInteger(failures, what, GL_READ_FRAMEBUFFER_BINDING, "read framebuffer",
                  static_cast<GLint>(expected.framebuffer));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const FFGLViewportStruct& v = expected.viewport;
    // The expected viewport fields are unsigned, so they are cast for the comparison but printed
    // with %u as they are stored.
    if (viewport[0] != GLint(v.x) || viewport[1] != GLint(v.y) || viewport[2] != GLint(v.width) ||
        viewport[3] != GLint(v.height)) {
        fail(failures, what, "viewport is (%d, %d, %d, %d), expected (%u, %u, %u, %u)", viewport[0],
             viewport[1], viewport[2], viewport[3], v.x, v.y, v.width, v.height);
    }
}

void resetHostGLState(const HostGLExpectation& state) {
    glUseProgram(0);
    glBindVertexArray(0);
    // The loop runs from the highest unit down to 0, so it ends with GL_TEXTURE0 active, which is
    // what the check expects.
    for (GLint unit = textureUnitCount() - 1; unit >= 0; --unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        for (const TextureTarget& target : kTextureTargets) {
            glBindTexture(target.target, 0);
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Part of vertex array 0's state, which a plug-in can change while array 0 is bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, 0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // glBlendFunc sets the RGB and alpha factors together, covering all four blend factor queries
    // in the check.
    glBlendFunc(GL_ONE, GL_ZERO);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // GL_FRAMEBUFFER binds the draw and read targets at once, which matches the two framebuffer
    // checks.
    glBindFramebuffer(GL_FRAMEBUFFER, state.framebuffer);
    const FFGLViewportStruct& v = state.viewport;
    glViewport(GLint(v.x), GLint(v.y), GLsizei(v.width), GLsizei(v.height));
}

} // namespace host
