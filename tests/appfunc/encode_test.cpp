// The screenshot encoders on images made in memory: what each format keeps, and failures as values.
#include <cstring>
#include <random>

#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include "plugins/app-func/encode.hpp"
#include "plugins/app-func/screenshot.hpp"

namespace zorbel::appfunc {
namespace {

using platform::screen::Image;

// Returns an all-zero RGBA image of the given size. Widening to size_t keeps width*height*4 from
// wrapping in 32 bits.
Image make_image(std::uint32_t width, std::uint32_t height) {
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.assign(std::size_t{width} * height * 4, 0);
    return image;
}

// Reads the header first to learn the size, then decodes the pixels as packed RGB. Library
// failures become test failures rather than return values.
std::vector<std::uint8_t> decode_jpeg_rgb(const Bytes& file, int& width, int& height) {
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    EXPECT_EQ(tjDecompressHeader3(handle, file.data(), file.size(), &width, &height, &subsampling, &colourspace), 0);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    EXPECT_EQ(tjDecompress2(handle, file.data(), file.size(), rgb.data(), width, 0, height, TJPF_RGB, 0), 0);
    tjDestroy(handle);
    return rgb;
}

// Neighbouring 8x8 blocks of strongly different colour and random alpha: chroma subsampling would
// smear the colours across blocks, and blending with a background would darken or lighten them.
TEST(JpegEncoder, KeepsFullChromaAndDropsAlphaUnblended) {
    Image image = make_image(64, 32);
    const std::uint8_t palette[4][3] = {{230, 20, 20}, {20, 20, 230}, {20, 200, 40}, {240, 240, 30}};
    std::mt19937 random(7);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            // The block index mixes x and y so that horizontal neighbours differ by 1 and vertical
            // ones by 3, modulo 4. No two adjacent 8x8 blocks share a colour.
            const auto& colour = palette[((x / 8) + 3 * (y / 8)) % 4];
            std::uint8_t* p = &image.rgba[(y * image.width + x) * 4];
            std::memcpy(p, colour, 3);
            // About half the pixels get alpha 0 and the rest a random alpha, so any blending would
            // show up as a colour shift.
            p[3] = static_cast<std::uint8_t>(random() % 2 ? 0 : random() % 256);
        }
    }
    auto file = encode_jpeg(image, 90);
    ASSERT_TRUE(file) << file.error();
    int width = 0, height = 0;
    const auto rgb = decode_jpeg_rgb(*file, width, height);
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 32);
    int worst = 0;
    // Compares only the three colour channels of each pixel with the source; alpha has no place in
    // the JPEG.
    for (std::size_t i = 0; i < std::size_t{64} * 32; ++i) {
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(rgb[i * 3 + c] - image.rgba[i * 4 + c]));
    }
    // A tolerance of six levels per channel absorbs quantisation at quality 90.
    EXPECT_LE(worst, 6);
}

TEST(JpegEncoder, SidesBeyondTheLimitFailWithTheLibrarysText) {
    struct Case {
        std::uint32_t width, height;
        bool ok;
    };
    // 65500 is the largest side accepted. One more, in either direction, must fail, and so must an
    // empty image, each with some non-empty library text.
    for (const Case c : {Case{65500, 1, true}, Case{65501, 1, false}, Case{1, 65501, false}, Case{0, 0, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto file = encode_jpeg(make_image(c.width, c.height), 80);
        ASSERT_EQ(file.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(file.error().empty());
        }
    }
}

TEST(JpegEncoder, QualityIsLimitedToOneToHundred) {
    // Each pair is a given quality and the expected effective one: 0 is raised to 1, and anything
    // above 100 is lowered to 100.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {50, 50}, {100, 100}, {101, 100}, {255, 100}};
    for (auto [given, effective] : cases) EXPECT_EQ(effective_jpeg_quality(static_cast<std::uint8_t>(given)), effective);
}

// Random colours under random alpha, transparent pixels included: lossless with exact colours gives
// back every byte.
TEST(WebpEncoder, RoundTripIsExact) {
    Image image = make_image(37, 23);
    std::mt19937 random(11);
    for (auto& byte : image.rgba) byte = static_cast<std::uint8_t>(random());
    // Stepping 28 bytes from the first alpha byte zeroes the alpha of every seventh pixel. The
    // colour behind that zero alpha stays random and must survive too.
    for (std::size_t i = 3; i < image.rgba.size(); i += 28) image.rgba[i] = 0;
    // Level 0, level 9 and the default level must all round-trip exactly.
    for (int level : {0, kWebpLosslessLevel, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        auto file = encode_webp_lossless(image, level);
        ASSERT_TRUE(file) << file.error();
        ASSERT_GE(file->size(), 20u);
        // Bytes 4 to 7 hold the RIFF size and are skipped; the WEBP form type and the lossless
        // chunk tag follow them.
        EXPECT_EQ(std::string(file->begin(), file->begin() + 4), "RIFF");
        EXPECT_EQ(std::string(file->begin() + 8, file->begin() + 16), "WEBPVP8L");
        int width = 0, height = 0;
        std::uint8_t* decoded = WebPDecodeRGBA(file->data(), file->size(), &width, &height);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(width, 37);
        EXPECT_EQ(height, 23);
        // Every byte must come back, including the colour under alpha 0.
        EXPECT_EQ(std::memcmp(decoded, image.rgba.data(), image.rgba.size()), 0);
        WebPFree(decoded);
    }
}

TEST(WebpEncoder, SidesOutsideTheFormatFail) {
    struct Case {
        std::uint32_t width, height;
        bool ok;
    };
    for (const Case c : {Case{16383, 1, true}, Case{16385, 1, false}, Case{1, 16385, false}, Case{0, 5, false},
                         Case{3u << 30, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Widths at or above 2^20 get an image with no pixel buffer, so the 3<<30-wide case is
        // tested without allocating about 12 GB.
        Image image = c.width < (1u << 20) ? make_image(c.width, c.height) : Image{c.width, c.height, {}};
        auto file = encode_webp_lossless(image, 0);
        ASSERT_EQ(file.has_value(), c.ok);
        if (!c.ok) {
            // Every failing size, zero included, yields this one message.
            EXPECT_EQ(file.error(), "invalid picture width or height");
        }
    }
}

}  // namespace
}  // namespace zorbel::appfunc
