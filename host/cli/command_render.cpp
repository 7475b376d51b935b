// render: one picture through the effect, after a pre-roll and optionally several frames paced
// in real time.
#include "host/cli/cli_error.h"
#include "host/cli/commands.h"
#include "host/cli/effect_run.h"
#include "host/cli/input_picture.h"
#include "host/cli/interrupt.h"
#include "host/cli/output_file.h"
#include "host/cli/output_pixels.h"
#include "host/cli/parameter_values.h"
#include "host/cli/preroll.h"
#include "host/cli/session.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace host::cli {

namespace {

// Used only when --size is absent, so the test card then comes out 1280x720; with --size the card
// is loaded at the requested size.
constexpr int kCardWidth = 1280; // the test card's size when --size is not given
constexpr int kCardHeight = 720;

} // namespace

// Validates the picture options and opens the output and plug-in before any rendering, so a bad
// option fails early. It then renders, reads the last frame, ends the run, and writes the file
// only after all of that succeeds. Returns 0, or kExitFailure when the run's state report fails;
// failures during the run are thrown.
int runRender(const Options& options) {
    const ImageFileType outputType = checkPictureOptions(options);
    OutputFile output(options.out);
    Session session;
    session.open(options.plugin, true);
    const std::vector<ParameterValue> values = session.parseParameters(options.params);
    // Without --size there is nothing to check yet; the size then comes from the loaded picture
    // and is checked once that is known.
    if (options.width > 0) {
        session.checkSize(options.width, options.height, "--size");
    }

    const Image content = loadInputPicture(options, options.width > 0 ? options.width : kCardWidth,
                                           options.height > 0 ? options.height : kCardHeight);
    // Hosts hand effects an input of the output's size.
    const int width = options.width > 0 ? options.width : content.width;
    const int height = options.height > 0 ? options.height : content.height;
    session.checkSize(width, height, "the picture");

    // resizedImage brings the content to width x height; without --size these equal the content's
    // own size.
    const Image input = resizedImage(content, width, height);
    EffectRun run(session, input, values);
    // What went to the plug-in, and what it makes of it.
    for (const ParameterValue& value : values) {
        // Text and file parameters carry their value in value.text, the others in value.number, so
        // each is printed from the field it actually uses.
        const bool isText =
            value.parameter->type == FF_TYPE_TEXT || value.parameter->type == FF_TYPE_FILE;
        std::printf("%s = %s (shows %s)\n", value.parameter->name.c_str(),
                    isText ? value.text.c_str() : formatNumber(value.number).c_str(),
                    shownText(session.plugin(), run.instance(), value).c_str());
    }
    preroll(run, input, prerollSeconds(options),
            options.fps.value_or(kPrerollRateWithoutOutputRate));
    const int frames = options.frames;
    // start is taken after the pre-roll, so pacing counts from the first rendered frame: with
    // --fps 30, frame 3 is released at start + 0.1 s, and frame 0 goes at once.
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    std::string error;
    // The loop stops at the first failed frame or on an interrupt; with frames 0 no frame is
    // processed and ok stays true.
    for (int frame = 0; frame < frames && ok && !interrupted(); ++frame) {
        if (options.fps && frame > 0) {
            std::this_thread::sleep_until(start +
                                          std::chrono::duration<double>(frame / *options.fps));
        }
        ok = run.process();
        printPluginLog();
        if (!ok) {
            error = "the plug-in failed frame " + std::to_string(frame + 1);
        }
    }
    // The output is read while the run is still open, before finish().
    Image picture;
    if (ok) {
        picture = run.instance().readOutput();
    }
    // finish() runs on every path past the loop, before either exception below is thrown.
    run.finish();
    if (interrupted()) {
        throw failure(std::string(interruptReason()) + "; no output written");
    }
    if (!ok) {
        throw failure(error);
    }
    // PNG keeps full alpha, JPEG gets none; options.flatten picks a backdrop to composite over
    // instead.
    OutputPixels pixels(outputType == ImageFileType::Png ? FileAlpha::Full : FileAlpha::None,
                        options.flatten);
    pixels.convert(picture);
    pixels.warnIfFlattened(options.out);
    savePicture(output.temporaryPath(), options.out, picture, outputType, options.quality);
    output.commit();
    std::printf("wrote %s (%dx%d, %d frame%s)\n", options.out.c_str(), width, height, frames,
                frames == 1 ? "" : "s");
    return run.reportState() ? 0 : kExitFailure;
}

} // namespace host::cli
