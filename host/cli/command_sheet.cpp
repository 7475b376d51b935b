// sheet: a contact sheet of the effect over the combinations of one or more parameters. The
// first --vary runs along the columns, the others down the rows; every tile is labelled with
// what the plug-in displays for its values. The sheet is composed top row first and flipped
// for saving.
#include "host/cli/cli_error.h"
#include "host/cli/commands.h"
#include "host/cli/counted.h"
#include "host/cli/effect_run.h"
#include "host/cli/input_picture.h"
#include "host/cli/interrupt.h"
#include "host/cli/label_font.h"
#include "host/cli/output_file.h"
#include "host/cli/output_pixels.h"
#include "host/cli/parameter_values.h"
#include "host/cli/preroll.h"
#include "host/cli/session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace host::cli {

namespace {

// Caps the product of all --vary list sizes.
constexpr int kMaxTiles = 1000;
constexpr int kGap = 6; // between tiles and around the sheet
// RGBA bytes written into every sheet pixel before the tiles are drawn; gaps and label strips keep
// this colour.
constexpr std::array<uint8_t, 4> kBackground{30, 30, 30, 255};
constexpr std::array<uint8_t, 3> kLabelColour{230, 230, 230};

// Sheet geometry: each cell is a tile, its label strip below it, and one trailing gap. The sheet
// adds a leading gap, so every tile has a gap on both sides.
struct Layout {
    int tileWidth = 0;
    int tileHeight = 0;
    int labelHeight = 0; // below each tile
    int columns = 0;
    int rows = 0;
    int cellWidth() const { return tileWidth + kGap; }
    int cellHeight() const { return tileHeight + labelHeight + kGap; }
};

// The value of each variation in tile t (reading order): the first variation changes fastest.
std::vector<const ParameterValue*>
tileValues(const std::vector<std::vector<ParameterValue>>& variations, size_t t) {
    std::vector<const ParameterValue*> values;
    for (const std::vector<ParameterValue>& variation : variations) {
        // Mixed-radix decoding of t: with lists of 3 and 2 values, t = 4 picks element 4 % 3 = 1
        // of the first list. t then becomes 1 and picks element 1 % 2 = 1 of the second, so the
        // first list repeats along each row of 3 columns.
        values.push_back(&variation[t % variation.size()]);
        t /= variation.size();
    }
    return values;
}

// Copies the tile into the sheet at (left, top), 4 bytes per pixel, flipping its rows. The
// caller's layout keeps the tile inside the sheet.
void blit(Image& sheet, const Image& tile, int left, int top) {
    // The tile comes from GL, bottom row first; the sheet is top row first.
    for (int y = 0; y < tile.height; ++y) {
        std::memcpy(sheet.pixel(left, top + y), tile.pixel(0, tile.height - 1 - y),
                    size_t(tile.width) * 4);
    }
}

} // namespace

// Parses the fixed and varied values and sizes the tiles and labels, then pre-rolls once. Each
// tile is rendered with its values, drawn into the sheet and labelled; the sheet is saved only
// after the run ends without an interrupt. Returns 0, or kExitFailure when the state report fails.
int runSheet(const Options& options) {
    const ImageFileType outputType = checkPictureOptions(options);
    if (options.vary.empty()) {
        throw usageError("sheet needs at least one --vary NAME or --vary NAME=a,b,c");
    }
    OutputFile output(options.out);
    Session session;
    session.open(options.plugin, true);
    const std::vector<ParameterValue> fixed = session.parseParameters(options.params);
    std::vector<std::vector<ParameterValue>> variations;
    // tileCount is the product of the list sizes; checking after each multiplication makes it
    // throw as soon as the product passes kMaxTiles, before further lists are multiplied in.
    size_t tileCount = 1;
    for (const std::string& argument : options.vary) {
        variations.push_back(session.parseVariation(argument));
        tileCount *= variations.back().size();
        if (tileCount > size_t(kMaxTiles)) {
            throw usageError("the --vary lists make more than " + std::to_string(kMaxTiles) +
                             " tiles; give fewer values");
        }
    }

    Layout layout;
    Image content;
    layout.tileWidth = options.tileWidth;
    // With the card, the tile size is settled first, with the height defaulting to 16:9 (320 wide
    // gives 180), and the card is made at that size. With a picture, the height follows its aspect
    // (320 wide from 4000x3000 gives 240), but is never below 1.
    if (options.card) {
        layout.tileHeight = options.tileHeight > 0 ? options.tileHeight : layout.tileWidth * 9 / 16;
        session.checkSize(layout.tileWidth, layout.tileHeight, "--tile");
        content = loadInputPicture(options, layout.tileWidth, layout.tileHeight);
    } else {
        content = loadInputPicture(options, 0, 0);
        layout.tileHeight = options.tileHeight > 0
                                ? options.tileHeight
                                : std::max(1, layout.tileWidth * content.height / content.width);
        session.checkSize(layout.tileWidth, layout.tileHeight, "--tile");
    }
    LabelFont font;
    // The font size is a twelfth of the tile height, kept within 11..28: a 180-high tile gives 15.
    font.load(std::clamp(layout.tileHeight / 12, 11, 28));
    // One label line per variation plus one gap; the lines start half a gap below the tile.
    layout.labelHeight = int(variations.size()) * font.lineHeight() + kGap;
    layout.columns = int(variations.front().size());
    // This division is exact because tileCount is a product that includes the first list's size: 3
    // columns and 2 values in the second list give 2 rows.
    layout.rows = int(tileCount) / layout.columns;

    const Image input = resizedImage(content, layout.tileWidth, layout.tileHeight);
    // The pre-roll runs once with only the fixed values; each tile later reapplies them before its
    // own.
    EffectRun run(session, input, fixed);
    // Once for the instance, with the fixed values: every tile then starts from its result.
    preroll(run, input, prerollSeconds(options), kPrerollRateWithoutOutputRate);
    Image sheet(kGap + layout.columns * layout.cellWidth(),
                kGap + layout.rows * layout.cellHeight());
    for (size_t p = 0; p < sheet.rgba.size(); p += 4) {
        std::memcpy(&sheet.rgba[p], kBackground.data(), 4);
    }
    const int frames = options.frames;
    Image tile;
    for (size_t t = 0; t < tileCount && !interrupted(); ++t) {
        // The fixed values go first and the tile's values after, so a parameter both fixed and
        // varied takes the tile's value, and a value from the previous tile is reset.
        run.apply(fixed);
        const std::vector<const ParameterValue*> values = tileValues(variations, t);
        for (const ParameterValue* value : values) {
            run.apply(*value);
        }
        std::vector<std::string> labels;
        for (const ParameterValue* value : values) {
            // Labels are taken after applying, from the plug-in's own display text for each value.
            labels.push_back(value->parameter->name + ": " +
                             shownText(session.plugin(), run.instance(), *value));
        }
        // Only the last of the rendered frames is kept; a failure throws, naming the tile by its
        // first label.
        for (int frame = 0; frame < frames; ++frame) {
            if (!run.process()) {
                throw failure("the plug-in failed the tile " + labels.front());
            }
        }
        printPluginLog();
        run.instance().readOutputInto(tile);
        // Tile t sits at column t % columns and row t / columns: with 3 columns, t = 4 is column
        // 1, row 1, at left kGap + cellWidth.
        const int left = kGap + int(t) % layout.columns * layout.cellWidth();
        const int top = kGap + int(t) / layout.columns * layout.cellHeight();
        blit(sheet, tile, left, top);
        for (size_t line = 0; line < labels.size(); ++line) {
            font.draw(sheet, left,
                      top + layout.tileHeight + kGap / 2 + int(line) * font.lineHeight(),
                      layout.tileWidth, labels[line], kLabelColour);
        }
    }
    // The run is ended before the interrupt check, so it also ends when an interrupted sheet is
    // discarded.
    run.finish();
    if (interrupted()) {
        throw failure(std::string(interruptReason()) + "; no output written");
    }
    // The sheet was built top row first; flipping it gives the bottom-row-first order that render
    // also hands on from readOutput.
    flipRows(sheet);
    OutputPixels pixels(outputType == ImageFileType::Png ? FileAlpha::Full : FileAlpha::None,
                        options.flatten);
    pixels.convert(sheet);
    pixels.warnIfFlattened(options.out);
    savePicture(output.temporaryPath(), options.out, sheet, outputType, options.quality);
    output.commit();
    // The count of tiles comes from the layout and matches tileCount, because the rows were
    // derived from it.
    const int tiles = layout.columns * layout.rows;
    std::printf("wrote %s (%s x %s of %dx%d tile%s)\n", options.out.c_str(),
                counted(layout.columns, "column").c_str(), counted(layout.rows, "row").c_str(),
                layout.tileWidth, layout.tileHeight, tiles == 1 ? "" : "s");
    return run.reportState() ? 0 : kExitFailure;
}

} // namespace host::cli
