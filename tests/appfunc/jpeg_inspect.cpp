/*
 * Walks a JPEG file segment by segment, from the start-of-image marker up to the start of scan. On
 * the way it collects the JFIF flag, quantisation tables, frame headers with their components, and
 * Huffman tables, and it notes whether the file ends with the end marker.
 * is_standard_baseline_jpeg builds on that parse, so it accepts only files that stop at a scan. It
 * requires exactly one baseline frame of the given size and three unsubsampled components. It also
 * requires the quantisation tables to equal the base tables scaled for the given quality, and the
 * Huffman tables to carry the expected code-length counts.
 */
#include "jpeg_inspect.hpp"

#include <algorithm>

namespace zorbel::appfunc::test {

// Luminance base table in row-by-row order. scaled_table turns it into the table expected at a
// given quality, which is then compared with table 0.
const std::array<int, 64> kLuminanceTable = {
    16, 11, 10, 16, 24,  40,  51,  61,   //
    12, 12, 14, 19, 26,  58,  60,  55,   //
    14, 13, 16, 24, 40,  57,  69,  56,   //
    14, 17, 22, 29, 51,  87,  80,  62,   //
    18, 22, 37, 56, 68,  109, 103, 77,   //
    24, 35, 55, 64, 81,  104, 113, 92,   //
    49, 64, 78, 87, 103, 121, 120, 101,  //
    72, 92, 95, 98, 112, 100, 103, 99};

const std::array<int, 64> kChrominanceTable = {
    17, 18, 24, 47, 99, 99, 99, 99,  //
    18, 21, 26, 66, 99, 99, 99, 99,  //
    24, 26, 56, 99, 99, 99, 99, 99,  //
    47, 66, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99};

// For each Huffman table, how many codes have each length from 1 to 16 bits. These are compared
// with the counts the encoder wrote.
const std::array<std::uint8_t, 16> kDcLuminanceCounts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const std::array<std::uint8_t, 16> kDcChrominanceCounts = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const std::array<std::uint8_t, 16> kAcLuminanceCounts = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const std::array<std::uint8_t, 16> kAcChrominanceCounts = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};

// Uses a scale of 5000/quality below 50 and 200-2*quality from 50 up, and each entry becomes
// (entry*scale+50)/100 clamped to 1..255. At quality 50 the scale is 100 and the table is
// unchanged. At 90 the scale is 20, so 16 becomes (320+50)/100=3. At 100 the scale is 0 and every
// entry clamps to 1.
std::array<int, 64> scaled_table(const std::array<int, 64>& table, int quality) {
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::array<int, 64> out{};
    for (std::size_t i = 0; i < 64; ++i) out[i] = std::clamp((table[i] * scale + 50) / 100, 1, 255);
    return out;
}

namespace {

// Position k of the zig-zag sequence is this index in row-by-row order.
constexpr std::array<int, 64> kZigZag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

}  // namespace

std::optional<JpegMarkers> inspect_jpeg(const std::vector<std::uint8_t>& f, std::string& error) {
    JpegMarkers m;
    // The file needs at least four bytes, starting FF D8, the start-of-image marker.
    if (f.size() < 4 || f[0] != 0xFF || f[1] != 0xD8) {
        error = "no SOI marker";
        return std::nullopt;
    }
    // The end marker is judged from the last two bytes alone, however far parsing gets.
    m.ends_with_eoi = f[f.size() - 2] == 0xFF && f[f.size() - 1] == 0xD9;
    std::size_t pos = 2;
    // Each segment is FF, a marker byte and a two-byte big-endian length that counts itself but
    // not the marker.
    while (pos + 4 <= f.size()) {
        if (f[pos] != 0xFF) {
            error = "expected a marker at " + std::to_string(pos);
            return std::nullopt;
        }
        const int marker = f[pos + 1];
        const std::size_t length = static_cast<std::size_t>(f[pos + 2]) << 8 | f[pos + 3];
        // For a segment at pos 2 with length 16, the body starts at 6 and the next marker sits at
        // 2+2+16=20.
        const std::size_t body = pos + 4, end = pos + 2 + length;
        if (length < 2 || end > f.size()) {
            error = "segment overruns the file";
            return std::nullopt;
        }
        // Seven bytes leave room for the length and five identifier bytes. Comparing five chars
        // against the literal includes its trailing NUL.
        if (marker == 0xE0 && length >= 7) {
            m.jfif = std::equal(f.begin() + body, f.begin() + body + 5, "JFIF");
        } else if (marker == 0xDB) {
            // A quantisation segment can pack several tables. Each is a precision/id byte, then 64
            // entries of one byte, or of two big-endian bytes when the precision nibble is set.
            // The entries are stored back in row order through kZigZag.
            for (std::size_t p = body; p < end;) {
                const int precision = f[p] >> 4, id = f[p] & 0x0F;
                ++p;
                std::array<int, 64> table{};
                for (int k = 0; k < 64; ++k) {
                    table[kZigZag[k]] = precision ? (f[p] << 8 | f[p + 1]) : f[p];
                    p += precision ? 2 : 1;
                }
                // Only tables with ids 0 to 3 are kept.
                if (id < 4) m.quant[id] = table;
            }
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            m.frame_markers.push_back(marker);
            m.precision = f[body];
            m.height = f[body + 1] << 8 | f[body + 2];
            m.width = f[body + 3] << 8 | f[body + 4];
            // Byte 5 of the body is the component count, followed by three bytes per component:
            // id, sampling byte and quantisation table number.
            for (int c = 0; c < f[body + 5]; ++c) {
                const std::size_t p = body + 6 + 3 * static_cast<std::size_t>(c);
                m.components.push_back({f[p], f[p + 1], f[p + 2]});
            }
        } else if (marker == 0xC4) {
            // A Huffman segment may hold several tables. Each is a class/id byte, sixteen length
            // counts, and as many symbol bytes as the counts add up to.
            for (std::size_t p = body; p < end;) {
                JpegHuffmanTable t;
                t.table_class = f[p] >> 4;
                t.id = f[p] & 0x0F;
                std::copy_n(f.begin() + p + 1, 16, t.counts.begin());
                std::size_t total = 0;
                for (auto c : t.counts) total += c;
                t.values.assign(f.begin() + p + 17, f.begin() + p + 17 + total);
                p += 17 + total;
                m.huffman.push_back(std::move(t));
            }
        } else if (marker == 0xDA) {
            // Parsing stops at the start of scan, and the entropy-coded data after it is not
            // walked.
            return m;
        }
        pos = end;
    }
    // The segments ran out without a scan.
    error = "no scan";
    return std::nullopt;
}

::testing::AssertionResult is_standard_baseline_jpeg(const std::vector<std::uint8_t>& file, int quality,
                                                     int width, int height) {
    std::string error;
    auto m = inspect_jpeg(file, error);
    if (!m) return ::testing::AssertionFailure() << error;
    if (!m->jfif) return ::testing::AssertionFailure() << "no JFIF header";
    if (m->frame_markers != std::vector<int>{0xC0}) return ::testing::AssertionFailure() << "not one baseline frame";
    if (m->precision != 8 || m->width != width || m->height != height) {
        return ::testing::AssertionFailure() << "frame " << m->width << "x" << m->height << " at " << m->precision
                                             << " bits";
    }
    // The file must have three components with ids 1 to 3, each sampled 1x1, so chroma is not
    // subsampled. The first uses quantisation table 0 and the other two use table 1.
    const std::vector<std::array<int, 3>> expected_components = {{1, 0x11, 0}, {2, 0x11, 1}, {3, 0x11, 1}};
    std::vector<std::array<int, 3>> components;
    for (const auto& c : m->components) components.push_back({c.id, c.sampling, c.table});
    if (components != expected_components) return ::testing::AssertionFailure() << "unexpected components";
    if (m->quant[0] != scaled_table(kLuminanceTable, quality)) {
        return ::testing::AssertionFailure() << "luminance table is not the standard one at quality " << quality;
    }
    if (m->quant[1] != scaled_table(kChrominanceTable, quality)) {
        return ::testing::AssertionFailure() << "chrominance table is not the standard one at quality " << quality;
    }
    // DC symbol values 0 through 11 in order. Only DC tables have their values compared; AC tables
    // are checked by their counts alone.
    std::vector<std::uint8_t> dc_values(12);
    for (int i = 0; i < 12; ++i) dc_values[i] = static_cast<std::uint8_t>(i);
    if (m->huffman.size() != 4) return ::testing::AssertionFailure() << m->huffman.size() << " Huffman tables";
    for (const auto& t : m->huffman) {
        // Class 0 is DC and class 1 is AC. Id 0 picks the luminance counts and any other id the
        // chrominance ones.
        const auto& counts = t.table_class == 0 ? (t.id == 0 ? kDcLuminanceCounts : kDcChrominanceCounts)
                                                : (t.id == 0 ? kAcLuminanceCounts : kAcChrominanceCounts);
        if (t.counts != counts || (t.table_class == 0 && t.values != dc_values)) {
            return ::testing::AssertionFailure() << "Huffman table " << t.table_class << "/" << t.id
                                                 << " is not the standard one";
        }
    }
    // The end marker is checked last, after every structural test has passed.
    if (!m->ends_with_eoi) return ::testing::AssertionFailure() << "no EOI at the end";
    return ::testing::AssertionSuccess();
}

}  // namespace zorbel::appfunc::test
