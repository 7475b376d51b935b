// The picture that render and sheet feed the effect, and the picture file they write.
#pragma once

#include "host/cli/options.h"
#include "host/image.h"

#include <string>

namespace host::cli {

// Checks --in / --card (exactly one) and --out (a .png or .jpg name); throws a usage error.
ImageFileType checkPictureOptions(const Options& options);

// Throws a failure when path does not exist, is a folder or cannot be opened for reading; what
// names the kind of file in the message ("picture", "clip").
void checkReadableInput(const std::string& path, const std::string& what);

// True when path is a picture file qorfx-host reads (rather than a clip, say).
bool isPicture(const std::string& path);

// The test card at the given size, or the --in file with its colour premultiplied by its alpha,
// as a plug-in expects it. Throws a failure naming the problem: no such
// file, unreadable, not a picture.
Image loadInputPicture(const Options& options, int cardWidth, int cardHeight);

// Writes the picture to path (a temporary name) as the user's output file shownPath; throws a
// failure naming shownPath and the reason.
void savePicture(const std::string& path, const std::string& shownPath, const Image& picture,
                 ImageFileType type, int quality);

} // namespace host::cli
