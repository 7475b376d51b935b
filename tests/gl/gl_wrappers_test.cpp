// The GL wrappers on a real context: allocation rules, failure messages, the uniform cache and
// the state they leave behind.
#include "fx/gl/gl_state.h"
#include "fx/gl/program.h"
#include "fx/gl/render_target.h"
#include "fx/gl/screen_triangle.h"
#include "fx/gl/texture.h"
#include "fx/shader_text.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/host_gl_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using gltest::getInt;
using gltest::GLCallCounter;
using gltest::takeLogLines;

constexpr const char* kSolidFS = R"glsl(#version 410 core
in vec2 vUV;
out vec4 fragColor;
uniform vec4 uColor;
uniform float uUnused;
void main() { fragColor = uColor; }
)glsl";

constexpr const char* kBrokenVS = "#version 410 core\nvoid main() { gl_Position = nope; }\n";
constexpr const char* kBrokenFS = "#version 410 core\nout vec4 c;\nvoid main() { c = nope; }\n";
// Compiles alone, but the function it calls is defined nowhere: only the link can tell.
constexpr const char* kUnresolvedFS = R"glsl(#version 410 core
out vec4 fragColor;
vec4 missing();
void main() { fragColor = missing(); }
)glsl";

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Fills the target with one colour, so a later re-allocation (which clears) shows.
void paint(fx::RenderTarget& target, float r) {
    target.bind(0);
    glClearColor(r, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

float firstRed(fx::RenderTarget& target) {
    target.bind(0);
    const float red = gltest::readRGBA(0, 0, 1, 1)[0];
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return red;
}

TEST(RenderTarget, EnsureClampsEmptySizesToOnePixelAndReusesAMatchingTarget) {
    struct Case {
        int w, h, expectW, expectH;
    };
    const Case cases[] = {{0, 0, 1, 1}, {-5, 7, 1, 7}, {6, -1, 6, 1}, {3, 2, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        fx::RenderTarget target;
        ASSERT_TRUE(target.ensure(c.w, c.h, GL_RGBA8, true, false));
        EXPECT_NE(target.fbo, 0u);
        EXPECT_EQ(target.color.width, c.expectW);
        EXPECT_EQ(target.color.height, c.expectH);
        paint(target, 1.0f);
        const GLuint fbo = target.fbo;
        const GLuint texture = target.color.id;

        // Same request, and the same size and format with other filter and wrap: kept as is.
        ASSERT_TRUE(target.ensure(c.w, c.h, GL_RGBA8, true, false));
        ASSERT_TRUE(target.ensure(c.expectW, c.expectH, GL_RGBA8, false, true));
        EXPECT_EQ(target.fbo, fbo);
        EXPECT_EQ(target.color.id, texture);
        EXPECT_EQ(firstRed(target), 1.0f) << "the target was re-allocated";
        GLint filter = 0;
        glBindTexture(GL_TEXTURE_2D, target.color.id);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(filter, GL_LINEAR);

        // Another size or format is a new, cleared target.
        ASSERT_TRUE(target.ensure(c.expectW + 1, c.expectH, GL_RGBA8, true, false));
        EXPECT_EQ(target.color.width, c.expectW + 1);
        EXPECT_EQ(firstRed(target), 0.0f);
        paint(target, 1.0f);
        ASSERT_TRUE(target.ensure(c.expectW + 1, c.expectH, GL_RGBA16F, true, false));
        EXPECT_EQ(target.color.internalFormat, static_cast<GLenum>(GL_RGBA16F));
        EXPECT_EQ(firstRed(target), 0.0f);
        target.release();
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(RenderTarget, CreateStartsTransparentBlackAndRebindsThePreviousFramebuffer) {
    fx::RenderTarget host;
    ASSERT_TRUE(host.create(2, 2, GL_RGBA8, false, false));
    host.bind(0);
    glClearColor(0.2f, 0.4f, 0.6f, 0.8f);

    fx::RenderTarget target;
    ASSERT_TRUE(target.create(5, 3, GL_RGBA16F, true, false));
    EXPECT_EQ(getInt(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(host.fbo));
    GLfloat clear[4] = {1, 1, 1, 1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0] + clear[1] + clear[2] + clear[3], 0.0f);

    target.bind(host.fbo);
    for (float v : gltest::readRGBA(0, 0, 5, 3)) {
        ASSERT_EQ(v, 0.0f);
    }
    // bind falls back to the caller's framebuffer once the target is gone.
    target.release();
    target.bind(host.fbo);
    EXPECT_EQ(getInt(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(host.fbo));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    host.release();
}

TEST(RenderTarget, IncompleteFramebufferIsLoggedAndReleased) {
    takeLogLines();
    fx::RenderTarget host;
    ASSERT_TRUE(host.create(1, 1, GL_RGBA8, false, false));
    host.bind(0);

    // Shared-exponent colour is a valid texture but not colour-renderable on Mesa.
    fx::RenderTarget target;
    EXPECT_FALSE(target.create(4, 3, GL_RGB9_E5, true, false));
    EXPECT_EQ(target.fbo, 0u);
    EXPECT_EQ(target.color.id, 0u);
    EXPECT_EQ(getInt(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(host.fbo));
    const std::vector<std::string> lines = takeLogLines();
    ASSERT_EQ(lines.size(), 1u);
    char expected[128];
    std::snprintf(expected, sizeof(expected), "fbo incomplete 0x%x (4x3 fmt 0x%x)",
                  GL_FRAMEBUFFER_UNSUPPORTED, GL_RGB9_E5);
    EXPECT_EQ(lines[0], expected);

    // A colour texture that cannot be made fails quietly: the upload format derived for an
    // integer format is refused by the driver, and no framebuffer is made.
    EXPECT_FALSE(target.ensure(0, -2, GL_RGBA32UI, false, false));
    EXPECT_EQ(target.fbo, 0u);
    EXPECT_TRUE(takeLogLines().empty());
    target.release();
    EXPECT_EQ(target.color.id, 0u);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    host.release();
    fx::drainGLErrors();
}

TEST(Texture, UploadsTightlyPackedRowsAndRestoresUnpackAlignment) {
    // Three one-byte texels per row: with the default alignment of 4 the second row would be
    // read from the wrong offset.
    const unsigned char pixels[6] = {10, 20, 30, 40, 50, 60};
    fx::Texture texture;
    ASSERT_TRUE(texture.create(3, 2, GL_R8, false, false, pixels));
    EXPECT_EQ(texture.internalFormat, static_cast<GLenum>(GL_R8));
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);

    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.id, 0);
    const std::vector<float> read = gltest::readRGBA(0, 0, 3, 2);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(read[static_cast<size_t>(i) * 4], pixels[i] / 255.0f, 1e-6f) << i;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);

    // Sizes below one texel allocate one.
    ASSERT_TRUE(texture.create(0, -3, GL_RGBA8, true, true));
    EXPECT_EQ(texture.width, 1);
    EXPECT_EQ(texture.height, 1);
    texture.release();
    EXPECT_EQ(texture.width + texture.height + static_cast<int>(texture.internalFormat), 0);
}

TEST(Program, FailingStagesAreEachLoggedVertexFirstAndLeaveNothingBehind) {
    struct Case {
        const char* label;
        const char* vs;
        const char* fs;
        std::vector<std::string> prefixes;
    };
    const Case cases[] = {
        {"vertex", kBrokenVS, kSolidFS, {"shader 'probe' (vs) failed: "}},
        {"fragment", fx::kFullscreenVS, kBrokenFS, {"shader 'probe' (fs) failed: "}},
        {"both",
         kBrokenVS,
         kBrokenFS,
         {"shader 'probe' (vs) failed: ", "shader 'probe' (fs) failed: "}},
        {"link", fx::kFullscreenVS, kUnresolvedFS, {"program 'probe' link failed: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fx::Program program;
        ASSERT_TRUE(program.link(fx::kFullscreenVS, kSolidFS, "probe"));
        const GLuint previous = program.id;
        takeLogLines();
        GLCallCounter calls;
        EXPECT_FALSE(program.link(c.vs, c.fs, "probe"));
        EXPECT_EQ(program.id, 0u);
        EXPECT_TRUE(program.cache.empty());
        EXPECT_FALSE(glIsProgram(previous)) << "a failed link keeps the old program";
        EXPECT_EQ(calls.createdShaders(), calls.deletedShaders());
        EXPECT_EQ(calls.createdPrograms() + 1, calls.deletedPrograms());
        const std::vector<std::string> lines = takeLogLines();
        ASSERT_EQ(lines.size(), c.prefixes.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_TRUE(startsWith(lines[i], c.prefixes[i])) << lines[i];
            // The driver's reason follows the fixed text.
            EXPECT_GT(lines[i].size(), c.prefixes[i].size()) << lines[i];
        }
        program.release();
    }
}

TEST(Program, UniformLocationsAreQueriedOncePerNameAndLink) {
    GLCallCounter calls;
    fx::Program program;
    // Before any link: -1 without a GL query, and remembered until the next link.
    EXPECT_EQ(program.uniform("uColor"), -1);
    EXPECT_EQ(calls.uniformLocationQueries(), 0);
    ASSERT_EQ(program.cache.size(), 1u);

    ASSERT_TRUE(program.link(fx::kFullscreenVS, kSolidFS, "probe"));
    EXPECT_TRUE(program.cache.empty());
    const int32_t color = program.uniform("uColor");
    EXPECT_GE(color, 0);
    // Declared but never read: the compiler drops it.
    EXPECT_EQ(program.uniform("uUnused"), -1);
    EXPECT_EQ(program.uniform("uMissing"), -1);
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_EQ(program.uniform("uColor"), color);
        EXPECT_EQ(program.uniform("uUnused"), -1);
        EXPECT_EQ(program.uniform("uMissing"), -1);
    }
    EXPECT_EQ(calls.uniformLocationQueries(), 3);
    // A name that is a prefix of a cached one is a different name.
    EXPECT_EQ(program.uniform("uCol"), -1);
    EXPECT_EQ(calls.uniformLocationQueries(), 4);

    // A new link starts a new cache.
    ASSERT_TRUE(program.link(fx::kFullscreenVS, kSolidFS, "probe"));
    EXPECT_GE(program.uniform("uColor"), 0);
    EXPECT_EQ(program.uniform("uUnused"), -1);
    EXPECT_EQ(calls.uniformLocationQueries(), 6);
    program.release();
    EXPECT_TRUE(program.cache.empty());
    EXPECT_EQ(program.uniform("uColor"), -1);
    EXPECT_EQ(calls.uniformLocationQueries(), 6);
}

TEST(Wrappers, ReleaseOfEmptyWrappersCallsNoGLAndRepeatedReleaseSparesReusedNames) {
    {
        GLCallCounter calls;
        fx::Program program;
        fx::Texture texture;
        fx::RenderTarget target;
        fx::ScreenTriangle triangle;
        for (int i = 0; i < 2; ++i) {
            program.release();
            texture.release();
            target.release();
            triangle.release();
        }
        EXPECT_EQ(calls.deletedPrograms() + calls.deletedFramebuffers() +
                      calls.deletedVertexArrays() + calls.deletedShaders(),
                  0);
    }

    // Each object released once, then a new one that may reuse the name; releasing the first
    // wrapper again must not delete the second object.
    fx::Program firstProgram, secondProgram;
    ASSERT_TRUE(firstProgram.link(fx::kFullscreenVS, kSolidFS, "probe"));
    firstProgram.release();
    ASSERT_TRUE(secondProgram.link(fx::kFullscreenVS, kSolidFS, "probe"));
    firstProgram.release();
    EXPECT_TRUE(glIsProgram(secondProgram.id));

    fx::RenderTarget firstTarget, secondTarget;
    ASSERT_TRUE(firstTarget.create(2, 2, GL_RGBA8, false, false));
    firstTarget.release();
    ASSERT_TRUE(secondTarget.create(2, 2, GL_RGBA8, false, false));
    firstTarget.release();
    EXPECT_TRUE(glIsFramebuffer(secondTarget.fbo));
    EXPECT_TRUE(glIsTexture(secondTarget.color.id));

    fx::ScreenTriangle firstTriangle, secondTriangle;
    ASSERT_TRUE(firstTriangle.ensure());
    firstTriangle.release();
    ASSERT_TRUE(secondTriangle.ensure());
    EXPECT_TRUE(secondTriangle.ensure());  // ensure on a live array keeps it
    glBindVertexArray(secondTriangle.vao); // a vertex array becomes an object when first bound
    glBindVertexArray(0);
    firstTriangle.release();
    EXPECT_TRUE(glIsVertexArray(secondTriangle.vao));

    secondProgram.release();
    secondTarget.release();
    secondTriangle.release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GLState, ResetLeavesTheHostDefaultsButKeepsFramebufferAndViewport) {
    fx::RenderTarget target;
    ASSERT_TRUE(target.create(4, 4, GL_RGBA8, false, false));
    fx::Program program;
    ASSERT_TRUE(program.link(fx::kFullscreenVS, kSolidFS, "probe"));
    fx::ScreenTriangle triangle;
    ASSERT_TRUE(triangle.ensure());
    GLuint buffers[3] = {};
    glGenBuffers(3, buffers);

    // Disturb everything the reset covers.
    target.bind(0);
    glViewport(1, 2, 3, 2);
    glUseProgram(program.id);
    glBindVertexArray(triangle.vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[1]);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[2]);
    for (GLenum unit = 0; unit < 8; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, target.color.id);
    }
    glActiveTexture(GL_TEXTURE5);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_SUBTRACT);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_SCISSOR_TEST);
    glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_FALSE);

    fx::resetGLState();

    // What hosts expect, except the framebuffer and viewport: they are the caller's to restore.
    gltest::expectHostGLState("fx::resetGLState", {target.fbo, {1, 2, 3, 2}});
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST)); // beyond the host's check

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteBuffers(3, buffers);
    target.release();
    program.release();
    triangle.release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
