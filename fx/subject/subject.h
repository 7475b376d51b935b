// The subject analysis for effects that set UsesSubject: a GL-thread half (capture, readback,
// result intake, easing, mask pass; subject_gl.cpp) and a worker thread that runs the networks
// and the measurements (subject_worker.cpp). The two meet only in Shared, under mutex_: the host
// GL thread hands a captured frame over (framePending) and wakes the worker; the worker takes it
// (workerBusy), analyses it without the lock and publishes mask and numbers with a new
// resultSerial, which the host GL thread takes over on a later frame.
//
// An effect that captures every frame (setCaptureInFlight) gets more on the GL side: a ring of
// readbacks of which only the newest finished one is handed over, each capture numbered by a
// serial that comes back with its result; the luma of each capture kept on the GPU
// (motion_field.h), so that the mask of the analysed capture is moved by the motion since then
// and filtered in time (mask_filter.h); and, on request, the input pictures of the captures kept
// until their masks are shown (picture_delay.h). One that also tracks people (setTracksPeople)
// takes turns between the whole frame, a square region around each person it follows and tiles
// that look for newcomers (stage_regions.h); the worker keeps the people and composes their masks
// (stage_analysis.h), and the mask pass blends each region's own mask in.
#pragma once

#include "fx/frame.h"
#include "fx/gl/program.h"
#include "fx/gl/render_target.h"
#include "fx/gl/screen_triangle.h"
#include "fx/gl/texture.h"
#include "fx/subject/mask_filter.h"
#include "fx/subject/motion_field.h"
#include "fx/subject/picture_delay.h"
#include "fx/subject/stage_regions.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace fx {

class StageAnalysis;
using RegionBytes = std::vector<uint8_t>[kStageMaxRegions];

// Values of the "Person" option.
enum SubjectMode : int32_t {
    kSubjectAuto = 0,       // input alpha when the frames show transparency, else the person mask
    kSubjectAiPerson = 1,   // the person mask
    kSubjectInputAlpha = 2, // the input's alpha; nothing is captured
    kSubjectWholeFrame = 3, // no mask: the effect gets the all-ones texture
};

// Test seam: when set, the worker calls it right after taking a frame, inside its exception
// handler and without the lock, so a test can hold the worker inside an analysis or make the
// analysis throw. Always null in the product.
extern std::atomic<void (*)()> gAnalysisHook;

constexpr int kSubjectSlots = 3;     // readbacks of an effect that captures only for an idle worker
constexpr int kSubjectRingSlots = 5; // of one that captures every frame: no capture waits for one
constexpr int kFaceCropSize = 128;
// One readback: the largest analysis image (256 x 256) and the face crop, RGBA8.
constexpr int kPackBufferBytes = 256 * 256 * 4 + kFaceCropSize * kFaceCropSize * 4;

class Subject {
public:
    // Any thread. Creates no thread and no GL object.
    Subject();
    // Owning thread. Stops and joins the worker; the GL objects must have been released on the
    // host GL thread before.
    ~Subject();
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    // Host GL thread, host context current.
    bool initGL();
    // Host GL thread, host context current. Starts the worker on the first call that needs it;
    // never waits for the worker or the GPU.
    void process(uint32_t inputTexture, const float uvMax[2], int32_t width, int32_t height,
                 int32_t mode, float edgeSoft, bool wantFace, double now, double dt,
                 uint32_t hostFbo);
    // Host GL thread, host context current. Stops the worker first; safe when nothing was created.
    void releaseGL();

    // Host GL thread: what the instance hands the effect after process().
    uint32_t maskTexture() const { return maskTarget_.color.id; }
    uint32_t whiteTexture() const { return white_.id; }

    // Host GL thread, before initGL(): with on, every frame is captured, the worker always
    // takes the newest finished capture, the mask is moved with the picture's motion since its
    // capture and filtered in time here (the worker does not smooth), and "Auto" shows the
    // input's alpha from the first capture that has some; off (the default), a capture waits for
    // an idle worker, at most 30 a second.
    void setCaptureInFlight(bool on) { captureInFlight_ = on; }

    // Host GL thread, before initGL(), with setCaptureInFlight(true): on, the analysis follows up
    // to three people, each in a square region around them that the square network analyses
    // zoomed (the whole frame only where no region is), and tiles look for people the whole
    // frame misses; off (the default), every capture is of the whole frame.
    void setTracksPeople(bool on) { tracksPeople_ = on; }

    // Host GL thread, before the worker starts: on, the worker's networks run on the widest
    // kernels the processor has; off (the default), on the exact baseline ones.
    void setFastNetworks(bool on) { fastNetworks_ = on; }

    // Host GL thread, before process(): on keeps a GPU copy of each captured frame's input
    // picture until its result has been shown; off frees them at once.
    void setDelayPicture(bool on) { pictures_.setOn(on); }
    // Host GL thread, after process(): the input picture (full size, uv 0..1, premultiplied
    // RGBA8, same size as the frame) whose analysis the current mask shows, or 0 when none is
    // kept (off, no result yet, resize...). With it set, the mask is not warped and its edge
    // refinement is guided by that picture.
    uint32_t delayedPicture() const;
    const SubjectInfo& current() const { return current_; }

    // Host GL thread (and the destructor). Sets stop, wakes the worker, joins it, then clears
    // stop, framePending and workerBusy.
    void stopWorker();

private:
    friend struct SubjectTestAccess; // tests reach the state through this seam

    // ---- The worker (subject_worker.cpp).
    // Worker thread: waits for a handed-over frame, analyses it without the lock, publishes.
    void workerLoop();
    // Host GL thread: starts worker_ on workerLoop unless one runs; false when the thread cannot
    // be started.
    bool startWorker();
    // Worker thread, under mutex_: the regions the worker follows and their masks, for the GL
    // thread; bytes (made without the lock) are swapped in.
    void publishRegions(const StageAnalysis& stage, RegionBytes& bytes);

    // ---- Steps of process() and releaseGL(); host GL thread (subject_gl.cpp).
    // Hands the lowest-numbered completed readback to an idle worker; frees every completed slot.
    // With a capture every frame: hands the newest completed readback over as the one pending
    // frame (replacing an older pending one) and frees the older ones unread.
    void harvestReadbacks();
    void harvestNewest();
    // The slot's readback has finished since the last look: its fence is deleted, the slot free.
    bool readbackDone(int slot);
    // Maps the slot's readback and makes it the pending frame; false when the map failed.
    bool handOver(int slot);
    // The capture serial will never be analysed or shown: its copies go.
    void dropCapture(uint64_t serial);
    // The slot for this frame's capture: a free one, or (capturing every frame) the oldest one
    // still in flight, whose readback is abandoned; -1 for none.
    int captureSlot();
    // Renders the analysis image (and the face crop) and starts its readback into the slot (or,
    // capturing every frame, keeps its luma and leaves the readback to the next frame).
    void capture(int slot, uint32_t inputTexture, const float uvMax[2], bool faceWanted, double now,
                 uint32_t hostFbo);
    // Takes the worker's newest result over: uploads its mask, moves target_ (and current_).
    void takeResult();
    // Under mutex_: the shared mask into netMask_, and the capture it shows; false (numbers not
    // taken either) for a mask shorter than its size or a texture the driver refused.
    bool takeMask();
    // Moves current_ towards target_ by dt seconds.
    void ease(double dt);
    // Draws the w x h subject mask from the input's alpha or from the refined person mask.
    void renderMask(uint32_t inputTexture, const float uvMax[2], int32_t w, int32_t h, int32_t mode,
                    float edgeSoft, uint32_t hostFbo);
    // Capturing every frame: the network's mask moved to this frame and filtered in time; its
    // texture, or 0 for the mask as it came (no capture this frame, a refused target).
    uint32_t motionMask(bool delayed, uint32_t hostFbo);
    // Starts the readback of the slot's capture from the analysis targets and sets its fence.
    void startReadback(int slot);
    // Deletes the fences and the pixel-pack buffers.
    void releaseReadbacks();
    // Tracking people: what this frame's capture looks at (the whole frame unless a region or a
    // tile has its turn), drawn into regionTarget_; false when the target was refused.
    bool captureRegion(int slot, uint32_t hostFbo);
    // Tracking people: every region and its mask go (a resize, a switch of "Person", initGL);
    // the worker forgets its people before its next frame.
    void forgetPeople();
    // Tracking people: takes the worker's newest region masks over.
    void takeRegions();
    // Tracking people, stageRefineProgram_ in use: its region rectangles and masks.
    void bindRegionMasks();

    // ---- Host GL thread only.
    Program downProgram_;
    Program refineProgram_;
    Program alphaProgram_;
    Program stageRefineProgram_; // refineProgram_ with the region masks, when tracking people
    ScreenTriangle triangle_;
    RenderTarget downTarget_;
    RenderTarget faceTarget_;
    RenderTarget maskTarget_;
    Texture netMask_;
    Texture white_;
    uint32_t packBuffers_[kSubjectRingSlots] = {};
    void* fences_[kSubjectRingSlots] = {}; // GLsync; null = the readback is done or never started
    bool captureInFlight_ = false;
    bool fastNetworks_ = false;     // read by the worker, written only before it starts
    int slotCount_ = kSubjectSlots; // pixel-pack buffers made by initGL
    int32_t slotWidth_[kSubjectRingSlots] = {};
    int32_t slotHeight_[kSubjectRingSlots] = {};
    float slotRoi_[kSubjectRingSlots][4] = {};
    bool slotHasFace_[kSubjectRingSlots] = {};
    uint64_t slotSerial_[kSubjectRingSlots] = {};
    // Tracking people (tracksPeople_): the schedule of the captures' turns, what each slot's
    // capture looked at, the regions' latest rectangles from the worker, and the region masks
    // shown, each where its analysis looked.
    bool tracksPeople_ = false;
    bool stage_ = false; // tracking people this frame: tracksPeople_, and live
    StageSchedule schedule_;
    RenderTarget regionTarget_;
    StageSchedule::Turn slotTurn_[kSubjectRingSlots] = {};
    CaptureKind slotKind_[kSubjectRingSlots] = {};
    int slotRegion_[kSubjectRingSlots] = {};
    uint32_t slotGeneration_[kSubjectRingSlots] = {};
    StageRect slotRect_[kSubjectRingSlots];
    StageRect trackRect_[kStageMaxRegions];
    uint32_t trackGeneration_[kStageMaxRegions] = {};
    bool trackUsed_[kStageMaxRegions] = {};
    bool trackConfirmed_[kStageMaxRegions] = {};
    bool scanTiles_ = true;
    Texture regionMasks_[kStageMaxRegions];
    StageRect regionRect_[kStageMaxRegions];
    bool regionShown_[kStageMaxRegions] = {};
    uint64_t regionsTaken_ = 0;                      // regionSerial of the region masks shown
    uint64_t regionUploaded_[kStageMaxRegions] = {}; // regionCapture of each texture's bytes
    int32_t lastMode_ = -1;
    int deferredSlot_ = -1;      // captured this frame, read back at the start of the next
    uint64_t captureSerial_ = 0; // of the last capture; the first is 1
    uint64_t handedSerial_ = 0;  // of the last capture handed to the worker
    uint64_t shownSerial_ = 0;   // of the capture whose result is shown
    uint64_t previousShown_ = 0; // of the one shown before it
    // Capturing every frame: the newest handed-over capture showed transparency.
    bool inputAlphaSeen_ = false;
    bool maskFromResult_ = false; // the mask target shows a result (not alpha, not empty)
    int32_t frameWidth_ = 0;      // of the last processed frame
    int32_t frameHeight_ = 0;
    PictureDelay pictures_;
    MotionField motion_;
    MaskFilter filter_;
    uint64_t frameSerial_ = 0;    // of this frame's capture, 0 when it made none
    bool newResult_ = false;      // this frame took a result over
    bool resumed_ = false;        // this frame follows a pause (or a clock that went back)
    double lastNow_ = -1.0;       // host time of the last frame
    double lastResultNow_ = -1.0; // host time of the frame that took the last result over
    double lastCapture_ = -1.0;
    bool ready_ = false;
    int32_t downWidth_ = 256;
    int32_t downHeight_ = 144;
    SubjectInfo target_;          // the last result taken over
    uint64_t consumedSerial_ = 0; // resultSerial of that result
    uint64_t maskTaken_ = 0;      // maskSerial of the mask in netMask_
    SubjectInfo current_;         // eased towards target_; what the effect gets
    bool hasResult_ = false;
    std::thread worker_; // started and joined here; the worker runs workerLoop

    // ---- Shared between the host GL thread and the worker.
    struct Shared {
        // Hand-off: the host GL thread sets framePending, the worker clears it and sets
        // workerBusy while it analyses; stop ends the worker.
        bool stop = false;
        bool framePending = false;
        bool workerBusy = false;
        // The handed-over capture: analysis image then the optional crop, rows bottom up.
        std::vector<uint8_t> frame;
        int32_t frameWidth = 0;
        int32_t frameHeight = 0;
        bool frameHasFace = false;
        float frameRoi[4] = {};
        uint64_t frameSerial = 0;         // the capture's serial, published with its result
        bool frameSmooth = true;          // the worker smooths the mask against its previous one
        float frameAspect = 16.0f / 9.0f; // of the host's frames; the worker reads it
        // The worker's newest result: person mask (rows bottom up), numbers, serial.
        std::vector<uint8_t> maskBytes;
        int32_t maskWidth = 0;
        int32_t maskHeight = 0;
        SubjectInfo published;
        uint64_t resultSerial = 0;
        uint64_t resultCapture = 0; // frameSerial of the capture the result was made from
        uint64_t maskSerial = 0;    // moves with each new maskBytes (every result, unless tracking
                                    // people: only whole-frame results bring one)
        // Tracking people. What the handed-over capture looked at:
        CaptureKind frameKind = CaptureKind::kWholeFrame;
        int frameRegion = -1; // the region's slot
        uint32_t frameGeneration = 0;
        StageRect frameRect;
        int32_t frameHostWidth = 0; // the host's frame, in which regions are square
        int32_t frameHostHeight = 0;
        bool forgetPeople = false; // the worker forgets its people before its next frame
        // The worker's regions as it follows them (where the next captures look) ...
        StageRect trackRect[kStageMaxRegions];
        uint32_t trackGeneration[kStageMaxRegions] = {};
        bool trackUsed[kStageMaxRegions] = {};
        bool trackConfirmed[kStageMaxRegions] = {};
        bool scanTiles = true;
        // ... and the masks their analyses made (rows bottom up, kStageRegionSide squared), each
        // with the rectangle it was made of; regionSerial moves when any of them changes.
        std::vector<uint8_t> regionBytes[kStageMaxRegions];
        StageRect regionRect[kStageMaxRegions];
        bool regionShown[kStageMaxRegions] = {};
        uint64_t regionCapture[kStageMaxRegions] = {}; // frameSerial of each mask's capture
        uint64_t regionSerial = 0;
        float faceRoi[4] = {0.35f, 0.55f, 0.3f, 0.3f}; // where the next face crop is taken
    };
    std::mutex mutex_;
    std::condition_variable wake_; // the worker waits on it for a frame or stop
    Shared shared_;                // guarded by mutex_
};

} // namespace fx
