/*
 * Moves RGBA8 pictures between files and memory, using stb for decoding, encoding and resizing. In
 * memory rows run bottom first, so loadImage flips rows after decoding and saveImage encodes a
 * flipped copy. When a load fails, readableReason turns stb's short reason into a sentence, and
 * endsEarly can replace that sentence when the file is visibly truncated. saveImage streams the
 * encoder's output through writeToFile into a FileSink, which keeps the first write error for the
 * message.
 */
#include "host/image.h"

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

void flipRows(Image& image) {
    const size_t rowBytes = size_t(image.width) * 4;
    // Rows are swapped in pairs from both ends until the indices meet: a height of 5 swaps rows 0
    // and 4, then 1 and 3, and row 2 stays in place. A height of 0 or 1 does nothing.
    for (int top = 0, bottom = image.height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(image.rgba.begin() + std::ptrdiff_t(size_t(top) * rowBytes),
                         image.rgba.begin() + std::ptrdiff_t(size_t(top + 1) * rowBytes),
                         image.rgba.begin() + std::ptrdiff_t(size_t(bottom) * rowBytes));
    }
}

Image flippedRows(const Image& image) {
    Image flipped = image;
    flipRows(flipped);
    return flipped;
}

Image resizedImage(const Image& image, int width, int height) {
    if (image.width == width && image.height == height) {
        return image;
    }
    Image resized(width, height);
    // Row order does not matter to a resize, so the bottom-first rows go in as they are.
    stbir_resize_uint8(image.rgba.data(), image.width, image.height, 0, resized.rgba.data(), width,
                       height, 0, 4);
    return resized;
}

ImageFileType imageFileTypeOf(const std::string& path) {
    // Only a dot after the last slash or backslash counts, so "out.v2/frame" gives Unknown. The
    // extension is lower-cased, so "a.JPEG" gives Jpeg.
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return ImageFileType::Unknown;
    }
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == "png") {
        return ImageFileType::Png;
    }
    if (extension == "jpg" || extension == "jpeg") {
        return ImageFileType::Jpeg;
    }
    return ImageFileType::Unknown;
}

namespace {

// stb's reasons are a word or two for its own developers; the user reads what they mean.
struct ReadableReason {
    const char* stb;
    const char* words;
};
constexpr ReadableReason kReadableReasons[] = {
    {"outofdata", "the file ends before the picture does; it is cut short"},
    {"read past buffer", "the file ends before the picture does; it is cut short"},
    {"not enough pixels", "the file ends before the picture does; it is cut short"},
    {"no IDAT", "the PNG holds no picture data; it is cut short or damaged"},
    {"first not IHDR", "the PNG has no valid header after its signature; it is cut short or "
                       "damaged"},
    {"bad png sig", "it does not start as a PNG does"},
    {"unknown image type", "its type is none of these, or it is damaged"},
    {"outofmem", "there is not enough memory for it"},
    {"too large", "it is too large to decode"},
    {"zlib corrupt", "the PNG's compressed data is damaged"},
    {"no SOI", "it does not start as a JPEG does"},
    {"1/2/4/8/16-bit only", "the PNG has a bit depth this reader does not take"},
};

// Matches the exact reason text; a reason that is not in the table is kept in parentheses so that
// no information is lost.
std::string readableReason(const char* stb) {
    if (stb == nullptr) {
        return "the decoder gave no reason";
    }
    for (const ReadableReason& reason : kReadableReasons) {
        if (std::strcmp(reason.stb, stb) == 0) {
            return reason.words;
        }
    }
    return std::string("the data is damaged or of a kind this reader does not take (decoder: ") +
           stb + ")";
}

// A PNG ends with its IEND chunk, a JPEG with its end-of-image marker: without them the file was
// cut short, whatever the decoder tripped over first.
bool endsEarly(std::FILE* file) {
    unsigned char head[8] = {};
    unsigned char tail[8] = {};
    // The file is read in at most two 8-byte chunks, from each end. A file shorter than 8 bytes,
    // or a failed seek, returns false, so it is not reported as truncated. The file position is
    // left at its end.
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(head, 1, 8, file) != 8 ||
        std::fseek(file, -8, SEEK_END) != 0 || std::fread(tail, 1, 8, file) != 8) {
        return false;
    }
    constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    constexpr unsigned char kPngEnd[8] = {'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    if (std::memcmp(head, kPngSignature, 8) == 0) {
        return std::memcmp(tail, kPngEnd, 8) != 0;
    }
    const bool jpeg = head[0] == 0xff && head[1] == 0xd8;
    // Only the last two bytes are compared with the JPEG end marker; a file that is neither PNG
    // nor JPEG never counts as cut short.
    return jpeg && !(tail[6] == 0xff && tail[7] == 0xd9);
}

// Writes what the stb writer hands over; the first failure stops the rest.
struct FileSink {
    std::FILE* file = nullptr;
    bool failed = false;
    int error = 0;
};

void writeToFile(void* context, void* data, int size) {
    FileSink& sink = *static_cast<FileSink*>(context);
    // After the first failure every later chunk is skipped, and errno is kept at once, before
    // another call can overwrite it.
    if (!sink.failed && std::fwrite(data, 1, size_t(size), sink.file) != size_t(size)) {
        sink.failed = true;
        sink.error = errno;
    }
}

} // namespace

bool loadImage(const std::string& path, Image& image, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    // The last argument asks stb for 4 channels, so grey or RGB files arrive as RGBA and the
    // memcpy below copies exactly width * height * 4 bytes.
    unsigned char* pixels = stbi_load_from_file(file, &width, &height, &channels, 4);
    if (pixels == nullptr) {
        const std::string reason = readableReason(stbi_failure_reason());
        error = "cannot read " + path + ": " +
                (endsEarly(file) && reason.find("cut short") == std::string::npos
                     ? "the file ends before the picture does; it is cut short"
                     : reason);
        std::fclose(file);
        return false;
    }
    std::fclose(file);
    image = Image(width, height);
    std::memcpy(image.rgba.data(), pixels, image.rgba.size());
    stbi_image_free(pixels);
    flipRows(image); // files run top to bottom, GL rows bottom to top
    return true;
}

bool saveImage(const std::string& path, const Image& image, ImageFileType type, int jpegQuality,
               std::string& error) {
    if (image.empty()) {
        error = "empty image";
        return false;
    }
    if (type == ImageFileType::Unknown) {
        error = "no picture type for " + path;
        return false;
    }
    // Works on a flipped copy so that the caller's image stays bottom row first.
    const Image topFirst = flippedRows(image);
    FileSink sink{std::fopen(path.c_str(), "wb")};
    if (sink.file == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const int encoded =
        type == ImageFileType::Png
            ? stbi_write_png_to_func(writeToFile, &sink, topFirst.width, topFirst.height, 4,
                                     topFirst.rgba.data(), topFirst.width * 4)
            : stbi_write_jpg_to_func(writeToFile, &sink, topFirst.width, topFirst.height, 4,
                                     topFirst.rgba.data(), std::clamp(jpegQuality, 1, 100));
    // A full disk may show only when the last buffer is flushed.
    if (std::fclose(sink.file) != 0 && !sink.failed) {
        sink.failed = true;
        sink.error = errno;
    }
    // An encoder failure is reported before any write failure, so only one reason reaches the
    // caller.
    if (encoded == 0) {
        error = "cannot write " + path + ": the encoder ran out of memory";
        return false;
    }
    if (sink.failed) {
        error = "cannot write " + path + ": " + std::strerror(sink.error);
        return false;
    }
    return true;
}

} // namespace host
