#include "effects/cutout/cutout_info.h"

#include "effects/cutout/cutout.h"
#include "effects/cutout/cutout_params.h"

namespace cutout {
namespace {

fx::Effect* createCutout() {
    return new Cutout();
}

} // namespace

// The shell adds "Mix", "Person" and "Edge Soft" after the cutout's own parameters; "Timing"
// follows them.
const fx::EffectInfo kCutoutInfo = {
    .id = "QzCo",
    .name = "Qor FX Cutout",
    .slug = "qor-fx-cutout",
    .description = "Live person cutout without a green screen: transparent, black, colour, "
                   "blurred or grey background (Qor FX)",
    .flags = fx::UsesSubject | fx::CaptureInFlight | fx::TracksPeople | fx::FastNetworks,
    .params = kCutoutParams,
    .paramCount = kCutoutParamCount,
    .create = createCutout,
    .trailingParams = kCutoutTrailingParams,
    .trailingParamCount = kCutoutTrailingParamCount,
    .timingParam = kTiming,
};

} // namespace cutout
