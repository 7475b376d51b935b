// After the first frame, an effect frame allocates no memory and asks the driver for no uniform
// location: the host calls us at video rate.
#include "effects/posterize/posterize_info.h"
#include "effects/posterize/posterize_params.h"
#include "tests/effect/effect_probe.h"
#include "tests/gl/gl_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

// Counts every call to the replaced global operator new in this test binary. Relaxed ordering is
// enough because only the total is read, once before the loop and once after it.
std::atomic<long> gAllocations{0};

} // namespace

// Replaces global operator new so that any allocation made while drawing shows up in gAllocations,
// whether it comes from the effect or from code it calls. A zero-size request asks malloc for one
// byte, so a non-null pointer still comes back.
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size != 0 ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
// Both the plain and the sized delete go to free, matching the malloc in operator new above.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

TEST(PerFrameCost, PosterizeFramesAfterTheFirstAllocateNothingAndQueryNoUniform) {
    const effecttest::Input input(32, 16, std::vector<float>(32 * 16 * 4, 0.5f), true, 30, 12);
    const float values[kPosterizeParamCount + 1] = {1.0f, 0.7f, 0.4f, 0.3f, 0.4f, 0.4f, 0.7f, 1.0f};
    std::unique_ptr<fx::Effect> effect(kPosterizeInfo.create());
    ASSERT_TRUE(effect->initGL());
    effecttest::FloatTarget target;
    fx::Frame frame = effecttest::frameFor(32, 16, input, values);

    // The counter is created after initGL, so only lookups made while drawing are counted, and the
    // first draw must make at least one.
    gltest::GLCallCounter calls;
    target.draw(*effect, frame);
    const int firstFrameQueries = calls.uniformLocationQueries();
    EXPECT_GT(firstFrameQueries, 0);

    // Allocations are sampled after the first frame, so one-time setup there is allowed. Frames 1
    // to 9 change only the frame index and the time.
    const long before = gAllocations.load();
    for (int i = 1; i < 10; ++i) {
        frame.frameIndex = i;
        frame.time = i / 60.0;
        target.draw(*effect, frame);
    }
    EXPECT_EQ(gAllocations.load() - before, 0);
    EXPECT_EQ(calls.uniformLocationQueries(), firstFrameQueries);
    effect->deinitGL();
}

} // namespace
