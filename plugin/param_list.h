// The host parameters of an effect: its own table, then the ones the shell adds to every effect.
#pragma once

#include "fx/effect_info.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fx {

struct ParamList {
    std::vector<ParamDesc> descs; // host index order
    int32_t mix = -1;             // host index of "Mix"
    int32_t person = -1;          // "Person", only for effects that use the subject analysis
    int32_t edgeSoft = -1;        // "Edge Soft", likewise
    int32_t timing = -1;          // the record's "Timing" option, when it declares one
};

// The effect's descriptors in table order, then "Mix", then (with UsesSubject) "Person" and
// "Edge Soft", then the record's trailing descriptors in table order.
ParamList buildParamList(const EffectInfo& info);

// Element names of an option parameter: every '|' ends one name and the text's end ends the
// last, so "a||b|" gives "a", "", "b", "" and a null or empty text one empty name.
std::vector<std::string> splitOptions(const char* options);

} // namespace fx
