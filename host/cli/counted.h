// A count with its noun, singular or plural as the count needs: "1 frame", "16 frames".
#pragma once

#include <string>

namespace host::cli {

inline std::string counted(long long count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

} // namespace host::cli
