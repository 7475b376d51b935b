/*
 * Turns a GLCallCounter's per-kind live differences into one comparable struct. The census owns
 * its counter, so its lifetime decides when the wrappers are installed. describe names only the
 * nonzero kinds.
 */
#include "tests/support/gl_object_census.h"

namespace census {

std::string describe(const GLObjectCounts& c) {
    std::string text;
    const auto item = [&text](const char* kind, int64_t n) {
        if (n != 0) {
            // Negative counts are listed too: textures 2, buffers -1 and all others 0 give
            // "textures 2, buffers -1".
            text += (text.empty() ? "" : ", ") + std::string(kind) + " " + std::to_string(n);
        }
    };
    item("textures", c.textures);
    item("shaders", c.shaders);
    item("programs", c.programs);
    item("buffers", c.buffers);
    item("framebuffers", c.framebuffers);
    item("renderbuffers", c.renderbuffers);
    item("vertex arrays", c.vertexArrays);
    item("syncs", c.syncs);
    return text.empty() ? "none" : text;
}

GLObjectCounts GLObjectCensus::live() const {
    using gltest::GLObjectKind;
    // The values are in the field order of GLObjectCounts, which this aggregate initialisation
    // depends on.
    return {calls_.liveObjects(GLObjectKind::Texture),
            calls_.liveObjects(GLObjectKind::Shader),
            calls_.liveObjects(GLObjectKind::Program),
            calls_.liveObjects(GLObjectKind::Buffer),
            calls_.liveObjects(GLObjectKind::Framebuffer),
            calls_.liveObjects(GLObjectKind::Renderbuffer),
            calls_.liveObjects(GLObjectKind::VertexArray),
            calls_.liveObjects(GLObjectKind::Sync)};
}

} // namespace census
