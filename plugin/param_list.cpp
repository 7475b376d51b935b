/*
 * Builds the host's parameter table for an effect record, appending the shell's own descriptors
 * after the record's and noting the host index of each one the plug-in reads back. It also splits
 * an option text into its element names.
 */
#include "plugin/param_list.h"

namespace fx {

namespace {

const ParamDesc kMixParam = {
    .name = "Mix",
    .kind = kParamStandard,
    .defaultValue = 1.0f,
    .group = "Mix",
    .range = "0|100|%.0f %%",
};
const ParamDesc kPersonParam = {
    .name = "Person",
    .kind = kParamOption,
    .defaultValue = 0.0f,
    .group = "Person",
    .options = "Auto|AI Person|Input Alpha|Whole Frame",
};
const ParamDesc kEdgeSoftParam = {
    .name = "Edge Soft",
    .kind = kParamStandard,
    .defaultValue = 0.25f,
    .group = "Person",
    .range = "0|100|%.0f %%",
};

} // namespace

ParamList buildParamList(const EffectInfo& info) {
    ParamList list;
    if (info.params != nullptr && info.paramCount > 0) {
        list.descs.assign(info.params, info.params + info.paramCount);
    }
    // "Mix" is always present, so its index equals the count of the record's own descriptors:
    // three descriptors put "Mix" at index 3.
    list.mix = static_cast<int32_t>(list.descs.size());
    list.descs.push_back(kMixParam);
    if ((info.flags & UsesSubject) != 0) {
        list.person = static_cast<int32_t>(list.descs.size());
        list.descs.push_back(kPersonParam);
        list.edgeSoft = static_cast<int32_t>(list.descs.size());
        list.descs.push_back(kEdgeSoftParam);
    }
    if (info.trailingParams != nullptr && info.trailingParamCount > 0) {
        const auto first = static_cast<int32_t>(list.descs.size());
        list.descs.insert(list.descs.end(), info.trailingParams,
                          info.trailingParams + info.trailingParamCount);
        // The timing index counts within the trailing table and is shifted by first: timing 1
        // after five earlier entries becomes host index 6; an index outside the table leaves
        // timing at -1.
        if (info.timingParam >= 0 && info.timingParam < info.trailingParamCount) {
            list.timing = first + info.timingParam;
        }
    }
    return list;
}

std::vector<std::string> splitOptions(const char* options) {
    // Starting with one empty name lets text without '|' yield a single element.
    std::vector<std::string> names(1);
    for (const char* c = options; c != nullptr && *c != '\0'; ++c) {
        if (*c == '|') {
            names.emplace_back();
        } else {
            names.back() += *c;
        }
    }
    return names;
}

} // namespace fx
