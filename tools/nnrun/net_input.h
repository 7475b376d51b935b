// The networks nnrun knows by name and how a picture becomes their input tensor, following the
// subject worker's conventions.
#pragma once

#include "fx/nn/net_desc.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace nnrun {

enum class InputRange {
    Unit,   // byte / 255: the segmentation networks
    Signed, // byte * 2 / 255 - 1: the face detector
};

struct NetChoice {
    std::string_view name; // as given on the command line
    const fx::NetDesc* desc;
    InputRange range;
    bool isFace; // two outputs: box regressors, then scores
};

std::span<const NetChoice> netChoices();
const NetChoice* findNet(std::string_view name); // nullptr for an unknown name

// Input picture size of a net, from its input tensor.
int32_t inputWidth(const fx::NetDesc& desc);
int32_t inputHeight(const fx::NetDesc& desc);

// RGBA8 pixels, top row first, into an h x w x 3 tensor (alpha is ignored). rgba holds
// 4 * tensor.size() / 3 bytes.
void fillInput(std::span<const uint8_t> rgba, InputRange range, std::span<float> tensor);

} // namespace nnrun
