/*
 * Builds the test helpers: Input adds a 1 x 1 white mask texture to the input, frameFor points a
 * frame at both with uvMax set to the used share of the texture, FloatTarget draws into an RGBA32F
 * target and reads it back, and Probe makes a PassEffect from a body and runs initGL once in its
 * constructor, whose result ready() reports.
 */
#include "tests/effect/effect_probe.h"

#include "fx/gl/gl_state.h"
#include "tests/support/gl_test_support.h"

namespace effecttest {

namespace {

// Kept at namespace scope so frames that point at it stay valid after frameFor returns.
const fx::SubjectInfo kDefaultSubject{};

} // namespace

Input::Input(int width, int height, const std::vector<float>& rgba, bool linear, int usedW,
             int usedH)
    : InputTexture(width, height, rgba, linear, usedW, usedH) {
    const unsigned char white = 255;
    mask.create(1, 1, GL_R8, true, false, &white);
}

fx::Frame frameFor(int w, int h, const Input& input, const float* values) {
    fx::Frame frame;
    frame.width = w;
    frame.height = h;
    frame.inputTexture = input.texture.id;
    // The share of the texture the frame uses: 12 of 16 texels gives 0.75.
    frame.uvMax[0] = static_cast<float>(input.usedWidth) / static_cast<float>(input.texture.width);
    frame.uvMax[1] =
        static_cast<float>(input.usedHeight) / static_cast<float>(input.texture.height);
    frame.maskTexture = input.mask.id;
    frame.subject = &kDefaultSubject;
    frame.values = values;
    frame.mix = 1.0f;
    return frame;
}

void FloatTarget::draw(fx::Effect& effect, fx::Frame frame) {
    target_.ensure(frame.width, frame.height, GL_RGBA32F, false, false);
    frame.hostFbo = target_.fbo;
    effect.render(frame);
    fx::resetGLState();
}

std::vector<Pixel> FloatTarget::render(fx::Effect& effect, const fx::Frame& frame) {
    draw(effect, frame);
    const std::vector<float> raw = gltest::readRGBA(0, 0, frame.width, frame.height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    std::vector<Pixel> pixels(raw.size() / 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = {raw[i * 4], raw[i * 4 + 1], raw[i * 4 + 2], raw[i * 4 + 3]};
    }
    return pixels;
}

// info_ is declared before effect_, so it is built first and can be handed to the effect.
Probe::Probe(const char* body, int paramCount)
    : info_{"Prob", "probe", "probe", "", 0, nullptr, paramCount, nullptr}, effect_(info_, body) {
    ready_ = effect_.initGL();
}

} // namespace effecttest
