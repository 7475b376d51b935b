/*
 * Counts GL calls and object names by swapping wrappers into GLEW's process-wide function
 * pointers, and by defining four GL 1.1 texture entry points in the executable that forward to the
 * next definition found by dlsym. Each wrapper adds to a global call total or live-object total,
 * then calls the real function, with arguments or answers changed when a failure setting asks for
 * it. The first GLCallCounter installs the wrappers and the last one destroyed puts the real
 * pointers back. Each counter snapshots the totals when it is built and reports differences from
 * them. Failure settings are globals that a counter sets and its destructor clears.
 */
#include "tests/support/gl_call_counter.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <type_traits>

namespace gltest {

namespace {

// Totals since the wrappers were first installed; each counter reports its difference.
enum Call {
    kUniformQuery,
    kCreateShader,
    kDeleteShader,
    kCreateProgram,
    kDeleteProgram,
    kDeleteFramebuffers,
    kDeleteVertexArrays,
    kTextureUpload,
    kWaitingCall,
    kFailedCall,
    kFenceSync,
    kCallKinds,
};
// callStart_ is sized by the header's kCountedCalls, so adding a Call without updating that
// constant fails to compile here instead of indexing past the snapshot.
static_assert(kCallKinds == GLCallCounter::kCountedCalls);
std::atomic<int64_t> gCalls[kCallKinds];
// Changed only while some counter lives (see live). A name created before any counter and deleted
// during one therefore makes that counter's liveObjects go below zero.
std::atomic<int64_t> gLive[kGLObjectKinds];

std::atomic<int> gCounters{0}; // counters alive; the wrappers are installed while above 0

// What the wrappers answer differently; set and cleared on the thread that makes counters.
char gHiddenUniform[64] = {};
// 0 passes the driver's answer through.
std::atomic<GLenum> gFramebufferStatus{0};
std::atomic<bool> gFailMaps{false};
struct TextureFailure {
    GLenum internalFormat = 0; // 0: none
    GLsizei width = 0;
    GLsizei height = 0;
};
// An internalFormat of 0 turns matching off, because glTexImage2D tests that field first.
TextureFailure gFailTextures;
struct FenceAnswer {
    GLsync fence = nullptr;
    GLenum answer = 0;
};
constexpr int kFenceAnswers = 8;
// A slot whose fence is null is free; gEveryFenceAnswer is the fallback for fences without a slot,
// and 0 means ask the driver.
FenceAnswer gFenceAnswers[kFenceAnswers];
GLenum gEveryFenceAnswer = 0;

// kCallKinds: a call that is not counted.
void call(Call c) {
    // kCallKinds works as a "not counted" value, which lets wrapDeleteNames default to counting no
    // call without indexing gCalls out of range.
    if (c != kCallKinds) {
        gCalls[c].fetch_add(1, std::memory_order_relaxed);
    }
}

void live(GLObjectKind kind, int64_t delta) {
    // The texture definitions below are never removed, so this check keeps objects made while no
    // counter lives out of the totals.
    if (gCounters.load(std::memory_order_relaxed) > 0) {
        gLive[static_cast<int>(kind)].fetch_add(delta, std::memory_order_relaxed);
    }
}

// Counts the nonzero names among the first n; a null array or n <= 0 gives 0. For example {5, 0,
// 7} with n = 3 gives 2.
int64_t nonZero(GLsizei n, const GLuint* names) {
    int64_t count = 0;
    for (GLsizei i = 0; names != nullptr && i < n; ++i) {
        count += names[i] != 0 ? 1 : 0;
    }
    return count;
}

// The real function behind one of GLEW's pointers while it is wrapped.
template <auto& Slot> struct Real {
    static inline std::remove_reference_t<decltype(Slot)> function = nullptr;
};

GLint GLAPIENTRY wrapGetUniformLocation(GLuint program, const GLchar* name) {
    call(kUniformQuery);
    // The whole name must match: hiding "colors" makes "colors" answer -1, while "colors[0]" still
    // reaches the driver.
    if (gHiddenUniform[0] != '\0' && name != nullptr &&
        std::string_view(gHiddenUniform) == std::string_view(name)) {
        return -1;
    }
    return Real<__glewGetUniformLocation>::function(program, name);
}
GLenum GLAPIENTRY wrapCheckFramebufferStatus(GLenum target) {
    // A forced status skips the driver call entirely.
    const GLenum forced = gFramebufferStatus.load(std::memory_order_relaxed);
    return forced != 0 ? forced : Real<__glewCheckFramebufferStatus>::function(target);
}
void* GLAPIENTRY wrapMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length,
                                    GLbitfield access) {
    if (gFailMaps.load(std::memory_order_relaxed)) {
        // The driver is still called, so the null result and the GL error come from it as they
        // would in a real failure.
        call(kFailedCall);
        // No access bit at all: the driver raises GL_INVALID_OPERATION and maps nothing.
        return Real<__glewMapBufferRange>::function(target, offset, length, 0);
    }
    return Real<__glewMapBufferRange>::function(target, offset, length, access);
}
GLenum GLAPIENTRY wrapClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
    // A zero timeout with no flags is a poll and is not counted. glClientWaitSync(s, 0, 0) adds
    // nothing, while any timeout or flush bit adds 1, even when a forced answer follows.
    if (timeout != 0 || flags != 0) {
        call(kWaitingCall);
    }
    // A per-fence answer wins over the every-fence answer.
    for (const FenceAnswer& forced : gFenceAnswers) {
        if (forced.fence != nullptr && forced.fence == sync) {
            return forced.answer;
        }
    }
    if (gEveryFenceAnswer != 0) {
        return gEveryFenceAnswer;
    }
    return Real<__glewClientWaitSync>::function(sync, flags, timeout);
}
void GLAPIENTRY wrapWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
    call(kWaitingCall);
    Real<__glewWaitSync>::function(sync, flags, timeout);
}
// glCreateShader(type) and glCreateProgram().
template <auto& Slot, GLObjectKind kind, Call counted, typename... Args>
GLuint GLAPIENTRY wrapCreate(Args... args) {
    call(counted);
    // The call is counted even when creation returns 0, but only a nonzero name adds a live
    // object.
    const GLuint name = Real<Slot>::function(args...);
    live(kind, name != 0 ? 1 : 0);
    return name;
}
template <auto& Slot, GLObjectKind kind, Call counted> void GLAPIENTRY wrapDelete(GLuint name) {
    call(counted);
    // Name 0 is left out of the live count, as GL's delete ignores it.
    live(kind, name != 0 ? -1 : 0);
    Real<Slot>::function(name);
}
template <auto& Slot, GLObjectKind kind> void GLAPIENTRY wrapGen(GLsizei n, GLuint* names) {
    // Names exist only after the real call writes them, so counting comes afterwards; generating
    // is never a counted call.
    Real<Slot>::function(n, names);
    live(kind, nonZero(n, names));
}
template <auto& Slot, GLObjectKind kind, Call counted = kCallKinds>
void GLAPIENTRY wrapDeleteNames(GLsizei n, const GLuint* names) {
    // With the default kCallKinds, deleting buffers or renderbuffers changes liveObjects but no
    // call count.
    call(counted);
    live(kind, -nonZero(n, names));
    Real<Slot>::function(n, names);
}
GLsync GLAPIENTRY wrapFenceSync(GLenum condition, GLbitfield flags) {
    GLsync sync = Real<__glewFenceSync>::function(condition, flags);
    // Counted even when the driver returns a null sync, which adds no live object.
    call(kFenceSync);
    live(GLObjectKind::Sync, sync != nullptr ? 1 : 0);
    return sync;
}
void GLAPIENTRY wrapDeleteSync(GLsync sync) {
    // Deleting a sync changes only the live count and is not a counted call.
    live(GLObjectKind::Sync, sync != nullptr ? -1 : 0);
    Real<__glewDeleteSync>::function(sync);
}

// Puts the wrapper into GLEW's pointer, or the real function back.
template <auto& Slot> void route(bool wrapped, std::remove_reference_t<decltype(Slot)> wrapper) {
    // The constructor calls routeAll(true) only for the first counter, so the function saved here
    // is GLEW's own and unwrapping restores it.
    if (wrapped) {
        Real<Slot>::function = Slot;
        Slot = wrapper;
    } else {
        Slot = Real<Slot>::function;
    }
}

// The texture entry points are not routed here: they are exported definitions that stay in place
// for the whole process.
void routeAll(bool wrapped) {
    using K = GLObjectKind;
    route<__glewGetUniformLocation>(wrapped, wrapGetUniformLocation);
    route<__glewCheckFramebufferStatus>(wrapped, wrapCheckFramebufferStatus);
    route<__glewCreateShader>(wrapped, wrapCreate<__glewCreateShader, K::Shader, kCreateShader>);
    route<__glewDeleteShader>(wrapped, wrapDelete<__glewDeleteShader, K::Shader, kDeleteShader>);
    route<__glewCreateProgram>(wrapped,
                               wrapCreate<__glewCreateProgram, K::Program, kCreateProgram>);
    route<__glewDeleteProgram>(wrapped,
                               wrapDelete<__glewDeleteProgram, K::Program, kDeleteProgram>);
    route<__glewGenBuffers>(wrapped, wrapGen<__glewGenBuffers, K::Buffer>);
    route<__glewDeleteBuffers>(wrapped, wrapDeleteNames<__glewDeleteBuffers, K::Buffer>);
    route<__glewGenFramebuffers>(wrapped, wrapGen<__glewGenFramebuffers, K::Framebuffer>);
    route<__glewDeleteFramebuffers>(
        wrapped, wrapDeleteNames<__glewDeleteFramebuffers, K::Framebuffer, kDeleteFramebuffers>);
    route<__glewGenRenderbuffers>(wrapped, wrapGen<__glewGenRenderbuffers, K::Renderbuffer>);
    route<__glewDeleteRenderbuffers>(wrapped,
                                     wrapDeleteNames<__glewDeleteRenderbuffers, K::Renderbuffer>);
    route<__glewGenVertexArrays>(wrapped, wrapGen<__glewGenVertexArrays, K::VertexArray>);
    route<__glewDeleteVertexArrays>(
        wrapped, wrapDeleteNames<__glewDeleteVertexArrays, K::VertexArray, kDeleteVertexArrays>);
    route<__glewFenceSync>(wrapped, wrapFenceSync);
    route<__glewDeleteSync>(wrapped, wrapDeleteSync);
    route<__glewMapBufferRange>(wrapped, wrapMapBufferRange);
    route<__glewClientWaitSync>(wrapped, wrapClientWaitSync);
    route<__glewWaitSync>(wrapped, wrapWaitSync);
}

} // namespace

GLCallCounter::GLCallCounter() {
    // Post-increment: only the counter that takes gCounters from 0 to 1 installs the wrappers.
    // Nested counters reuse them.
    if (gCounters++ == 0) {
        routeAll(true);
    }
    // A counter made while another lives starts from the current totals, not from zero.
    for (int k = 0; k < kGLObjectKinds; ++k) {
        start_[k] = gLive[k].load();
    }
    for (int c = 0; c < kCallKinds; ++c) {
        callStart_[c] = gCalls[c].load();
    }
}

GLCallCounter::~GLCallCounter() {
    // Settings are globals, so nested counters that set the same one share it. Only the flags this
    // counter raised are cleared, and the first of them destroyed clears the setting for both.
    if (hides_) {
        gHiddenUniform[0] = '\0';
    }
    if (refuses_) {
        gFramebufferStatus.store(0);
    }
    if (fails_) {
        gFailMaps.store(false);
        // fails_ stands for both failBufferMaps and failTextureImages, so both are reset.
        gFailTextures = TextureFailure{};
    }
    if (answers_) {
        for (FenceAnswer& forced : gFenceAnswers) {
            forced = FenceAnswer{};
        }
        gEveryFenceAnswer = 0;
    }
    // Pre-decrement: the last counter destroyed restores the real pointers.
    if (--gCounters == 0) {
        routeAll(false);
    }
}

int GLCallCounter::uniformLocationQueries() const {
    // Each query is the total minus this counter's snapshot. With nested counters, one
    // glGetUniformLocation made between their constructions shows 1 to the outer counter and 0 to
    // the inner one.
    return static_cast<int>(gCalls[kUniformQuery].load() - callStart_[kUniformQuery]);
}
int GLCallCounter::createdShaders() const {
    return static_cast<int>(gCalls[kCreateShader].load() - callStart_[kCreateShader]);
}
int GLCallCounter::deletedShaders() const {
    return static_cast<int>(gCalls[kDeleteShader].load() - callStart_[kDeleteShader]);
}
int GLCallCounter::createdPrograms() const {
    return static_cast<int>(gCalls[kCreateProgram].load() - callStart_[kCreateProgram]);
}
int GLCallCounter::deletedPrograms() const {
    return static_cast<int>(gCalls[kDeleteProgram].load() - callStart_[kDeleteProgram]);
}
int GLCallCounter::deletedFramebuffers() const {
    return static_cast<int>(gCalls[kDeleteFramebuffers].load() - callStart_[kDeleteFramebuffers]);
}
int GLCallCounter::deletedVertexArrays() const {
    return static_cast<int>(gCalls[kDeleteVertexArrays].load() - callStart_[kDeleteVertexArrays]);
}
int GLCallCounter::textureUploads() const {
    return static_cast<int>(gCalls[kTextureUpload].load() - callStart_[kTextureUpload]);
}
int GLCallCounter::waitingCalls() const {
    return static_cast<int>(gCalls[kWaitingCall].load() - callStart_[kWaitingCall]);
}
int GLCallCounter::fenceSyncs() const {
    return static_cast<int>(gCalls[kFenceSync].load() - callStart_[kFenceSync]);
}
int GLCallCounter::failedCalls() const {
    return static_cast<int>(gCalls[kFailedCall].load() - callStart_[kFailedCall]);
}

int64_t GLCallCounter::liveObjects(GLObjectKind kind) const {
    const int k = static_cast<int>(kind);
    // Can be negative when objects older than this counter are deleted during its life.
    return gLive[k].load() - start_[k];
}

void GLCallCounter::hideUniform(const char* name) {
    // The "%s" format copies the name and truncates it to fit the buffer; an empty name hides
    // nothing, because the wrapper tests the first byte.
    std::snprintf(gHiddenUniform, sizeof(gHiddenUniform), "%s", name);
    hides_ = true;
}

void GLCallCounter::refuseFramebuffers(GLenum status) {
    gFramebufferStatus.store(status);
    refuses_ = true;
}

void GLCallCounter::failBufferMaps() {
    gFailMaps.store(true);
    fails_ = true;
}

void GLCallCounter::failTextureImages(GLenum internalFormat, int32_t width, int32_t height) {
    gFailTextures = {internalFormat, width, height};
    fails_ = true;
}

void GLCallCounter::answerFence(GLsync fence, GLenum answer) {
    answers_ = true;
    for (FenceAnswer& forced : gFenceAnswers) {
        // A fence that already has a slot gets its answer replaced in place; answer 0 frees the
        // slot.
        if (forced.fence == fence) {
            forced.answer = answer;
            if (answer == 0) {
                forced.fence = nullptr;
            }
            return;
        }
    }
    // Clearing a fence that has no slot changes nothing.
    if (answer == 0) {
        return;
    }
    for (FenceAnswer& forced : gFenceAnswers) {
        if (forced.fence == nullptr) {
            forced = {fence, answer};
            return;
        }
    }
    // All 8 slots hold other fences: the test cannot get the answer it asked for, so the process
    // stops.
    std::fprintf(stderr, "GLCallCounter: more than %d fence answers\n", kFenceAnswers);
    std::abort();
}

void GLCallCounter::answerEveryFence(GLenum answer) {
    answers_ = true;
    // Per-fence answers are left in place and still take precedence.
    gEveryFenceAnswer = answer;
}

namespace {

using GenTextures = void(GLAPIENTRY*)(GLsizei, GLuint*);
using DeleteTextures = void(GLAPIENTRY*)(GLsizei, const GLuint*);
using TexImage2D = void(GLAPIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                     const void*);
using TexSubImage2D = void(GLAPIENTRY*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum,
                                        GLenum, const void*);

template <typename F> F nextDefinition(const char* name) {
    // RTLD_NEXT skips this executable's own definitions, so the lookup finds libOpenGL's function
    // rather than the one calling it.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

} // namespace gltest

// These definitions take the place of libOpenGL's for the whole process: the executable's own
// code links to them, and a dlopen'ed plug-in binds to them because the executable's exported
// symbols come first in the lookup.
extern "C" __attribute__((visibility("default"))) void GLAPIENTRY glGenTextures(GLsizei n,
                                                                                GLuint* names) {
    // Looked up once, on the first call.
    static const auto real = gltest::nextDefinition<gltest::GenTextures>("glGenTextures");
    real(n, names);
    // Counted after the real call, since only then are the names written.
    gltest::live(gltest::GLObjectKind::Texture, gltest::nonZero(n, names));
}

extern "C" __attribute__((visibility("default"))) void GLAPIENTRY
glDeleteTextures(GLsizei n, const GLuint* names) {
    static const auto real = gltest::nextDefinition<gltest::DeleteTextures>("glDeleteTextures");
    // The names are counted before the real delete.
    gltest::live(gltest::GLObjectKind::Texture, -gltest::nonZero(n, names));
    real(n, names);
}

extern "C" __attribute__((visibility("default"))) void GLAPIENTRY
glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
             GLint border, GLenum format, GLenum type, const void* pixels) {
    static const auto real = gltest::nextDefinition<gltest::TexImage2D>("glTexImage2D");
    const gltest::TextureFailure& failing = gltest::gFailTextures;
    // Format, width and height must all match. failTextureImages(GL_R8, 256, 256) fails a 256x256
    // GL_R8 image but not a 256x128 one. internalFormat is a GLint here and is cast for the
    // comparison.
    if (failing.internalFormat != 0 &&
        static_cast<GLenum>(internalFormat) == failing.internalFormat && width == failing.width &&
        height == failing.height) {
        gltest::call(gltest::kFailedCall);
        // A negative width: the driver raises GL_INVALID_VALUE and allocates nothing.
        real(target, level, internalFormat, -1, height, border, format, type, pixels);
        return;
    }
    real(target, level, internalFormat, width, height, border, format, type, pixels);
}

extern "C" __attribute__((visibility("default"))) void GLAPIENTRY
glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                GLenum format, GLenum type, const void* pixels) {
    static const auto real = gltest::nextDefinition<gltest::TexSubImage2D>("glTexSubImage2D");
    // Only sub-image uploads are counted; glTexImage2D is not.
    gltest::call(gltest::kTextureUpload);
    real(target, level, x, y, width, height, format, type, pixels);
}
