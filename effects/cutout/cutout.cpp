#include "effects/cutout/cutout.h"

#include "effects/cutout/cutout_info.h"
#include "effects/cutout/cutout_params.h"
#include "fx/shader_build.h"

#include <cmath>
#include <string>

namespace cutout {
namespace {

// Reads the parameters by their generated names (fx::parameterNames, put in front of it). The
// picture is premultiplied throughout; a is the person mask, choked, and 1 - a with "Invert".
// CUTOUT_BLUR and CUTOUT_CHOKE, defined before the text, bring in the two loops (see
// kVariantDefines).
constexpr const char* kCutoutBody = R"glsl(
#ifdef CUTOUT_BLUR
// 32 points spread evenly over the unit disc (golden-angle spiral): the blur's taps.
const vec2 kDisc[ 32 ] = vec2[ 32 ](
    vec2( 0.1250, 0.0000 ), vec2( -0.1596, 0.1462 ), vec2( 0.0244, -0.2784 ), vec2( 0.2012, 0.2625 ),
    vec2( -0.3693, -0.0653 ), vec2( 0.3498, -0.2225 ), vec2( -0.1170, 0.4352 ), vec2( -0.2231, -0.4296 ),
    vec2( 0.4841, 0.1768 ), vec2( -0.5036, 0.2079 ), vec2( 0.2428, -0.5188 ), vec2( 0.1794, 0.5720 ),
    vec2( -0.5408, -0.3134 ), vec2( 0.6344, -0.1395 ), vec2( -0.3871, 0.5507 ), vec2( -0.0894, -0.6902 ),
    vec2( 0.5491, 0.4628 ), vec2( -0.7389, 0.0306 ), vec2( 0.5390, -0.5363 ), vec2( -0.0361, 0.7798 ),
    vec2( -0.5128, -0.6145 ), vec2( 0.8124, 0.1093 ), vec2( -0.6883, 0.4789 ), vec2( 0.1881, -0.8361 ),
    vec2( 0.4350, 0.7592 ), vec2( -0.8504, -0.2713 ), vec2( 0.8261, -0.3817 ), vec2( -0.3579, 0.8552 ),
    vec2( -0.3194, -0.8880 ), vec2( 0.8499, 0.4467 ), vec2( -0.9440, 0.2488 ), vec2( 0.5366, -0.8345 ) );

#endif

#ifdef CUTOUT_CHOKE
// Eight directions at the choke distance and eight, turned by 22.5 degrees, at half of it.
const vec2 kChokeRing[ 16 ] = vec2[ 16 ](
    vec2( 1.0000, 0.0000 ), vec2( 0.7071, 0.7071 ), vec2( 0.0000, 1.0000 ), vec2( -0.7071, 0.7071 ),
    vec2( -1.0000, 0.0000 ), vec2( -0.7071, -0.7071 ), vec2( -0.0000, -1.0000 ), vec2( 0.7071, -0.7071 ),
    vec2( 0.4619, 0.1913 ), vec2( 0.1913, 0.4619 ), vec2( -0.1913, 0.4619 ), vec2( -0.4619, 0.1913 ),
    vec2( -0.4619, -0.1913 ), vec2( -0.1913, -0.4619 ), vec2( 0.1913, -0.4619 ), vec2( 0.4619, -0.1913 ) );

// The person mask with its edge moved by up to 1 % of the frame height: inwards (the smallest
// value around) for a negative "Choke", outwards (the largest) for a positive one.
float chokedPerson( vec2 uv )
{
    float m = person( uv );
    float c = 2.0 * pChoke - 1.0;
    vec2 reach = abs( c ) * 0.01 * uRes.y / uRes;
    float lo = m;
    float hi = m;
    for ( int i = 0; i < 16; ++i )
    {
        float v = person( uv + kChokeRing[ i ] * reach );
        lo = min( lo, v );
        hi = max( hi, v );
    }
    return c < 0.0 ? lo : hi;
}
#else
float chokedPerson( vec2 uv )
{
    return person( uv );
}
#endif

#ifdef CUTOUT_BLUR
// Interleaved gradient noise: neighbouring pixels get very different values, so the turned tap
// pattern reads as fine grain instead of as shifted copies of edges.
float blurTurn( vec2 px )
{
    return fract( 52.9829189 * fract( dot( px, vec2( 0.06711056, 0.00583715 ) ) ) );
}

// Straight colour of the input blurred over a disc of "Blur" x 3 % of the frame height. Each tap
// counts as much as it is background (1 - a before the choke), so the kept part never bleeds
// into the blur; a pixel with no background around keeps its own colour.
vec3 blurredBackground( vec2 uv, bool invert )
{
    float r = pBlur * 0.03 * uRes.y;
    float t = 6.2831853 * blurTurn( gl_FragCoord.xy );
    mat2 turn = mat2( cos( t ), sin( t ), -sin( t ), cos( t ) );
    vec2 reach = r / uRes;
    vec4 sum = vec4( 0.0 );
    for ( int i = 0; i < 32; ++i )
    {
        // On a pixel centre: a tap between pixels would blend the person into the background
        // before the mask could weigh it out.
        vec2 tap = ( floor( ( uv + ( turn * kDisc[ i ] ) * reach ) * uRes ) + 0.5 ) / uRes;
        float m = person( tap );
        sum += srcPM( tap ) * ( invert ? m : 1.0 - m );
    }
    return sum.a > 1e-4 ? sum.rgb / sum.a : srcRGB( uv );
}
#endif

vec4 effect( vec2 uv )
{
    vec4 s = srcPM( uv );
    bool invert = pInvert > 0.5;
    float a = chokedPerson( uv );
    a = invert ? 1.0 - a : a;
    int background = int( pBackground + 0.5 );
    if ( background == 0 )
        return s * a; // transparent: the host composites the person over the layers below
    vec3 back = vec3( 0.0 ); // black, and any unknown element
    if ( background == 2 )
        back = vec3( pColourRed, pColourGreen, pColourBlue ) * s.a;
#ifdef CUTOUT_BLUR
    else if ( background == 3 )
        back = blurredBackground( uv, invert ) * s.a;
#endif
    else if ( background == 4 )
        back = vec3( fxLuma( s.rgb ) );
    return vec4( s.rgb * a + back * ( 1.0 - a ), s.a );
}
)glsl";

// One program per pair of loops: a skipped branch still costs its whole body on some drivers
// (llvmpipe runs it with every pixel masked off), so a frame runs only the loops it needs.
const char* const kVariantDefines[Cutout::kVariantCount] = {
    "",
    "\n#define CUTOUT_BLUR\n",
    "\n#define CUTOUT_CHOKE\n",
    "\n#define CUTOUT_BLUR\n#define CUTOUT_CHOKE\n",
};

// "Choke" moves the edge by less than half a pixel here: the loop would change nothing.
constexpr float kMinChokePixels = 0.5f;

// The body as the effect hands it over: its parameter names, then its text. Made once; it
// outlives every effect.
const std::string& namedBody() {
    static const std::string text = fx::parameterNames(kCutoutInfo) + kCutoutBody;
    return text;
}

} // namespace

Cutout::Cutout() : fx::PassEffect(kCutoutInfo, namedBody().c_str()) {}

bool Cutout::onInitGL() {
    for (int v = 1; v < kVariantCount; ++v) {
        const std::string text = kVariantDefines[v] + namedBody();
        if (!fx::linkEffect(variants_[v - 1], text.c_str(), info.name)) {
            return false;
        }
    }
    // Every uniform location is looked up now, so no frame queries GL or grows a cache.
    const fx::Frame warmUp;
    for (int v = 0; v < kVariantCount; ++v) {
        variant(v).bindFrame(warmUp, info.paramCount);
    }
    return true;
}

void Cutout::onDeinitGL() {
    for (fx::Program& p : variants_) {
        p.release();
    }
}

void Cutout::render(const fx::Frame& frame) {
    const float* values = frame.values;
    const bool blur = std::lround(values[kBackground]) == kBlurred;
    const float chokePixels =
        std::fabs(2.0f * values[kChoke] - 1.0f) * 0.01f * static_cast<float>(frame.height);
    const bool choke = chokePixels >= kMinChokePixels;
    fx::Program& chosen = variant((blur ? 1 : 0) + (choke ? 2 : 0));
    glBindFramebuffer(GL_FRAMEBUFFER, frame.hostFbo);
    glViewport(0, 0, frame.width, frame.height);
    // The pass replaces colour and alpha of every pixel.
    glDisable(GL_BLEND);
    chosen.bindFrame(frame, info.paramCount);
    triangle.draw();
}

fx::Program& Cutout::variant(int index) {
    return index == 0 ? program : variants_[index - 1];
}

} // namespace cutout
