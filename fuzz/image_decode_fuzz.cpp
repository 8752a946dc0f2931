// Image decoding from bytes as the image group decodes them, with the page's budget as the size check.
// Properties: no input escapes as a crash; a decoded image is within the limits and the budget, of the
// size the check was told, with width * height * 4 bytes of pixels; a size the check refuses is the
// decoding's failure, with the check's text, and no buffer of that size is allocated first; the
// reduction to a menu icon fits its side and keeps the colour of a uniform image.
// Input: one byte that sets the budget (2^0 to 2^20 pixels), then the file.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>

#include "fuzz_check.hpp"
#include "shell/core/image.hpp"

namespace {

using zorbel::shell::Image;

// The largest single allocation while `watching`; any thread, as the hooks run on the allocating one.
std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

void on_malloc(const volatile void*, std::size_t size) {
    if (!watching.load(std::memory_order_relaxed)) return;
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}
void on_free(const volatile void*) {}

bool uniform(const Image& image) {
    for (std::size_t i = 4; i < image.rgba.size(); ++i)
        if (image.rgba[i] != image.rgba[i % 4]) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return -1;
    const std::uint64_t budget = std::uint64_t{1} << (data[0] % 21);
    std::optional<std::pair<std::uint32_t, std::uint32_t>> told;
    std::string refusal;
    largest = 0;
    watching = true;
    auto image = zorbel::shell::decode_image({data + 1, size - 1}, [&](std::uint32_t width, std::uint32_t height) {
        FUZZ_CHECK(!told, "the check was asked twice");
        told.emplace(width, height);
        if (std::uint64_t{width} * height > budget) refusal = "over the budget";
        return refusal;
    });
    watching = false;
    // Rows and tables of a decoder are at most a few MiB; the pixels of what the check let through
    // at most twice over (a lossless WebP keeps its own frame).
    FUZZ_CHECK(largest <= budget * 4 * 2 + (std::size_t{16} << 20), "an allocation of " + std::to_string(largest.load()));
    if (!image) {
        if (!refusal.empty()) FUZZ_CHECK(image.error() == refusal, image.error());
        return 0;
    }
    FUZZ_CHECK(told && refusal.empty(), "an image decoded without its size checked");
    FUZZ_CHECK(image->width == told->first && image->height == told->second, "the size told differs");
    FUZZ_CHECK(zorbel::shell::image_size_error(image->width, image->height).empty(), "the image passes the limits");
    FUZZ_CHECK(std::uint64_t{image->width} * image->height <= budget, "the image passes the budget");
    FUZZ_CHECK(image->rgba.size() == std::size_t{image->width} * image->height * 4, "rgba of the wrong size");

    const Image icon = zorbel::shell::reduced_to_fit(*image, 16);
    FUZZ_CHECK(icon.width >= 1 && icon.height >= 1 && icon.width <= 16 && icon.height <= 16, "the icon's size");
    FUZZ_CHECK(icon.rgba.size() == std::size_t{icon.width} * icon.height * 4, "the icon's rgba of the wrong size");
    if (image->width <= 16 && image->height <= 16)
        FUZZ_CHECK(icon.width == image->width && icon.height == image->height && icon.rgba == image->rgba,
                   "a small image changed");
    // A reduced image's longer side fills the side it was given.
    else FUZZ_CHECK(std::max(icon.width, icon.height) == 16, "the icon does not fill its side");
    if (uniform(*image) && image->rgba[3] != 0)
        FUZZ_CHECK(uniform(icon) && std::equal(icon.rgba.begin(), icon.rgba.begin() + 4, image->rgba.begin()),
                   "a uniform image changed colour");
    return 0;
}
