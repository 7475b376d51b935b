#include "effects/cutout/background_blur.h"

#include "fx/shader_build.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace cutout {

namespace {

// Weighs the input by how much each pixel is background (1 - a before the choke, a with
// "Invert") and averages four pixels spread evenly over the block of frame pixels that one texel
// of the target covers. The taps sit on pixel centres: a tap between pixels would blend the
// person into the background before the mask could weigh it out.
constexpr const char* kWeighBody = R"glsl(
uniform float uBlockPixels; // frame pixels per texel of the target, along each side

vec4 effect( vec2 uv )
{
    vec2 block = floor( gl_FragCoord.xy ) * uBlockPixels;
    bool invert = pInvert > 0.5;
    vec4 sum = vec4( 0.0 );
    for ( int i = 0; i < 4; ++i )
    {
        vec2 spread = ( vec2( float( i & 1 ), float( i >> 1 ) ) + 0.5 ) * 0.5 * uBlockPixels;
        vec2 tap = ( floor( block + spread ) + 0.5 ) / uRes;
        float m = person( tap );
        sum += srcPM( tap ) * ( invert ? m : 1.0 - m );
    }
    return sum * 0.25;
}
)glsl";

// One direction of a Gaussian blur. Neighbouring texels go in pairs, each pair one linear lookup
// placed between them by their weights: half the lookups of one per texel.
constexpr const char* kBlurBody = R"glsl(
in vec2 vUV;
out vec4 fragColor;

uniform sampler2D uBlurIn;
uniform vec2 uStep;   // one texel along the blur's direction, in texture coordinates
uniform float uSigma; // in texels
uniform int uReach;   // texels taken on each side

void main()
{
    float k = -0.5 / ( uSigma * uSigma );
    vec4 sum = texture( uBlurIn, vUV );
    float total = 1.0;
    for ( int i = 1; i <= uReach; i += 2 )
    {
        float w1 = exp( k * float( i * i ) );
        float w2 = i < uReach ? exp( k * float( ( i + 1 ) * ( i + 1 ) ) ) : 0.0;
        float w = w1 + w2;
        vec2 at = uStep * ( ( float( i ) * w1 + float( i + 1 ) * w2 ) / w );
        sum += ( texture( uBlurIn, vUV + at ) + texture( uBlurIn, vUV - at ) ) * w;
        total += 2.0 * w;
    }
    fragColor = sum / total;
}
)glsl";

// Texels of the small copy along the frame height: its blur then spans about a fixed number of
// texels whatever the frame's size, so the pre-pass costs about the same share of every frame.
constexpr int32_t kTargetHeight = 270;
constexpr int32_t kMinBlockPixels = 2; // at least half resolution
constexpr int32_t kMaxBlockPixels = 8;
// Sums of weighted colour: the division in the main pass needs more than 8 bits near the person.
constexpr GLenum kTargetFormat = GL_RGBA16F;

} // namespace

float BackgroundBlur::radiusPixels(float blur, int32_t frameHeight) {
    return std::clamp(blur, 0.0f, 1.0f) * 0.03f * static_cast<float>(frameHeight);
}

bool BackgroundBlur::initGL(const fx::EffectInfo& info) {
    valueCount_ = info.paramCount;
    const std::string weighBody = fx::parameterNames(info) + kWeighBody;
    if (!fx::linkEffect(weigh_, weighBody.c_str(), info.name) ||
        !fx::linkPass(blur_, kBlurBody, info.name, {"uBlurIn", "uStep", "uSigma", "uReach"})) {
        return false;
    }
    // Every uniform location is looked up now, so no frame queries GL or grows a cache.
    weigh_.bindFrame(fx::Frame{}, valueCount_);
    weigh_.uniform("uBlockPixels");
    return true;
}

void BackgroundBlur::release() {
    for (fx::RenderTarget& target : targets_) {
        target.release();
    }
    weigh_.release();
    blur_.release();
}

bool BackgroundBlur::render(const fx::Frame& frame, float radius,
                            const fx::ScreenTriangle& triangle) {
    scale_ = std::clamp(static_cast<int32_t>(std::lround(static_cast<float>(frame.height) /
                                                         static_cast<float>(kTargetHeight))),
                        kMinBlockPixels, kMaxBlockPixels);
    const int32_t w = (frame.width + scale_ - 1) / scale_;
    const int32_t h = (frame.height + scale_ - 1) / scale_;
    for (fx::RenderTarget& target : targets_) {
        if (!target.ensure(w, h, kTargetFormat, true, false)) {
            return false;
        }
    }
    uvScale_[0] = static_cast<float>(frame.width) / static_cast<float>(w * scale_);
    uvScale_[1] = static_cast<float>(frame.height) / static_cast<float>(h * scale_);
    glViewport(0, 0, w, h);
    glDisable(GL_BLEND);

    targets_[0].bind(frame.hostFbo);
    weigh_.bindFrame(frame, valueCount_);
    weigh_.setFloat("uMix", 1.0f); // the effect main's mix with the input must not touch the sums
    weigh_.setFloat("uBlockPixels", static_cast<float>(scale_));
    triangle.draw();

    // A disc of the blur's radius spreads by half that radius along each axis; so does this
    // Gaussian, taken out to two standard deviations.
    const float sigma = std::max(0.5f * radius / static_cast<float>(scale_), 0.25f);
    glUseProgram(blur_.id);
    blur_.setInt("uBlurIn", 0);
    blur_.setFloat("uSigma", sigma);
    blur_.setInt("uReach", static_cast<int32_t>(std::ceil(2.0f * sigma)));
    glActiveTexture(GL_TEXTURE0);
    for (int pass = 0; pass < 2; ++pass) {
        targets_[1 - pass].bind(frame.hostFbo);
        glBindTexture(GL_TEXTURE_2D, targets_[pass].color.id);
        blur_.setVec2("uStep", pass == 0 ? 1.0f / static_cast<float>(w) : 0.0f,
                      pass == 0 ? 0.0f : 1.0f / static_cast<float>(h));
        triangle.draw();
    }
    return true;
}

void BackgroundBlur::bindResult(fx::Program& program, int32_t unit) const {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, targets_[0].color.id);
    program.setInt("uBlurred", unit);
    program.setVec2("uBlurScale", uvScale_[0], uvScale_[1]);
}

} // namespace cutout
