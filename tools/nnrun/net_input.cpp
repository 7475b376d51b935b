/*
 * Names the three embedded networks with the input range each expects, and converts RGBA8 bytes
 * into their float input tensor.
 */
#include "tools/nnrun/net_input.h"

#include "fx/nn/models.h"

namespace nnrun {

namespace {

const NetChoice kChoices[] = {
    {"seg-square", &fx::kSegNetSquare, InputRange::Unit, false},
    {"seg-wide", &fx::kSegNetWide, InputRange::Unit, false},
    {"face", &fx::kFaceNet, InputRange::Signed, true},
};

} // namespace

std::span<const NetChoice> netChoices() {
    return kChoices;
}

const NetChoice* findNet(std::string_view name) {
    for (const NetChoice& choice : kChoices)
        if (choice.name == name)
            return &choice;
    return nullptr;
}

int32_t inputWidth(const fx::NetDesc& desc) {
    return desc.shapes[desc.inputIndex].w;
}
int32_t inputHeight(const fx::NetDesc& desc) {
    return desc.shapes[desc.inputIndex].h;
}

void fillInput(std::span<const uint8_t> rgba, InputRange range, std::span<float> tensor) {
    // The pixel count comes from the tensor, stepping 4 bytes per pixel in rgba and 3 floats in
    // the tensor. Unit maps byte 255 to 1.0; Signed maps 0 to -1.0 and 255 to 1.0.
    const size_t pixels = tensor.size() / 3;
    for (size_t i = 0; i < pixels; ++i) {
        for (size_t ch = 0; ch < 3; ++ch) {
            const auto byte = static_cast<float>(rgba[4 * i + ch]);
            tensor[3 * i + ch] =
                range == InputRange::Unit ? byte / 255.0f : byte * 2.0f / 255.0f - 1.0f;
        }
    }
}

} // namespace nnrun
