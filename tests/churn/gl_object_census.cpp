/*
 * Counts GL objects by swapping GLEW's function-pointer globals for counting wrappers that forward
 * to the saved real pointers, and by defining glGenTextures and glDeleteTextures in the
 * executable, which forward to the next definition in the lookup order. Every wrapper updates one
 * process-wide set of atomic counters, but only while gCounting is set. The constructor installs
 * the wrappers, zeroes the counters and then turns counting on. The destructor turns counting off
 * and then restores GLEW's pointers, while the two texture exports stay in place and simply stop
 * counting. live() reads the counters.
 */
#include "tests/churn/gl_object_census.h"

#include <GL/glew.h>

#include <dlfcn.h>

#include <atomic>

namespace census {

namespace {

// Signed counts: deleting an object that was created before the census started drives its kind
// below zero, for example one such texture deleted gives textures -1.
struct Counters {
    std::atomic<int64_t> textures{0};
    std::atomic<int64_t> shaders{0};
    std::atomic<int64_t> programs{0};
    std::atomic<int64_t> buffers{0};
    std::atomic<int64_t> framebuffers{0};
    std::atomic<int64_t> renderbuffers{0};
    std::atomic<int64_t> vertexArrays{0};
    std::atomic<int64_t> syncs{0};
};

// Shared by the GLEW wrappers and the two texture exports, so a census always reads every kind
// from the same place.
Counters gCounters;
// Off outside a census lifetime, so the texture exports, which stay installed for the whole
// process, count nothing before construction or after destruction.
std::atomic<bool> gCounting{false};

// Names of 0 are skipped by GL's delete functions, so they are not counted either.
int64_t nonZero(GLsizei n, const GLuint* names) {
    int64_t count = 0;
    for (GLsizei i = 0; names != nullptr && i < n; ++i) {
        count += names[i] != 0 ? 1 : 0;
    }
    return count;
}

// Relaxed ordering suffices because only the final totals are read, not their order relative to
// other memory.
void add(std::atomic<int64_t>& counter, int64_t delta) {
    if (gCounting.load(std::memory_order_relaxed)) {
        counter.fetch_add(delta, std::memory_order_relaxed);
    }
}

// Whatever GLEW's pointers held when the census was constructed. The wrappers call these without a
// null check, so GLEW must already have filled them by then.
struct Real {
    PFNGLCREATESHADERPROC createShader = nullptr;
    PFNGLDELETESHADERPROC deleteShader = nullptr;
    PFNGLCREATEPROGRAMPROC createProgram = nullptr;
    PFNGLDELETEPROGRAMPROC deleteProgram = nullptr;
    PFNGLGENBUFFERSPROC genBuffers = nullptr;
    PFNGLDELETEBUFFERSPROC deleteBuffers = nullptr;
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
    PFNGLGENVERTEXARRAYSPROC genVertexArrays = nullptr;
    PFNGLDELETEVERTEXARRAYSPROC deleteVertexArrays = nullptr;
    PFNGLFENCESYNCPROC fenceSync = nullptr;
    PFNGLDELETESYNCPROC deleteSync = nullptr;
};

Real gReal;

// A failed creation returns 0 and leaves the count unchanged.
GLuint GLAPIENTRY countCreateShader(GLenum type) {
    const GLuint name = gReal.createShader(type);
    add(gCounters.shaders, name != 0 ? 1 : 0);
    return name;
}
void GLAPIENTRY countDeleteShader(GLuint name) {
    add(gCounters.shaders, name != 0 ? -1 : 0);
    gReal.deleteShader(name);
}
GLuint GLAPIENTRY countCreateProgram() {
    const GLuint name = gReal.createProgram();
    add(gCounters.programs, name != 0 ? 1 : 0);
    return name;
}
void GLAPIENTRY countDeleteProgram(GLuint name) {
    add(gCounters.programs, name != 0 ? -1 : 0);
    gReal.deleteProgram(name);
}
// Counted after the real call, because only that call writes the names.
void GLAPIENTRY countGenBuffers(GLsizei n, GLuint* names) {
    gReal.genBuffers(n, names);
    add(gCounters.buffers, nonZero(n, names));
}
// Counts the nonzero names passed in, whether or not GL had handed them out.
void GLAPIENTRY countDeleteBuffers(GLsizei n, const GLuint* names) {
    add(gCounters.buffers, -nonZero(n, names));
    gReal.deleteBuffers(n, names);
}
void GLAPIENTRY countGenFramebuffers(GLsizei n, GLuint* names) {
    gReal.genFramebuffers(n, names);
    add(gCounters.framebuffers, nonZero(n, names));
}
void GLAPIENTRY countDeleteFramebuffers(GLsizei n, const GLuint* names) {
    add(gCounters.framebuffers, -nonZero(n, names));
    gReal.deleteFramebuffers(n, names);
}
void GLAPIENTRY countGenRenderbuffers(GLsizei n, GLuint* names) {
    gReal.genRenderbuffers(n, names);
    add(gCounters.renderbuffers, nonZero(n, names));
}
void GLAPIENTRY countDeleteRenderbuffers(GLsizei n, const GLuint* names) {
    add(gCounters.renderbuffers, -nonZero(n, names));
    gReal.deleteRenderbuffers(n, names);
}
void GLAPIENTRY countGenVertexArrays(GLsizei n, GLuint* names) {
    gReal.genVertexArrays(n, names);
    add(gCounters.vertexArrays, nonZero(n, names));
}
void GLAPIENTRY countDeleteVertexArrays(GLsizei n, const GLuint* names) {
    add(gCounters.vertexArrays, -nonZero(n, names));
    gReal.deleteVertexArrays(n, names);
}
// A failed fence returns null and is not counted.
GLsync GLAPIENTRY countFenceSync(GLenum condition, GLbitfield flags) {
    GLsync sync = gReal.fenceSync(condition, flags);
    add(gCounters.syncs, sync != nullptr ? 1 : 0);
    return sync;
}
void GLAPIENTRY countDeleteSync(GLsync sync) {
    add(gCounters.syncs, sync != nullptr ? -1 : 0);
    gReal.deleteSync(sync);
}

using GenTextures = void(GLAPIENTRY*)(GLsizei, GLuint*);
using DeleteTextures = void(GLAPIENTRY*)(GLsizei, const GLuint*);

// RTLD_NEXT searches only the objects after this one, so it finds libOpenGL's definition rather
// than the exports at the end of this file. It yields null when no later object defines the name.
template <typename F> F nextDefinition(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

// Only zero counts are skipped, so negative counts are listed as well, for example "textures -1".
std::string describe(const GLObjectCounts& c) {
    std::string text;
    const auto item = [&text](const char* kind, int64_t n) {
        if (n != 0) {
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

GLObjectCensus::GLObjectCensus() {
    // Saving must come before the swap, because the wrappers call through gReal as soon as they
    // are installed.
    gReal = Real{__glewCreateShader,        __glewDeleteShader,       __glewCreateProgram,
                 __glewDeleteProgram,       __glewGenBuffers,         __glewDeleteBuffers,
                 __glewGenFramebuffers,     __glewDeleteFramebuffers, __glewGenRenderbuffers,
                 __glewDeleteRenderbuffers, __glewGenVertexArrays,    __glewDeleteVertexArrays,
                 __glewFenceSync,           __glewDeleteSync};
    __glewCreateShader = countCreateShader;
    __glewDeleteShader = countDeleteShader;
    __glewCreateProgram = countCreateProgram;
    __glewDeleteProgram = countDeleteProgram;
    __glewGenBuffers = countGenBuffers;
    __glewDeleteBuffers = countDeleteBuffers;
    __glewGenFramebuffers = countGenFramebuffers;
    __glewDeleteFramebuffers = countDeleteFramebuffers;
    __glewGenRenderbuffers = countGenRenderbuffers;
    __glewDeleteRenderbuffers = countDeleteRenderbuffers;
    __glewGenVertexArrays = countGenVertexArrays;
    __glewDeleteVertexArrays = countDeleteVertexArrays;
    __glewFenceSync = countFenceSync;
    __glewDeleteSync = countDeleteSync;
    // Textures are zeroed too, although their exports were never swapped. Calls made between the
    // swap and the store below are forwarded but not counted.
    for (std::atomic<int64_t>* c :
         {&gCounters.textures, &gCounters.shaders, &gCounters.programs, &gCounters.buffers,
          &gCounters.framebuffers, &gCounters.renderbuffers, &gCounters.vertexArrays,
          &gCounters.syncs}) {
        c->store(0);
    }
    gCounting.store(true);
}

// Counting stops first, so nothing is counted while the pointers are being put back.
GLObjectCensus::~GLObjectCensus() {
    gCounting.store(false);
    __glewCreateShader = gReal.createShader;
    __glewDeleteShader = gReal.deleteShader;
    __glewCreateProgram = gReal.createProgram;
    __glewDeleteProgram = gReal.deleteProgram;
    __glewGenBuffers = gReal.genBuffers;
    __glewDeleteBuffers = gReal.deleteBuffers;
    __glewGenFramebuffers = gReal.genFramebuffers;
    __glewDeleteFramebuffers = gReal.deleteFramebuffers;
    __glewGenRenderbuffers = gReal.genRenderbuffers;
    __glewDeleteRenderbuffers = gReal.deleteRenderbuffers;
    __glewGenVertexArrays = gReal.genVertexArrays;
    __glewDeleteVertexArrays = gReal.deleteVertexArrays;
    __glewFenceSync = gReal.fenceSync;
    __glewDeleteSync = gReal.deleteSync;
}

// Each kind is loaded on its own, so a creation on another thread during this call can show in one
// kind and not in another.
GLObjectCounts GLObjectCensus::live() const {
    return {gCounters.textures.load(),     gCounters.shaders.load(),
            gCounters.programs.load(),     gCounters.buffers.load(),
            gCounters.framebuffers.load(), gCounters.renderbuffers.load(),
            gCounters.vertexArrays.load(), gCounters.syncs.load()};
}

} // namespace census

// GL 1.1 entry points are plain exports of libOpenGL, not GLEW pointers. These definitions take
// their place for the whole process: the executable's own code links to them, and a dlopen'ed
// plug-in binds to them because the executable's exported symbols come first in the lookup.
extern "C" __attribute__((visibility("default"))) void GLAPIENTRY glGenTextures(GLsizei n,
                                                                                GLuint* names) {
    // A function-local static, so dlsym runs once, at the first call, and its initialisation is
    // thread-safe.
    static const auto real = census::nextDefinition<census::GenTextures>("glGenTextures");
    real(n, names);
    census::add(census::gCounters.textures, census::nonZero(n, names));
}

extern "C" __attribute__((visibility("default"))) void GLAPIENTRY
glDeleteTextures(GLsizei n, const GLuint* names) {
    // Resolved separately from glGenTextures, at its own first call.
    static const auto real = census::nextDefinition<census::DeleteTextures>("glDeleteTextures");
    census::add(census::gCounters.textures, -census::nonZero(n, names));
    real(n, names);
}
