// The GL side of an effect that tracks people: what each capture looks at in turn (the whole
// frame, a followed person's region or a tile, StageSchedule), the region capture target, the
// region masks the worker publishes and their uploads, and the mask pass's program that blends
// them into the whole frame's mask. How many regions there are is kStageMaxRegions alone: the
// program is made for that count. Host GL thread only.
#pragma once

#include "fx/gl/program.h"
#include "fx/gl/render_target.h"
#include "fx/gl/screen_triangle.h"
#include "fx/gl/texture.h"
#include "fx/subject/capture_tag.h"
#include "fx/subject/stage_regions.h"
#include "fx/subject/subject_exchange.h"

#include <cstdint>
#include <string>

namespace fx {

// Texture units of the mask pass's refine programs.
constexpr int kRefineMaskUnit = 0;        // the network's (moved) whole-frame mask
constexpr int kRefineInputUnit = 1;       // the picture that guides the edges
constexpr int kRefineFlowUnit = 2;        // the motion since the shown capture
constexpr int kRefineResidualUnit = 3;    // and its mean matching residual
constexpr int kRefineFirstRegionUnit = 4; // then one per shown region
constexpr int kRefineUnits = kRefineFirstRegionUnit + kStageMaxRegions;

class StagePeopleGL {
public:
    // Host GL thread, host context current. Links "subject-stage-refine"; makes the region target
    // and the region mask textures now, so that what an instance holds does not depend on whom
    // it happens to follow. A refused target or texture is not the end: without the target every
    // capture is of the whole frame, and a missing texture is asked for again when its mask
    // comes. False only when the program does not link.
    bool initGL();
    // Host GL thread. Deletes every GL object; safe when nothing was made.
    void releaseGL();

    // Host GL thread, the subject's lock held: every person and region mask goes, here and in the
    // exchange (the worker forgets its people before its next frame).
    void forget(SubjectExchange& exchange);
    // Host GL thread, the subject's lock held: the worker's region masks, uploaded when their own
    // analysis brought new bytes, once they are placed in shownWhole, the whole-frame capture
    // whose mask is shown.
    void takeMasks(const SubjectExchange& exchange, uint64_t shownWhole);

    // Host GL thread, with program down in use and the input bound (the capture pass): this
    // frame's turn for the people followed. A region's or a tile's turn is drawn into the region
    // target and tag says so; false when it is the whole frame's turn (or the target was
    // refused), and the whole frame's capture stands.
    bool capture(CaptureTag& tag, const SubjectExchange::Followed& followed, Program& down,
                 int32_t frameWidth, int32_t frameHeight, const ScreenTriangle& triangle,
                 uint32_t hostFbo);
    const RenderTarget& target() const { return target_; }
    // Host GL thread: the capture of tag went to the worker; the schedule moves on.
    void handed(const CaptureTag& tag) { schedule_.handed(tag.turn); }

    // Host GL thread: the refine program with the regions, and (with it in use) its region
    // uniforms and textures, on units from kRefineFirstRegionUnit. Each region's mask stands
    // where its person was in the shown whole-frame capture; flow (0 for none; residual its 1 x
    // 1 mean matching residual) moves it on to this frame as it moves the whole frame's mask,
    // and after a cut no region mask is drawn.
    Program& refine() { return refine_; }
    void bindRegions(uint32_t flow, uint32_t residual);

private:
    // One region slot's mask as the mask pass shows it.
    struct ShownRegion {
        Texture mask;
        StageRect rect;
        bool shown = false;
        uint64_t uploaded = 0; // the capture serial of the bytes in mask
    };

    StageSchedule schedule_;
    RenderTarget target_;
    ShownRegion regions_[kStageMaxRegions];
    uint64_t taken_ = 0; // the exchange's region serial last taken
    Program refine_;
    std::string rectNames_[kStageMaxRegions]; // the program's uniform names, made at initGL
    std::string maskNames_[kStageMaxRegions];
};

} // namespace fx
