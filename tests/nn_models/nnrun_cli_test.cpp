// nnrun as a person uses it: the real binary, its exit status, its one line of output and the file
// it writes.
#include "fx/nn/kernel_path.h"
#include "tools/common/read_file.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// exitCode stays -1 when the process did not exit normally, for example when killed by a signal.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path) {
    const std::optional<std::vector<uint8_t>> bytes = tools::readFile(path.string());
    // A missing or unreadable file reads as an empty string, so a test asserting on its content
    // fails instead of crashing.
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

class NnrunCli : public testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test name, so runs in parallel or of
        // different tests use separate folders.
        dir_ = fs::temp_directory_path() /
               ("nnrun_test_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    // Removes the folder and everything the run wrote into it.
    void TearDown() override { fs::remove_all(dir_); }

    // `environment` goes before the command ("NAME=value ").
    RunResult run(const std::string& args, const std::string& environment = "") const {
        // The shell redirects the binary's streams into files in the test folder, which are read
        // back after it ends. The environment prefix sets the variable for this one command only.
        const std::string command = environment + QORFX_NNRUN_PATH + " " + args + " >" +
                                    (dir_ / "stdout").string() + " 2>" + (dir_ / "stderr").string();
        const int status = std::system(command.c_str());
        RunResult r;
        // WEXITSTATUS is meaningful only when WIFEXITED holds.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(dir_ / "stdout");
        r.err = slurp(dir_ / "stderr");
        return r;
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    static std::string fixture(const std::string& name) {
        return std::string(QORFX_NN_FIXTURE_DIR) + "/" + name;
    }

    fs::path dir_;
};

bool isOneLine(const std::string& text) {
    // True only when the text has exactly one newline, and it is the last character.
    return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

struct FailureCase {
    const char* what;
    std::string args; // $T is replaced by the test's temporary folder
    int exitCode;
    const char* message; // part of the one line on stderr
};

TEST_F(NnrunCli, BadArgumentsGiveOneLineAndAFailureStatus) {
    { std::ofstream(path("short.rgba"), std::ios::binary) << std::string(100, 'x'); }
    const std::string sq = fixture("astro_sq.rgba");
    const FailureCase cases[] = {
        {"no arguments", "", 2, "usage: nnrun seg-square|seg-wide|face"},
        {"too few arguments", "face " + sq, 2, "usage:"},
        {"unknown network", "seg-round " + sq + " $T/o.f32", 2, "unknown network 'seg-round'"},
        {"missing input", "face $T/absent.rgba $T/o.f32", 1, "cannot read $T/absent.rgba"},
        {"short input", "face $T/short.rgba $T/o.f32", 1, "holds 100 bytes; face needs 65536"},
        {"input of another network", "seg-wide " + sq + " $T/o.f32", 1,
         "holds 262144 bytes; seg-wide needs 147456 (256 x 144 RGBA8)"},
        {"output folder missing", "face " + fixture("astro_face.rgba") + " $T/no/such/o.f32", 1,
         "cannot write $T/no/such/o.f32"},
    };
    // Replaces every "$T" with the test folder, in both the arguments and the expected message.
    const auto expand = [&](std::string text) {
        for (size_t at = text.find("$T"); at != std::string::npos; at = text.find("$T"))
            text.replace(at, 2, dir_.string());
        return text;
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = run(expand(c.args));
        EXPECT_EQ(r.exitCode, c.exitCode);
        // Failures must write nothing to stdout and exactly one line to stderr.
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_TRUE(isOneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find(expand(c.message)), std::string::npos) << r.err;
    }
}

TEST_F(NnrunCli, FaceNetworkWritesBothOutputsAndTheBestBox) {
    const RunResult r = run("face " + fixture("astro_face.rgba") + " " + path("face.f32"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_TRUE(isOneLine(r.out)) << r.out;
    EXPECT_EQ(r.out.rfind("face p=", 0), 0u) << r.out;
    // 896 rows of 16 regressors, then 896 scores, float32 each.
    EXPECT_EQ(fs::file_size(path("face.f32")), 896u * (16 + 1) * 4);
}

TEST_F(NnrunCli, SegmentationWritesTheMaskAndItsSummary) {
    const RunResult r = run("seg-square " + fixture("rocket_sq.rgba") + " " + path("mask.f32"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(isOneLine(r.out)) << r.out;
    EXPECT_EQ(r.out.rfind("mask mean=", 0), 0u) << r.out;
    // For this fixture, no pixel of the mask reaches one half.
    EXPECT_NE(r.out.find("pixels>=0.5: 0 of 65536"), std::string::npos) << r.out;
    EXPECT_EQ(fs::file_size(path("mask.f32")), 256u * 256 * 4);

    // The file holds the mask itself: little-endian float32 probabilities.
    const std::string bytes = slurp(path("mask.f32"));
    // The bytes are copied into floats as they lie, so this reading matches the little-endian file
    // only on a little-endian host.
    std::vector<float> mask(bytes.size() / 4);
    std::memcpy(mask.data(), bytes.data(), bytes.size());
    for (float m : mask)
        ASSERT_TRUE(m >= 0.0f && m < 0.5f) << m;
}

TEST_F(NnrunCli, SummaryNamesTheKernelPathThatRan) {
    // The exact path on request; an unknown request gets the processor's own path.
    const RunResult exact =
        run("face " + fixture("astro_face.rgba") + " " + path("exact.f32"), "QORFX_NN_PATH=sse2 ");
    ASSERT_EQ(exact.exitCode, 0) << exact.err;
    // The requested path name closes the summary line.
    EXPECT_NE(exact.out.find(" path=sse2\n"), std::string::npos) << exact.out;
    const RunResult own =
        run("face " + fixture("astro_face.rgba") + " " + path("own.f32"), "QORFX_NN_PATH=none ");
    ASSERT_EQ(own.exitCode, 0) << own.err;
    // An unrecognised request falls back to the processor's own path, so the expected name comes
    // from the same functions nnrun uses.
    const std::string expected =
        std::string(" path=") + fx::kernelPathName(fx::processorKernelPath()) + "\n";
    EXPECT_NE(own.out.find(expected), std::string::npos) << own.out;
}

} // namespace
