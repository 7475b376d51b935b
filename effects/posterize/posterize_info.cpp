#include "effects/posterize/posterize_info.h"

#include "effects/posterize/posterize.h"
#include "effects/posterize/posterize_params.h"

namespace {

fx::Effect* createPosterize() {
    return new Posterize();
}

} // namespace

const fx::EffectInfo kPosterizeInfo = {
    "Qz7r",
    "Qor FX Posterize",
    "qor-fx-posterize",
    "Screen-print posterize: five ink colours, misregistered dark plate, grain "
    "(https://qorfx.example)",
    0,
    kPosterizeParams,
    kPosterizeParamCount,
    createPosterize,
};
