/*
 * Defines both hook pointers, each null until something stores one.
 */
#include "fx/subject/subject.h"
#include "fx/subject/subject_analysis.h"

namespace fx {

std::atomic<void (*)()> gAnalysisHook{nullptr};
std::atomic<void (*)(MaskStep, std::span<float>)> gMaskHook{nullptr};

} // namespace fx
