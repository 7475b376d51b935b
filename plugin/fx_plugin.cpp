#include "plugin/fx_plugin.h"

#include "fx/gl/gl_state.h"
#include "fx/shader_build.h"
#include "plugin/log.h"
#include "plugin/param_display.h"
#include "plugin/param_list.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// At or below this "Mix" the input is drawn unchanged and the effect is not called.
constexpr float kPassThroughMix = 0.002f;

constexpr const char* kCopyBody =
    "\nin vec2 vUV;\nout vec4 fragColor;\nuniform sampler2D uIn;\nuniform vec2 uMax;\nvoid main() "
    "{ vec2 halfTexel = 0.5 / vec2( textureSize( uIn, 0 ) ); fragColor = texture( uIn, clamp( "
    "clamp( vUV, vec2( 0.0 ), vec2( 1.0 ) ) * uMax, halfTexel, uMax - halfTexel ) ); }\n";

FFUInt32 colourParamType(uint32_t kind) {
    return kind == fx::kParamRed     ? FF_TYPE_RED
           : kind == fx::kParamGreen ? FF_TYPE_GREEN
                                     : FF_TYPE_BLUE;
}

const char* textOrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

} // namespace

FxPlugin::FxPlugin(const fx::EffectInfo& info, ClockFunction clock)
    : info_(info), clock_(clock != nullptr ? clock : &fx::steadyClockSeconds) {
    SetMinInputs(1);
    SetMaxInputs(1);
    declareParameters();
    effect_.reset(info_.create != nullptr ? info_.create() : nullptr);
}

FxPlugin::~FxPlugin() {
    effect_.reset();
    // Only the cache's memory: the program itself went with DeInitGL, in the host's context.
    std::vector<fx::Program::CachedUniform>().swap(copy_.cache);
    // The members follow: the subject (joining its worker, if one ever ran), then the parameters.
}

void FxPlugin::declareParameters() {
    fx::ParamList list = fx::buildParamList(info_);
    descs_ = std::move(list.descs);
    mixIndex_ = list.mix;
    personIndex_ = list.person;
    edgeSoftIndex_ = list.edgeSoft;
    timingIndex_ = list.timing;
    values_ = std::make_unique<std::atomic<float>[]>(descs_.size());
    frameValues_.assign(descs_.size(), 0.0f);
    elementCounts_.assign(descs_.size(), 0);

    for (size_t i = 0; i < descs_.size(); ++i) {
        const fx::ParamDesc& desc = descs_[i];
        const auto index = static_cast<FFUInt32>(i);
        const char* name = textOrEmpty(desc.name);
        values_[i].store(desc.defaultValue, std::memory_order_relaxed);
        switch (desc.kind) {
        case fx::kParamStandard:
            SetParamInfof(index, name, FF_TYPE_STANDARD);
            // The declaration clamps the default into 0..1; the record keeps it as written.
            FindParamInfo(index)->defaultFloat = desc.defaultValue;
            break;
        case fx::kParamRed:
        case fx::kParamGreen:
        case fx::kParamBlue:
            SetParamInfof(index, name, colourParamType(desc.kind));
            FindParamInfo(index)->defaultFloat = desc.defaultValue;
            break;
        case fx::kParamToggle:
            SetParamInfo(index, name, FF_TYPE_BOOLEAN, desc.defaultValue > 0.5f);
            break;
        case fx::kParamEvent:
            SetParamInfo(index, name, FF_TYPE_EVENT, false);
            break;
        case fx::kParamOption: {
            const std::vector<std::string> names = fx::splitOptions(desc.options);
            elementCounts_[i] = static_cast<uint32_t>(names.size());
            SetOptionParamInfo(index, name, elementCounts_[i], desc.defaultValue);
            for (size_t e = 0; e < names.size(); ++e) {
                SetParamElementInfo(index, static_cast<FFUInt32>(e), names[e].c_str(),
                                    static_cast<float>(e));
            }
            break;
        }
        default:
            continue; // an unknown kind keeps its value slot but is not offered to the host
        }
        if (desc.group != nullptr && desc.group[0] != '\0') {
            SetParamGroup(index, desc.group);
        }
    }
}

FFResult FxPlugin::InitGL(const FFGLViewportStruct* viewport) {
    fx::flushLog();
    if (viewport != nullptr) {
        currentViewport = *viewport;
    }
    fx::drainGLErrors();
    try {
        glReady_ = viewport != nullptr && initAllGL();
    } catch (...) {
        // Memory ran out (a shader text, a uniform cache): a failed initialisation like any other.
        glReady_ = false;
    }
    fx::resetGLState();
    if (glReady_) {
        return FF_SUCCESS;
    }
    fx::log("%s: GL init failed", textOrEmpty(info_.name));
    return FF_FAIL;
}

bool FxPlugin::initAllGL() {
    if (!triangle_.ensure()) {
        return false;
    }
    if (!fx::linkPass(copy_, kCopyBody, "copy", {"uIn", "uMax"})) {
        return false;
    }
    // Effects that use no subject mask sample this instead: everything is subject.
    const unsigned char white = 255;
    if (!defaultMask_.create(1, 1, GL_R8, true, false, &white)) {
        return false;
    }
    // An effect record whose factory made nothing cannot render: that fails here too.
    if (effect_ == nullptr || !effect_->initGL()) {
        return false;
    }
    // The subject analysis gets GL objects only for an effect that uses it.
    subject_.setCaptureInFlight((info_.flags & fx::CaptureInFlight) != 0);
    subject_.setFastNetworks((info_.flags & fx::FastNetworks) != 0);
    subject_.setTracksPeople((info_.flags & fx::CaptureInFlight) != 0 &&
                             (info_.flags & fx::TracksPeople) != 0);
    return (info_.flags & fx::UsesSubject) == 0 || subject_.initGL();
}

FFResult FxPlugin::DeInitGL() {
    if (effect_ != nullptr) {
        effect_->deinitGL();
    }
    subject_.releaseGL(); // stops its worker first; nothing to do when it never started
    copy_.release();
    triangle_.release();
    defaultMask_.release();
    glReady_ = false;
    return FF_SUCCESS;
}

FFResult FxPlugin::ProcessOpenGL(ProcessOpenGLStruct* data) {
    fx::flushLog();
    // Host input is checked here, before any GL call; the frame path trusts it afterwards.
    if (!glReady_ || effect_ == nullptr || data == nullptr || data->numInputTextures == 0 ||
        data->inputTextures == nullptr || data->inputTextures[0] == nullptr) {
        return FF_FAIL;
    }
    const FFGLTextureStruct& input = *data->inputTextures[0];
    if (input.Handle == 0 || input.HardwareWidth == 0 || input.HardwareHeight == 0) {
        return FF_FAIL;
    }

    const double now = clock_();
    const fx::FrameClock::Tick tick = clockState_.tick(now);
    const auto width = static_cast<int32_t>(currentViewport.width);
    const auto height = static_cast<int32_t>(currentViewport.height);
    if (width <= 0 || height <= 0) {
        return FF_FAIL;
    }

    fx::Frame frame;
    frame.width = width;
    frame.height = height;
    frame.time = tick.time;
    frame.dt = tick.dt;
    frame.frameIndex = static_cast<int64_t>(frameCounter_++);
    const BeatInfo beatNow = beat(); // one pair, however the host's threads interleave
    frame.bpm = beatNow.bpm;
    frame.barPhase = beatNow.barPhase;
    frame.inputTexture = input.Handle;
    // The host may hand over a texture larger than the frame it holds.
    frame.uvMax[0] = static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth);
    frame.uvMax[1] = static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight);
    frame.maskTexture = defaultMask_.id;
    frame.subjectOn = false;
    frame.subject = &subject_.current();
    frame.hostFbo = data->HostFBO;
    for (size_t i = 0; i < frameValues_.size(); ++i) {
        frameValues_[i] = values_[i].load(std::memory_order_relaxed);
    }
    frame.values = frameValues_.data();
    frame.mix = frameValues_[static_cast<size_t>(mixIndex_)];

    FFResult result = FF_SUCCESS;
    try {
        renderFrame(frame, now);
    } catch (...) {
        // Memory ran out inside the frame (the first effect frame still fills uniform caches):
        // the frame fails, and nothing of it may stay bound for the host. Every finished frame
        // leaves the viewport on the frame; a broken one may have stopped on a smaller pass.
        result = FF_FAIL;
        glViewport(0, 0, width, height);
    }
    fx::resetGLState();
    // The host draws its next layer into its own framebuffer.
    glBindFramebuffer(GL_FRAMEBUFFER, frame.hostFbo);
    return result;
}

void FxPlugin::renderFrame(fx::Frame& frame, double now) {
    const bool subjectWanted =
        (info_.flags & fx::UsesSubject) != 0 && effect_->wantsSubject(frame.values);
    if ((info_.flags & fx::UsesSubject) != 0) {
        // Options are stored unrounded; an element is the nearest one, halves upwards. The
        // analysis decides what the element changes, also on frames it does not run.
        const int32_t timing =
            subjectWanted && timingIndex_ >= 0
                ? static_cast<int32_t>(std::lround(frame.values[static_cast<size_t>(timingIndex_)]))
                : fx::kTimingLive;
        subject_.setTiming(timing);
    }
    if (frame.mix <= kPassThroughMix) {
        // A picture kept for the mask is passed through as well, so that fading "Mix" out never
        // jumps between two moments of the clip.
        if (subjectWanted && subject_.delaysPicture()) {
            runSubjectStep(frame, now);
        }
        passThrough(frame);
        bypassed_ = true;
        return;
    }
    if (bypassed_) {
        effect_->resume();
        bypassed_ = false;
    }
    if (subjectWanted) {
        runSubjectStep(frame, now);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, frame.hostFbo);
    glViewport(0, 0, frame.width, frame.height);
    effect_->render(frame);
}

void FxPlugin::runSubjectStep(fx::Frame& frame, double now) {
    const auto mode =
        static_cast<int32_t>(std::lround(frame.values[static_cast<size_t>(personIndex_)]));
    const float edgeSoft = frame.values[static_cast<size_t>(edgeSoftIndex_)];
    const bool wantFace = (info_.flags & fx::WantsFace) != 0;
    subject_.process(frame.inputTexture, frame.uvMax, frame.width, frame.height, mode, edgeSoft,
                     wantFace, now, frame.dt, frame.hostFbo);
    const uint32_t mask = subject_.maskTexture();
    // Without a mask target (whole frame, or one the driver refused) everything is subject.
    frame.maskTexture = mask != 0 ? mask : subject_.whiteTexture();
    frame.subjectOn = mode != fx::kSubjectWholeFrame;
    // The picture the analysis asks to draw: the effect, "Mix" and the pass-through all draw it
    // in place of the live input.
    const uint32_t delayed = subject_.delayedPicture();
    if (delayed != 0) {
        frame.inputTexture = delayed;
        frame.uvMax[0] = 1.0f;
        frame.uvMax[1] = 1.0f;
    }
}

void FxPlugin::passThrough(const fx::Frame& frame) {
    glBindFramebuffer(GL_FRAMEBUFFER, frame.hostFbo);
    glViewport(0, 0, frame.width, frame.height);
    glDisable(GL_BLEND);
    glUseProgram(copy_.id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, frame.inputTexture);
    copy_.setInt("uIn", 0);
    copy_.setVec2("uMax", frame.uvMax[0], frame.uvMax[1]);
    triangle_.draw();
}

char* FxPlugin::GetParameterDisplay(FFUInt32 index) {
    display_[0] = '\0';
    if (index < descs_.size()) {
        fx::formatParamDisplay(descs_[index], values_[index].load(std::memory_order_relaxed),
                               display_, sizeof(display_));
    }
    return display_;
}

FFResult FxPlugin::SetFloatParameter(FFUInt32 index, float value) {
    if (index >= descs_.size() || !std::isfinite(value)) {
        return FF_FAIL;
    }
    float high = 1.0f;
    if (descs_[index].kind == fx::kParamOption) {
        // Options keep the element index as given, not rounded: the effect rounds.
        high = static_cast<float>(std::max<uint32_t>(elementCounts_[index], 1) - 1);
    }
    values_[index].store(std::clamp(value, 0.0f, high), std::memory_order_relaxed);
    return FF_SUCCESS;
}

FFResult FxPlugin::SetTextParameter(FFUInt32, const char*) {
    return FF_FAIL; // no parameter of this plug-in carries text
}

float FxPlugin::GetFloatParameter(FFUInt32 index) {
    return index < descs_.size() ? values_[index].load(std::memory_order_relaxed) : 0.0f;
}

char* FxPlugin::GetTextParameter(FFUInt32) {
    emptyText_[0] = '\0';
    return emptyText_;
}

void FxPlugin::SetBeatInfo(float newBpm, float newBarPhase) {
    // A value the host got wrong keeps the stored one; the pair is stored as one.
    BeatInfo next = beat();
    if (std::isfinite(newBpm) && newBpm > 0.0f && newBpm < 1000.0f) {
        next.bpm = newBpm;
    }
    if (std::isfinite(newBarPhase) && std::fabs(newBarPhase) < 1.0e6f) {
        // The position within the bar: -0.25 is three quarters into the previous bar.
        const float fraction = newBarPhase - std::floor(newBarPhase);
        next.barPhase = fraction >= 0.0f && fraction < 1.0f ? fraction : 0.0f;
    }
    storeBeat(next);
}
