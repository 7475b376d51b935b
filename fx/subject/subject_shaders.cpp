/*
 * GLSL fragment bodies of the subject passes, kept as raw strings. The plain refine body is joined
 * at compile time from the shared whole-mask code and a short main. subjectStageRefineBody
 * assembles at run time, for a given region count, the same code plus blend constants, per-region
 * uniforms, the motion cut constant and a main with one region call per slot.
 */
#include "fx/subject/subject_shaders.h"

#include "fx/subject/motion_shaders.h"
#include "fx/subject/stage_regions.h"

#include <cstddef>
#include <cstdio>

namespace fx {

// The output alpha is the mean coverage of the 16 samples; colour is divided by it only above
// 0.002, so near-empty pixels become black instead of amplified noise.
const char* const kSubjectDownBody = R"glsl(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMax;  // used part of the input texture
uniform vec4 uRoi;  // x0, y0, w, h of the region in input uv
uniform vec2 uStep; // footprint of one output pixel in input uv

void main()
{
    vec2 p = uRoi.xy + vUV * uRoi.zw;
    vec4 acc = vec4( 0.0 );
    // 4 x 4 samples at -0.375, -0.125, 0.125, 0.375 of the footprint; outside the frame they
    // repeat its edge.
    for ( int j = 0; j < 4; ++j )
    {
        for ( int i = 0; i < 4; ++i )
        {
            vec2 q = clamp( p + ( vec2( float( i ), float( j ) ) - 1.5 ) * 0.25 * uStep, 0.0, 1.0 );
            acc += texture( uIn, q * uMax );
        }
    }
    acc /= 16.0;
    // The network sees the picture without its premultiplication.
    vec3 c = acc.a > 0.002 ? acc.rgb / acc.a : vec3( 0.0 );
    fragColor = vec4( clamp( c, 0.0, 1.0 ), acc.a );
}
)glsl";

namespace {

// The network's mask at the pixel, upsampled by joint bilateral weights: the 4 x 4 mask texels
// around it, weighted by distance and by how close the input's colour at each texel is to the
// colour here. Shared by both refine passes.
constexpr char kRefineWholeMask[] = R"glsl(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uMask; // the network's mask: linear filtering, clamped to its border
uniform sampler2D uIn;
uniform vec2 uMax;
uniform vec2 uMaskSize; // mask size in texels
uniform float uSoft;    // edge softness 0..1

float wholeMask()
{
    vec3 g = texture( uIn, vUV * uMax ).rgb;
    vec2 mp = vUV * uMaskSize - 0.5;
    vec2 base = floor( mp );
    float acc = 0.0;
    float wsum = 0.0;
    for ( int j = -1; j <= 2; ++j )
    {
        for ( int i = -1; i <= 2; ++i )
        {
            vec2 cell = base + vec2( float( i ), float( j ) );
            vec2 c = ( cell + 0.5 ) / uMaskSize;
            float m = texture( uMask, c ).r;
            vec3 gc = texture( uIn, clamp( c, 0.0, 1.0 ) * uMax ).rgb;
            vec2 d = cell - mp;
            float ws = exp( -dot( d, d ) * 0.78 );
            vec3 dg = g - gc;
            float wr = exp( -dot( dg, dg ) * 40.0 );
            float w = ws * ( wr + 0.02 );
            acc += m * w;
            wsum += w;
        }
    }
    return acc / max( wsum, 1e-5 );
}

// The mask cut with a softness-dependent transition.
vec4 cut( float m )
{
    float s = 0.03 + 0.45 * uSoft;
    return vec4( smoothstep( 0.5 - s, 0.5 + s, m ) );
}
)glsl";

// Uses only wholeMask and cut, so the plain refine pass needs no region or motion uniforms.
constexpr char kRefineMain[] = R"glsl(
void main()
{
    fragColor = cut( wholeMask() );
}
)glsl";

// Two string literals joined at compile time.
template <size_t A, size_t B> struct Joined {
    // Both arrays count their terminating nul; the first one's is dropped and the second's kept.
    // "ab" (3) and "cd" (3) make 5 chars: "abcd" and a nul.
    char text[A + B - 1] = {};
};
template <size_t A, size_t B> constexpr Joined<A, B> join(const char (&a)[A], const char (&b)[B]) {
    Joined<A, B> joined;
    // Copies a without its nul, which b's first character then takes the place of.
    for (size_t i = 0; i + 1 < A; ++i)
        joined.text[i] = a[i];
    // Copies all of b, nul included, so text is a terminated C string.
    for (size_t i = 0; i < B; ++i)
        joined.text[A - 1 + i] = b[i];
    return joined;
}

// Built during compilation, with static storage, so kSubjectRefineBody can point into it.
constexpr auto kRefine = join(kRefineWholeMask, kRefineMain);

// The blend of a region's own mask into the whole frame's (composedValue computes the same on
// the worker): all of the region's inside, none at a border it shares with the rest of the frame
// (the frame's own edges need no blend), so no seam shows. covered says whether any region held
// the pixel so far; the regions combine by maximum.
constexpr char kAddRegion[] = R"glsl(
uniform sampler2D uFlow;     // where each pixel was in the capture the regions' places are of
uniform sampler2D uResidual; // 1 x 1: the mean matching residual of that motion
uniform int uHasFlow;        // 0: no motion known this frame

// Where the pixel was in the capture the regions' rectangles are of; false after a cut, when no
// region mask is carried over (a motion that is not a number counts as none).
bool regionUV( out vec2 p )
{
    p = vUV;
    if ( uHasFlow == 0 )
        return true;
    if ( !( texture( uResidual, vec2( 0.5 ) ).r <= kCutResidual ) )
        return false;
    vec2 f = texture( uFlow, vUV ).rg;
    if ( !any( isnan( f ) ) && !any( isinf( f ) ) )
        p = vUV + f;
    return true;
}

void addRegion( vec4 r, sampler2D mask, vec2 p, float whole, inout bool covered, inout float m )
{
    vec2 q = ( p - r.xy ) / r.zw;
    if ( q.x < 0.0 || q.y < 0.0 || q.x > 1.0 || q.y > 1.0 )
        return;
    float left = r.x <= kFrameEdge ? 1.0 : q.x;
    float right = r.x + r.z >= 1.0 - kFrameEdge ? 1.0 : 1.0 - q.x;
    float bottom = r.y <= kFrameEdge ? 1.0 : q.y;
    float top = r.y + r.w >= 1.0 - kFrameEdge ? 1.0 : 1.0 - q.y;
    float weight = smoothstep( 0.0, kBlendWidth, min( min( left, right ), min( bottom, top ) ) );
    float v = mix( whole, texture( mask, q ).r, weight );
    m = covered ? max( m, v ) : v;
    covered = true;
}
)glsl";

} // namespace

// Pieces are appended in an order where every name is declared before it is used: kAddRegion
// refers to kBlendWidth, kFrameEdge, kCutResidual, vUV and the constants and uniforms written
// before it.
std::string subjectStageRefineBody(int regions) {
    char line[320];
    std::string body = kRefineWholeMask;
    // Nine significant digits reproduce any float exactly, so the shader uses the same blend
    // values as the C++ constants.
    std::snprintf(line, sizeof(line),
                  "const float kBlendWidth = %.9g;\nconst float kFrameEdge = %.9g;\n",
                  static_cast<double>(kStageBlendWidth), static_cast<double>(kStageFrameEdge));
    body += line;
    std::snprintf(line, sizeof(line),
                  "uniform int uRegionCount; // regions shown, 0..%d\n"
                  "uniform vec4 uRegion[ %d ]; // x0, y0, w, h of each in frame uv\n"
                  "uniform sampler2D uRegionMask[ %d ]; // each region's own mask\n",
                  regions, regions, regions);
    body += line;
    body += motionCutConstant();
    body += kAddRegion;
    body += "\nvoid main()\n{\n    float whole = wholeMask();\n    float m = whole;\n"
            "    bool covered = false;\n    vec2 p;\n    bool carried = regionUV( p );\n";
    // One statement per slot with literal indices, so uRegion and uRegionMask are indexed only by
    // constant expressions; uRegionCount then limits at run time how many take effect. For 2
    // regions this writes slots 0 and 1.
    for (int i = 0; i < regions; ++i) {
        std::snprintf(
            line, sizeof(line),
            "    if ( carried && uRegionCount > %d )\n"
            "        addRegion( uRegion[ %d ], uRegionMask[ %d ], p, whole, covered, m );\n",
            i, i, i);
        body += line;
    }
    // Where no region covers the pixel, m is still the whole-frame mask.
    body += "    fragColor = cut( m );\n}\n";
    return body;
}

const char* const kSubjectRefineBody = kRefine.text;

// Writes the input's alpha into all four channels.
const char* const kSubjectAlphaBody = R"glsl(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMax;

void main()
{
    fragColor = vec4( texture( uIn, vUV * uMax ).a );
}
)glsl";

// Passes the input's used part through unchanged, premultiplied as it is.
const char* const kSubjectCopyBody = R"glsl(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMax;

void main()
{
    fragColor = texture( uIn, vUV * uMax );
}
)glsl";

} // namespace fx
