// Usage texts of qorfx-host: one overview and one page per command.
#pragma once

#include <cstdio>
#include <string>

namespace host::cli {

void printUsage(std::FILE* stream);
// The command's own page; the overview for an unknown or empty command.
void printCommandHelp(const std::string& command, std::FILE* stream);

} // namespace host::cli
