// The subject analysis for effects that set UsesSubject: a GL-thread half (capture, readback,
// result intake, easing, mask pass; subject_gl.cpp) and a worker thread that runs the networks
// and the measurements (subject_worker.cpp). The two meet only in Shared, under mutex_: the host
// GL thread hands a captured frame over (framePending) and wakes the worker; the worker takes it
// (workerBusy), analyses it without the lock and publishes mask and numbers with a new
// resultSerial, which the host GL thread takes over on a later frame.
#pragma once

#include "fx/frame.h"
#include "fx/gl/program.h"
#include "fx/gl/render_target.h"
#include "fx/gl/screen_triangle.h"
#include "fx/gl/texture.h"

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

constexpr int kSubjectSlots = 3;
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

    // Host GL thread, before process(): with on, the next frame is captured while the worker
    // still analyses one and handed over the moment it is done (more results a second, each a
    // little older); off (the default), a capture waits for an idle worker.
    void setCaptureInFlight(bool on) { captureInFlight_ = on; }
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
    // Renders the analysis image (and the face crop) and starts its readback into the slot.
    void capture(int slot, uint32_t inputTexture, const float uvMax[2], bool faceWanted, double now,
                 uint32_t hostFbo);
    // Takes the worker's newest result over: uploads its mask, moves target_ (and current_).
    void takeResult();
    // Moves current_ towards target_ by dt seconds.
    void ease(double dt);
    // Draws the w x h subject mask from the input's alpha or from the refined person mask.
    void renderMask(uint32_t inputTexture, const float uvMax[2], int32_t w, int32_t h, int32_t mode,
                    float edgeSoft, uint32_t hostFbo);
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
    uint32_t packBuffers_[kSubjectSlots] = {};
    void* fences_[kSubjectSlots] = {}; // GLsync; null = the readback is done or never started
    // A finished readback kept for the busy worker (capture in flight); the slot is not free.
    bool held_[kSubjectSlots] = {};
    bool captureInFlight_ = false;
    int32_t slotWidth_[kSubjectSlots] = {};
    int32_t slotHeight_[kSubjectSlots] = {};
    float slotRoi_[kSubjectSlots][4] = {};
    bool slotHasFace_[kSubjectSlots] = {};
    double lastCapture_ = -1.0;
    bool ready_ = false;
    int32_t downWidth_ = 256;
    int32_t downHeight_ = 144;
    SubjectInfo target_;          // the last result taken over
    uint64_t consumedSerial_ = 0; // resultSerial of that result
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
        float frameAspect = 16.0f / 9.0f; // of the host's frames; the worker reads it
        // The worker's newest result: person mask (rows bottom up), numbers, serial.
        std::vector<uint8_t> maskBytes;
        int32_t maskWidth = 0;
        int32_t maskHeight = 0;
        SubjectInfo published;
        uint64_t resultSerial = 0;
        float faceRoi[4] = {0.35f, 0.55f, 0.3f, 0.3f}; // where the next face crop is taken
    };
    std::mutex mutex_;
    std::condition_variable wake_; // the worker waits on it for a frame or stop
    Shared shared_;                // guarded by mutex_
};

} // namespace fx
