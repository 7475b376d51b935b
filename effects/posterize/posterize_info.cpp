/*
 * Describes the posterize plug-in to the shell: its identity, texts, parameter table and the
 * factory that makes each instance.
 */
#include "effects/posterize/posterize_info.h"

#include "effects/posterize/posterize.h"
#include "effects/posterize/posterize_params.h"

namespace posterize {
namespace {

fx::Effect* createPosterize() {
    return new Posterize();
}

} // namespace

// No flags are set, so none of the shell's subject or people features are asked for.
const fx::EffectInfo kPosterizeInfo = {
    .id = "Qz7r",
    .name = "Qor FX Posterize",
    .slug = "qor-fx-posterize",
    .description = "Screen-print posterize: five ink colours, misregistered dark plate, grain "
                   "(Qor FX)",
    .flags = 0,
    .params = kPosterizeParams,
    .paramCount = kPosterizeParamCount,
    .create = createPosterize,
};

} // namespace posterize
