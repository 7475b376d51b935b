// The pre-roll: before a command's first output frame the effect is handed the first input frame
// for a while, at the output's rate in real time, as a live host sends frames before anyone
// records them. A keyer that analyses on a worker thread (the Cutout) has its first result by
// then, so an export is cut out from its first frame.
#pragma once

#include "host/cli/effect_run.h"
#include "host/cli/options.h"
#include "host/image.h"

namespace host::cli {

constexpr double kDefaultPrerollSeconds = 0.5;
// The pre-roll is extended up to this long while the output is entirely transparent and the input
// is not: the sign of a keyer still waiting for its first result.
constexpr double kLongestPrerollSeconds = 3.0;
// The rate of commands whose output has none (a picture, a sheet), in frames per second.
constexpr double kPrerollRateWithoutOutputRate = 30.0;

// --preroll, or the default when it was left out.
double prerollSeconds(const Options& options);

// Hands the run input (already uploaded) to the effect for seconds at rate frames per second in
// real time, longer while the output stays entirely transparent and input has any alpha; one
// line says when the longest pre-roll was reached. Does nothing at seconds 0 and stops early when
// interrupted. Throws a failure when the plug-in fails a frame. Returns the frames handed over.
// host GL thread
int preroll(EffectRun& run, const Image& input, double seconds, double rate);

} // namespace host::cli
