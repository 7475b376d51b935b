/*
 * Holds the GLSL texts that passes are assembled from: a version line, a prelude of hash, noise,
 * luma and stripe helpers, the effect header, the effect main and the full-screen vertex shader.
 * The effect header is produced at compile time from kFrameUniforms. writeEffectHeader runs once
 * with a null pointer to count characters and once to fill an array of exactly that length plus a
 * terminator.
 */
#include "fx/shader_text.h"

#include "fx/frame_uniforms.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace fx {

const char* const kVersionLine = "#version 410 core\n";

// Both shader builds place this before any body, so every pass can call these functions.
const char* const kPrelude = R"glsl(
// Pseudo-random value in 0..1 per input point.
float fxHash12( vec2 p )
{
    vec3 p3 = fract( vec3( p.xyx ) * 0.1031 );
    p3 += dot( p3, p3.yzx + 33.33 );
    return fract( ( p3.x + p3.y ) * p3.z );
}

vec2 fxHash22( vec2 p )
{
    vec3 p3 = fract( vec3( p.xyx ) * vec3( 0.1031, 0.1030, 0.0973 ) );
    p3 += dot( p3, p3.yzx + 33.33 );
    return fract( ( p3.xx + p3.yz ) * p3.zy );
}

float fxHash11( float p )
{
    p = fract( p * 0.1031 );
    p *= p + 33.33;
    p *= p + p;
    return fract( p );
}

// Value noise: smooth interpolation of the hashes at the four surrounding lattice points.
float fxNoise( vec2 p )
{
    vec2 i = floor( p );
    vec2 f = fract( p );
    vec2 u = f * f * ( 3.0 - 2.0 * f );
    float a = fxHash12( i );
    float b = fxHash12( i + vec2( 1.0, 0.0 ) );
    float c = fxHash12( i + vec2( 0.0, 1.0 ) );
    float d = fxHash12( i + vec2( 1.0, 1.0 ) );
    return mix( mix( a, b, u.x ), mix( c, d, u.x ), u.y );
}

float fxLuma( vec3 c )
{
    return dot( c, vec3( 0.2126, 0.7152, 0.0722 ) );
}

vec3 fxUnpremul( vec4 c )
{
    return c.a > 0.0001 ? c.rgb / c.a : vec3( 0.0 );
}

// 1 where the phase within the period is at most duty, else 0.
float fxStripe( float coord, float period, float duty )
{
    return step( fract( coord / period ), duty );
}
)glsl";

namespace {

constexpr const char* kEffectInOut = R"glsl(
in vec2 vUV;
out vec4 fragColor;

)glsl";

// uIn, uMax, uMask and uRes are not declared here; writeEffectHeader puts the frame uniform lines
// ahead of this text, which GLSL needs because names must be declared before use. In autoLevel, a
// range of 0.40 to 0.42 is widened to 0.08, so l = 0.5 gives 0.1 / 0.08 = 1.25, which is clamped
// to 1. In scanV, a uRes.y of 1080 gives max(2, 1.6875) = 2.
constexpr const char* kEffectHelpers = R"glsl(
// Maps a (low, middle, high) luma range to 0..1; narrow ranges are not stretched beyond 0.08.
float autoLevel( float l, vec3 r )
{
    return clamp( ( l - r.x ) / max( r.z - r.x, 0.08 ), 0.0, 1.0 );
}

// The host's texture may be larger than the frame: the position is kept half a texel inside the
// used area, so the linear filter never mixes in a texel beyond the frame's edge.
vec4 srcPM( vec2 uv )
{
    vec2 halfTexel = 0.5 / vec2( textureSize( uIn, 0 ) );
    return texture( uIn, clamp( clamp( uv, vec2( 0.0 ), vec2( 1.0 ) ) * uMax, halfTexel, uMax - halfTexel ) );
}

vec3 srcRGB( vec2 uv )
{
    vec4 c = srcPM( uv );
    return c.a > 0.0001 ? c.rgb / c.a : vec3( 0.0 );
}

float srcA( vec2 uv )
{
    return srcPM( uv ).a;
}

// The mask covers the whole frame, so it takes no uMax.
float person( vec2 uv )
{
    return texture( uMask, clamp( uv, vec2( 0.0 ), vec2( 1.0 ) ) ).r;
}

// Brightness of fine vertical stripes; px is the pixel position.
float scanV( vec2 px, float amount )
{
    float per = max( 2.0, uRes.y / 640.0 );
    // Taken at the pixel's left edge, so that a 2-pixel period alternates whole columns.
    float s = 0.5 + 0.5 * cos( 6.2831853 * floor( px.x ) / per );
    return 1.0 - amount * 0.22 * s;
}
)glsl";

// Writes the effect header, or with a null out only counts its characters: the in and out
// variables, one "uniform <type> <name>[ <count> ]; // <note>" line per frame uniform, then the
// helpers. Runs at compile time, so the header is a constant text like the others.
constexpr size_t writeEffectHeader(char* out) {
    size_t at = 0;
    // at always advances but only writes when out is non-null, so the counting run and the writing
    // run agree on every offset.
    const auto put = [&](const char* text) {
        for (; *text != '\0'; ++text, ++at) {
            if (out != nullptr) {
                out[at] = *text;
            }
        }
    };
    // Digits are produced least significant first and then reversed: 16 gives "61" and then "16".
    // The do-while makes 0 print "0". The zeroed array ends the string for put.
    const auto putNumber = [&](int32_t value) {
        char digits[12] = {};
        int length = 0;
        do {
            digits[length++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0);
        char text[12] = {};
        for (int i = 0; i < length; ++i) {
            text[i] = digits[length - 1 - i];
        }
        put(text);
    };
    put(kEffectInOut);
    for (const FrameUniform& uniform : kFrameUniforms) {
        put("uniform ");
        put(uniform.type);
        put(" ");
        put(uniform.name);
        // A count of 0 declares a plain uniform instead of an array.
        if (uniform.count > 0) {
            put("[ ");
            putNumber(uniform.count);
            put(" ]");
        }
        put(";");
        if (uniform.note != nullptr) {
            put(" // ");
            put(uniform.note);
        }
        put("\n");
    }
    put(kEffectHelpers);
    return at;
}

// The first call sizes the array. The value-initialised last element stays '\0' and ends the text.
constexpr auto kEffectHeaderText = [] {
    std::array<char, writeEffectHeader(nullptr) + 1> text{};
    writeEffectHeader(text.data());
    return text;
}();

} // namespace

// The array has static storage, so this pointer stays valid for the whole program.
const char* const kEffectHeader = kEffectHeaderText.data();

// Only the effect's output and uMix are clamped. uMix 0 gives the input unchanged, 1 gives the
// clamped effect, and 0.25 gives 75% input.
const char* const kEffectMain = R"glsl(
void main()
{
    vec4 o = effect( vUV );
    vec4 s = srcPM( vUV );
    fragColor = mix( s, clamp( o, 0.0, 1.0 ), clamp( uMix, 0.0, 1.0 ) );
}
)glsl";

// Three vertices from gl_VertexID: (0, 0), (2, 0), (0, 2), one triangle over the whole viewport.
const char* const kFullscreenVS = R"glsl(#version 410 core
out vec2 vUV;
void main()
{
    vec2 p = vec2( ( gl_VertexID << 1 ) & 2, gl_VertexID & 2 );
    vUV = p;
    gl_Position = vec4( p * 2.0 - 1.0, 0.0, 1.0 );
}
)glsl";

} // namespace fx
