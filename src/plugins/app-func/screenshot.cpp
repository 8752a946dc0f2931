/*
 * Takes a screenshot of the primary monitor and turns it into the reply text for the page.
 * capture_primary_screen opens a desktop connection, lists its monitors, picks one with
 * find_primary_monitor and captures that monitor's rectangle; the connection is closed before
 * encoding starts. A quality makes a JPEG, otherwise a lossless WebP is written; the format
 * "base64" wraps the file in a data URL inside JSON, and any other format gives a JSON array of
 * byte values. Every failure becomes an AppFuncError message with a stage prefix.
 */
#include "plugins/app-func/screenshot.hpp"

#include <algorithm>
#include <iostream>

#include <nlohmann/json.hpp>

#include "plugins/app-func/encode.hpp"
#include "support/base64.hpp"
#include "support/log_line.hpp"
#include "support/json_read.hpp"

namespace zorbel::appfunc {
namespace {

using support::unexpected;
namespace screen = platform::screen;

void log_line(std::string_view line) { support::log_line(stdout, line); }

// {"data":[255,216,...]} written directly: a JSON value per byte would cost several times the file.
std::string byte_array_reply(const Bytes& bytes) {
    std::string text;
    // Each byte takes at most three digits and a comma, plus room for the wrapper text.
    text.reserve(bytes.size() * 4 + 12);
    text += "{\"data\":[";
    char digits[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) text += ',';
        unsigned value = bytes[i];
        int n = 0;
        // Digits come out least significant first and are written back in reverse: 216 gives 6, 1,
        // 2 and then "216"; the do-while makes 0 give "0".
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0) text += digits[--n];
    }
    text += "]}";
    return text;
}

}  // namespace

// The primary flag wins, then a monitor at the desktop origin 0,0, then the first listed; only an
// empty list gives nothing.
std::optional<screen::Monitor> find_primary_monitor(std::vector<screen::Monitor> monitors) {
    auto chosen = std::find_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; });
    if (chosen == monitors.end()) {
        chosen = std::find_if(monitors.begin(), monitors.end(),
                              [](const auto& m) { return m.rect.x == 0 && m.rect.y == 0; });
    }
    if (chosen == monitors.end()) chosen = monitors.begin();
    if (chosen == monitors.end()) return std::nullopt;
    return std::move(*chosen);
}

support::Expected<std::string, AppFuncError> screen_shot(std::optional<std::uint8_t> quality,
                                                         std::optional<std::string> format,
                                                         const std::optional<std::string>& display) {
    // The arguments are logged as Some(...) or None, with the format quoted.
    log_line("quality: " + (quality ? "Some(" + std::to_string(*quality) + ")" : std::string("None")) +
             ", format: " + (format ? "Some(" + support::debug_quote(*format) + ")" : std::string("None")));
    return capture_primary_screen(quality, format, display);
}

support::Expected<std::string, AppFuncError> capture_primary_screen(std::optional<std::uint8_t> quality,
                                                                    const std::optional<std::string>& format,
                                                                    const std::optional<std::string>& display) {
    auto fail = [](std::string text) { return unexpected(AppFuncError::message(std::move(text))); };

    screen::Image image;
    {
        auto desktop = screen::open_desktop(display);
        if (!desktop) return fail("获取显示器列表失败: " + desktop.error());
        auto monitors = (*desktop)->monitors();
        if (!monitors) return fail("获取显示器列表失败: " + monitors.error());
        auto monitor = find_primary_monitor(std::move(*monitors));
        if (!monitor) return fail("未找到主显示器");
        auto captured = (*desktop)->capture(monitor->rect);
        if (!captured) return fail("截屏失败: " + captured.error());
        image = std::move(*captured);
    }

    Bytes file;
    const char* media_type = nullptr;
    if (quality) {
        auto encoded = encode_jpeg(image, *quality);
        // The raw pixels are dropped as soon as encoding returns, whether it succeeded or not.
        image = {};
        if (!encoded) return fail("JPEG压缩失败: " + encoded.error());
        file = std::move(*encoded);
        media_type = "image/jpeg";
        log_line("JPEG图片体积: " + std::to_string(file.size()) + " bytes");
    } else {
        auto encoded = encode_webp_lossless(image, kWebpLosslessLevel);
        image = {};
        if (!encoded) return fail("WebP压缩失败: " + encoded.error());
        file = std::move(*encoded);
        media_type = "image/webp";
        log_line("WebP图片体积: " + std::to_string(file.size()) + " bytes");
    }

    // Only the exact string "base64" selects the data URL.
    if (format && *format == "base64") {
        std::string url = std::string("data:") + media_type + ";base64," + support::base64_encode(file);
        file = {};
        // A serialisation exception is turned into a failure message instead of escaping to the
        // caller.
        try {
            return nlohmann::json{{"data", std::move(url)}}.dump();
        } catch (const nlohmann::json::exception& e) {
            return fail(std::string("JSON序列化失败: ") + e.what());
        }
    }
    // Reached with no format or any format other than "base64".
    return byte_array_reply(file);
}

}  // namespace zorbel::appfunc
