#include "fx/subject/subject.h"

namespace fx {

std::atomic<void (*)()> gAnalysisHook{nullptr};

} // namespace fx
