/*
 * Holds the host, plug-in and work paths that main takes from the command line, and small helpers
 * that read a pipe or a file to its end.
 */
#include "tests/cli/cli_gtest_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace clitest {

// Set by main before any test runs.
std::string gHost;
std::string gPlugin;
std::string gWork;

// Embedded single quotes are not escaped.
std::string shellWord(const std::string& text) {
    return "'" + text + "'";
}

namespace {

std::string readAll(std::FILE* stream) {
    std::string text;
    char buffer[4096];
    size_t got = 0;
    // A short read of 0 ends the loop on end-of-file and on error alike.
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
        text.append(buffer, got);
    }
    return text;
}

} // namespace

// Returns an empty text if popen fails. The command's exit status from pclose is ignored.
std::string commandOutput(const std::string& command) {
    std::string text;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        text = readAll(pipe);
        pclose(pipe);
    }
    return text;
}

std::string fileText(const std::string& path) {
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        text = readAll(file);
        std::fclose(file);
    }
    return text;
}

host::Image readPicture(const std::string& path) {
    host::Image image;
    std::string error;
    EXPECT_TRUE(host::loadImage(path, image, error)) << error;
    return image;
}

} // namespace clitest

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed its own flags from argv, so 4 means the program name plus
    // the three paths. Wrong usage returns 2 without running any test.
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s QORFX_HOST PLUGIN WORK_DIR\n", argv[0]);
        return 2;
    }
    clitest::gHost = argv[1];
    clitest::gPlugin = argv[2];
    clitest::gWork = argv[3];
    std::filesystem::create_directories(clitest::gWork);
    return RUN_ALL_TESTS();
}
