/*
 * Handles the single printf-style number field in a frame sequence's file name. numberField finds
 * where that field sits and how wide it is. frameFile uses this to build a frame's name, and
 * frameNumberOf uses it to read a number back from a name. frameNumbers lists the frames present
 * in the folder. Only the file name is scanned, so a '%' in the folder part is kept as it stands.
 */
#include "host/cli/frame_sequence.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace host::cli {

namespace {

// Where the number field starts and ends in name, or npos when name does not hold exactly one.
struct Field {
    // A start of npos means the name holds no usable field.
    size_t start = std::string::npos;
    size_t end = std::string::npos;
    // The zero-padded width, 0 for a plain "%d".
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
        // At most three width digits are read (j stops at i + 4), so "%0005d" has no 'd' where one
        // is looked for and is refused.
        while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j])) && j < i + 4) {
            width = width * 10 + (name[j] - '0');
            ++j;
        }
        if (j >= name.size() || name[j] != 'd' || field.start != std::string::npos) {
            return {}; // a second field or another conversion
        }
        field = {i, j + 1, width};
        // Jumps to the 'd'; the loop's ++i then moves past the field.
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
    // Pads to the field's width: frame 7 under "%05d" becomes "00007", while 123456 stays whole.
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

int frameNumberOf(const std::string& pattern, const std::string& fileName) {
    const std::string name = std::filesystem::path(pattern).filename().string();
    const Field field = numberField(name);
    if (field.start == std::string::npos) {
        return -1;
    }
    // The pattern's text around the field, with "%%" as one "%".
    std::string before;
    std::string after;
    for (size_t i = 0; i < name.size(); ++i) {
        if (i >= field.start && i < field.end) {
            continue;
        }
        (i < field.start ? before : after) += name[i];
        i += name[i] == '%' ? 1 : 0;
    }
    // The name must be longer than the fixed text, so at least one digit is left, and it must
    // begin with before and end with after.
    if (fileName.size() <= before.size() + after.size() || fileName.rfind(before, 0) != 0 ||
        fileName.compare(fileName.size() - after.size(), after.size(), after) != 0) {
        return -1;
    }
    const std::string digits =
        fileName.substr(before.size(), fileName.size() - before.size() - after.size());
    // ffmpeg pads to the field's width and writes wider numbers in full.
    constexpr size_t kMostDigits = 9;
    // Under "f_%05d.png", f_00007.png gives 7. f_0007.png fails with too few digits, and
    // f_000007.png fails as a wide number with a leading zero. Under "%d", "0" passes but "07"
    // does not. Nine digits keep std::stoi inside int.
    if (digits.size() < size_t(field.width) || digits.size() > kMostDigits ||
        (digits.size() > size_t(std::max(field.width, 1)) && digits[0] == '0')) {
        return -1;
    }
    for (const char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return -1;
        }
    }
    return std::stoi(digits);
}

std::vector<int> frameNumbers(const std::string& pattern) {
    const std::filesystem::path path(pattern);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::vector<int> numbers;
    std::error_code code;
    // The error_code overload yields no entries for a missing or unreadable folder instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, code)) {
        const int n = frameNumberOf(pattern, entry.path().filename().string());
        // The name is matched first; folders whose names fit the pattern are then left out.
        if (n >= 0 && entry.is_regular_file(code)) {
            numbers.push_back(n);
        }
    }
    // Directory order is unspecified, hence the sort.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

} // namespace host::cli
