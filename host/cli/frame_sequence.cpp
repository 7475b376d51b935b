#include "host/cli/frame_sequence.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace host::cli {

namespace {

// Where the number field starts and ends in name, or npos when name does not hold exactly one.
struct Field {
    size_t start = std::string::npos;
    size_t end = std::string::npos;
    int width = 0;
};

Field numberField(const std::string& name) {
    Field field;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            continue;
        }
        if (i + 1 < name.size() && name[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        int width = 0;
        while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j])) && j < i + 4) {
            width = width * 10 + (name[j] - '0');
            ++j;
        }
        if (j >= name.size() || name[j] != 'd' || field.start != std::string::npos) {
            return {}; // a second field or another conversion
        }
        field = {i, j + 1, width};
        i = j;
    }
    return field;
}

} // namespace

bool isFrameSequence(const std::string& path) {
    return numberField(std::filesystem::path(path).filename().string()).start != std::string::npos;
}

std::string frameFile(const std::string& pattern, int n) {
    const std::filesystem::path path(pattern);
    const std::string name = path.filename().string();
    const Field field = numberField(name);
    std::string number = std::to_string(n);
    if (int(number.size()) < field.width) {
        number.insert(0, size_t(field.width) - number.size(), '0');
    }
    std::string file;
    for (size_t i = 0; i < name.size(); ++i) {
        if (i == field.start) {
            file += number;
            i = field.end - 1;
        } else {
            file += name[i];
            i += name[i] == '%' ? 1 : 0; // "%%" is one "%"
        }
    }
    return (path.parent_path() / file).string();
}

int firstFrameNumber(const std::string& pattern) {
    for (int n = 0; n < 5; ++n) {
        std::error_code code;
        if (std::filesystem::is_regular_file(frameFile(pattern, n), code)) {
            return n;
        }
    }
    return -1;
}

} // namespace host::cli
