/*
 * Host-GL-thread half of people tracking: it chooses each frame's capture turn, uploads the
 * worker's region masks, and feeds them to the refine program. initGL builds per-slot uniform
 * names, links the refine program and prepares the square target and one R8 texture per slot;
 * releaseGL undoes this. While the subject's lock is held, forget resets the schedule and the
 * shown state, and takeMasks copies published masks into their slot textures. capture asks the
 * schedule for a turn and, for a region or a tile, draws the down-sampling program into the
 * target. bindRegions then hands the shown masks to refine on consecutive units.
 */
#include "fx/subject/stage_people_gl.h"

#include "fx/shader_build.h"
#include "fx/subject/analysis_failures.h"
#include "fx/subject/subject_shaders.h"

namespace fx {

// host GL thread
bool StagePeopleGL::initGL() {
    // The names are built before linking because the loop after linking looks each one up; element
    // r of the program's arrays gets the name built for index r.
    for (int r = 0; r < kStageMaxRegions; ++r) {
        rectNames_[r] = "uRegion[" + std::to_string(r) + "]";
        maskNames_[r] = "uRegionMask[" + std::to_string(r) + "]";
    }
    const std::string body = subjectStageRefineBody(kStageMaxRegions);
    if (!linkPass(refine_, body.c_str(), "subject-stage-refine",
                  {"uMask", "uIn", "uMax", "uMaskSize", "uSoft", "uRegionCount", "uFlow",
                   "uResidual", "uHasFlow"})) {
        return false;
    }
    for (int r = 0; r < kStageMaxRegions; ++r) {
        refine_.uniform(rectNames_[r].c_str());
        refine_.uniform(maskNames_[r].c_str());
    }
    // A refused target is not checked here; capture calls ensure again every frame and falls back
    // to the whole frame while it fails.
    target_.ensure(kStageRegionSide, kStageRegionSide, GL_RGBA8, true, false);
    for (ShownRegion& region : regions_) {
        // A texture that cannot be made is released and left at id 0; takeMasks tries again when a
        // mask for that slot arrives.
        if (region.mask.id == 0 &&
            !region.mask.create(kStageRegionSide, kStageRegionSide, GL_R8, true, false)) {
            region.mask.release();
        }
    }
    return true;
}

// host GL thread
void StagePeopleGL::releaseGL() {
    refine_.release();
    target_.release();
    for (ShownRegion& region : regions_) {
        region.mask.release();
        region.shown = false;
    }
}

// host GL thread, lock held
void StagePeopleGL::forget(SubjectExchange& exchange) {
    schedule_.reset();
    for (ShownRegion& region : regions_) {
        region.shown = false;
        region.uploaded = 0;
    }
    // taken_ is set to what forgetPeople returns, and later takeMasks calls pass it to
    // takeRegionMasks.
    taken_ = exchange.forgetPeople();
}

// host GL thread, lock held
void StagePeopleGL::takeMasks(const SubjectExchange& exchange, uint64_t shownWhole) {
    // Unpack alignment is changed only when some slot actually uploads, so that rows of single
    // bytes are read tightly packed; it goes back to 4 afterwards.
    bool storeSet = false;
    exchange.takeRegionMasks(taken_, shownWhole, [&](int slot, const RegionMask& published) {
        ShownRegion& region = regions_[slot];
        // shown is cleared first, so a slot whose publication is not shown or is too short is not
        // drawn with its old rect.
        region.shown = false;
        if (!published.shown ||
            published.bytes.size() < static_cast<size_t>(kStageRegionSide) * kStageRegionSide) {
            return;
        }
        if (region.mask.id == 0) {
            // uploaded is reset for a fresh texture, so its bytes are sent even when the capture
            // serial matches the old texture's.
            region.uploaded = 0;
            if (!region.mask.create(kStageRegionSide, kStageRegionSide, GL_R8, true, false)) {
                maskUploadFailed(region.mask.createError);
                region.mask.release();
                return;
            }
        }
        // Every result republishes every shown mask; only a new analysis brings new bytes.
        if (published.capture != region.uploaded) {
            if (!storeSet) {
                glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                storeSet = true;
            }
            glBindTexture(GL_TEXTURE_2D, region.mask.id);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kStageRegionSide, kStageRegionSide, GL_RED,
                            GL_UNSIGNED_BYTE, published.bytes.data());
            region.uploaded = published.capture;
        }
        region.rect = published.rect;
        region.shown = true;
    });
    if (storeSet) {
        glBindTexture(GL_TEXTURE_2D, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
}

// host GL thread
bool StagePeopleGL::capture(CaptureTag& tag, const SubjectExchange::Followed& followed,
                            Program& down, int32_t frameWidth, int32_t frameHeight,
                            const ScreenTriangle& triangle, uint32_t hostFbo) {
    const int tiles = stageTileCount(frameWidth, frameHeight);
    int regions = 0;
    int used[kStageMaxRegions] = {};
    int unconfirmed = -1;
    for (int r = 0; r < kStageMaxRegions; ++r) {
        if (followed.regions[r].used) {
            // unconfirmed counts among used regions, not slots: with slots 1 and 3 in use and slot
            // 3 unconfirmed, used is {1, 3}, regions is 2 and unconfirmed is 1.
            unconfirmed = unconfirmed < 0 && !followed.regions[r].confirmed ? regions : unconfirmed;
            used[regions++] = r;
        }
    }
    const StageSchedule::Turn turn =
        schedule_.turn(regions, followed.scanTiles, tiles, unconfirmed);
    // The turn goes into tag before any return, so handed can advance the schedule after a
    // whole-frame turn too.
    tag.turn = turn;
    tag.region = -1;
    tag.generation = 0;
    if (turn.kind == CaptureKind::kWholeFrame) {
        return false;
    }
    StageRect rect;
    if (turn.kind == CaptureKind::kTile) {
        rect = stageTile(turn.index, frameWidth, frameHeight);
    } else {
        const StageRegion& region = followed.regions[used[turn.index]];
        rect = region.rect;
        tag.region = used[turn.index];
        tag.generation = region.generation;
    }
    if (!target_.ensure(kStageRegionSide, kStageRegionSide, GL_RGBA8, true, false)) {
        return false; // the whole frame's capture stands in for it
    }
    target_.bind(hostFbo);
    glViewport(0, 0, kStageRegionSide, kStageRegionSide);
    const float roi[4] = {rect.x, rect.y, rect.w, rect.h};
    down.setVec4("uRoi", roi);
    // uStep is the uv span of one target pixel, so a rect 0.5 wide gives 0.5 / kStageRegionSide
    // across.
    down.setVec2("uStep", rect.w / static_cast<float>(kStageRegionSide),
                 rect.h / static_cast<float>(kStageRegionSide));
    triangle.draw();
    tag.kind = turn.kind;
    tag.rect = rect;
    return true;
}

// host GL thread, refine_ in use
void StagePeopleGL::bindRegions(uint32_t flow, uint32_t residual) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(kRefineFlowUnit));
    glBindTexture(GL_TEXTURE_2D, flow);
    refine_.setInt("uFlow", kRefineFlowUnit);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(kRefineResidualUnit));
    // A residual is bound only together with a flow texture, and uHasFlow is 1 only when both are
    // non-zero.
    glBindTexture(GL_TEXTURE_2D, flow != 0 ? residual : 0);
    refine_.setInt("uResidual", kRefineResidualUnit);
    refine_.setInt("uHasFlow", flow != 0 && residual != 0 ? 1 : 0);
    // The shown regions first; the program reads only uRegionCount of them.
    int count = 0;
    // Shown slots are packed from index 0 as they are met, so uniform index count can differ from
    // the slot index; a slot with no texture is skipped.
    for (const ShownRegion& region : regions_) {
        if (!region.shown || region.mask.id == 0) {
            continue;
        }
        const float rect[4] = {region.rect.x, region.rect.y, region.rect.w, region.rect.h};
        refine_.setVec4(rectNames_[count].c_str(), rect);
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(kRefineFirstRegionUnit + count));
        glBindTexture(GL_TEXTURE_2D, region.mask.id);
        refine_.setInt(maskNames_[count].c_str(), kRefineFirstRegionUnit + count);
        ++count;
    }
    // Every sampler names a unit of its own, also the unused ones.
    for (int unused = count; unused < kStageMaxRegions; ++unused) {
        refine_.setInt(maskNames_[unused].c_str(), kRefineFirstRegionUnit + unused);
    }
    refine_.setInt("uRegionCount", count);
}

} // namespace fx
