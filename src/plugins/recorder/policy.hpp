// What tells the two recorders' engines apart: the device they capture and two details of the
// signal path. The plugins add their own differences on top.
#pragma once

#include <functional>
#include <string_view>

#include "platform/audio/audio.hpp"

namespace zorbel::recorder {

struct EnginePolicy {
    platform::audio::Direction device;  // Playback: the default playback device, in loopback
    float cutoff;                       // resampler cut-off, fraction of the lower Nyquist frequency
    bool log_chunk_length;              // the resampler line names the chunk length
    bool log_device_name;               // the start writes the "device:::" line

    static constexpr EnginePolicy speaker() {
        return {platform::audio::Direction::Playback, 0.95f, false, false};
    }
    static constexpr EnginePolicy microphone() {
        return {platform::audio::Direction::Capture, 0.96f, true, true};
    }
};

// Where the engine writes its progress lines; one call per line, without the line end.
using LogSink = std::function<void(std::string_view line)>;

// Writes the line and a line end to standard output in one piece, and flushes.
void log_to_stdout(std::string_view line);

}  // namespace zorbel::recorder
