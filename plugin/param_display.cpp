#include "plugin/param_display.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace fx {

namespace {

constexpr size_t kMaxFormatChars = 47;

// True when format prints at most one floating-point number (flags, width, precision and the
// "l" that printf allows before f are fine) and otherwise only literal text and "%%". A format
// without any conversion is fine as well: printf ignores the number. Anything else would make
// snprintf read arguments that are not there.
bool printsAtMostOneFloat(const char* format) {
    int conversions = 0;
    for (const char* c = format; *c != '\0'; ++c) {
        if (*c != '%') {
            continue;
        }
        ++c;
        if (*c == '%') {
            continue;
        }
        while (*c != '\0' && std::strchr("-+ #0", *c) != nullptr) {
            ++c;
        }
        while (std::isdigit(static_cast<unsigned char>(*c))) {
            ++c;
        }
        if (*c == '.') {
            ++c;
            while (std::isdigit(static_cast<unsigned char>(*c))) {
                ++c;
            }
        }
        if (*c == 'l') {
            ++c;
        }
        if (*c == '\0' || std::strchr("fFeEgGaA", *c) == nullptr) {
            return false;
        }
        ++conversions;
    }
    return conversions <= 1;
}

void formatNumber(char* buffer, size_t size, const char* format, float number) {
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    std::snprintf(buffer, size, format, static_cast<double>(number));
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}

} // namespace

void formatParamDisplay(const ParamDesc& desc, float value, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    buffer[0] = '\0';
    if (!isContinuousKind(desc.kind) || desc.range == nullptr) {
        std::snprintf(buffer, size, "%.2f", static_cast<double>(value));
        return;
    }
    float min = 0.0f;
    float max = 1.0f;
    char format[kMaxFormatChars + 1] = "%.2f";
    float first = 0.0f;
    float second = 0.0f;
    const int read = std::sscanf(desc.range, "%f|%f|", &first, &second);
    if (read == 2) {
        min = first;
        max = second;
        const char* bar = std::strchr(desc.range, '|');
        const char* secondBar = bar != nullptr ? std::strchr(bar + 1, '|') : nullptr;
        if (secondBar != nullptr) {
            std::snprintf(format, sizeof(format), "%s", secondBar + 1);
        }
    } else if (read == 1) {
        min = first;
    }
    if (!printsAtMostOneFloat(format)) {
        std::snprintf(format, sizeof(format), "%s", "%.2f");
    }
    const float shown = (max - min) * value + min;
    formatNumber(buffer, size, format, shown);
}

} // namespace fx
