// Where the analysis of an effect that tracks people looks: a square region around each known
// person (the network, made for a person who fills its input, then sees them large), tiles that
// look for people the whole frame misses, and the few rules that keep up to three people apart.
// Plain geometry and bookkeeping without GL, threads or networks: the worker keeps the people
// (StageTracker), the host GL thread chooses what each capture shows (StageSchedule).
#pragma once

#include <cstdint>

namespace fx {

constexpr int kStageMaxRegions = 3;
constexpr int32_t kStageRegionSide = 256; // the square network's input: a region's capture
constexpr float kStageZoom = 1.6f;        // region side / the person box's larger side
constexpr float kStageCloseUp = 0.6f;     // a person this share of the frame height needs no zoom
// A region's own mask blends into the whole frame's over this share of its side from its borders
// inside the frame; a border within kStageFrameEdge of the frame's edge has nothing to blend
// with. The worker's composed mask and the mask pass's shader use these same numbers.
constexpr float kStageBlendWidth = 0.08f;
constexpr float kStageFrameEdge = 0.0005f;

// A rectangle of the frame in uv (origin bottom left, y up): x0, y0, width, height.
struct StageRect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 1.0f;
    float h = 1.0f;

    bool holds(float u, float v) const { return u >= x && u <= x + w && v >= y && v <= y + h; }
    bool overlaps(const StageRect& o) const {
        return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
};

// The square (in pixels) around a person box (x0, y0, x1, y1 in uv) of a width x height frame:
// kStageZoom times the box's larger side, at least kStageRegionSide pixels, centred on the box and
// shifted inside the frame; cropped only where it is larger than the frame. A box at least
// kStageCloseUp of the frame height gives the whole frame.
StageRect regionForBox(const float box[4], int32_t width, int32_t height);

// The tiles that look for people the whole frame misses: squares of 0.7 of the frame's shorter
// side, spread evenly so that they cover it (3 x 2 on a 16:9 frame). count() of them.
int stageTileCount(int32_t width, int32_t height);
StageRect stageTile(int index, int32_t width, int32_t height);

// Where a capture looks.
enum class CaptureKind : uint8_t { kWholeFrame, kRegion, kTile };

// One person followed in their own region.
struct StageRegion {
    bool used = false;
    bool confirmed = false; // its own analysis found a person (a tile's find is not yet)
    // Changes whenever the region is made, jumps, changes size much or is merged: its state
    // resets. Following its person step by step keeps it.
    uint32_t generation = 0;
    StageRect rect;        // where its next capture looks: follows the person
    float box[4] = {};     // the person's box, uv
    int misses = 0;        // analyses in a row that found nobody
    int tries = 0;         // unconfirmed: its own analyses so far
    bool afterCut = false; // the picture cut since its last analysis: nobody there drops it
    bool leaving = false;  // last seen at the frame's side edge, moving out of it
    // The whole frame's last look at them (the centre of its box, uv) and how far their own
    // analyses moved them since: the whole frame, coarser, moves them by its own difference.
    bool seenWhole = false;
    float wholeCentre[2] = {};
    float movedSince[2] = {};
};

// The people followed, kept by the worker from the results it makes. Worker thread only.
class StageTracker {
public:
    // The person boxes (uv) of a whole-frame result, largest first: people that no region
    // follows yet get one, at once (the whole frame has seen them). A person at least
    // kStageCloseUp of the frame height gets none: the whole frame is their region. A followed
    // person the whole frame sees whole twice in a row moves their region along by as much as
    // the whole frame saw them move and their own analyses did not yet, without a new generation.
    void wholeFrame(const float (*boxes)[4], int count, int32_t width, int32_t height);
    // A tile's person boxes (uv): people that no region follows get an unconfirmed region, shown
    // only once its own analysis finds them.
    void tile(const float (*boxes)[4], int count, int32_t width, int32_t height);
    // A region's own analysis: the person's box (uv), or null when it found nobody; sure when the
    // network was sure enough of them to confirm a tile's find. An unconfirmed region follows
    // what its analyses find for a few tries, then is remembered as nobody. A confirmed region's
    // rectangle follows its person; only a jump or a large change of size makes it afresh.
    // Ignored when the region changed since the capture (its generation); a capture of an
    // earlier rectangle of the same generation counts (the caller maps it by its own rectangle).
    void region(int slot, uint32_t generation, const float* box, bool sure, int32_t width,
                int32_t height);
    // The picture cut: a region whose next analysis finds nobody goes at once.
    void cut();
    void clear();

    const StageRegion& at(int slot) const { return regions_[slot]; }
    int usedCount() const;
    // Fewer than kStageMaxRegions people are followed and none fills the frame: tiles look.
    bool scanTiles() const { return usedCount() < kStageMaxRegions && !closeUp_; }

private:
    void add(const float box[4], bool confirmed, int32_t width, int32_t height);
    // Two regions whose boxes hold each other's centre are one: the larger stays, around both,
    // so that neither is cut off while they overlap; its next analysis takes the nearer again.
    void merge(int32_t width, int32_t height);
    // The person's box moved to box: the region follows, afresh only when it jumped.
    void follow(StageRegion& r, const float box[4], int32_t width, int32_t height);
    bool followed(const float box[4]) const;

    // Places where a tile's find turned out to be nobody: tiles leave them alone for a while.
    struct Rejected {
        float box[4] = {};
        int ttl = 0; // tile results to go
    };
    static constexpr int kRejectedPlaces = 4;

    StageRegion regions_[kStageMaxRegions];
    Rejected rejected_[kRejectedPlaces];
    uint32_t nextGeneration_ = 1;
    bool closeUp_ = false; // the last whole-frame result held a person kStageCloseUp tall
};

// What each capture looks at, in turns: the whole frame and every region in rotation, and while
// tiles look, every third capture a tile. It moves on only when a capture is handed to the
// worker, so no region starves however many captures are dropped. Host GL thread only.
class StageSchedule {
public:
    struct Turn {
        CaptureKind kind = CaptureKind::kWholeFrame;
        int index = 0; // the region's slot in used order, or the tile
    };
    // This frame's turn for regions regions and, with scanTiles, tileCount tiles. A region that a
    // tile proposed (unconfirmed, its index; -1 for none) takes the turns of the whole frame and
    // the other regions until it is confirmed or gone, so that a newcomer is found soon.
    Turn turn(int regions, bool scanTiles, int tileCount, int unconfirmed = -1) const;
    // The turn's capture went to the worker.
    void handed(const Turn& turn);
    void reset() { *this = StageSchedule(); }

private:
    uint32_t step_ = 0;     // captures handed over
    uint32_t rotation_ = 0; // of the whole frame and the regions
    uint32_t tile_ = 0;
};

} // namespace fx
