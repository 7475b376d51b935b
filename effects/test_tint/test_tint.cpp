#include "effects/test_tint/test_tint.h"

#include "fx/pass_effect.h"
#include "fx/shader_build.h"

#include <iterator>
#include <string>

namespace testtint {
namespace {

// Straight colour blended towards the tint by "Amount" (multiplied, screened or replaced), red
// and blue swapped with "Swap", white while "Flash" is held, lifted by "Lift"; alpha kept.
constexpr const char* kTintBody = R"glsl(
vec4 effect( vec2 uv )
{
    vec4 s = srcPM( uv );
    vec3 rgb = srcRGB( uv );
    vec3 tint = vec3( pTintRed, pTintGreen, pTintBlue );
    int mode = int( pMode + 0.5 );
    vec3 tinted = tint;
    if ( mode == 0 )
        tinted = rgb * tint;
    else if ( mode == 1 )
        tinted = 1.0 - ( 1.0 - rgb ) * ( 1.0 - tint );
    rgb = mix( rgb, tinted, pAmount ) + pLift * 0.25;
    rgb = pSwap > 0.5 ? rgb.bgr : rgb;
    rgb = pFlash > 0.5 ? vec3( 1.0 ) : rgb;
    return vec4( clamp( rgb, 0.0, 1.0 ) * s.a, s.a );
}
)glsl";

constexpr const char* kGroup = "Tint";

const fx::ParamDesc kParams[] = {
    {.name = "Mode",
     .kind = fx::kParamOption,
     .defaultValue = 0.0f,
     .group = kGroup,
     .options = "Multiply|Screen|Replace"},
    {.name = "Amount",
     .kind = fx::kParamStandard,
     .defaultValue = 0.5f,
     .group = kGroup,
     .range = "0|100|%.0f %%"},
    {.name = "Tint Red", .kind = fx::kParamRed, .defaultValue = 1.0f, .range = "0|255|%.0f"},
    {.name = "Tint Green", .kind = fx::kParamGreen, .defaultValue = 0.6f, .range = "0|255|%.0f"},
    {.name = "Tint Blue", .kind = fx::kParamBlue, .defaultValue = 0.2f, .range = "0|255|%.0f"},
    {.name = "Lift", .kind = fx::kParamStandard, .defaultValue = 0.0f}, // no range: plain value
    {.name = "Swap", .kind = fx::kParamToggle, .defaultValue = 1.0f, .group = kGroup},
    {.name = "Flash", .kind = fx::kParamEvent},
};

// The body as handed over: the parameter names in front of the text. Made once.
const std::string& namedBody() {
    static const std::string text = fx::parameterNames(kTestTintInfo) + kTintBody;
    return text;
}

class TestTint : public fx::PassEffect {
public:
    TestTint() : fx::PassEffect(kTestTintInfo, namedBody().c_str()) {}
};

fx::Effect* createTestTint() {
    return new TestTint();
}

} // namespace

const fx::EffectInfo kTestTintInfo = {
    .id = "QzTt",
    .name = "Qor FX Test Tint",
    .slug = "qor-fx-test-tint",
    .description = "Test only: tints the input, with one parameter of every kind",
    .flags = 0,
    .params = kParams,
    .paramCount = static_cast<int32_t>(std::size(kParams)),
    .create = createTestTint,
};

} // namespace testtint
