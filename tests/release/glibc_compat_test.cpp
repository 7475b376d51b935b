// The stand-in for glibc's _dl_find_object that the shipped plug-ins use where glibc is older
// than 2.35: for code in the executable, in libc and in libstdc++, and for an address in no
// object, it must find what glibc's own finds here, above all the same unwind table, or a
// plug-in's exceptions would not be caught on such a system.
#include "plugin/glibc_compat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>

namespace {

int codeOfThisExecutable() {
    return 1;
}

using Find = int (*)(void*, dl_find_object*);

TEST(GlibcCompat, FindsTheObjectAndUnwindTableThatGlibcFinds) {
    const auto glibc = reinterpret_cast<Find>(dlsym(RTLD_DEFAULT, "_dl_find_object"));
    ASSERT_NE(glibc, nullptr) << "this glibc has no _dl_find_object to compare with";
    struct Case {
        const char* where;
        void* address;
    };
    const Case cases[] = {
        {"executable", reinterpret_cast<void*>(&codeOfThisExecutable)},
        {"libc", reinterpret_cast<void*>(&std::fputs)},
        {"libstdc++", reinterpret_cast<void*>(&std::current_exception)},
    };
    for (const Case& c : cases) {
        dl_find_object expected{};
        dl_find_object found{};
        ASSERT_EQ(glibc(c.address, &expected), 0) << c.where;
        ASSERT_EQ(glibccompat::findObjectByProgramHeaders(c.address, &found), 0) << c.where;
        EXPECT_NE(found.dlfo_eh_frame, nullptr) << c.where;
        EXPECT_EQ(found.dlfo_eh_frame, expected.dlfo_eh_frame) << c.where;
        EXPECT_EQ(found.dlfo_map_start, expected.dlfo_map_start) << c.where;
        EXPECT_LE(found.dlfo_map_start, c.address) << c.where;
        EXPECT_GT(found.dlfo_map_end, c.address) << c.where;
    }
    int onTheStack = 0;
    dl_find_object none{};
    EXPECT_EQ(glibc(&onTheStack, &none), -1);
    EXPECT_EQ(glibccompat::findObjectByProgramHeaders(&onTheStack, &none), -1);
}

TEST(GlibcCompat, RandomFromEntropyVaries) {
    const uint32_t first = glibccompat::randomFromEntropy();
    bool varied = false;
    for (int i = 0; i < 8 && !varied; ++i) {
        varied = glibccompat::randomFromEntropy() != first;
    }
    EXPECT_TRUE(varied);
}

} // namespace
