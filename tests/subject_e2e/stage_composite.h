// A stage made from the photos: the astronaut, cut out by her reference mask, standing on the
// bottom edge of the rocket photo at 1280 x 720, as small as a performer seen from the back of a
// hall or as tall as the frame, one to a few side by side. The composite's own matte is the
// reference a cutout's alpha is scored against, person by person, inside each person's box.
#pragma once

#include "host/image.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace subjecttest {

constexpr int kStageWidth = 1280;
constexpr int kStageHeight = 720;

// One person on the stage. The height is that of the person in her mask (its rows with any
// value of at least one half), as a share of the frame height; her feet, the mask's last such
// row, stand on the frame's bottom edge.
struct StagePerson {
    double heightShare; // 0 < share <= 1
    int centreX;        // the frame column under the middle of the person's mask
    bool mirrored;      // seen in a mirror: a second person beside her is not her twin
};

// Frame pixels [x0, x1) x [y0, y1), rows counted from the bottom as host::Image stores them.
struct PixelBox {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

struct StageComposite {
    host::Image picture;         // kStageWidth x kStageHeight, opaque, bottom row first
    std::vector<uint8_t> matte;  // one byte a pixel, 0..255, bottom row first
    std::vector<PixelBox> boxes; // per person, the pixels where her own matte is at least half
};

// count people of one height spread evenly across the frame (each in the middle of an equal
// share of its width), every second one mirrored. None gives the empty stage.
std::vector<StagePerson> sideBySide(int count, double heightShare);

// The rocket photo filling the frame with the people on it. Fails (with error) when a photo is
// missing or when two people's boxes, grown by kScoredBoxGrowth, overlap: each is scored alone.
bool makeStageComposite(const std::vector<StagePerson>& people, StageComposite& stage,
                        std::string& error);

// How much a person's box grows, about its centre, into the part of the frame she is scored in:
// a cutout that spills over her outline is seen too.
constexpr double kScoredBoxGrowth = 0.10;
// The box, its width and height grown by the share about its centre, cut to the frame.
PixelBox grownBox(const PixelBox& box, double share);

// Intersection over union, inside the box, of the output's alpha at least one half and the
// matte at least one half; 1 when both are empty there. output is kStageWidth x kStageHeight.
double overlapInBox(const host::Image& output, const std::vector<uint8_t>& matte,
                    const PixelBox& box);

// The share of the frame's pixels whose alpha is at least one half outside every box: what a
// cutout keeps that is no person's (boxes as scoredBoxes gives them; empty ones are skipped).
double keptOutsideBoxes(const host::Image& output, const std::vector<PixelBox>& boxes);

// ---- the stage in motion: one picture per frame ------------------------------------------------

// One person of a moving clip: where she stands in each frame.
struct StageMover {
    double heightShare;      // at the clip's first frame
    double startX;           // the frame column under her middle at the first frame
    double pxPerFrame = 0.0; // walking: her middle moves this far a frame (negative: leftwards)
    double swayPx = 0.0;     // swaying: she also swings this far either way ...
    int swayFrames = 0;      // ... once every so many frames (0: no sway)
    double lastHeightShare = 0.0; // walking towards the camera: her height at the last frame
    bool mirrored = false;
};

struct StageClip {
    const char* name;
    std::vector<StageMover> people;
    int frames;
    int peakLevel = 255; // dark footage: every level scaled so that 255 becomes this
};

// The clips, the astronaut on the rocket photo: at 25 % of the frame height walking across at 3
// and at 8 px a frame, at 20 % at 12 px a frame and at 42 % at 9 px a frame; at 38 % swaying 80 px
// each way once every 60 frames; two at 38 % crossing at 4 px a frame each; at 25 % walking in
// from the left edge at 4 px a frame; walking towards the camera, from 36 % to 72 % over 90
// frames; and standing still at 38 % in dark footage (peak level 20).
const std::vector<StageClip>& stageClips();
// Where the clip's people stand in frame frame (0 first).
std::vector<StagePerson> stageClipPeople(const StageClip& clip, int frame);

struct StageCutout;

// Makes the clips' pictures, one per frame, reading the photos once. People may overlap (they
// cross); scoredBoxes says where each is scored.
class StageClipPictures {
public:
    bool load(std::string& error);
    void make(const StageClip& clip, int frame, StageComposite& stage) const;

private:
    host::Image rocket_;
    std::shared_ptr<const StageCutout> cutout_;
};

// Where each person of a stage is scored: her box grown by kScoredBoxGrowth, or, while her grown
// box overlaps another's (people who cross), the union of the boxes that overlap, in which the
// union of their mattes is scored. One per person; an empty box for one outside the frame.
std::vector<PixelBox> scoredBoxes(const StageComposite& stage);

} // namespace subjecttest
