// The one way a command gives up: a message for the user and the process exit code. Commands
// throw it; main prints "qorfx-host: <message>" on one line and exits with the code.
#pragma once

#include <stdexcept>
#include <string>

namespace host::cli {

constexpr int kExitFailure = 1; // files, plug-in, GL, ffmpeg: the run itself failed
constexpr int kExitUsage = 2;   // the command line asks for something that does not exist

class CliError : public std::runtime_error {
public:
    CliError(int exitCode, const std::string& message)
        : std::runtime_error(message), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

// A command line that names something wrong: exit code 2.
inline CliError usageError(const std::string& message) {
    return CliError(kExitUsage, message);
}
// Anything else that stops a run: exit code 1.
inline CliError failure(const std::string& message) {
    return CliError(kExitFailure, message);
}

} // namespace host::cli
