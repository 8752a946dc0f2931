// The command "screen_shot": the primary monitor as a JPEG or lossless WebP file, handed back as a
// data URL or as the file's bytes, inside JSON text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen/screen.hpp"
#include "plugins/app-func/error.hpp"
#include "support/expected.hpp"

namespace zorbel::appfunc {

// libwebp's lossless effort for screenshots (0..9). Screenshots are taken one at a time, so a later
// one waits for this encoding; on a 1920x1080 desktop level 0 takes about a third of level 1's time and a tenth of the
// default's, for a file about 40% larger (bench/appfunc/screenshot_bench.cpp).
inline constexpr int kWebpLosslessLevel = 0;

// Logs the arguments and takes the screenshot: JPEG when `quality` is given, else lossless WebP; a
// data URL when `format` is exactly "base64", else a byte array; as the text {"data":...}. Of the
// desktop that `display` names (DISPLAY when not given), through a connection of its own: any thread.
support::Expected<std::string, AppFuncError> screen_shot(std::optional<std::uint8_t> quality,
                                                         std::optional<std::string> format,
                                                         const std::optional<std::string>& display = std::nullopt);

// The work of screen_shot on the desktop that `display` names (DISPLAY when not given).
support::Expected<std::string, AppFuncError> capture_primary_screen(
    std::optional<std::uint8_t> quality, const std::optional<std::string>& format,
    const std::optional<std::string>& display = std::nullopt);

// The first monitor marked primary. X servers often mark none: then the monitor at the desktop's
// origin, else the first listed. Nothing only for an empty list.
std::optional<platform::screen::Monitor> find_primary_monitor(std::vector<platform::screen::Monitor> monitors);

}  // namespace zorbel::appfunc
