// A 1920x1080 screenshot on a private X server painted like a desktop (windows, text, a photo):
// capture, JPEG at quality 80, lossless WebP at every effort level, the whole command, and
// ImageMagick's `import -window root` on the same display.
//
// What the numbers chose (Release build, one 2.6 GHz core, this picture):
//   capture 15 ms; JPEG q80 9 ms (640 KB);
//   lossless WebP level 0: 79 ms (589 KB), 1: 246 ms (423 KB), 2: 405 ms (398 KB),
//   6 (libwebp's default): 621 ms (382 KB), 9: 6 s (376 KB);
//   `import -window root`: 92 ms to JPEG q80, 852 ms to lossless WebP (383 KB).
// The command runs on the main thread and freezes every window while it encodes. Level 0 keeps the
// whole lossless command near 100 ms; each level above costs at least three times as long to save
// at most a third of the bytes, and the page moves those bytes off the main thread. So
// kWebpLosslessLevel is 0.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>

#include <benchmark/benchmark.h>

#include "platform/screen/screen.hpp"
#include "plugins/app-func/encode.hpp"
#include "plugins/app-func/screenshot.hpp"
#include "xserver.hpp"

namespace zorbel::appfunc {
namespace {

namespace screen = platform::screen;
using test::Rgb;

constexpr int kWidth = 1920, kHeight = 1080;

// A desktop-like picture: a gradient wallpaper, flat windows with title bars, lines of small glyphs,
// and a smooth noisy "photo".
class DesktopPicture {
public:
    DesktopPicture() : pixels_(static_cast<std::size_t>(kWidth) * kHeight) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                at(x, y) = Rgb{static_cast<std::uint8_t>(30 + y / 12), static_cast<std::uint8_t>(60 + x / 20), 120};
        std::mt19937 random(2024);
        struct Window { int x, y, w, h; Rgb face; };
        const Window windows[] = {{80, 60, 900, 640, {245, 245, 245}},
                                  {700, 300, 1000, 700, {255, 255, 255}},
                                  {1300, 80, 560, 380, {236, 240, 244}}};
        for (const auto& w : windows) {
            fill(w.x, w.y, w.w, w.h, w.face);
            fill(w.x, w.y, w.w, 28, Rgb{52, 101, 164});
            // Lines of text: glyphs of 5 to 8 pixels, dark on the window's face.
            for (int line = w.y + 44; line + 12 < w.y + w.h - 10; line += 18) {
                for (int x = w.x + 12; x + 8 < w.x + w.w - 12;) {
                    const int glyph = 5 + static_cast<int>(random() % 4);
                    if (random() % 7 != 0) {
                        for (int gy = 0; gy < 10; ++gy)
                            for (int gx = 0; gx < glyph - 1; ++gx)
                                if (random() % 3 == 0) at(x + gx, line + gy) = Rgb{30, 30, 40};
                    }
                    x += glyph;
                }
            }
        }
        // The photo: smooth waves with grain.
        for (int y = 420; y < 420 + 420; ++y)
            for (int x = 120; x < 120 + 520; ++x) {
                const double v = 128 + 60 * std::sin(x / 23.0) * std::cos(y / 31.0) + 20 * std::sin((x + y) / 7.0);
                const int grain = static_cast<int>(random() % 17) - 8;
                at(x, y) = Rgb{clamp(v + grain), clamp(v * 0.8 + grain + 20), clamp(255 - v + grain)};
            }
    }

    Rgb colour(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * kWidth + x]; }

private:
    static std::uint8_t clamp(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }
    Rgb& at(int x, int y) { return pixels_[static_cast<std::size_t>(y) * kWidth + x]; }
    void fill(int x0, int y0, int w, int h, Rgb c) {
        for (int y = y0; y < std::min(y0 + h, kHeight); ++y)
            for (int x = x0; x < std::min(x0 + w, kWidth); ++x) at(x, y) = c;
    }
    std::vector<Rgb> pixels_;
};

// One server for the whole run, painted once, its output marked primary.
struct Desk {
    test::PrivateXServer server{kWidth, kHeight};
    test::Painter painter{server.display()};
    screen::Image image;

    Desk() {
        DesktopPicture picture;
        painter.mark_output_primary();
        painter.paint([&](int x, int y) { return picture.colour(x, y); });
        auto desktop = screen::open_desktop(server.display());
        if (!desktop) throw std::runtime_error(desktop.error());
        auto captured = (*desktop)->capture(screen::Rect{0, 0, kWidth, kHeight});
        if (!captured) throw std::runtime_error(captured.error());
        image = std::move(*captured);
    }
};

Desk& desk() {
    static Desk instance;
    return instance;
}

void BM_Capture(benchmark::State& state) {
    const std::string display = desk().server.display();
    for (auto _ : state) {
        auto desktop = screen::open_desktop(display);
        auto monitors = (*desktop)->monitors();
        auto image = (*desktop)->capture(monitors->front().rect);
        benchmark::DoNotOptimize(image->rgba.data());
    }
}
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond);

void BM_EncodeJpeg80(benchmark::State& state) {
    const auto& image = desk().image;
    std::size_t size = 0;
    for (auto _ : state) size = encode_jpeg(image, 80)->size();
    state.counters["file_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_EncodeJpeg80)->Unit(benchmark::kMillisecond);

void BM_EncodeWebpLossless(benchmark::State& state) {
    const auto& image = desk().image;
    std::size_t size = 0;
    for (auto _ : state) size = encode_webp_lossless(image, static_cast<int>(state.range(0)))->size();
    state.counters["file_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_EncodeWebpLossless)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

// The whole command without its argument line: capture, encode, reply text.
void BM_Command(benchmark::State& state) {
    const std::string display = desk().server.display();
    const bool jpeg = state.range(0) != 0;
    const auto quality = jpeg ? std::optional<std::uint8_t>(80) : std::nullopt;
    const bool data_url = state.range(1) != 0;
    const auto format = data_url ? std::optional<std::string>("base64") : std::nullopt;
    // The size line goes to standard output at every call; keep it out of the report.
    std::ostringstream discard;
    auto* saved = std::cout.rdbuf(discard.rdbuf());
    for (auto _ : state) {
        auto reply = capture_primary_screen(quality, format, display);
        benchmark::DoNotOptimize(reply->data());
        discard.str({});
    }
    std::cout.rdbuf(saved);
    state.SetLabel(std::string(jpeg ? "jpeg q80, " : "lossless webp, ") + (data_url ? "data URL" : "byte array"));
}
BENCHMARK(BM_Command)->Name("ours/screenshot")->ArgsProduct({{1, 0}, {1, 0}})->Unit(benchmark::kMillisecond);

// ImageMagick's `import -window root`, capture and encode together, on the same display.
void BM_ImportWindowRoot(benchmark::State& state) {
    const std::string display = desk().server.display();
    const bool jpeg = state.range(0) != 0;
    const auto file = std::filesystem::temp_directory_path() /
                      ("zorbel-bench-import-" + std::to_string(getpid()) + (jpeg ? ".jpg" : ".webp"));
    const std::string command = "import -display " + display + " -window root " +
                                (jpeg ? "-quality 80 " : "-define webp:lossless=true ") + file.string();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("import failed");
            break;
        }
    }
    std::error_code ignored;
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(file, ignored));
    std::filesystem::remove(file, ignored);
    state.SetLabel(jpeg ? "jpeg q80" : "lossless webp");
}
// Named like the command's byte-array runs (jpeg: 1/0, lossless webp: 0/0), which it is compared with.
BENCHMARK(BM_ImportWindowRoot)->Name("peer:imagemagick_import/screenshot")->Args({1, 0})->Args({0, 0})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorbel::appfunc
