// Instantiation when things go wrong underneath: a shader that does not compile, a program that
// does not link, a framebuffer the driver refuses, GL entry points that cannot be loaded, memory
// that runs out. Each must end in FF_FAIL with its log line, leave no GL object and no heap block
// behind, restore the host's GL state, and let the host go on instantiating.
//
// The FFGL layer and the plug-in shell are linked in statically with a registration of this
// test's own, so the effect record behind each instantiation can be chosen per case.
#include "ffgl/gl_loader.h"
#include "ffgl/plug_main.h"
#include "ffgl/plugin_info.h"
#include "fx/gl/render_target.h"
#include "fx/pass_effect.h"
#include "host/gl_context.h"
#include "host/gl_state_check.h"
#include "host/host_framebuffer.h"
#include "plugin/fx_plugin.h"
#include "plugin/log.h"
#include "plugin/log_callback.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/gl_call_counter.h"
#include "tests/support/gl_object_census.h"
#include "tests/support/host_gl_state.h"
#include "tests/support/leak_check.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- The log, kept without allocating: the allocation tests run with a failing allocator.

constexpr size_t kLogSlots = 16;
constexpr size_t kLogLineBytes = 2048;
struct LogSlot {
    char text[kLogLineBytes];
    std::thread::id thread;
};
std::array<LogSlot, kLogSlots> gLog;
size_t gLogCount = 0; // lines received; only the first kLogSlots are kept

void FFGL_CALL receive(const char* line) {
    if (gLogCount < kLogSlots) {
        std::snprintf(gLog[gLogCount].text, kLogLineBytes, "%s", line != nullptr ? line : "");
        gLog[gLogCount].thread = std::this_thread::get_id();
    }
    ++gLogCount;
}

std::vector<std::string> takeLog() {
    std::vector<std::string> lines;
    for (size_t i = 0; i < gLogCount && i < kLogSlots; ++i) {
        lines.emplace_back(gLog[i].text);
        EXPECT_EQ(gLog[i].thread, std::this_thread::get_id())
            << "off the host thread: " << lines.back();
    }
    EXPECT_LE(gLogCount, kLogSlots);
    gLogCount = 0;
    return lines;
}

// ---- Effect records for the cases. All share one parameter table, so the prototype made from
// one record answers for instances of every other.

const fx::ParamDesc kParams[] = {
    {"Amount", fx::kParamStandard, 0.5f, "Look", nullptr, "0|10|%.1f"},
};

constexpr const char* kGoodBody = "vec4 effect( vec2 uv ) { return vec4( uv, uP[ 0 ], 1.0 ); }\n";
constexpr const char* kCompileErrorBody = "vec4 effect( vec2 uv ) { return noSuchValue; }\n";
// Compiles, but the function it calls is declared and never defined: only linking finds out.
constexpr const char* kLinkErrorBody =
    "float neverDefined( float x );\n"
    "vec4 effect( vec2 uv ) { return vec4( neverDefined( uv.x ) ); }\n";

// A pass that also needs a render target of its own, as multi-pass effects do.
class TargetPass : public fx::PassEffect {
public:
    TargetPass(const fx::EffectInfo& record, const char* effectBody)
        : fx::PassEffect(record, effectBody) {}

protected:
    bool onInitGL() override { return target_.create(8, 8, GL_RGBA8, true, false); }
    void onDeinitGL() override { target_.release(); }

private:
    fx::RenderTarget target_;
};

fx::Effect* createGood();
fx::Effect* createCompileError();
fx::Effect* createLinkError();
fx::Effect* createTargetPass();

const fx::EffectInfo kGood = {"Tst1", "Good Pass", "good-pass", "", 0, kParams, 1, createGood};
const fx::EffectInfo kCompileError = {"Tst1", "Compile Error",   "compile-error", "", 0, kParams,
                                      1,      createCompileError};
const fx::EffectInfo kLinkError = {"Tst1", "Link Error",   "link-error", "", 0, kParams,
                                   1,      createLinkError};
const fx::EffectInfo kTargetPass = {"Tst1", "Target Pass",   "target-pass", "", 0, kParams,
                                    1,      createTargetPass};

fx::Effect* createGood() {
    return new fx::PassEffect(kGood, kGoodBody);
}
fx::Effect* createCompileError() {
    return new fx::PassEffect(kCompileError, kCompileErrorBody);
}
fx::Effect* createLinkError() {
    return new fx::PassEffect(kLinkError, kLinkErrorBody);
}
fx::Effect* createTargetPass() {
    return new TargetPass(kTargetPass, kGoodBody);
}

const fx::EffectInfo* gRecord = &kGood; // the record behind the next instance

FFResult createInstance(CFFGLPlugin** instance) {
    if (instance == nullptr) {
        return FF_FAIL;
    }
    *instance = new FxPlugin(*gRecord);
    return FF_SUCCESS;
}

const CFFGLPluginInfo kRegistration(createInstance, "Tst1", "Injection Test", 2, 1, 1, 0, FF_EFFECT,
                                    "Failure injection", "tests");

// ---- Injections.

std::unique_ptr<gltest::GLCallCounter> gRefusing;
void injectFramebufferFailure() {
    gRefusing = std::make_unique<gltest::GLCallCounter>();
    gRefusing->refuseFramebuffers(GL_FRAMEBUFFER_UNSUPPORTED);
}
void restoreFramebuffer() {
    gRefusing.reset();
}

bool failToLoad() {
    return false;
}
void injectLoaderFailure() {
    ffgl::setGLLoader(failToLoad);
}
void restoreLoader() {
    ffgl::setGLLoader(nullptr);
}

void nothing() {}

// ---- The host side.

FFMixed call(FFUInt32 code, FFMixed input, FFInstanceID instance = nullptr) {
    return plugMain(code, input, instance);
}
FFMixed none() {
    return ffgl::mixedPointer(nullptr);
}
// FF_FAIL widened to a pointer: the low half all ones, the high half zero.
bool isFailWidened(FFMixed answer) {
    uint64_t bits = 0;
    std::memcpy(&bits, &answer, sizeof(bits));
    return bits == FF_FAIL;
}

class FailureInjection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        context_ = std::make_unique<host::GLContext>();
        ASSERT_TRUE(context_->create(error)) << error;
        framebuffer_ = std::make_unique<host::HostFramebuffer>();
        ASSERT_TRUE(framebuffer_->create(16, 16, error)) << error;
        SetLogCallback(receive);
        ASSERT_EQ(call(FF_INITIALISE_V2, none()).UIntValue, FF_SUCCESS);
        // The first instantiation loads the GL entry points, which rewrites the GLEW pointers
        // the census wraps; and it proves the good record works.
        gRecord = &kGood;
        FFInstanceID first = instantiate();
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(call(FF_DEINSTANTIATE_GL, none(), first).UIntValue, FF_SUCCESS);
        takeLog();
    }
    static void TearDownTestSuite() {
        call(FF_DEINITIALISE, none());
        SetLogCallback(nullptr);
        framebuffer_->release();
        framebuffer_.reset();
        context_.reset();
    }

    static host::HostGLExpectation hostState() { return {framebuffer_->fbo(), {0, 0, 16, 16}}; }

    // Code 18 with the host's framebuffer bound; null when refused. The host's GL state must be
    // as it was afterwards, failure or not.
    static FFInstanceID instantiate(FFMixed* rawAnswer = nullptr) {
        const FFGLViewportStruct viewport{0, 0, 16, 16};
        host::resetHostGLState(hostState());
        const FFMixed answer = call(FF_INSTANTIATE_GL, ffgl::mixedPointer(&viewport));
        gltest::expectHostGLState("InstantiateGL", hostState());
        host::resetHostGLState(hostState());
        if (rawAnswer != nullptr) {
            *rawAnswer = answer;
        }
        return answer.UIntValue == FF_FAIL || answer.PointerValue == nullptr ? nullptr
                                                                             : answer.PointerValue;
    }

    // The host carries on: a good instance draws a frame and goes away again.
    static void expectGoodInstanceWorks() {
        gRecord = &kGood;
        FFInstanceID id = instantiate();
        ASSERT_NE(id, nullptr);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        FFGLTextureStruct input{4, 4, 4, 4, texture};
        FFGLTextureStruct* inputs[1] = {&input};
        ProcessOpenGLStruct frame{1, inputs, framebuffer_->fbo()};
        host::resetHostGLState(hostState());
        EXPECT_EQ(call(FF_PROCESS_OPENGL, ffgl::mixedPointer(&frame), id).UIntValue, FF_SUCCESS);
        gltest::expectHostGLState("ProcessOpenGL", hostState());
        EXPECT_EQ(call(FF_DEINSTANTIATE_GL, none(), id).UIntValue, FF_SUCCESS);
        glDeleteTextures(1, &texture);
        EXPECT_TRUE(takeLog().empty());
    }

    static std::unique_ptr<host::GLContext> context_;
    static std::unique_ptr<host::HostFramebuffer> framebuffer_;
};

std::unique_ptr<host::GLContext> FailureInjection::context_;
std::unique_ptr<host::HostFramebuffer> FailureInjection::framebuffer_;

struct InjectionCase {
    const char* label;
    const fx::EffectInfo* record;
    void (*inject)();
    void (*restore)();
    // The lines the failure logs, in order; a line ending in "*" must start with the rest and
    // carry the driver's text after it.
    std::vector<std::string> lines;
};

TEST_F(FailureInjection, FailedInstantiationsLogTheirCauseAndLeaveNothingBehind) {
    char fbo[128];
    std::snprintf(fbo, sizeof(fbo), "fbo incomplete 0x%x (8x8 fmt 0x%x)",
                  GL_FRAMEBUFFER_UNSUPPORTED, GL_RGBA8);
    const InjectionCase cases[] = {
        {"fragment shader does not compile",
         &kCompileError,
         nothing,
         nothing,
         {"shader 'Compile Error' (fs) failed: *", "Compile Error: GL init failed"}},
        {"program does not link",
         &kLinkError,
         nothing,
         nothing,
         {"program 'Link Error' link failed: *", "Link Error: GL init failed"}},
        {"framebuffer incomplete",
         &kTargetPass,
         injectFramebufferFailure,
         restoreFramebuffer,
         {fbo, "Target Pass: GL init failed"}},
        // Without entry points InitGL is never reached: the instance is dropped unannounced.
        {"GL entry points do not load", &kGood, injectLoaderFailure, restoreLoader, {}},
    };
    for (const InjectionCase& c : cases) {
        SCOPED_TRACE(c.label);
        census::GLObjectCensus census;
        gRecord = c.record;
        c.inject();
        FFMixed answer{};
        FFInstanceID id = instantiate(&answer);
        c.restore();
        EXPECT_EQ(id, nullptr);
        if (id != nullptr) {
            call(FF_DEINSTANTIATE_GL, none(), id);
        }
        EXPECT_TRUE(isFailWidened(answer)) << "answer is not FF_FAIL widened to a pointer";

        const std::vector<std::string> lines = takeLog();
        ASSERT_EQ(lines.size(), c.lines.size()) << (lines.empty() ? "" : lines.front());
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& want = c.lines[i];
            if (!want.empty() && want.back() == '*') {
                const std::string prefix = want.substr(0, want.size() - 1);
                EXPECT_EQ(lines[i].compare(0, prefix.size(), prefix), 0) << lines[i];
                EXPECT_GT(lines[i].size(), prefix.size()) << "no driver text: " << lines[i];
            } else {
                EXPECT_EQ(lines[i], want);
            }
        }
        const census::GLObjectCounts left = census.live();
        EXPECT_EQ(left, census::GLObjectCounts{}) << census::describe(left);

        // The same record instantiates once the injected fault is gone.
        if (c.inject != nothing) {
            gRecord = c.record;
            FFInstanceID healthy = instantiate();
            EXPECT_NE(healthy, nullptr);
            if (healthy != nullptr) {
                EXPECT_EQ(call(FF_DEINSTANTIATE_GL, none(), healthy).UIntValue, FF_SUCCESS);
            }
            EXPECT_TRUE(takeLog().empty());
        }
        expectGoodInstanceWorks();
        EXPECT_EQ(census.live(), census::GLObjectCounts{}) << census::describe(census.live());
    }
    EXPECT_FALSE(census::heapHasLeaks());
}

TEST_F(FailureInjection, RunningOutOfMemoryAnywhereInInstantiationFailsCleanly) {
    // Every allocation instantiation makes fails once, in turn, until one goes through.
    gRecord = &kGood;
    census::GLObjectCensus census;
    int64_t failedAt = 0;
    for (int64_t n = 1; n < 10000; ++n) {
        const FFGLViewportStruct viewport{0, 0, 16, 16};
        host::resetHostGLState(hostState());
        alloc_count::start(n);
        const FFMixed answer = call(FF_INSTANTIATE_GL, ffgl::mixedPointer(&viewport));
        const alloc_count::Result result = alloc_count::stop();
        if (!result.failed) {
            // Every allocation went through: this is the complete instantiation.
            ASSERT_FALSE(answer.UIntValue == FF_FAIL || answer.PointerValue == nullptr);
            EXPECT_EQ(call(FF_DEINSTANTIATE_GL, none(), answer.PointerValue).UIntValue, FF_SUCCESS);
            break;
        }
        failedAt = n;
        SCOPED_TRACE("allocation " + std::to_string(n) + " failed");
        EXPECT_TRUE(isFailWidened(answer)) << "an instantiation without memory succeeded";
        gltest::expectHostGLState("InstantiateGL", hostState());
        // Nothing of the half-made instance survives: no heap block, no GL object.
        EXPECT_EQ(result.live, 0) << "heap blocks left";
        EXPECT_EQ(census.live(), census::GLObjectCounts{}) << census::describe(census.live());
        for (const std::string& line : takeLog()) {
            EXPECT_EQ(line, "Good Pass: GL init failed");
        }
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    EXPECT_GT(failedAt, 3) << "instantiation allocated almost nothing: was the allocator used?";
    std::printf("instantiation survived each of its %lld allocations failing\n",
                static_cast<long long>(failedAt));
    expectGoodInstanceWorks();
    EXPECT_FALSE(census::heapHasLeaks());
}

TEST_F(FailureInjection, RunningOutOfMemoryWhileMakingThePrototypeFailsCleanly) {
    ASSERT_EQ(call(FF_DEINITIALISE, none()).UIntValue, FF_SUCCESS);
    gRecord = &kGood;
    int64_t failedAt = 0;
    for (int64_t n = 1; n < 10000; ++n) {
        alloc_count::start(n);
        const FFUInt32 result = call(FF_INITIALISE_V2, none()).UIntValue;
        const alloc_count::Result allocation = alloc_count::stop();
        if (!allocation.failed) {
            EXPECT_EQ(result, FF_SUCCESS);
            break;
        }
        failedAt = n;
        EXPECT_EQ(result, FF_FAIL) << "allocation " << n;
        EXPECT_EQ(allocation.live, 0) << "allocation " << n << ": heap blocks left";
        // A host asking for metadata meanwhile gets answers or failures, never a crash.
        alloc_count::start(n);
        const FFUInt32 count = call(FF_GET_NUM_PARAMETERS, none()).UIntValue;
        alloc_count::stop();
        EXPECT_TRUE(count == FF_FAIL || count == 2u) << count;
        call(FF_DEINITIALISE, none());
    }
    EXPECT_GT(failedAt, 3);
    EXPECT_EQ(call(FF_GET_NUM_PARAMETERS, none()).UIntValue, 2u); // "Amount" and "Mix"
    EXPECT_TRUE(takeLog().empty());
    expectGoodInstanceWorks();
}

TEST_F(FailureInjection, RunningOutOfMemoryWhileQueueingALineDropsOnlyThatLine) {
    std::thread worker([] {
        alloc_count::start(1);
        fx::log("lost %d", 1); // the copy for the queue cannot be made
        const alloc_count::Result result = alloc_count::stop();
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.live, 0);
        fx::log("kept %d", 2);
    });
    worker.join();
    fx::flushLog();
    const std::vector<std::string> lines = takeLog();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "kept 2");
}

} // namespace
