#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <cstring>
#include <memory>

#include "shell/core/image.hpp"

namespace zorbel::shell {

namespace {

using support::unexpected;

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic, std::size_t at = 0) {
    return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// libpng's simplified reader converts any colour type and depth to 8-bit RGBA and returns failures as
// texts (its own longjmp stays inside the library).
support::Expected<Image, std::string> decode_png(std::span<const std::uint8_t> bytes) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return unexpected("invalid PNG image: " + std::string(png.message));
    if (auto error = image_size_error(png.width, png.height); !error.empty()) {
        png_image_free(&png);
        return unexpected(std::move(error));
    }
    png.format = PNG_FORMAT_RGBA;
    Image image{png.width, png.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr))
        return unexpected("invalid PNG image: " + std::string(png.message));
    return image;
}

support::Expected<Image, std::string> decode_jpeg(std::span<const std::uint8_t> bytes) {
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    if (!handle) return unexpected(std::string("invalid JPEG image: ") + tjGetErrorStr2(nullptr));
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    const auto size = static_cast<unsigned long>(bytes.size());
    if (tjDecompressHeader3(handle.get(), bytes.data(), size, &width, &height, &subsampling, &colorspace) != 0)
        return unexpected(std::string("invalid JPEG image: ") + tjGetErrorStr2(handle.get()));
    if (auto error = image_size_error(width, height); !error.empty()) return unexpected(std::move(error));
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

support::Expected<Image, std::string> decode_webp(std::span<const std::uint8_t> bytes) {
    int width = 0, height = 0;
    if (!WebPGetInfo(bytes.data(), bytes.size(), &width, &height)) return unexpected(std::string("invalid WebP image"));
    if (auto error = image_size_error(width, height); !error.empty()) return unexpected(std::move(error));
    Image image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.rgba.data(), image.rgba.size(), width * 4))
        return unexpected(std::string("invalid WebP image"));
    return image;
}

}  // namespace

std::string image_size_error(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0 || width > max_image_side || height > max_image_side ||
        width * height > max_image_pixels)
        return "image size " + std::to_string(width) + "x" + std::to_string(height) +
               " is outside the limits (1 to 16384 pixels a side, at most 33554432 pixels)";
    return {};
}

support::Expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes) {
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return decode_png(bytes);
    if (starts_with(bytes, "\xff\xd8\xff")) return decode_jpeg(bytes);
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) return decode_webp(bytes);
    return unexpected(std::string("unsupported image format: expected PNG, JPEG or WebP"));
}

}  // namespace zorbel::shell
