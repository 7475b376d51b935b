// Writes a converted network as one C++ source file of constant tables.
#pragma once

#include "tools/nnconvert/converted_net.h"

#include <string>

namespace nnconvert {

struct EmitOrigin {
    std::string symbol;  // name of the fx::NetDesc constant, e.g. kSegNetSquare
    std::string package; // npm package name and version the model came from
    std::string file;    // model file inside the package
};

// The whole text of the source file; the same net always gives the same bytes.
std::string emitSource(const ConvertedNet& net, const EmitOrigin& origin);

} // namespace nnconvert
