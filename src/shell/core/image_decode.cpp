// The decoders of the image group and the reduction to a small picture; no state, any thread.
#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "shell/core/image.hpp"

namespace zorbel::shell {

namespace {

using support::unexpected;

// True when `magic` appears at byte offset `at`. A buffer too short to hold it, including an empty
// one, never matches, so the memcmp stays inside `bytes`.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic, std::size_t at = 0) {
    return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// The limits, then the caller's check, on the size a header claims.
std::string size_refusal(std::uint64_t width, std::uint64_t height, const ImageSizeCheck& check) {
    // The limits are tested first, so `check` (which may charge a page's budget) runs only on
    // sizes already known to fit. After that both sides are at most 16384, so the narrowing casts
    // below keep their values. Without a `check`, the limits are the whole test.
    if (auto error = image_size_error(width, height); !error.empty()) return error;
    return check ? check(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)) : std::string();
}

// libpng's simplified reader converts any colour type and depth to 8-bit RGBA and returns failures as
// texts (its own longjmp stays inside the library).
support::Expected<Image, std::string> decode_png(std::span<const std::uint8_t> bytes, const ImageSizeCheck& check) {
    // Zeroed, with the version set, as libpng's simplified reader expects before begin_read.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return unexpected("invalid PNG image: " + std::string(png.message));
    if (auto error = size_refusal(png.width, png.height, check); !error.empty()) {
        // The header has been read but finish_read will not run, so the reader's state is released
        // here.
        png_image_free(&png);
        return unexpected(std::move(error));
    }
    // The format is set to RGBA before PNG_IMAGE_SIZE is used, so the buffer is width x height x 4
    // bytes. A row stride of 0 in finish_read means rows packed at exactly that width, which is
    // the Image layout.
    png.format = PNG_FORMAT_RGBA;
    Image image{png.width, png.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr))
        return unexpected("invalid PNG image: " + std::string(png.message));
    return image;
}

support::Expected<Image, std::string> decode_jpeg(std::span<const std::uint8_t> bytes, const ImageSizeCheck& check) {
    // tjDestroy releases the handle on every return path, including the failures below.
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    if (!handle) return unexpected(std::string("invalid JPEG image: ") + tjGetErrorStr2(nullptr));
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    const auto size = static_cast<unsigned long>(bytes.size());
    if (tjDecompressHeader3(handle.get(), bytes.data(), size, &width, &height, &subsampling, &colorspace) != 0)
        return unexpected(std::string("invalid JPEG image: ") + tjGetErrorStr2(handle.get()));
    // Only the header has been read at this point, so a refused size costs no pixel allocation.
    if (auto error = size_refusal(width, height, check); !error.empty()) return unexpected(std::move(error));
    // A pitch of 0 in tjDecompress2 means rows of exactly width x 4 bytes, with no padding,
    // matching Image.
    Image image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    // A progressive file is held to a bounded number of scans. A warning (a truncated file, say) still
    // leaves a whole image, as browsers show it.
    if (tjDecompress2(handle.get(), bytes.data(), size, image.rgba.data(), width, 0, height, TJPF_RGBA,
                      TJFLAG_LIMITSCANS) != 0 &&
        tjGetErrorCode(handle.get()) != TJERR_WARNING)
        return unexpected(std::string("invalid JPEG image: ") + tjGetErrorStr2(handle.get()));
    return image;
}

support::Expected<Image, std::string> decode_webp(std::span<const std::uint8_t> bytes, const ImageSizeCheck& check) {
    int width = 0, height = 0;
    // WebPGetInfo reads only the size from the headers; both failure paths give the same text.
    if (!WebPGetInfo(bytes.data(), bytes.size(), &width, &height)) return unexpected(std::string("invalid WebP image"));
    if (auto error = size_refusal(width, height, check); !error.empty()) return unexpected(std::move(error));
    Image image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    // With a stride of width x 4 and the buffer's exact size, the decoder writes straight into the
    // image's rows.
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.rgba.data(), image.rgba.size(), width * 4))
        return unexpected(std::string("invalid WebP image"));
    return image;
}

}  // namespace

std::string image_size_error(std::uint64_t width, std::uint64_t height) {
    // Each side is tested before the product. For example, 16384x2048 is exactly 2^25 pixels and
    // passes, while 16384x2049 is refused, as is any side of zero.
    if (width == 0 || height == 0 || width > max_image_side || height > max_image_side ||
        width * height > max_image_pixels)
        return "image size " + std::to_string(width) + "x" + std::to_string(height) +
               " is outside the limits (1 to 16384 pixels a side, at most 33554432 pixels)";
    return {};
}

support::Expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes, const ImageSizeCheck& check) {
    // The decoder is chosen by leading bytes alone. WebP needs RIFF at offset 0 and WEBP at offset
    // 8. Anything else, including empty input, is refused without attempting a decode.
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return decode_png(bytes, check);
    if (starts_with(bytes, "\xff\xd8\xff")) return decode_jpeg(bytes, check);
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) return decode_webp(bytes, check);
    return unexpected(std::string("unsupported image format: expected PNG, JPEG or WebP"));
}

Image reduced_to_fit(const Image& image, std::uint32_t side) {
    const std::uint64_t w = image.width, h = image.height;
    // An image that already fits within `side` is returned without any pass over its pixels.
    if (w <= side && h <= side) return image;
    const std::uint64_t longer = std::max(w, h);
    const auto fit = [&](std::uint64_t length) {
        // Each side is scaled by side/longer, rounded to the nearest pixel, with a minimum of 1.
        // For example, 1000x500 to 64 gives 64x32, since (64000+500)/1000 = 64 and
        // (32000+500)/1000 = 32. A 10000x1 image gives 64x1, because the computed 0 is raised to
        // 1.
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (length * side + longer / 2) / longer));
    };
    Image out{fit(w), fit(h), {}};
    // Per new pixel: the sums of red, green and blue each times alpha, of alpha, and the pixels covered.
    std::vector<std::array<std::uint64_t, 5>> sums(std::size_t{out.width} * out.height);
    std::vector<std::uint32_t> column(w);
    // Each source column's target column is worked out once rather than per row. For 1000 columns
    // into 64, x = 0..15 map to column 0 and x = 16 maps to column 1, so each target column covers
    // 15 or 16 source columns.
    for (std::uint64_t x = 0; x < w; ++x) column[x] = static_cast<std::uint32_t>(x * out.width / w);
    for (std::uint64_t y = 0; y < h; ++y) {
        // The target row for source row y, using the same floor mapping as the columns; `row`
        // points at that row's first sum.
        auto* row = sums.data() + (y * out.height / h) * out.width;
        const std::uint8_t* px = image.rgba.data() + y * w * 4;
        for (std::uint64_t x = 0; x < w; ++x, px += 4) {
            auto& sum = row[column[x]];
            const std::uint64_t alpha = px[3];
            // The 64-bit sums cannot overflow: there are at most 2^25 pixels, and each adds at
            // most 255 x 255.
            sum[0] += px[0] * alpha;
            sum[1] += px[1] * alpha;
            sum[2] += px[2] * alpha;
            sum[3] += alpha;
            sum[4] += 1;
        }
    }
    out.rgba.resize(sums.size() * 4);
    for (std::size_t i = 0; i < sums.size(); ++i) {
        const auto& sum = sums[i];
        // A fully transparent new pixel keeps no colour.
        for (int c = 0; c < 3; ++c)
            out.rgba[i * 4 + c] = static_cast<std::uint8_t>(sum[3] == 0 ? 0 : (sum[c] + sum[3] / 2) / sum[3]);
        out.rgba[i * 4 + 3] = static_cast<std::uint8_t>((sum[3] + sum[4] / 2) / sum[4]);
    }
    return out;
}

}  // namespace zorbel::shell
