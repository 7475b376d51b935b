// A host that calls the real plug-in library through plugMain with random function codes and
// random values: real structures with random contents, null pointers, out-of-range indices and
// element numbers, NaN, infinite and huge floats, calls out of order (frames before any instance,
// initialise and deinitialise around live instances), empty and huge viewports, input textures
// with zero or mismatched sizes. It only ever passes instance ids the library returned and has
// not been told to destroy, as a real host does.
//
// After every call: the answer must be one the interface allows, the GL state must be what the
// host left (also after calls that have no business touching GL), and no log line may appear
// (nothing here is a failure of the GL implementation). After every episode, with all instances
// gone, no GL object may remain. A crash or sanitizer report prints the episode seed.
//
//   qorfx_host_fuzzer PLUGIN [--seconds S] [--seed N] [--steps N] [--corpus FILE]
//   qorfx_host_fuzzer PLUGIN --episode SEED [--steps N] [--verbose]     replays one episode
#include "host/ffgl_host.h"
#include "tests/support/gl_object_census.h"
#include "tests/support/leak_check.h"

#include <GL/glew.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
// Defined only in builds with address or thread sanitizer; main then also registers reportPosition
// as the sanitizer's death callback.
#define QORFX_SANITIZED 1
#endif

namespace {

// ---- Seeds -------------------------------------------------------------------------------

uint64_t splitmix(uint64_t& state) {
    // Each step adds a fixed odd increment to the state, then mixes the sum with xor-shifts and
    // multiplications. Equal seeds therefore give equal sequences, which is what makes an episode
    // replayable from its seed alone.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Every random choice in an episode comes from one of these objects, seeded with the episode seed.
// Changing the order or number of draws in any step changes every later step of that seed, so
// stored corpus seeds no longer replay the same calls.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() { return splitmix(state_); }
    // Takes the upper 32 bits of the 64-bit output rather than truncating to the lower half.
    uint32_t u32() { return static_cast<uint32_t>(next() >> 32); }
    // Plain modulo, so n == 0 gives 0 instead of dividing by zero; pick and randomIndex rely on
    // this when a table or count is empty.
    uint32_t below(uint64_t n) { return n == 0 ? 0 : static_cast<uint32_t>(next() % n); }
    // below(100) is 0..99, so chance(0) is never true and chance(100) always is; chance(10) is
    // true for 10 of the 100 outcomes.
    bool chance(uint32_t percent) { return below(100) < percent; }
    // The array size N is deduced from the array itself, so every element can be picked and none
    // beyond the end.
    template <typename T, size_t N> const T& pick(const T (&items)[N]) { return items[below(N)]; }

private:
    uint64_t state_;
};

// What a crash report needs: written before each step, printed by the death handlers.
volatile uint64_t gEpisodeSeed = 0;
// Still -1 before the first episode; printed as an unsigned 64-bit number it appears as
// 18446744073709551615.
volatile int gStep = -1;
volatile uint32_t gCode = 0;

// Builds the text in stack buffers and emits it with one write call: no allocation, no stdio and
// no locale, so it can run inside a signal handler. The number follows the label directly and a
// space follows the number.
void writeNumber(const char* label, uint64_t value, bool hex) {
    char text[64];
    int n = 0;
    for (const char* c = label; *c != '\0'; ++c) {
        text[n++] = *c;
    }
    char digits[24];
    int d = 0;
    // Digits come out least significant first and are reversed by the loop below. For 305 in
    // decimal the buffer holds '5','0','3' and the output is "305". The do-while also prints a
    // single "0" for zero.
    do {
        const unsigned digit = static_cast<unsigned>(value % (hex ? 16 : 10));
        digits[d++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= hex ? 16 : 10;
    } while (value != 0);
    if (hex) {
        text[n++] = '0';
        text[n++] = 'x';
    }
    while (d > 0) {
        text[n++] = digits[--d];
    }
    text[n++] = ' ';
    // Writes straight to file descriptor 2, bypassing any buffered stderr output that a crash
    // would lose.
    ssize_t ignored = write(STDERR_FILENO, text, static_cast<size_t>(n));
    (void)ignored;
}

// Produces for example "fuzzer died in episode 0x1f at step12 code17" followed by a newline. Only
// the volatile globals are read, as they stood when the crash happened.
void reportPosition() {
    writeNumber("\nfuzzer died in episode ", gEpisodeSeed, true);
    writeNumber("at step", static_cast<uint64_t>(gStep), false);
    writeNumber("code", gCode, false);
    ssize_t ignored = write(STDERR_FILENO, "\n", 1);
    (void)ignored;
}

// After the report the default action is restored and the signal raised again, so the process
// still ends with the original signal and its usual exit status or core dump.
void onFatalSignal(int signal) {
    reportPosition();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// ---- Values --------------------------------------------------------------------------------

float randomFloat(Random& r) {
    // Edge values for a float parameter: signed zeros, both NaN signs, infinities, the largest and
    // smallest finite values, denormals, and large magnitudes around the range limits.
    const float specials[] = {0.0f,
                              -0.0f,
                              1.0f,
                              0.5f,
                              -1.0f,
                              2.0f,
                              std::numeric_limits<float>::quiet_NaN(),
                              -std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::lowest(),
                              std::numeric_limits<float>::denorm_min(),
                              1.0e-40f,
                              1.0e30f,
                              999.0f,
                              1000.0f,
                              1.0e6f,
                              8388608.0f,
                              -0.25f};
    // Four equally likely sources: a special value, any bit pattern, a fraction in [0, 1], or a
    // value in [-10, 10].
    switch (r.below(4)) {
    case 0:
        return r.pick(specials);
    case 1:
        return std::bit_cast<float>(r.u32()); // any bit pattern, NaN payloads included
    case 2:
        // below(1000001) is 0..1000000, so the result runs from 0 to exactly 1 in steps of one
        // millionth.
        return static_cast<float>(r.below(1000001)) / 1000000.0f;
    default:
        // u32() % 20001 is 0..20000; subtracting 10000 gives -10000..10000, and dividing by 1000
        // gives -10 to 10 in steps of 0.001. For example 7500 becomes -2.5.
        return static_cast<float>(static_cast<int32_t>(r.u32() % 20001) - 10000) / 1000.0f;
    }
}

uint32_t randomDimension(Random& r) {
    const uint32_t specials[] = {0u,       1u,          2u,          3u,          7u,
                                 16u,      33u,         4096u,       16384u,      65536u,
                                 1u << 24, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu};
    // Half the time a small size 1..64. Otherwise 80% of the rest, 40% overall, is an edge size
    // from the table (zero, sizes that are negative as signed, limits of GL), and the last 10% is
    // any 32-bit value.
    return r.chance(50) ? 1 + r.below(64) : (r.chance(80) ? r.pick(specials) : r.u32());
}

double randomDouble(Random& r) {
    const double specials[] = {0.0,
                               -1.0,
                               1.0e300,
                               std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::denorm_min()};
    // Half the time a special (NaN, infinities, denormal, huge). Otherwise below(100000) / 7, a
    // value from 0 to about 14285.57 that is usually not an integer.
    return r.chance(50) ? r.pick(specials) : static_cast<double>(r.below(100000)) / 7.0;
}

// ---- The fuzzer ----------------------------------------------------------------------------

constexpr int kHostWidth = 24;
constexpr int kHostHeight = 16;
// instantiate does nothing once this many instances are live, which bounds the GL memory an
// episode can hold.
constexpr size_t kMaxInstances = 5;
constexpr GLenum kNoSuchCapability = 0xFFFF; // glEnable answers GL_INVALID_ENUM
constexpr size_t kStringLimit = 4096;        // longer than any text this plug-in answers

// The host's model of one instance: the id the library returned, the last viewport it accepted,
// and the value each parameter must answer.
struct Live {
    FFInstanceID id = nullptr;
    FFGLViewportStruct viewport{};
    std::vector<float> values; // what GET_PARAMETER must answer
};

// What setUp learned about one parameter from the library. Values set on it are modelled by
// clamping to [0, high].
struct ParamModel {
    // FF_FAIL here only until setUp stores the answer of parameterType.
    FFUInt32 type = FF_FAIL;
    float high = 1.0f; // option parameters: element count - 1
    float defaultValue = 0.0f;
};

class Fuzzer {
public:
    Fuzzer(host::PluginLibrary& plugin, bool verbose) : plugin_(plugin), verbose_(verbose) {}

    // Order matters. The host framebuffer and input textures exist before the library is
    // initialised. One instance is created and destroyed before the census starts, so objects made
    // while GL entry points load are not counted. Any failure returns false with the reason in
    // error.
    bool setUp(std::string& error) {
        if (!framebuffer_.create(kHostWidth, kHostHeight, error)) {
            return false;
        }
        // The size of an input's content and of the texture holding it.
        struct InputSize {
            int contentWidth, contentHeight, textureWidth, textureHeight;
        };
        // Content the size of the texture, content in a larger texture, a single texel.
        const InputSize sizes[] = {{16, 16, 16, 16}, {10, 6, 32, 8}, {1, 1, 1, 1}};
        // One InputTexture per size, each filled with a test card of the content size inside a
        // texture of the texture size.
        for (const InputSize& s : sizes) {
            inputs_.emplace_back(std::make_unique<host::InputTexture>());
            if (!inputs_.back()->create(host::makeTestCard(s.contentWidth, s.contentHeight),
                                        s.textureWidth, s.textureHeight, error)) {
                return false;
            }
        }
        // Stays initialised across all episodes; INITIALISE and DEINITIALISE calls in steps test
        // repeated calls on an already initialised library.
        if (plugin_.initialise() != FF_SUCCESS) {
            error = "initialise failed";
            return false;
        }
        count_ = plugin_.parameterCount();
        // More than 64 is refused because randomIndex uses 64 as an index meant to be out of
        // range.
        if (count_ == FF_FAIL || count_ == 0 || count_ > 64) {
            error = "implausible parameter count";
            return false;
        }
        for (FFUInt32 i = 0; i < count_; ++i) {
            ParamModel p;
            p.type = plugin_.parameterType(i);
            p.defaultValue = plugin_.parameterDefault(i);
            if (p.type == FF_TYPE_OPTION) {
                const FFUInt32 elements = plugin_.elementCount(i);
                // Option parameters accept values 0..elements-1. Three elements give high 2; a
                // failed or zero count gives high 0, so every value is modelled as 0.
                p.high =
                    elements == FF_FAIL || elements == 0 ? 0.0f : static_cast<float>(elements - 1);
            }
            params_.push_back(p);
        }
        // The first instantiation loads GL entry points (GLEW rewrites its pointers): only then
        // can the census wrap them.
        const FFGLViewportStruct viewport{0, 0, kHostWidth, kHostHeight};
        // Puts the host's framebuffer and viewport in place, so the first instantiation sees the
        // same state as later calls.
        host::resetHostGLState(expectation());
        const FFMixed first = plugin_.call(FF_INSTANTIATE_GL, host::mixedPointer(&viewport));
        if (host::isFailedPointer(first)) {
            error = "first instantiation failed";
            return false;
        }
        // The answer is not checked: this call only completes the loading of entry points.
        plugin_.call(FF_DEINSTANTIATE_GL, host::mixedUInt(0), first.PointerValue);
        host::resetHostGLState(expectation());
        host::HostLog::clear();
        // Read after the first instantiation, when GL entry points are loaded; expectationFor
        // clamps viewport sizes to these limits.
        GLint maxViewport[2] = {};
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
        maxViewport_[0] = static_cast<FFUInt32>(maxViewport[0]);
        maxViewport_[1] = static_cast<FFUInt32>(maxViewport[1]);
        // From here on afterCall compares GL state against this expectation.
        current_ = expectation();
        // Created last, so only GL objects made during episodes are counted.
        census_ = std::make_unique<census::GLObjectCensus>();
        return true;
    }

    // The census goes first, before deinitialise and the release of the host's own textures and
    // framebuffer create further GL traffic.
    void tearDown() {
        census_.reset();
        plugin_.deinitialise();
        for (auto& input : inputs_) {
            input->release();
        }
        framebuffer_.release();
    }

    // Plays one episode; false when a property was violated (the reason is printed).
    bool episode(uint64_t seed, int steps) {
        // Set before any call, so a crash in the first step already reports this episode.
        gEpisodeSeed = seed;
        Random r(seed);
        failure_.clear();
        history_.clear();
        // The loop stops at the first recorded violation; the rest of the seed's steps are not
        // played.
        for (int step = 0; step < steps && failure_.empty(); ++step) {
            gStep = step;
            playStep(r);
        }
        // The host closes the set: every instance goes, then the library is deinitialised.
        gStep = steps;
        // Closes from the back, so slots of the remaining instances keep their positions in live_
        // while it shrinks.
        while (failure_.empty() && !live_.empty()) {
            deinstantiate(live_.size() - 1);
            afterCall("deinstantiate at episode end");
        }
        if (failure_.empty()) {
            expect(plugin_.deinitialise() == FF_SUCCESS, "DEINITIALISE failed");
        }
        // Only checked when nothing failed before, since an earlier failure can leave instances
        // alive and their objects would be counted too.
        if (failure_.empty() && census_ != nullptr) {
            const census::GLObjectCounts left = census_->live();
            expect(left == census::GLObjectCounts{},
                   "GL objects left after every instance was deinstantiated: " +
                       census::describe(left));
        }
        // The printed replay line uses this episode's seed and step count, so a failure found in
        // any mode can be replayed alone with --episode.
        if (!failure_.empty()) {
            std::fprintf(stderr, "FAILED in episode 0x%016" PRIx64 ": %s\nlast calls:\n", seed,
                         failure_.c_str());
            for (const std::string& line : history_) {
                std::fprintf(stderr, "  %s\n", line.c_str());
            }
            std::fprintf(stderr,
                         "replay: qorfx_host_fuzzer PLUGIN --episode 0x%016" PRIx64
                         " --steps %d --verbose\n",
                         seed, steps);
            // Leave the library usable for nothing else: this run has failed.
            live_.clear();
            return false;
        }
        return true;
    }

    uint64_t calls() const { return calls_; }

private:
    // The host's default state: its own framebuffer and a viewport covering the whole 24x16
    // surface.
    host::HostGLExpectation expectation() const {
        return {framebuffer_.fbo(), {0, 0, kHostWidth, kHostHeight}};
    }

    // The host draws each layer with the viewport it gave the instance, as real hosts do; the
    // instance draws at (0, 0) whatever x and y it was given, so the host uses (0, 0) too. A
    // viewport the instance refuses (not positive as a signed size) leaves the host's own.
    host::HostGLExpectation expectationFor(const FFGLViewportStruct& v) const {
        host::HostGLExpectation e = expectation();
        // Sizes go through int32_t, so 0x80000000 or 0xFFFFFFFF count as negative and the host's
        // own viewport is expected. A width of 65536 with a maximum of 16384 is expected as 16384.
        if (static_cast<int32_t>(v.width) > 0 && static_cast<int32_t>(v.height) > 0) {
            // GL clamps viewport sizes to its maximum when they are set.
            e.viewport.width = std::min(v.width, maxViewport_[0]);
            e.viewport.height = std::min(v.height, maxViewport_[1]);
        }
        return e;
    }

    // Only the first violation is kept; later ones in the same episode are dropped, so the printed
    // reason is the earliest.
    void expect(bool condition, const std::string& what) {
        if (!condition && failure_.empty()) {
            failure_ = what;
        }
    }

    // Every call is noted before it is made, so the history ends with the call that failed or
    // crashed.
    void note(const std::string& text) {
        if (verbose_) {
            std::printf("%s\n", text.c_str());
        }
        history_.push_back(text);
        // Keeps only the last 24 calls for the failure report.
        if (history_.size() > 24) {
            history_.erase(history_.begin());
        }
    }

    // gCode is written before the library is entered, so a crash inside the plug-in reports the
    // code being served.
    FFMixed call(FFUInt32 code, FFMixed input, FFInstanceID instance, const std::string& what) {
        gCode = code;
        ++calls_;
        note(what);
        return plugin_.call(code, input, instance);
    }

    // Every call, GL or not, leaves the host's GL state as it was and says nothing.
    void afterCall(const char* what) {
        // The first GL difference becomes the violation; the rest are dropped.
        std::vector<std::string> failures;
        host::checkHostGLState(what, current_, failures);
        if (!failures.empty()) {
            expect(false, failures.front());
        }
        // After a failure, or after a process call that expected an instance's viewport, the
        // host's default state is set again, so the next call is checked against it.
        if (!failures.empty() || current_.viewport.width != kHostWidth ||
            current_.viewport.height != kHostHeight) {
            current_ = expectation();
            host::resetHostGLState(current_);
        }
        // Each log line is a violation. A line from another thread is reported as such first,
        // because expect keeps only the first message.
        for (const host::LogLine& line : host::HostLog::take()) {
            expect(line.thread == std::this_thread::get_id(),
                   "log line off the host thread: " + line.text);
            expect(false, "unexpected log line: " + line.text);
        }
    }

    // ---- answers ----

    static bool upperHalfZero(FFMixed answer) {
        // Copies the first 8 bytes of the answer; a 32-bit answer must leave the upper 32 of them
        // zero.
        uint64_t bits = 0;
        std::memcpy(&bits, &answer, sizeof(bits));
        return (bits >> 32) == 0;
    }

    void expectUInt(FFMixed answer, const char* what) {
        expect(upperHalfZero(answer), std::string(what) + ": 32-bit answer with garbage above");
    }

    // Checks both the upper half and the exact 32-bit value, and gives both numbers in the
    // message.
    void expectResult(FFMixed answer, FFUInt32 wanted, const char* what) {
        expectUInt(answer, what);
        expect(answer.UIntValue == wanted, std::string(what) + ": answered " +
                                               std::to_string(answer.UIntValue) + ", expected " +
                                               std::to_string(wanted));
    }

    void expectSuccessOrFail(FFMixed answer, const char* what) {
        expectUInt(answer, what);
        expect(answer.UIntValue == FF_SUCCESS || answer.UIntValue == FF_FAIL,
               std::string(what) + ": neither FF_SUCCESS nor FF_FAIL");
    }

    // A text answer: null, or a terminated string of sane length.
    void expectText(const void* text, bool mayBeNull, const char* what) {
        if (text == nullptr) {
            expect(mayBeNull, std::string(what) + ": null text");
            return;
        }
        // strnlen stops at kStringLimit, so a length equal to the limit means no terminator was
        // found within it.
        const size_t length = strnlen(static_cast<const char*>(text), kStringLimit);
        expect(length < kStringLimit, std::string(what) + ": text without terminator");
    }

    // Mostly valid indices 0..count_-1 (70%). Then 21% edge indices just past the end, at the top
    // of the range and at 64 and 255, and 9% any 32-bit value.
    FFUInt32 randomIndex(Random& r) {
        const FFUInt32 specials[] = {count_, count_ + 1, 0xFFFFFFFFu, 0x80000000u, 64u, 255u};
        if (r.chance(70)) {
            return r.below(count_);
        }
        return r.chance(70) ? r.pick(specials) : r.u32();
    }

    // An instance for codes that need one: a live one, or sometimes none at all.
    size_t pickLive(Random& r) { return live_.empty() ? SIZE_MAX : r.below(live_.size()); }
    // slot stays SIZE_MAX when no instance is returned. Callers index live_ with slot only after
    // checking that id is not null.
    FFInstanceID liveOrNull(Random& r, size_t& slot) {
        slot = SIZE_MAX;
        if (live_.empty() || r.chance(10)) {
            return nullptr;
        }
        slot = pickLive(r);
        return live_[slot].id;
    }

    // Text and file parameters answer a string pointer rather than a float; the set, get and
    // default checks branch on this.
    bool isText(FFUInt32 type) const { return type == FF_TYPE_TEXT || type == FF_TYPE_FILE; }

    // ---- steps ----

    void playStep(Random& r) {
        // Weighted towards the codes with the most behaviour; 1 in 20 calls is any code at all.
        const FFUInt32 common[] = {FF_PROCESS_OPENGL,
                                   FF_PROCESS_OPENGL,
                                   FF_PROCESS_OPENGL,
                                   FF_SET_PARAMETER,
                                   FF_SET_PARAMETER,
                                   FF_SET_PARAMETER,
                                   FF_GET_PARAMETER,
                                   FF_GET_PARAMETER,
                                   FF_INSTANTIATE_GL,
                                   FF_INSTANTIATE_GL,
                                   FF_DEINSTANTIATE_GL,
                                   FF_RESIZE,
                                   FF_GET_PARAMETER_DISPLAY,
                                   FF_GET_PARAMETER_DISPLAY,
                                   FF_SET_BEATINFO,
                                   FF_SET_TIME,
                                   FF_INITIALISE_V2,
                                   FF_DEINITIALISE,
                                   FF_GET_INFO,
                                   FF_GET_EXTENDED_INFO,
                                   FF_GET_NUM_PARAMETERS,
                                   FF_GET_PARAMETER_NAME,
                                   FF_GET_PARAMETER_DEFAULT,
                                   FF_GET_PLUGIN_CAPS,
                                   FF_GET_PARAMETER_TYPE,
                                   FF_GET_INPUT_STATUS,
                                   FF_CONNECT,
                                   FF_DISCONNECT,
                                   FF_GET_NUM_PARAMETER_ELEMENTS,
                                   FF_GET_PARAMETER_USAGE,
                                   FF_GET_PLUGIN_SHORT_NAME,
                                   FF_GET_PARAMETER_ELEMENT_NAME,
                                   FF_GET_PARAMETER_ELEMENT_VALUE,
                                   FF_SET_PARAMETER_ELEMENT_VALUE,
                                   FF_SET_HOSTINFO,
                                   FF_SET_SAMPLERATE,
                                   FF_GET_RANGE,
                                   FF_GET_THUMBNAIL,
                                   FF_GET_NUM_FILE_PARAMETER_EXTENSIONS,
                                   FF_GET_FILE_PARAMETER_EXTENSION,
                                   FF_GET_PRAMETER_VISIBILITY,
                                   FF_GET_PARAMETER_EVENTS,
                                   FF_GET_NUM_ELEMENT_SEPARATORS,
                                   FF_GET_SEPARATOR_ELEMENT_INDEX,
                                   FF_ENABLE_PLUGIN_CAP,
                                   FF_GET_PARAM_GROUP,
                                   FF_GET_PARAM_DISPLAY_NAME};
        // Entries appear several times to weight them: the process, set and get codes take 8 of
        // the 47 entries.
        FFUInt32 code = r.pick(common);
        // 5% of steps replace the pick. Mostly (80%) it is a code below 64, which can still be one
        // of the listed codes; otherwise it is any 32-bit value.
        if (r.chance(5)) {
            code = r.chance(80) ? r.below(64) : r.u32();
        }
        char what[64];
        std::snprintf(what, sizeof(what), "code %u", code);
        // Calls without GL work must not touch GL at all: an error the host has pending is
        // still there afterwards (a plug-in that reads or clears errors would take it).
        const bool glCall = code == FF_INSTANTIATE_GL || code == FF_DEINSTANTIATE_GL ||
                            code == FF_PROCESS_OPENGL || code == FF_RESIZE;
        // Plants a GL_INVALID_ENUM error before a call that should do no GL work.
        if (!glCall) {
            glEnable(kNoSuchCapability);
        }
        playCode(r, code);
        // glGetError also clears the planted error, so afterCall's state check does not see it.
        if (!glCall) {
            expect(glGetError() == GL_INVALID_ENUM,
                   std::string(what) + " without GL work took the host's pending GL error");
        }
        afterCall(what);
    }

    // The GL codes and the parameter get and set codes have their own steps; everything else is
    // checked in playOther.
    void playCode(Random& r, FFUInt32 code) {
        switch (code) {
        case FF_INSTANTIATE_GL:
            return instantiate(r);
        case FF_DEINSTANTIATE_GL: {
            // One time in ten, and always when nothing is live, the call goes without an instance
            // and must fail.
            if (live_.empty() || r.chance(10)) {
                return expectResult(call(code, host::mixedUInt(0), nullptr, "19 without instance"),
                                    FF_FAIL, "DEINSTANTIATE without instance");
            }
            return deinstantiate(pickLive(r));
        }
        case FF_PROCESS_OPENGL:
            return process(r);
        case FF_SET_PARAMETER:
            return setParameter(r);
        case FF_GET_PARAMETER:
            return getParameter(r);
        case FF_RESIZE:
            return resize(r);
        default:
            return playOther(r, code);
        }
    }

    void instantiate(Random& r) {
        // A skipped instantiation makes no call, but playStep still runs afterCall and the
        // pending-error check.
        if (live_.size() >= kMaxInstances) {
            return;
        }
        // A null viewport must be refused; in the other 90% of calls, 80% of x and y values are
        // zero and the sizes come from randomDimension.
        const bool null = r.chance(10);
        const FFGLViewportStruct viewport{r.chance(80) ? 0 : r.u32(), r.chance(80) ? 0 : r.u32(),
                                          randomDimension(r), randomDimension(r)};
        std::ostringstream what;
        what << "18 instantiate viewport ";
        if (null) {
            what << "NULL";
        } else {
            what << viewport.x << "," << viewport.y << " " << viewport.width << "x"
                 << viewport.height;
        }
        const FFMixed answer = call(
            FF_INSTANTIATE_GL, host::mixedPointer(null ? nullptr : &viewport), nullptr, what.str());
        if (null) {
            expectResult(answer, FF_FAIL, "INSTANTIATE with null viewport");
            return;
        }
        // A real viewport and a working context: instantiation must succeed, whatever the size.
        expect(!host::isFailedPointer(answer), "INSTANTIATE failed: " + what.str());
        if (host::isFailedPointer(answer)) {
            return;
        }
        // The library must never hand out an id that is still live.
        for (const Live& l : live_) {
            expect(l.id != answer.PointerValue, "INSTANTIATE returned a live instance's id");
        }
        // The model starts at each parameter's default, clamped like a set value. A default of 1.5
        // with high 1 is stored as 1, and a negative default as 0.
        Live l;
        l.id = answer.PointerValue;
        l.viewport = viewport;
        for (const ParamModel& p : params_) {
            l.values.push_back(std::clamp(p.defaultValue, 0.0f, p.high));
        }
        live_.push_back(std::move(l));
    }

    // The slot is erased before the call, so even a failed answer removes the id; the host never
    // reuses an id it has asked the library to destroy.
    void deinstantiate(size_t slot) {
        const FFInstanceID id = live_[slot].id;
        live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(slot));
        expectResult(call(FF_DEINSTANTIATE_GL, host::mixedUInt(0), id, "19 deinstantiate"),
                     FF_SUCCESS, "DEINSTANTIATE");
    }

    // The instance is often live but sometimes null. Inputs are copies of the real input textures,
    // perturbed so their sizes, hardware sizes or handle no longer match.
    void process(Random& r) {
        size_t slot = SIZE_MAX;
        const FFInstanceID id = liveOrNull(r, slot);
        // Up to four inputs, some null; contents random around the real textures.
        FFGLTextureStruct textures[4];
        FFGLTextureStruct* pointers[4] = {};
        // No inputs 10% of the time. Otherwise 80% of calls pass 1 input and the rest 1..4, so the
        // count never exceeds the four slots.
        const uint32_t inputs = r.chance(10) ? 0 : 1 + (r.chance(80) ? 0 : r.below(4));
        for (uint32_t i = 0; i < inputs && i < 4; ++i) {
            // Copies a real texture record and changes only the copy; the InputTexture objects
            // stay intact for later steps.
            const FFGLTextureStruct& real = inputs_[r.below(inputs_.size())]->record();
            FFGLTextureStruct& t = textures[i];
            t = real;
            if (r.chance(30)) {
                t.Width = r.chance(50) ? 0 : randomDimension(r);
                t.Height = r.chance(50) ? 0 : randomDimension(r);
            }
            if (r.chance(20)) {
                t.HardwareWidth = r.chance(50) ? 0 : randomDimension(r);
                t.HardwareHeight = r.chance(50) ? 0 : randomDimension(r);
            }
            if (r.chance(5)) {
                t.Handle = 0;
            }
            pointers[i] = r.chance(5) ? nullptr : &t;
        }
        // The array of input pointers itself is null 5% of the time, separately from the null
        // entries within it.
        ProcessOpenGLStruct data{inputs, r.chance(5) ? nullptr : pointers, framebuffer_.fbo()};
        const bool nullData = r.chance(5);

        std::ostringstream what;
        what << "17 process " << (id == nullptr ? "no instance " : "") << "inputs " << inputs;
        if (inputs > 0 && data.inputTextures != nullptr && pointers[0] != nullptr) {
            const FFGLTextureStruct& t = *pointers[0];
            what << " [" << t.Width << "x" << t.Height << " in " << t.HardwareWidth << "x"
                 << t.HardwareHeight << " #" << t.Handle << "]";
        }
        if (nullData) {
            what << " NULL";
        }
        // With an instance, the host sets up that instance's viewport before the call and expects
        // it unchanged afterwards. afterCall then restores the host's default.
        if (id != nullptr) {
            current_ = expectationFor(live_[slot].viewport);
        }
        host::resetHostGLState(current_);
        const FFMixed answer =
            call(FF_PROCESS_OPENGL, host::mixedPointer(nullData ? nullptr : &data), id, what.str());

        // Success is required only with an instance, a data struct, at least one input and a first
        // input that has a non-zero handle and non-zero hardware sizes. The content sizes and
        // further inputs do not decide the answer.
        bool valid = id != nullptr && !nullData && inputs > 0 && data.inputTextures != nullptr &&
                     pointers[0] != nullptr && pointers[0]->Handle != 0 &&
                     pointers[0]->HardwareWidth != 0 && pointers[0]->HardwareHeight != 0;
        // The instance must also hold a viewport with sizes positive as signed values; otherwise
        // processing must fail.
        if (valid) {
            const FFGLViewportStruct& v = live_[slot].viewport;
            valid = static_cast<int32_t>(v.width) > 0 && static_cast<int32_t>(v.height) > 0;
        }
        expectResult(answer, valid ? FF_SUCCESS : FF_FAIL, "PROCESS_OPENGL");
    }

    // Resizing must succeed for any non-null viewport on a live instance, whatever its sizes.
    // Those sizes then decide later process answers through the model.
    void resize(Random& r) {
        size_t slot = SIZE_MAX;
        const FFInstanceID id = liveOrNull(r, slot);
        const bool null = r.chance(10);
        const FFGLViewportStruct viewport{r.chance(80) ? 0 : r.u32(), r.chance(80) ? 0 : r.u32(),
                                          randomDimension(r), randomDimension(r)};
        std::ostringstream what;
        what << "23 resize " << viewport.width << "x" << viewport.height << (null ? " NULL" : "")
             << (id == nullptr ? " no instance" : "");
        const FFMixed answer =
            call(FF_RESIZE, host::mixedPointer(null ? nullptr : &viewport), id, what.str());
        // Without an instance or with a null viewport the model stays unchanged.
        if (id == nullptr || null) {
            return expectResult(answer, FF_FAIL, "RESIZE");
        }
        expectResult(answer, FF_SUCCESS, "RESIZE");
        // The new viewport applies to later process calls and their GL expectation.
        live_[slot].viewport = viewport;
    }

    // Sets a random float on a random index of a live instance, or of none, and updates the model
    // only on a required success.
    void setParameter(Random& r) {
        size_t slot = SIZE_MAX;
        const FFInstanceID id = liveOrNull(r, slot);
        const FFUInt32 index = randomIndex(r);
        const float value = randomFloat(r);
        SetParameterStruct set{};
        set.ParameterNumber = index;
        // Hosts leave the upper half of a float value unspecified: only UIntValue counts.
        std::memset(&set.NewParameterValue, 0xA5, sizeof(set.NewParameterValue));
        // Only the lower 32 bits carry the float's bit pattern; the 0xA5 bytes stay above them.
        set.NewParameterValue.UIntValue = std::bit_cast<FFUInt32>(value);
        const bool null = r.chance(5);
        char what[96];
        std::snprintf(what, sizeof(what), "8 set parameter %u = %g (0x%08x)%s%s", index,
                      static_cast<double>(value), set.NewParameterValue.UIntValue,
                      null ? " NULL" : "", id == nullptr ? " no instance" : "");
        const FFMixed answer =
            call(FF_SET_PARAMETER, host::mixedPointer(null ? nullptr : &set), id, what);
        // Failure is required for no instance, a null struct, an unknown index, or NaN or infinite
        // values, in that order. A valid index is needed before params_ can be read.
        if (id == nullptr || null || index >= count_ || !std::isfinite(value)) {
            return expectResult(answer, FF_FAIL, "SET_PARAMETER");
        }
        // Text and file parameters may accept or refuse a float, and the model is left unchanged.
        if (isText(params_[index].type)) {
            return expectSuccessOrFail(answer, "SET_PARAMETER (text)");
        }
        expectResult(answer, FF_SUCCESS, "SET_PARAMETER");
        // The model clamps to [0, high]. For a standard parameter -0.25 is stored as 0; for an
        // option with three elements 8388608 is stored as 2.
        live_[slot].values[index] = std::clamp(value, 0.0f, params_[index].high);
    }

    // The answer is compared with the model: exactly the last clamped value or the default.
    void getParameter(Random& r) {
        size_t slot = SIZE_MAX;
        const FFInstanceID id = liveOrNull(r, slot);
        const FFUInt32 index = randomIndex(r);
        char what[64];
        std::snprintf(what, sizeof(what), "9 get parameter %u%s", index,
                      id == nullptr ? " no instance" : "");
        const FFMixed answer = call(FF_GET_PARAMETER, host::mixedUInt(index), id, what);
        if (id == nullptr) {
            return expectResult(answer, FF_FAIL, "GET_PARAMETER without instance");
        }
        // Text and file parameters answer a pointer that must be non-null and terminated within
        // kStringLimit.
        if (index < count_ && isText(params_[index].type)) {
            return expectText(answer.PointerValue, false, "GET_PARAMETER (text)");
        }
        expectUInt(answer, "GET_PARAMETER");
        // The comparison uses ==, so -0.0 and 0.0 count as equal, and a NaN answer always fails.
        const float got = std::bit_cast<float>(answer.UIntValue);
        // An unknown index must answer the bits of 0.0f, which are all zero.
        const float wanted = index < count_ ? live_[slot].values[index] : 0.0f;
        expect(got == wanted, std::string(what) + ": answered " + std::to_string(got) +
                                  ", stored " + std::to_string(wanted));
    }

    // Everything else: the answer's kind is checked, and values where they are fixed.
    void playOther(Random& r, FFUInt32 code) {
        // Every branch draws the instance, index and null flag up front, so the sequence of draws
        // per step stays the same whatever the code.
        size_t slot = SIZE_MAX;
        const FFInstanceID id = liveOrNull(r, slot);
        const FFUInt32 index = randomIndex(r);
        const bool null = r.chance(10);
        char what[96];
        std::snprintf(what, sizeof(what), "%u index %u%s%s", code, index, null ? " NULL" : "",
                      id == nullptr ? " no instance" : "");
        // Passes a value as is; the null flag does not affect it.
        const auto byValue = [&](FFUInt32 value) {
            return call(code, host::mixedUInt(value), id, what);
        };
        // Honours the null flag, sending a null pointer instead of the struct 10% of the time.
        const auto byPointer = [&](const void* p) {
            return call(code, host::mixedPointer(null ? nullptr : p), id, what);
        };
        // Without an instance the answer must be FF_FAIL, and true tells the branch to stop there.
        const auto needsInstance = [&](FFMixed answer) {
            if (id == nullptr) {
                expectResult(answer, FF_FAIL, what);
                return true;
            }
            return false;
        };

        switch (code) {
        case FF_GET_INFO: {
            const FFMixed a = byValue(0);
            const auto* info = static_cast<const PluginInfoStruct*>(a.PointerValue);
            // No instance is needed; the info struct must exist and report API major version 2.
            expect(info != nullptr && info->APIMajorVersion == 2, "GET_INFO");
            return;
        }
        case FF_GET_EXTENDED_INFO: {
            const FFMixed a = byValue(0);
            const auto* info = static_cast<const PluginExtendedInfoStruct*>(a.PointerValue);
            expect(info != nullptr, "GET_EXTENDED_INFO null");
            if (info != nullptr) {
                expectText(info->Description, true, "description");
                expectText(info->About, true, "about");
            }
            return;
        }
        case FF_INITIALISE_V2:
            // Must succeed even when the library is already initialised, whatever value is passed.
            return expectResult(byValue(r.chance(90) ? 0 : r.u32()), FF_SUCCESS, "INITIALISE");
        case FF_DEINITIALISE:
            return expectResult(byValue(0), FF_SUCCESS, "DEINITIALISE");
        case FF_GET_NUM_PARAMETERS:
            // Must match the count setUp read, so it must not change across episodes.
            return expectResult(byValue(0), count_, "GET_NUM_PARAMETERS");
        case FF_GET_PARAMETER_NAME: {
            const FFMixed a = byValue(index);
            // A null name is allowed only for an unknown index.
            expectText(a.PointerValue, index >= count_, what);
            return;
        }
        case FF_GET_PARAMETER_DEFAULT: {
            const FFMixed a = byValue(index);
            // Unknown indices must fail; text and file defaults may be a null or a terminated
            // pointer, and others a finite float.
            if (index >= count_) {
                return expectResult(a, FF_FAIL, what);
            }
            if (isText(params_[index].type)) {
                return expectText(a.PointerValue, true, what);
            }
            expectUInt(a, what);
            return expect(std::isfinite(std::bit_cast<float>(a.UIntValue)), "default not finite");
        }
        case FF_GET_PARAMETER_DISPLAY: {
            const FFMixed a = byValue(index);
            if (needsInstance(a)) {
                return;
            }
            return expectText(a.PointerValue, false, what);
        }
        case FF_GET_PLUGIN_CAPS: {
            // Mostly capability numbers picked from this table; the answer must be 0, 1 or
            // FF_FAIL.
            const FFUInt32 caps[] = {5, 10, 11, 16, 0, 4, 15, 0xFFFFFFFFu};
            const FFMixed a = byValue(r.chance(80) ? r.pick(caps) : r.u32());
            expectUInt(a, what);
            return expect(a.UIntValue <= 1 || a.UIntValue == FF_FAIL, "capability answer");
        }
        case FF_GET_PARAMETER_TYPE: {
            const FFMixed a = byValue(index);
            if (index >= count_) {
                return expectResult(a, FF_FAIL, what);
            }
            return expectResult(a, params_[index].type, what);
        }
        case FF_GET_INPUT_STATUS: {
            // Half the time channel 0, which must be in use. Any other channel must fail, and an
            // index of 0 counts as channel 0.
            const FFUInt32 channel = r.chance(50) ? 0 : index;
            const FFMixed a = byValue(channel);
            if (needsInstance(a)) {
                return;
            }
            return expectResult(a, channel == 0 ? FF_INPUT_INUSE : FF_FAIL, what);
        }
        case FF_CONNECT:
        case FF_DISCONNECT: {
            const FFMixed a = byValue(0);
            if (needsInstance(a)) {
                return;
            }
            return expectResult(a, FF_SUCCESS, what);
        }
        case FF_SET_TIME: {
            const double time = randomDouble(r);
            const FFMixed a = byPointer(&time);
            if (needsInstance(a)) {
                return;
            }
            // A null time pointer must fail; any double, NaN or infinity included, must be
            // accepted.
            return expectResult(a, null ? FF_FAIL : FF_SUCCESS, what);
        }
        case FF_GET_NUM_PARAMETER_ELEMENTS:
        case FF_GET_PARAMETER_USAGE:
        case FF_GET_PRAMETER_VISIBILITY:
        case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS:
        case FF_GET_NUM_ELEMENT_SEPARATORS: {
            const FFMixed a = byValue(index);
            expectUInt(a, what);
            // These codes may answer anything 32-bit for known indices. Unknown indices must fail,
            // except for the extension and separator counts, which are only checked for a clean
            // upper half.
            if (index >= count_ && code != FF_GET_NUM_FILE_PARAMETER_EXTENSIONS &&
                code != FF_GET_NUM_ELEMENT_SEPARATORS) {
                expect(a.UIntValue == FF_FAIL, std::string(what) + ": unknown index answered");
            }
            return;
        }
        case FF_GET_PLUGIN_SHORT_NAME:
            return expectText(byValue(0).PointerValue, true, what);
        case FF_GET_PARAMETER_ELEMENT_NAME:
        case FF_GET_PARAMETER_ELEMENT_VALUE:
        case FF_GET_FILE_PARAMETER_EXTENSION:
        case FF_GET_SEPARATOR_ELEMENT_INDEX: {
            // Half the requests ask for element 0..7, the others for any 32-bit element number.
            GetParameterElementNameStruct request{index, r.chance(50) ? r.below(8) : r.u32()};
            const FFMixed a = byPointer(&request);
            if (code == FF_GET_PARAMETER_ELEMENT_NAME || code == FF_GET_FILE_PARAMETER_EXTENSION) {
                return expectText(a.PointerValue, true, what);
            }
            expectUInt(a, what);
            // Name and extension answers only need to be null or terminated. Value and separator
            // answers must fail when the request is null.
            if (null) {
                expect(a.UIntValue == FF_FAIL, std::string(what) + ": null request answered");
            }
            return;
        }
        case FF_SET_PARAMETER_ELEMENT_VALUE: {
            SetParameterElementValueStruct request{};
            request.ParameterNumber = index;
            request.ElementNumber = r.chance(50) ? r.below(8) : r.u32();
            // Uses the same float sources as SET_PARAMETER, non-finite values included, but any
            // 32-bit answer of success or failure is accepted.
            request.NewParameterValue.UIntValue = std::bit_cast<FFUInt32>(randomFloat(r));
            const FFMixed a = byPointer(&request);
            if (needsInstance(a)) {
                return;
            }
            return expectSuccessOrFail(a, what);
        }
        case FF_SET_BEATINFO: {
            SetBeatinfoStruct beat{randomFloat(r), randomFloat(r)};
            const FFMixed a = byPointer(&beat);
            if (needsInstance(a)) {
                return;
            }
            return expectResult(a, null ? FF_FAIL : FF_SUCCESS, what);
        }
        case FF_SET_HOSTINFO: {
            static const char* const names[] = {"Fuzz Host", "", nullptr};
            SetHostinfoStruct info{r.pick(names), r.pick(names)};
            const FFMixed a = byPointer(&info);
            if (needsInstance(a)) {
                return;
            }
            return expectResult(a, null ? FF_FAIL : FF_SUCCESS, what);
        }
        case FF_SET_SAMPLERATE: {
            const FFMixed a = byValue(r.u32());
            if (needsInstance(a)) {
                return;
            }
            return expectResult(a, FF_SUCCESS, what);
        }
        case FF_GET_RANGE: {
            // Prefilled with -7 so that an answer which leaves the fields alone is still finite.
            // The check only requires both written bounds to be finite.
            GetRangeStruct request{index, {-7.0f, -7.0f}};
            const FFMixed a = byPointer(&request);
            expectResult(a, null ? FF_FAIL : FF_SUCCESS, what);
            if (!null) {
                expect(std::isfinite(request.range.min) && std::isfinite(request.range.max),
                       "GET_RANGE wrote a non-finite range");
            }
            return;
        }
        case FF_GET_THUMBNAIL: {
            // A random requested size goes in; when the answer is FF_FAIL, the library must have
            // set both sizes to zero.
            GetThumbnailStruct request{r.u32(), r.u32(), nullptr};
            const FFMixed a = byPointer(&request);
            expectSuccessOrFail(a, what);
            if (!null && a.UIntValue == FF_FAIL) {
                expect(request.width == 0 && request.height == 0, "no thumbnail, but a size");
            }
            return;
        }
        case FF_GET_PARAMETER_EVENTS: {
            ParamEventStruct events[4];
            // The capacity is 0..4 and the array holds 4, so the offered room never exceeds the
            // array. A null array is passed 20% of the time.
            const FFUInt32 capacity = r.below(5);
            GetParamEventsStruct request{capacity, r.chance(20) ? nullptr : events};
            const FFMixed a = byPointer(&request);
            if (needsInstance(a)) {
                return;
            }
            expectResult(a, null ? FF_FAIL : FF_SUCCESS, what);
            if (!null && request.events != nullptr) {
                // The library must not claim more events than the capacity the host offered.
                expect(request.numEvents <= capacity, "more events than room");
            }
            return;
        }
        case FF_ENABLE_PLUGIN_CAP: {
            // Half the requests enable capability 16, the others any 32-bit number; only success
            // or failure is accepted.
            const FFMixed a = byValue(r.chance(50) ? 16 : r.u32());
            if (needsInstance(a)) {
                return;
            }
            return expectSuccessOrFail(a, what);
        }
        case FF_GET_PARAM_GROUP:
        case FF_GET_PARAM_DISPLAY_NAME: {
            // The host's buffer, with guard bytes behind the part it offers.
            char buffer[80];
            // All 80 bytes start as 0x5A; any byte at or beyond room that changes shows a write
            // past the offered size.
            std::memset(buffer, 0x5A, sizeof(buffer));
            // room is 0..64, so at least 16 guard bytes always follow the offered part.
            const FFUInt32 room = r.below(65);
            GetStringStruct request{};
            request.parameterNumber = index;
            request.stringBuffer = {r.chance(10) ? nullptr : buffer, room};
            const FFMixed a = byPointer(&request);
            // Only the display name needs an instance; the group name is served without one.
            if (code == FF_GET_PARAM_DISPLAY_NAME && needsInstance(a)) {
                return;
            }
            expectSuccessOrFail(a, what);
            for (size_t i = room; i < sizeof(buffer); ++i) {
                expect(buffer[i] == 0x5A, std::string(what) + ": wrote past maxToWrite");
            }
            // A null request, a null buffer or zero room must all answer FF_FAIL.
            if (null || request.stringBuffer.address == nullptr || room == 0) {
                expect(a.UIntValue == FF_FAIL, std::string(what) + ": no buffer, no failure");
            }
            return;
        }
        default: {
            // Removed, unassigned and nonsense codes.
            const FFMixed a = call(code, host::mixedUInt(r.u32()), id, what);
            // Any code not listed must fail, whatever value comes with it.
            return expectResult(a, FF_FAIL, what);
        }
        }
    }

    host::PluginLibrary& plugin_;
    bool verbose_;
    host::HostFramebuffer framebuffer_;
    host::HostGLExpectation current_;  // what the next call must leave
    FFUInt32 maxViewport_[2] = {0, 0}; // GL_MAX_VIEWPORT_DIMS
    std::vector<std::unique_ptr<host::InputTexture>> inputs_;
    // Null until setUp finishes, so the end-of-episode object check is skipped before that.
    std::unique_ptr<census::GLObjectCensus> census_;
    // The library's parameter count, checked against GET_NUM_PARAMETERS and used to classify
    // indices as known or unknown.
    FFUInt32 count_ = 0;
    std::vector<ParamModel> params_;
    // Instances in creation order; slots shift when one is erased.
    std::vector<Live> live_;
    // Empty while no property has been violated in the current episode; the step loop and the
    // close phase test this.
    std::string failure_;
    // The last 24 call descriptions, printed when an episode fails.
    std::vector<std::string> history_;
    // Counts calls made through call across all episodes, for the summary line.
    uint64_t calls_ = 0;
};

struct Options {
    std::string plugin;
    // With the default 0 no fresh episodes run: only the corpus, or the single --episode.
    double seconds = 0.0;
    uint64_t seed = 0;
    bool seedGiven = false;
    // Steps per episode for fresh episodes and for corpus lines without their own count.
    int steps = 300;
    std::string corpus;
    uint64_t episode = 0;
    bool episodeGiven = false;
    bool verbose = false;
};

// Flags may come in any order; the plug-in path is the first argument not starting with "--". A
// second path or an unknown flag fails. Parsing also fails without a path or when steps is not
// positive.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A flag at the end takes "", so --seconds reads 0 and --seed reads 0; i advances only
        // when a value exists.
        const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--seconds") {
            o.seconds = std::atof(value());
        } else if (a == "--seed") {
            // Base 0 accepts the "0x" hex form that failure reports print, as well as decimal.
            o.seed = std::strtoull(value(), nullptr, 0);
            o.seedGiven = true;
        } else if (a == "--steps") {
            o.steps = std::atoi(value());
        } else if (a == "--corpus") {
            o.corpus = value();
        } else if (a == "--episode") {
            o.episode = std::strtoull(value(), nullptr, 0);
            o.episodeGiven = true;
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (o.plugin.empty() && a.rfind("--", 0) != 0) {
            o.plugin = a;
        } else {
            return false;
        }
    }
    return !o.plugin.empty() && o.steps > 0;
}

// Corpus lines: an episode seed and, optionally, its step count; "#" starts a comment.
std::vector<std::pair<uint64_t, int>> readCorpus(const std::string& path, int steps) {
    // A file that cannot be opened gives an empty list, so no corpus episodes run.
    std::vector<std::pair<uint64_t, int>> episodes;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Everything from the first '#' on is dropped; a line that is only a comment or blank has
        // no seed and is skipped.
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string seed;
        int n = steps;
        if (fields >> seed) {
            // When nothing follows the seed, n keeps the default step count.
            fields >> n;
            episodes.emplace_back(std::strtoull(seed.c_str(), nullptr, 0), n);
        }
    }
    return episodes;
}

} // namespace

// Exit status 0 means no property was violated and no leak was found, 1 means a failure or a
// set-up error, and 2 means a usage error.
int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s PLUGIN [--seconds S] [--seed N] [--steps N] [--corpus FILE]\n"
                     "       %s PLUGIN --episode SEED [--steps N] [--verbose]\n",
                     argv[0], argv[0]);
        return 2;
    }
    // Installed before the GL context and the library exist, so crashes during loading and set-up
    // also print the position.
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        std::signal(signal, onFatalSignal);
    }
#if defined(QORFX_SANITIZED)
    // Sanitizer reports end the process through this callback rather than a signal, so the
    // position is printed there too.
    __sanitizer_set_death_callback(reportPosition);
#endif

    std::string error;
    host::GLContext context;
    if (!context.create(error)) {
        std::fprintf(stderr, "GL context: %s\n", error.c_str());
        return 1;
    }
    host::PluginLibrary plugin;
    if (!plugin.load(options.plugin, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // One Fuzzer, with one set-up, serves every episode of the run.
    Fuzzer fuzzer(plugin, options.verbose);
    if (!fuzzer.setUp(error)) {
        std::fprintf(stderr, "set-up: %s\n", error.c_str());
        return 1;
    }

    bool ok = true;
    int episodes = 0;
    const auto start = std::chrono::steady_clock::now();
    // A replay runs only the given episode, without the corpus or fresh seeds.
    if (options.episodeGiven) {
        ok = fuzzer.episode(options.episode, options.steps);
        episodes = 1;
    } else {
        // The corpus first, every time; then fresh episodes until the time is up.
        if (!options.corpus.empty()) {
            for (const auto& [seed, steps] : readCorpus(options.corpus, options.steps)) {
                // The episode runs before the && test, so every corpus entry is played even after
                // an earlier one failed.
                ok = fuzzer.episode(seed, steps) && ok;
                ++episodes;
            }
        }
        // Without --seed the base comes from the clock and is printed, so the run can be repeated
        // exactly with --seed.
        uint64_t base = options.seedGiven
                            ? options.seed
                            : static_cast<uint64_t>(
                                  std::chrono::system_clock::now().time_since_epoch().count());
        std::printf("fuzzer seed 0x%016" PRIx64 " (replay the run with --seed)\n", base);
        // Flushed at once, so the seed is on screen even if an episode crashes.
        std::fflush(stdout);
        const auto elapsed = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        while (ok && elapsed() < options.seconds) {
            // Each episode seed is the next output of the same splitmix sequence, advancing base.
            // Fresh episodes stop at the first failure or when the time is up.
            ok = fuzzer.episode(splitmix(base), options.steps);
            ++episodes;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d episodes, %" PRIu64 " calls in %.1f s: %s\n", episodes, fuzzer.calls(), seconds,
                ok ? "no property violated" : "FAILED");
    // Releases every GL and heap resource the fuzzer holds before looking for leaks, so only what
    // was lost remains.
    fuzzer.tearDown();
    // Runs after teardown; leaked heap blocks turn an otherwise passing run into exit status 1.
    if (census::heapHasLeaks()) {
        std::fprintf(stderr, "LeakSanitizer found unreachable heap blocks\n");
        ok = false;
    }
    // Unloaded last, after the leak check, while the library's code is still mapped.
    plugin.unload();
    return ok ? 0 : 1;
}
