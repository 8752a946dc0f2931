// Reads the markers of a JPEG file up to its scan, for checks of tables, frame and sampling, and the
// tables a baseline encoder is expected to write.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zorbel::appfunc::test {

struct JpegComponent {
    int id = 0;
    int sampling = 0;  // horizontal << 4 | vertical
    int table = 0;
};

struct JpegHuffmanTable {
    int table_class = 0;  // 0 DC, 1 AC
    int id = 0;
    std::array<std::uint8_t, 16> counts{};
    std::vector<std::uint8_t> values;
};

struct JpegMarkers {
    bool jfif = false;
    std::vector<int> frame_markers;  // every SOFn marker met (0xC0 is baseline)
    int precision = 0;
    int width = 0;
    int height = 0;
    std::vector<JpegComponent> components;
    // Quantisation tables by id, in natural (row by row) order.
    std::array<std::optional<std::array<int, 64>>, 4> quant;
    std::vector<JpegHuffmanTable> huffman;
    bool ends_with_eoi = false;
};

// Fails (with a text) on a file that is not a well-formed JPEG up to its first scan.
std::optional<JpegMarkers> inspect_jpeg(const std::vector<std::uint8_t>& file, std::string& error);

// The example tables of the JPEG standard, natural order.
extern const std::array<int, 64> kLuminanceTable;
extern const std::array<int, 64> kChrominanceTable;

// The standard's table scaled for a quality of 1..100, limited to 1..255.
std::array<int, 64> scaled_table(const std::array<int, 64>& table, int quality);

// The counts of code lengths of the standard's four Huffman tables.
extern const std::array<std::uint8_t, 16> kDcLuminanceCounts;
extern const std::array<std::uint8_t, 16> kDcChrominanceCounts;
extern const std::array<std::uint8_t, 16> kAcLuminanceCounts;
extern const std::array<std::uint8_t, 16> kAcChrominanceCounts;

// A baseline JFIF file of the given size: components 1, 2, 3 sampled 1x1, the standard tables
// scaled for `quality` (1..100) and the standard Huffman tables.
::testing::AssertionResult is_standard_baseline_jpeg(const std::vector<std::uint8_t>& file, int quality,
                                                     int width, int height);

}  // namespace zorbel::appfunc::test
