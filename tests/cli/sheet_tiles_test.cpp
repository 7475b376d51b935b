// Reads a contact sheet that qorfx-host wrote and finds its tiles without knowing the layout:
// columns and rows of the background colour separate them, the tallest runs of rows between
// separators are the pictures and the shorter ones their labels. Every tile must differ from
// every other, so each combination of values really reached the plug-in.
// Usage: cli_sheet_tiles_test SHEET.png COLUMNS ROWS
#include "host/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

std::string gSheet;
int gColumns = 0;
int gRows = 0;

struct Span {
    int start = 0;
    int length = 0;
};

// Runs of consecutive false entries.
std::vector<Span> runsOfContent(const std::vector<bool>& isBackground) {
    std::vector<Span> runs;
    for (int i = 0; i < int(isBackground.size()); ++i) {
        if (isBackground[size_t(i)]) {
            continue;
        }
        if (runs.empty() || runs.back().start + runs.back().length != i) {
            runs.push_back({i, 0});
        }
        ++runs.back().length;
    }
    return runs;
}

bool samePixel(const uint8_t* a, const uint8_t* b) {
    return std::memcmp(a, b, 4) == 0;
}

TEST(ContactSheet, HasOneLabelledTileForEveryCombinationAndNoTwoTilesAlike) {
    host::Image sheet;
    std::string error;
    ASSERT_TRUE(host::loadImage(gSheet, sheet, error)) << error;
    const uint8_t* background = sheet.pixel(0, 0);

    std::vector<bool> columnIsBackground(size_t(sheet.width), true);
    std::vector<bool> rowIsBackground(size_t(sheet.height), true);
    for (int y = 0; y < sheet.height; ++y) {
        for (int x = 0; x < sheet.width; ++x) {
            if (!samePixel(sheet.pixel(x, y), background)) {
                columnIsBackground[size_t(x)] = false;
                rowIsBackground[size_t(y)] = false;
            }
        }
    }
    const std::vector<Span> columns = runsOfContent(columnIsBackground);
    const std::vector<Span> rowRuns = runsOfContent(rowIsBackground);
    ASSERT_FALSE(rowRuns.empty());
    const int tileHeight =
        std::max_element(rowRuns.begin(), rowRuns.end(), [](const Span& a, const Span& b) {
            return a.length < b.length;
        })->length;
    std::vector<Span> rows;
    int labelRuns = 0;
    for (const Span& run : rowRuns) {
        if (run.length == tileHeight) {
            rows.push_back(run);
        } else {
            ++labelRuns;
        }
    }
    ASSERT_EQ(int(columns.size()), gColumns) << "tile columns";
    ASSERT_EQ(int(rows.size()), gRows) << "tile rows";
    EXPECT_GE(labelRuns, gRows) << "every row of tiles has labels under it";

    // Tiles told apart by a 64-bit FNV-1a hash of their pixels.
    std::set<uint64_t> distinct;
    for (const Span& row : rows) {
        for (const Span& column : columns) {
            uint64_t hash = 14695981039346656037ull;
            for (int y = row.start; y < row.start + row.length; ++y) {
                const uint8_t* first = sheet.pixel(column.start, y);
                for (size_t i = 0; i < size_t(column.length) * 4; ++i) {
                    hash = (hash ^ first[i]) * 1099511628211ull;
                }
            }
            distinct.insert(hash);
        }
    }
    EXPECT_EQ(int(distinct.size()), gColumns * gRows) << "tiles that look the same as another";
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SHEET.png COLUMNS ROWS\n", argv[0]);
        return 2;
    }
    gSheet = argv[1];
    gColumns = std::atoi(argv[2]);
    gRows = std::atoi(argv[3]);
    return RUN_ALL_TESTS();
}
