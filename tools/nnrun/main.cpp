// nnrun: runs one embedded network once on a raw picture, for debugging a model and for the
// reference comparisons.
//
//   nnrun seg-square|seg-wide|face INPUT.rgba OUTPUT.f32
//
// INPUT.rgba is RGBA8, top row first, at the network's input size (256 x 256, 256 x 144,
// 128 x 128). OUTPUT.f32 receives the output buffer as little-endian float32 (for the face
// network the box regressors, then the scores). The network runs on the kernel path networks that
// opt in get (the widest the processor has; QORFX_NN_PATH=sse2|avx2|avx512 picks one, sse2 is the
// exact path). One summary line, ending in the path that ran, goes to stdout; any failure prints
// one line to stderr and exits non-zero.
#include "fx/nn/net.h"
#include "fx/subject/face_decode.h"
#include "tools/common/read_file.h"
#include "tools/nnrun/net_input.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int failWith(int code, const std::string& line) {
    std::fprintf(stderr, "nnrun: %s\n", line.c_str());
    return code;
}

// Appends floats as little-endian bytes whatever the host's byte order.
void appendFloats(std::vector<uint8_t>& bytes, const std::vector<float>& values) {
    for (float v : values) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(bits >> shift));
    }
}

std::string segmentationSummary(const std::vector<float>& mask) {
    double sum = 0.0;
    size_t person = 0;
    for (float m : mask) {
        sum += static_cast<double>(m);
        person += m >= 0.5f ? 1 : 0;
    }
    const double mean = mask.empty() ? 0.0 : sum / static_cast<double>(mask.size());
    char line[96];
    std::snprintf(line, sizeof line, "mask mean=%.6f pixels>=0.5: %zu of %zu", mean, person,
                  mask.size());
    return line;
}

std::string faceSummary(const std::vector<float>& regressors, const std::vector<float>& scores) {
    fx::FaceAnchors anchors;
    fx::buildFaceAnchors(anchors);
    const std::optional<fx::FaceBox> face = fx::bestFace(anchors, regressors, scores);
    if (!face)
        return "face none";
    char line[128];
    std::snprintf(line, sizeof line, "face p=%.4f cx=%.4f cy=%.4f w=%.4f h=%.4f",
                  static_cast<double>(face->p), static_cast<double>(face->cx),
                  static_cast<double>(face->cy), static_cast<double>(face->w),
                  static_cast<double>(face->h));
    return line;
}

int run(int argc, char** argv) {
    if (argc != 4)
        return failWith(kExitUsage, "usage: nnrun seg-square|seg-wide|face INPUT.rgba OUTPUT.f32");
    const nnrun::NetChoice* choice = nnrun::findNet(argv[1]);
    if (!choice)
        return failWith(kExitUsage, std::string("unknown network '") + argv[1] +
                                        "' (expected seg-square, seg-wide or face)");
    const std::string inputPath = argv[2], outputPath = argv[3];

    const int32_t width = nnrun::inputWidth(*choice->desc);
    const int32_t height = nnrun::inputHeight(*choice->desc);
    const size_t expected = size_t{4} * static_cast<size_t>(width) * static_cast<size_t>(height);
    const std::optional<std::vector<uint8_t>> input = tools::readFile(inputPath);
    if (!input)
        return failWith(kExitFailure, "cannot read " + inputPath + ": " + std::strerror(errno));
    const std::vector<uint8_t>& rgba = *input;
    if (rgba.size() != expected)
        return failWith(kExitFailure, inputPath + " holds " + std::to_string(rgba.size()) +
                                          " bytes; " + std::string(choice->name) + " needs " +
                                          std::to_string(expected) + " (" + std::to_string(width) +
                                          " x " + std::to_string(height) + " RGBA8)");

    // Opened before the run so that a bad output path fails at once.
    std::FILE* out = std::fopen(outputPath.c_str(), "wb");
    if (!out)
        return failWith(kExitFailure, "cannot write " + outputPath + ": " + std::strerror(errno));

    fx::Net net;
    net.load(*choice->desc, fx::processorKernelPath());
    nnrun::fillInput(rgba, choice->range, net.buffer(net.inputIndex()));
    net.run();

    const std::vector<float>& first = net.buffer(net.outputIndex());
    std::vector<uint8_t> bytes;
    appendFloats(bytes, first);
    if (choice->isFace)
        appendFloats(bytes, net.buffer(net.output2Index()));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written)
        return failWith(kExitFailure, "cannot write " + outputPath);

    const std::string summary = choice->isFace ? faceSummary(first, net.buffer(net.output2Index()))
                                               : segmentationSummary(first);
    std::printf("%s path=%s\n", summary.c_str(), fx::kernelPathName(net.kernelPath()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        return failWith(kExitFailure, e.what());
    }
}
