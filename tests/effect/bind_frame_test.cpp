// The shared uniforms that bindFrame sets from the frame record, read back through probe bodies.
#include "tests/effect/effect_probe.h"
#include "tests/support/gl_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using effecttest::Input;
using effecttest::Pixel;
using effecttest::Probe;

// Pixel i of a 32 x 1 output shows uP[ i ].
constexpr const char* kParamsBody =
    "\nvec4 effect( vec2 uv ) { return vec4( uP[ int( uv.x * 32.0 ) ], 0.0, 0.0, 1.0 ); }\n";

// Value i is (i + 1) / 64, from 1/64 up to 40/64: each is exact in float, so the float target can
// be compared with EXPECT_EQ, and none is zero, so a zeroed slot is told apart from a passed one.
// Forty values go past the 32 slots of uP.
std::vector<float> paramValues() {
    std::vector<float> values(40);
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<float>(i + 1) / 64.0f;
    }
    return values;
}

// The same probe renders once per count, with only the count changed on its record: 40 fills all
// 32 slots, 7 fills slots 0 to 6 and zeros 7 to 31, and 0 or -3 leave every slot at zero.
TEST(BindFrame, ParamsPassTheFirstValuesUpTo32AndZeroTheRest) {
    const Input input(1, 1, {0.0f, 0.0f, 0.0f, 1.0f});
    const std::vector<float> values = paramValues();
    Probe probe(kParamsBody);
    ASSERT_TRUE(probe.ready());
    for (int count : {40, 32, 7, 1, 0, -3}) {
        SCOPED_TRACE("paramCount " + std::to_string(count));
        probe.info().paramCount = count;
        const std::vector<Pixel> out =
            probe.render(effecttest::frameFor(32, 1, input, values.data()));
        // Pixel i is sampled at uv.x = (i + 0.5) / 32, so int(uv.x * 32) reads back slot i.
        for (int i = 0; i < 32; ++i) {
            EXPECT_EQ(out[static_cast<size_t>(i)][0],
                      i < count ? values[static_cast<size_t>(i)] : 0.0f)
                << "uP[" << i << "]";
        }
    }
}

TEST(BindFrame, ParamsReachADriverThatNamesTheArrayOnlyByItsBareName) {
    const Input input(1, 1, {0.0f, 0.0f, 0.0f, 1.0f});
    const std::vector<float> values = paramValues();
    gltest::GLCallCounter calls;
    // With the element name hidden from the lookup, the values must still land in uP through the
    // array's bare name.
    calls.hideUniform("uP[0]");
    Probe probe(kParamsBody, 32);
    ASSERT_TRUE(probe.ready());
    const std::vector<Pixel> out = probe.render(effecttest::frameFor(32, 1, input, values.data()));
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(out[static_cast<size_t>(i)][0], values[static_cast<size_t>(i)]) << i;
    }
    // Both names are asked once, then served from the cache.
    const int queries = calls.uniformLocationQueries();
    probe.render(effecttest::frameFor(32, 1, input, values.data()));
    EXPECT_EQ(calls.uniformLocationQueries(), queries);
}

// Pixel k of an 8 x 1 output shows one group of the shared uniforms.
constexpr const char* kFrameBody = R"glsl(
vec4 effect( vec2 uv )
{
    int k = int( uv.x * 8.0 );
    if ( k == 0 ) return uBox;
    if ( k == 1 ) return vec4( uHead, 1.0 );
    if ( k == 2 ) return uFace;
    if ( k == 3 ) return vec4( uPLum, 1.0 );
    if ( k == 4 ) return vec4( uFLum, 1.0 );
    if ( k == 5 ) return vec4( uPerson, uHasFace, uHasPerson, person( uv ) );
    if ( k == 6 ) return vec4( uMax, uTime / 100.0, uBeat );
    return vec4( uRes / 100.0, uFrame / 100000.0, 1.0 );
}
)glsl";

void expectPixel(const Pixel& got, const Pixel& want, const char* what) {
    for (int c = 0; c < 4; ++c) {
        // The probe's divisions may be done as a multiply by the reciprocal.
        EXPECT_NEAR(got[c], want[c], 1e-6f) << what << " channel " << c;
    }
}

TEST(BindFrame, SubjectNumbersAndFrameFieldsReachTheirUniforms) {
    // 16 x 8 texture of which the frame uses 12 x 2.
    const Input input(16, 8, std::vector<float>(16 * 8 * 4, 1.0f), true, 12, 2);
    Probe probe(kFrameBody);
    ASSERT_TRUE(probe.ready());

    // Some fields are set here so the found subject carries values of its own to the uniforms.
    fx::SubjectInfo found;
    found.hasPerson = true;
    found.hasFace = true;
    found.box[0] = 0.2f;
    found.head[2] = 0.11f;
    found.face[0] = 0.4f;
    found.face[1] = 0.5f;
    found.face[2] = 0.6f;
    found.face[3] = 0.7f;
    found.personLum[1] = 0.6f;
    found.frameLum[2] = 0.8f;
    const fx::SubjectInfo defaults;

    struct Case {
        const fx::SubjectInfo* subject;
        bool subjectOn;
    };
    // The defaults run with subjectOn false and the found subject with it true; uPerson follows
    // subjectOn while uHasFace and uHasPerson follow the record's own flags.
    for (const Case& c : {Case{&defaults, false}, Case{&found, true}}) {
        SCOPED_TRACE(c.subjectOn ? "subject found" : "defaults");
        const fx::SubjectInfo& s = *c.subject;
        fx::Frame frame = effecttest::frameFor(8, 1, input, nullptr);
        frame.subject = c.subject;
        frame.subjectOn = c.subjectOn;
        frame.time = 12.25;
        frame.barPhase = 0.375f;
        frame.frameIndex = 4321;
        const std::vector<Pixel> out = probe.render(frame);
        expectPixel(out[0], {s.box[0], s.box[1], s.box[2], s.box[3]}, "uBox");
        expectPixel(out[1], {s.head[0], s.head[1], s.head[2], 1.0f}, "uHead");
        expectPixel(out[2], {s.face[0], s.face[1], s.face[2], s.face[3]}, "uFace");
        expectPixel(out[3], {s.personLum[0], s.personLum[1], s.personLum[2], 1.0f}, "uPLum");
        expectPixel(out[4], {s.frameLum[0], s.frameLum[1], s.frameLum[2], 1.0f}, "uFLum");
        // The mask is the instance's white texel, bound although no subject runs.
        expectPixel(
            out[5],
            {c.subjectOn ? 1.0f : 0.0f, s.hasFace ? 1.0f : 0.0f, s.hasPerson ? 1.0f : 0.0f, 1.0f},
            "uPerson, uHasFace, uHasPerson, mask");
        // uMax is 0.75, 0.25 from the used 12 x 2 of 16 x 8; uTime / 100 is 12.25 / 100 = 0.1225;
        // uBeat is the bar phase 0.375.
        expectPixel(out[6], {0.75f, 0.25f, 0.1225f, 0.375f}, "uMax, uTime, uBeat");
        // uRes / 100 gives 8 / 100 = 0.08 and 1 / 100 = 0.01, and uFrame / 100000 gives 4321 /
        // 100000 = 0.04321.
        expectPixel(out[7], {0.08f, 0.01f, 0.04321f, 1.0f}, "uRes, uFrame");
    }
}

TEST(BindFrame, WithoutAnalysisTheShaderSeesTheDefaultSubject) {
    const Input input(1, 1, {0.0f, 0.0f, 0.0f, 1.0f});
    Probe probe(kFrameBody);
    ASSERT_TRUE(probe.ready());
    // The frame is left as frameFor builds it: the shared default subject and no subjectOn set,
    // and uPerson is expected at 0.
    const std::vector<Pixel> out = probe.render(effecttest::frameFor(8, 1, input, nullptr));
    const fx::SubjectInfo s{};
    expectPixel(out[0], {s.box[0], s.box[1], s.box[2], s.box[3]}, "uBox");
    expectPixel(out[1], {s.head[0], s.head[1], s.head[2], 1.0f}, "uHead");
    expectPixel(out[2], {s.face[0], s.face[1], s.face[2], s.face[3]}, "uFace");
    expectPixel(out[3], {s.personLum[0], s.personLum[1], s.personLum[2], 1.0f}, "uPLum");
    expectPixel(out[4], {s.frameLum[0], s.frameLum[1], s.frameLum[2], 1.0f}, "uFLum");
    expectPixel(out[5], {0.0f, s.hasFace ? 1.0f : 0.0f, s.hasPerson ? 1.0f : 0.0f, 1.0f},
                "uPerson, uHasFace, uHasPerson, mask");
}

TEST(BindFrame, FrameCounterWrapsAt100000) {
    const Input input(1, 1, {0.0f, 0.0f, 0.0f, 1.0f});
    Probe probe(kFrameBody);
    ASSERT_TRUE(probe.ready());
    struct Case {
        int64_t frameIndex;
        int want;
    };
    // The shader shows the index modulo 100000: 1234567 gives 34567 and 300000 gives 0, with 99999
    // the largest count shown.
    const Case cases[] = {{0, 0},      {1, 1},      {2, 2},           {99999, 99999},
                          {100000, 0}, {100001, 1}, {1234567, 34567}, {300000, 0}};
    for (const Case& c : cases) {
        fx::Frame frame = effecttest::frameFor(8, 1, input, nullptr);
        frame.frameIndex = c.frameIndex;
        // Channel 2 of pixel 7 is uFrame / 100000, scaled back to a count here.
        const float shown = probe.render(frame)[7][2] * 100000.0f;
        // The division and multiplication by 100000 cost a few ulps; counts are whole numbers.
        EXPECT_NEAR(shown, static_cast<float>(c.want), 0.02f) << c.frameIndex;
    }
}

} // namespace
