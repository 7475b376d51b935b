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
// CUTOUT_BLUR (the lookup of the pre-pass's blurred background) and CUTOUT_CHOKE (the choke's
// loop), defined before the text, are brought in by kVariantDefines.
constexpr const char* kCutoutBody = R"glsl(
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
uniform sampler2D uBlurred; // the input weighted by 1 - a, blurred (see background_blur.cpp)
uniform vec2 uBlurScale;    // uv to uBlurred's texture coordinates

// Straight colour of the blurred background: the weighted sum over its weight, so the kept part
// never bleeds into the blur; a pixel with no background around keeps its own colour.
vec3 blurredBackground( vec2 uv )
{
    vec4 b = texture( uBlurred, uv * uBlurScale );
    return b.a > 1e-4 ? b.rgb / b.a : srcRGB( uv );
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
    else if ( background == 3 )
#ifdef CUTOUT_BLUR
        back = blurredBackground( uv ) * s.a;
#else
        back = s.rgb; // a blur too small to show: the input itself
#endif
    else if ( background == 4 )
        back = vec3( fxLuma( s.rgb ) );
    return vec4( s.rgb * a + back * ( 1.0 - a ), s.a );
}
)glsl";

// One program per pair of options: a skipped branch still costs its whole body on some drivers
// (llvmpipe runs it with every pixel masked off), so a frame runs only the loops it needs.
const char* const kVariantDefines[Cutout::kVariantCount] = {
    "",
    "\n#define CUTOUT_BLUR\n",
    "\n#define CUTOUT_CHOKE\n",
    "\n#define CUTOUT_BLUR\n#define CUTOUT_CHOKE\n",
};

// "Choke" moves the edge by less than half a pixel here: the loop would change nothing.
constexpr float kMinChokePixels = 0.5f;
// Past the frame's input (0) and mask (1).
constexpr int32_t kBlurredUnit = 2;

// The body as the effect hands it over: its parameter names, then its text. Made once; it
// outlives every effect.
const std::string& namedBody() {
    static const std::string text = fx::parameterNames(kCutoutInfo) + kCutoutBody;
    return text;
}

} // namespace

Cutout::Cutout() : fx::PassEffect(kCutoutInfo, namedBody().c_str()) {}

bool Cutout::onInitGL() {
    if (!blur_.initGL(info)) {
        return false;
    }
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
        variant(v).uniform("uBlurred");
        variant(v).uniform("uBlurScale");
    }
    return true;
}

void Cutout::onDeinitGL() {
    blur_.release();
    for (fx::Program& p : variants_) {
        p.release();
    }
}

void Cutout::render(const fx::Frame& frame) {
    const float* values = frame.values;
    // The blurred background is drawn first; a blur too small to show, or a target the driver
    // refused, leaves the background unblurred.
    const float blurPixels = BackgroundBlur::radiusPixels(values[kBlur], frame.height);
    const bool blur = std::lround(values[kBackground]) == kBlurred &&
                      blurPixels >= BackgroundBlur::kMinRadiusPixels &&
                      blur_.render(frame, blurPixels, triangle);
    const float chokePixels =
        std::fabs(2.0f * values[kChoke] - 1.0f) * 0.01f * static_cast<float>(frame.height);
    const bool choke = chokePixels >= kMinChokePixels;
    fx::Program& chosen = variant((blur ? 1 : 0) + (choke ? 2 : 0));
    glBindFramebuffer(GL_FRAMEBUFFER, frame.hostFbo);
    glViewport(0, 0, frame.width, frame.height);
    // The pass replaces colour and alpha of every pixel.
    glDisable(GL_BLEND);
    chosen.bindFrame(frame, info.paramCount);
    if (blur) {
        blur_.bindResult(chosen, kBlurredUnit);
    }
    triangle.draw();
}

fx::Program& Cutout::variant(int index) {
    return index == 0 ? program : variants_[index - 1];
}

} // namespace cutout
