// The GL side of tracking people on a real context: a region's own mask, handed in as the worker
// publishes it, lands in the frame's mask at its place and scale, regions combine by maximum, and
// the whole frame's mask stands everywhere else.
#include "fx/gl/program.h"
#include "fx/gl/texture.h"
#include "fx/shader_build.h"
#include "fx/subject/subject_shaders.h"
#include "parked_subject.h"
#include "tests/support/gl_call_counter.h"
#include "tests/support/input_texture.h"

#include <cstdio>
#include <utility>

#include <memory>

namespace {

using Access = fx::SubjectTestAccess;

constexpr int32_t kWidth = 128; // the frame, and its mask
constexpr int32_t kHeight = 72;
constexpr int32_t kSide = fx::kStageRegionSide;

// A region mask (rows bottom up) of value inside columns [from, to) and rows [rowFrom, to) of
// the square (rowFrom defaults to from).
std::vector<uint8_t> squareMask(int from, int to, uint8_t value, int rowFrom = -1) {
    std::vector<uint8_t> mask(size_t(kSide * kSide), 0);
    for (int y = rowFrom >= 0 ? rowFrom : from; y < to; ++y) {
        for (int x = from; x < to; ++x) {
            mask[size_t(y) * kSide + size_t(x)] = value;
        }
    }
    return mask;
}

class StageRegionsGL : public ParkedSubject {
protected:
    void SetUp() override {
        ParkedSubject::SetUp();
        subject_.setTracksPeople(true);
        captureEveryFrame();
        input_ = std::make_unique<gltest::InputTexture>(16, 16, [](int, int) {
            return gltest::Rgba8{90, 90, 90, 255};
        });
        // The first frame sets the size (which forgets any people); the whole frame's result
        // finds nobody.
        frame();
        fx::SubjectInfo nobody;
        Access::publish(subject_, nobody, 4, 4, std::vector<uint8_t>(16, 0));
    }
    void TearDown() override {
        input_.reset();
        ParkedSubject::TearDown();
    }

    // One frame; returns the mask, rows bottom up.
    std::vector<uint8_t> frame() {
        now_ += 1.0 / 60.0;
        const float uvMax[2] = {1.0f, 1.0f};
        subject_.process(input_->texture.id, uvMax, kWidth, kHeight, fx::kSubjectAiPerson, 0.0f,
                         false, now_, 1.0 / 60.0, host_.fbo);
        glFinish();
        return gltest::readR8(Access::maskTarget(subject_).color);
    }

    std::unique_ptr<gltest::InputTexture> input_;
    double now_ = 1.0;
};

bool on(const std::vector<uint8_t>& mask, int x, int y) {
    return mask[size_t(y) * kWidth + size_t(x)] >= 128;
}

TEST_F(StageRegionsGL, ARegionsMaskLandsAtItsPlaceAndScale) {
    // The region is frame columns 32..95 and rows 18..53 (from the bottom); its mask's block
    // (region columns 64..191, rows 128..191 from the bottom), 4 region texels a frame pixel
    // across and 256 / 36 up, is frame columns 48..79, rows 36..44.
    Access::publishRegion(subject_, 0, {0.25f, 0.25f, 0.5f, 0.5f}, squareMask(64, 192, 255, 128),
                          Access::captureSerial(subject_));
    const std::vector<uint8_t> mask = frame();
    ASSERT_EQ(mask.size(), size_t(kWidth * kHeight));
    for (const int y : {37, 40, 43}) {
        EXPECT_FALSE(on(mask, 46, y)) << y;
        EXPECT_TRUE(on(mask, 49, y)) << y;
        EXPECT_TRUE(on(mask, 78, y)) << y;
        EXPECT_FALSE(on(mask, 81, y)) << y;
    }
    for (const int x : {52, 64, 76}) {
        EXPECT_FALSE(on(mask, x, 34)) << x;
        EXPECT_TRUE(on(mask, x, 37)) << x;
        EXPECT_TRUE(on(mask, x, 43)) << x;
        EXPECT_FALSE(on(mask, x, 46)) << x;
    }
    // Nothing outside the region: the whole frame found nobody.
    size_t outside = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            outside += (x < 32 || x >= 96 || y < 18 || y >= 54) && on(mask, x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(outside, 0u);
}

TEST_F(StageRegionsGL, OverlappingRegionsCombineByMaximumAndGoWithTheirPeople) {
    // Two regions over the frame's left and right halves, overlapping in columns 48..79: the left
    // one's mask is empty, the right one's full. The overlap keeps the right one's person.
    Access::publishRegion(subject_, 0, {0.0f, 0.0f, 0.625f, 1.0f}, squareMask(0, 0, 0),
                          Access::captureSerial(subject_));
    Access::publishRegion(subject_, 1, {0.375f, 0.0f, 0.625f, 1.0f}, squareMask(0, kSide, 255),
                          Access::captureSerial(subject_));
    std::vector<uint8_t> mask = frame();
    EXPECT_TRUE(on(mask, 64, 36));
    EXPECT_TRUE(on(mask, 120, 36));
    EXPECT_FALSE(on(mask, 20, 36));
    // A resize forgets every region: the whole frame's mask (nobody) stands again.
    const float uvMax[2] = {1.0f, 1.0f};
    subject_.process(input_->texture.id, uvMax, kWidth / 2, kHeight / 2, fx::kSubjectAiPerson, 0.0f,
                     false, now_ + 0.02, 0.02, host_.fbo);
    mask = frame();
    EXPECT_FALSE(on(mask, 120, 36));
}

TEST_F(StageRegionsGL, ARegionsMaskIsUploadedOncePerAnalysis) {
    frame(); // takes the whole frame's result over (its own upload)
    gltest::GLCallCounter hook;
    const fx::StageRect rect{0.25f, 0.25f, 0.5f, 0.5f};
    const uint64_t analysis = Access::captureSerial(subject_);
    Access::publishRegion(subject_, 0, rect, squareMask(64, 192, 255), analysis);
    frame();
    EXPECT_EQ(hook.textureUploads(), 1);
    // Every result republishes the masks it shows: the same analysis brings no new bytes.
    Access::publishRegion(subject_, 0, rect, squareMask(64, 192, 255), analysis);
    frame();
    frame();
    EXPECT_EQ(hook.textureUploads(), 1);
    // The region's next analysis does.
    Access::publishRegion(subject_, 0, rect, squareMask(64, 192, 255),
                          Access::captureSerial(subject_));
    frame();
    EXPECT_EQ(hook.textureUploads(), 2);
}

// The refine program is made for a number of regions, not written for three: linked for four,
// the fourth region's mask lands at its place while the other three show nobody.
TEST_F(StageRegionsGL, TheRefineProgramMadeForFourRegionsPutsTheFourthsMaskInPlace) {
    constexpr int kRegions = 4;
    fx::Program program;
    ASSERT_TRUE(fx::linkPass(program, fx::subjectStageRefineBody(kRegions).c_str(),
                             "subject-stage-refine-4", {}));
    const std::vector<uint8_t> nobody(size_t(kSide * kSide), 0);
    const std::vector<uint8_t> person = squareMask(0, kSide, 255);
    fx::Texture whole, masks[kRegions];
    const std::vector<uint8_t> wholeBytes(16, 0);
    ASSERT_TRUE(whole.create(4, 4, GL_R8, true, false, wholeBytes.data()));
    // The frame's four quarters, the last one (top right) holding a person.
    const fx::StageRect rects[kRegions] = {{0.0f, 0.0f, 0.5f, 0.5f},
                                           {0.5f, 0.0f, 0.5f, 0.5f},
                                           {0.0f, 0.5f, 0.5f, 0.5f},
                                           {0.5f, 0.5f, 0.5f, 0.5f}};
    fx::RenderTarget target;
    ASSERT_TRUE(target.create(kWidth, kHeight, GL_R8, true, false));
    target.bind(host_.fbo);
    glViewport(0, 0, kWidth, kHeight);
    glUseProgram(program.id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, whole.id);
    program.setInt("uMask", 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, input_->texture.id);
    program.setInt("uIn", 1);
    program.setVec2("uMax", 1.0f, 1.0f);
    program.setVec2("uMaskSize", 4.0f, 4.0f);
    program.setFloat("uSoft", 0.0f);
    program.setInt("uRegionCount", kRegions);
    for (int r = 0; r < kRegions; ++r) {
        ASSERT_TRUE(masks[r].create(kSide, kSide, GL_R8, true, false,
                                    (r == kRegions - 1 ? person : nobody).data()));
        const float rect[4] = {rects[r].x, rects[r].y, rects[r].w, rects[r].h};
        char name[32];
        std::snprintf(name, sizeof(name), "uRegion[%d]", r);
        program.setVec4(name, rect);
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(fx::kRefineFirstRegionUnit + r));
        glBindTexture(GL_TEXTURE_2D, masks[r].id);
        std::snprintf(name, sizeof(name), "uRegionMask[%d]", r);
        program.setInt(name, fx::kRefineFirstRegionUnit + r);
    }
    fx::ScreenTriangle triangle;
    ASSERT_TRUE(triangle.ensure());
    triangle.draw();
    for (int unit = fx::kRefineFirstRegionUnit + kRegions; unit-- > 0;) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, host_.fbo);
    const std::vector<uint8_t> mask = gltest::readR8(target.color);
    // The top right quarter is the person's, up to the blend at its inner borders; the rest is
    // nobody's.
    EXPECT_TRUE(on(mask, 100, 56));
    EXPECT_TRUE(on(mask, 120, 70));
    for (const auto& [x, y] : {std::pair{20, 20}, std::pair{100, 20}, std::pair{20, 56}}) {
        EXPECT_FALSE(on(mask, x, y)) << x << ", " << y;
    }
    EXPECT_FALSE(on(mask, 62, 56)) << "left of the person's quarter";
    EXPECT_FALSE(on(mask, 100, 34)) << "below it";
    triangle.release();
    target.release();
    whole.release();
    for (fx::Texture& texture : masks) {
        texture.release();
    }
    program.release();
}

} // namespace
