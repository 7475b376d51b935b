// The subject analysis for effects that set UsesSubject: a GL-thread half (capture, readback,
// result intake, easing, mask pass; subject_gl.cpp) and a worker thread that runs the networks
// and the measurements (subject_worker.cpp). The two meet only in Shared, under mutex_: the host
// GL thread hands a captured frame over (framePending) and wakes the worker; the worker takes it
// (workerBusy), analyses it without the lock and publishes mask and numbers with a new
// resultSerial, which the host GL thread takes over on a later frame.
//
// An effect that opts in gets more, each in a part of its own that Subject calls where the effect
// opted in (docs/architecture.md has the map):
// - capturing every frame (setCaptureInFlight): a ring of readbacks of which only the newest
//   finished one is handed over (capture_ring.h), each capture tagged (capture_tag.h) with a
//   serial that comes back with its result; the mask pass (moving_mask.h) moves the mask of the
//   analysed capture with the picture's motion since then, filters it in time and, with "Delay
//   Picture", keeps the input pictures until their masks are shown;
// - tracking people (setTracksPeople): the captures take turns between the whole frame, a square
//   region around each person followed and tiles that look for newcomers, and the mask pass
//   blends each region's own mask in (stage_people_gl.h); the worker keeps the people and
//   composes their masks (stage_analysis.h).
// What the two threads exchange for these, beyond the hand-off fields below, sits behind one
// interface (subject_exchange.h).
#pragma once

#include "fx/effect_info.h"
#include "fx/frame.h"
#include "fx/gl/program.h"
#include "fx/gl/render_target.h"
#include "fx/gl/screen_triangle.h"
#include "fx/gl/texture.h"
#include "fx/subject/capture_ring.h"
#include "fx/subject/moving_mask.h"
#include "fx/subject/stage_people_gl.h"
#include "fx/subject/subject_exchange.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace fx {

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

constexpr int kSubjectSlots = 3; // readbacks of an effect that captures only for an idle worker
constexpr int kSubjectRingSlots = kCaptureRingSlots; // of one that captures every frame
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
    // to kStageMaxRegions people, each in a square region around them that the square network
    // analyses zoomed (the whole frame only where no region is), and tiles look for people the
    // whole frame misses; off (the default), every capture is of the whole frame.
    void setTracksPeople(bool on) { tracksPeople_ = on; }

    // Host GL thread, before the worker starts: on, the worker's networks run on the widest
    // kernels the processor has; off (the default), on the exact baseline ones.
    void setFastNetworks(bool on) { fastNetworks_ = on; }

    // Host GL thread, every frame before process() (whether or not process() runs): the "Timing"
    // element the effect's frame asks for (SubjectTiming). This alone decides what "Delay
    // Picture" changes: each capture's input picture is kept until its result has been shown
    // (off frees them at once), the mask is drawn where it was made, guided by that picture, and
    // people are followed in the whole frame only (a region's capture is another picture).
    void setTiming(int32_t timing) { setDelayPicture(timing == kTimingDelayPicture); }
    void setDelayPicture(bool on) { moving_.setDelayPicture(on); }
    bool delaysPicture() const { return moving_.delayPicture(); }
    // Host GL thread, after process(): the picture to draw in place of the live input (full
    // size, uv 0..1, premultiplied RGBA8, same size as the frame): the one whose analysis the
    // current mask shows, while "Delay Picture" keeps it; 0 for the live input (Live, no result
    // yet, a resize...).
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

    // ---- Steps of process() and releaseGL(); host GL thread (subject_gl.cpp).
    // Hands the lowest-numbered completed readback to an idle worker; frees every completed slot.
    void harvestReadbacks();
    // Capturing every frame: starts the readback deferred from the last frame, then hands the
    // newest completed readback over as the one pending frame (replacing an older pending one).
    void harvestRing();
    // The slot's readback has finished since the last look: its fence is deleted, the slot free.
    bool readbackDone(int slot);
    // Maps the slot's readback and makes it the pending frame; false when the map failed (or,
    // tracking people, another turn's capture still waits for the worker).
    bool handOver(int slot);
    // What was kept for these captures goes: none of them will be analysed or shown.
    void drop(const DroppedCaptures& dropped);
    // The slot for this frame's capture: a free one, or (capturing every frame) the oldest one
    // still in flight, whose readback is abandoned; -1 for none.
    int captureSlot();
    // Renders the analysis image (and the face crop, or a region's turn) and starts its readback
    // into the slot (or, capturing every frame, leaves the readback to the next frame).
    void capture(int slot, uint32_t inputTexture, const float uvMax[2], bool faceWanted, double now,
                 const SubjectExchange::Followed& followed, uint32_t hostFbo);
    // Starts the readback of the slot's capture from the analysis targets and sets its fence.
    void startReadback(int slot);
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
    // Tracking people: every person and region mask goes (a resize, a switch of "Person" or
    // "Timing", initGL); the worker forgets its people before its next frame.
    void forgetPeople();
    // Deletes the fences and the pixel-pack buffers.
    void releaseReadbacks();

    // ---- Host GL thread only.
    Program downProgram_;
    Program refineProgram_;
    Program alphaProgram_;
    ScreenTriangle triangle_;
    RenderTarget downTarget_;
    RenderTarget faceTarget_;
    RenderTarget maskTarget_;
    Texture netMask_;
    Texture white_;
    uint32_t packBuffers_[kSubjectRingSlots] = {};
    void* fences_[kSubjectRingSlots] = {}; // GLsync; null = the readback is done or never started
    int slotCount_ = kSubjectSlots;        // pixel-pack buffers made by initGL
    int32_t slotWidth_[kSubjectRingSlots] = {};
    int32_t slotHeight_[kSubjectRingSlots] = {};
    float slotRoi_[kSubjectRingSlots][4] = {};
    bool slotHasFace_[kSubjectRingSlots] = {};
    double lastCapture_ = -1.0;
    bool ready_ = false;
    int32_t downWidth_ = 256;
    int32_t downHeight_ = 144;
    SubjectInfo target_;          // the last result taken over
    uint64_t consumedSerial_ = 0; // resultSerial of that result
    SubjectInfo current_;         // eased towards target_; what the effect gets
    bool hasResult_ = false;
    std::thread worker_; // started and joined here; the worker runs workerLoop

    // What each capture is (every path), and the parts an effect opts into.
    CaptureRing ring_;
    bool captureInFlight_ = false;
    bool fastNetworks_ = false; // read by the worker, written only before it starts
    MovingMask moving_;         // capturing every frame
    bool tracksPeople_ = false;
    bool stage_ = false; // tracking people this frame: tracksPeople_, and live
    StagePeopleGL people_;
    uint64_t captureSerial_ = 0; // of the last capture; the first is 1
    uint64_t frameSerial_ = 0;   // of this frame's capture, 0 when it made none
    uint64_t maskTaken_ = 0;     // the exchange's maskSerial of the mask in netMask_
    bool newResult_ = false;     // this frame took a new mask over
    // Capturing every frame: the newest handed-over whole-frame capture showed transparency.
    bool inputAlphaSeen_ = false;
    bool maskFromResult_ = false; // the mask target shows a result (not alpha, not empty)
    int32_t frameWidth_ = 0;      // of the last processed frame
    int32_t frameHeight_ = 0;
    int32_t lastMode_ = -1;
    bool resumed_ = false;  // this frame follows a pause (or a clock that went back)
    double lastNow_ = -1.0; // host time of the last frame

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
        float frameAspect = 16.0f / 9.0f; // of the host's frames; the worker reads it
        // The worker's newest result: person mask (rows bottom up), numbers, serial.
        std::vector<uint8_t> maskBytes;
        int32_t maskWidth = 0;
        int32_t maskHeight = 0;
        SubjectInfo published;
        uint64_t resultSerial = 0;
        float faceRoi[4] = {0.35f, 0.55f, 0.3f, 0.3f}; // where the next face crop is taken
        // The opt-in parts' data: the tag of the handed-over capture, the people followed.
        SubjectExchange exchange;
    };
    std::mutex mutex_;
    std::condition_variable wake_; // the worker waits on it for a frame or stop
    Shared shared_;                // guarded by mutex_
};

} // namespace fx
