// The fixture of the GL-half suites: the subject analysis's GL half on the test process's context
// with its worker parked (a thread that has already ended, so the GL half starts none and nothing
// takes its frames), and a small framebuffer standing in for the host's. Each case starts from a
// fresh GL half and must end without a GL error or a log line.
#pragma once

#include "fx/gl/render_target.h"
#include "fx/subject/subject.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/subject_test_access.h"

#include <gtest/gtest.h>

class ParkedSubject : public ::testing::Test {
protected:
    void SetUp() override {
        gltest::takeLogLines();
        ASSERT_TRUE(host_.create(4, 4, GL_RGBA8, false, false));
        ASSERT_TRUE(subject_.initGL());
        fx::SubjectTestAccess::parkWorker(subject_);
    }
    void TearDown() override {
        subject_.releaseGL();
        host_.release();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_TRUE(gltest::takeLogLines().empty());
    }

    // Starts the GL half afresh capturing every frame, as for the cutout.
    void captureEveryFrame() {
        subject_.setCaptureInFlight(true);
        subject_.releaseGL();
        ASSERT_TRUE(subject_.initGL());
        fx::SubjectTestAccess::parkWorker(subject_);
    }

    fx::Subject subject_;
    fx::RenderTarget host_;
};
