/*
 * Checks the options of the commands that turn one picture into another, loads that input picture,
 * and writes the result, turning every problem into a usage error or a failure with a readable
 * message. A command calls checkPictureOptions first, so that a bad command line fails before any
 * work. It then calls loadInputPicture and, once rendered, savePicture, which writes to the
 * temporary name it is given. Messages from loadImage and saveImage lose their own lead through
 * reasonIn, so that the file is named once, as the user gave it.
 */
#include "host/cli/input_picture.h"

#include "host/cli/cli_error.h"
#include "host/cli/exif_orientation.h"
#include "host/cli/straight_alpha.h"
#include "host/test_card.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace host::cli {

ImageFileType checkPictureOptions(const Options& options) {
    // True both when --card and --in are given (true == true) and when neither is (false ==
    // false), so exactly one input passes.
    if (options.card == !options.in.empty()) {
        throw usageError(options.command + " needs one input: --in IMAGE or --card");
    }
    if (options.out.empty()) {
        throw usageError(options.command + " needs --out IMAGE (.png or .jpg)");
    }
    const ImageFileType type = imageFileTypeOf(options.out);
    if (type == ImageFileType::Unknown) {
        throw usageError("cannot tell the picture type of --out " + options.out +
                         ": name it .png, .jpg or .jpeg");
    }
    return type;
}

namespace {

// The reason in a message of the picture reader or writer, without its lead (which names the file).
std::string reasonIn(const std::string& message, const std::string& lead) {
    // rfind(lead, 0) == 0 is a prefix test. For example, "cannot read a.png: bad header" with the
    // lead "cannot read a.png: " gives "bad header"; a message without that lead is returned
    // whole.
    return message.rfind(lead, 0) == 0 ? message.substr(lead.size()) : message;
}

} // namespace

void checkReadableInput(const std::string& path, const std::string& what) {
    std::error_code code;
    // The error_code overloads keep filesystem errors from throwing; exists then returns false, so
    // a path that cannot be examined is also reported as not found.
    if (!std::filesystem::exists(path, code)) {
        throw failure("input " + path + " not found");
    }
    if (std::filesystem::is_directory(path, code)) {
        throw failure("input " + path + " is a folder, not a " + what);
    }
    // Opening and closing the file turns a permission problem into a message that uses strerror,
    // before the picture reader runs.
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fclose(file);
    } else {
        throw failure("cannot read input " + path + ": " + std::strerror(errno));
    }
}

bool isPicture(const std::string& path) {
    Image picture;
    std::string ignored;
    // The whole file is decoded only to learn whether it is a picture; the decoded pixels and the
    // error text are thrown away.
    return loadImage(path, picture, ignored);
}

Image loadInputPicture(const Options& options, int cardWidth, int cardHeight) {
    if (options.card) {
        // The test card is returned as made: no premultiplying and no EXIF turn.
        return makeTestCard(cardWidth, cardHeight);
    }
    const std::string& path = options.in;
    checkReadableInput(path, "picture");
    Image picture;
    std::string error;
    if (!loadImage(path, picture, error)) {
        throw failure("input " + path +
                      " is not a picture qorfx-host reads (PNG, JPEG, BMP, TGA, GIF, PSD, PNM, "
                      "HDR): " +
                      reasonIn(error, "cannot read " + path + ": "));
    }
    // Premultiplying comes before the EXIF orientation taken from the same file, so the turned
    // picture is the premultiplied one.
    premultiply(picture);
    return orientedUpright(picture, exifOrientation(path));
}

void savePicture(const std::string& path, const std::string& shownPath, const Image& picture,
                 ImageFileType type, int quality) {
    std::string error;
    if (!saveImage(path, picture, type, quality, error)) {
        // The message names shownPath, and the writer's own lead, which names the temporary path,
        // is cut off.
        throw failure("cannot write " + shownPath + ": " +
                      reasonIn(error, "cannot write " + path + ": "));
    }
}

} // namespace host::cli
