// The readback ring of the subject analysis with the fence answers in the test's hands: the GL call
// hook tells the GL half which readbacks have completed, so the cases hold whatever the GPU's
// timing, and catch a GL half that waits on a fence, hands over the wrong slot, keeps a slot busy
// or uploads a result more than once. The worker is parked and its side played through
// SubjectTestAccess.
#include "fx/gl/render_target.h"
#include "fx/gl/texture.h"
#include "fx/subject/subject.h"
#include "tests/subject_gl/parked_subject.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/input_texture.h"
#include "tests/support/subject_test_access.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Access = fx::SubjectTestAccess;

// An 8 x 8 opaque input of one colour.
struct Input : gltest::InputTexture {
    Input(uint8_t r, uint8_t g, uint8_t b) : InputTexture(8, 8, gltest::Rgba8{r, g, b, 255}) {}
};

GLsync fenceOf(const fx::Subject& subject, int slot) {
    return static_cast<GLsync>(Access::fence(subject, slot));
}

class ReadbackRing : public ParkedSubject {
protected:
    // One host frame, a tenth of a second after the last: the capture interval never holds a
    // capture back. The GPU finishes it; whether a fence counts as signalled is the hook's answer.
    void frame(const Input& input) {
        now_ += 0.1;
        const float uvMax[2] = {1.0f, 1.0f};
        subject_.process(input.texture.id, uvMax, 64, 36, fx::kSubjectAiPerson, 0.25f, false, now_,
                         0.1, host_.fbo);
        glFinish();
    }
    // One frame whose readback never finishes, as far as the GL half can tell.
    GLsync frameWithStuckReadback(const Input& input, gltest::GLCallCounter& hook) {
        frame(input);
        const GLsync stuck = fenceOf(subject_, 0);
        hook.answerFence(stuck, GL_TIMEOUT_EXPIRED);
        return stuck;
    }
    bool capturedThisFrame() const { return Access::lastCapture(subject_) == now_; }

    // The handed-over frame's first pixel, red, green, blue.
    std::vector<uint8_t> handedOverColour() {
        const Access::HandOff h = Access::handOff(subject_);
        EXPECT_TRUE(h.pending);
        if (h.frame.size() < 4) {
            return {};
        }
        return {h.frame[0], h.frame[1], h.frame[2]};
    }

    double now_ = 1.0;
};

TEST_F(ReadbackRing, TwoReadbacksDoneInOneFrameHandOverTheLowerSlotAndFreeTheOther) {
    const Input red(250, 0, 0), blue(0, 0, 250), green(0, 250, 0);
    gltest::GLCallCounter hook;
    hook.answerEveryFence(GL_TIMEOUT_EXPIRED);
    frame(red);  // slot 0
    frame(blue); // slot 1
    ASSERT_EQ(Access::capturesInFlight(subject_), 2);

    // Slot 0 is done first and goes to the worker, which finishes it; slot 1 is still out, so
    // the next capture (green) takes slot 0 again: the lower slot now holds the newer picture.
    const GLsync first = fenceOf(subject_, 0);
    hook.answerFence(first, GL_ALREADY_SIGNALED);
    frame(green);
    EXPECT_EQ(handedOverColour(), (std::vector<uint8_t>{250, 0, 0}));
    hook.answerFence(first, 0); // deleted: the driver may give its address to the next fence
    Access::setWorkerState(subject_, false, false);
    frame(green);
    ASSERT_TRUE(capturedThisFrame());
    ASSERT_NE(fenceOf(subject_, 0), nullptr);
    ASSERT_NE(fenceOf(subject_, 1), nullptr);

    // Both are done by the next frame: slot 0 is handed over, slot 1 is dropped and free.
    hook.answerEveryFence(GL_CONDITION_SATISFIED);
    frame(red);
    EXPECT_EQ(handedOverColour(), (std::vector<uint8_t>{0, 250, 0}));
    EXPECT_EQ(Access::capturesInFlight(subject_), 0);
    EXPECT_FALSE(capturedThisFrame()) << "the worker has a frame: nothing is captured";
    EXPECT_EQ(hook.waitingCalls(), 0);
}

TEST_F(ReadbackRing, FenceThatNeverSignalsHoldsOnlyItsOwnSlotAndNothingWaits) {
    const Input grey(120, 120, 120);
    gltest::GLCallCounter hook;
    const GLsync stuck = frameWithStuckReadback(grey, hook);
    ASSERT_NE(stuck, nullptr);

    // The other slots go on: a capture every frame, handed over and taken by the worker.
    for (int i = 0; i < 6; ++i) {
        frame(grey);
        EXPECT_TRUE(capturedThisFrame()) << "frame " << i;
        EXPECT_EQ(fenceOf(subject_, 0), stuck) << "frame " << i;
        Access::harvest(subject_);
        EXPECT_TRUE(Access::handOff(subject_).pending) << "frame " << i;
        Access::setWorkerState(subject_, false, false);
    }

    // With the other two out as well, no slot is free: no capture, and still nothing waits.
    hook.answerEveryFence(GL_TIMEOUT_EXPIRED);
    frame(grey);
    frame(grey);
    EXPECT_EQ(Access::capturesInFlight(subject_), 3);
    frame(grey);
    EXPECT_FALSE(capturedThisFrame());
    EXPECT_EQ(Access::capturesInFlight(subject_), 3);
    EXPECT_EQ(fenceOf(subject_, 0), stuck);
    EXPECT_EQ(hook.waitingCalls(), 0);
}

TEST_F(ReadbackRing, EachNewResultIsUploadedOnce) {
    const Input grey(120, 120, 120);
    gltest::GLCallCounter hook;
    const std::vector<uint8_t> mask(16, 200);
    int uploads = 0;
    for (int result = 0; result < 3; ++result) {
        Access::publish(subject_, fx::SubjectInfo{}, 4, 4, mask);
        for (int i = 0; i < 4; ++i) {
            frame(grey);
            Access::setWorkerState(subject_, false, false);
            EXPECT_EQ(hook.textureUploads(), uploads + 1) << "result " << result << ", frame " << i;
        }
        ++uploads;
    }
}

// The same ring for an effect that captures every frame: more slots, no wait for the worker, and
// each capture read back at the start of the next frame.
class EveryFrameRing : public ReadbackRing {
protected:
    void SetUp() override {
        ReadbackRing::SetUp();
        captureEveryFrame();
    }
};

TEST_F(EveryFrameRing, NewestFinishedCaptureIsHandedOverAndOlderOnesAreDroppedUnread) {
    const Input red(250, 0, 0), green(0, 250, 0), blue(0, 0, 250), grey(90, 90, 90);
    gltest::GLCallCounter hook;
    hook.answerEveryFence(GL_TIMEOUT_EXPIRED);
    Access::setWorkerState(subject_, false, true); // busy all along: captures go on regardless
    for (const Input* input : {&red, &green, &blue}) {
        frame(*input);
        EXPECT_TRUE(capturedThisFrame());
    }
    EXPECT_EQ(Access::capturesInFlight(subject_), 2) << "blue is read back next frame";

    // All three are done: only blue, the newest, is read; red and green are freed unread.
    hook.answerEveryFence(GL_ALREADY_SIGNALED);
    frame(grey);
    EXPECT_EQ(handedOverColour(), (std::vector<uint8_t>{0, 0, 250}));
    EXPECT_EQ(Access::capturesInFlight(subject_), 0) << "grey is read back next frame";

    // The worker has not taken blue yet: grey, newer, takes its place as the one pending frame.
    frame(red);
    EXPECT_EQ(handedOverColour(), (std::vector<uint8_t>{90, 90, 90}));
    EXPECT_EQ(hook.waitingCalls(), 0);
}

TEST_F(EveryFrameRing, ANewerReadbackThatFinishesFirstIsHandedOverAndTheOlderOneNeverIs) {
    const Input red(250, 0, 0), green(0, 250, 0), blue(0, 0, 250), grey(90, 90, 90);
    gltest::GLCallCounter hook;
    hook.answerEveryFence(GL_TIMEOUT_EXPIRED);
    frame(red);
    frame(green); // red's readback starts (slot 0)
    frame(blue);  // green's (slot 1)
    const GLsync redFence = fenceOf(subject_, 0);
    const GLsync greenFence = fenceOf(subject_, 1);
    ASSERT_NE(redFence, nullptr);
    ASSERT_NE(greenFence, nullptr);

    // Green, the newer, finishes first: it goes to the worker.
    hook.answerFence(greenFence, GL_ALREADY_SIGNALED);
    frame(grey);
    EXPECT_EQ(handedOverColour(), (std::vector<uint8_t>{0, 250, 0}));
    hook.answerFence(greenFence, 0);
    Access::setWorkerState(subject_, false, true); // the worker took green

    // Red finishes after it: it is older than what the worker has, so it is freed unread.
    hook.answerFence(redFence, GL_ALREADY_SIGNALED);
    frame(grey);
    EXPECT_FALSE(Access::handOff(subject_).pending);
    EXPECT_EQ(fenceOf(subject_, 0), nullptr) << "red's slot is free again";
    hook.answerFence(redFence, 0);
    EXPECT_EQ(hook.waitingCalls(), 0);
}

TEST_F(EveryFrameRing, FenceThatNeverSignalsStallsNothingAndIsAbandonedWhenEverySlotIsOut) {
    const Input grey(120, 120, 120);
    gltest::GLCallCounter hook;
    hook.answerEveryFence(GL_TIMEOUT_EXPIRED);
    frame(grey);
    const GLsync stuck = frameWithStuckReadback(grey, hook); // the first capture's readback
    ASSERT_NE(stuck, nullptr);
    hook.answerEveryFence(GL_ALREADY_SIGNALED);
    for (int i = 0; i < 6; ++i) {
        frame(grey);
        EXPECT_TRUE(capturedThisFrame()) << "frame " << i;
        EXPECT_EQ(fenceOf(subject_, 0), stuck) << "frame " << i;
        EXPECT_TRUE(Access::handOff(subject_).pending) << "the last frame's capture, " << i;
        Access::setWorkerState(subject_, false, false);
    }

    // Nothing finishes any more: the slots fill up, then the oldest readback is abandoned for
    // each new capture instead of being waited for.
    hook.answerEveryFence(GL_TIMEOUT_EXPIRED);
    for (int i = 0; i < 2 * fx::kSubjectRingSlots; ++i) {
        frame(grey);
        EXPECT_TRUE(capturedThisFrame()) << "frame " << i;
    }
    EXPECT_EQ(Access::capturesInFlight(subject_), fx::kSubjectRingSlots - 1)
        << "and this frame's, read back next frame";
    EXPECT_EQ(hook.waitingCalls(), 0);
}

} // namespace
