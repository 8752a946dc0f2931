// The audio device interface the recorders capture through: default devices, their own stream format,
// and input streams with a data and an error callback. One back end per operating system fills it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "support/expected.hpp"

namespace zorbel::platform::audio {

// Playback devices are captured in loopback: an input stream built on one records what it plays.
enum class Direction { Playback, Capture };

// The sample formats a device may report, so that any device can be described. The recorder converts
// I16, U16 and F32; the PulseAudio back end builds I16 and F32 streams only (PulseAudio has no unsigned
// 16-bit format) and refuses the rest with "Unsupported sample format".
enum class SampleFormat { I16, U16, F32, I32, U8, Other };
std::string_view format_name(SampleFormat format);

struct BufferSizeRange {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
};

// A device's own stream configuration, as the device reports it.
struct StreamConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::optional<BufferSizeRange> buffer_size;  // none when the device gives no range
    SampleFormat format = SampleFormat::Other;
};

// What a stream is asked for. Without `buffer_frames` the back end picks its default period.
struct StreamSettings {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::optional<std::uint32_t> buffer_frames;
    bool operator==(const StreamSettings&) const = default;
};

// One buffer of interleaved samples in the stream's format, valid only during the callback.
using SampleView =
    std::variant<std::span<const std::int16_t>, std::span<const std::uint16_t>, std::span<const float>>;

// Called on the back end's delivery thread, never on the audio server's own event thread, so it may
// block (the stream buffers meanwhile) without stalling play, pause or the stream's destruction.
using DataCallback = std::function<void(const SampleView&)>;
// Called on the same thread, once, when the running stream fails (for example its device disappears).
using ErrorCallback = std::function<void(std::string text)>;

class Device {
public:
    virtual ~Device() = default;
    virtual Direction direction() const = 0;
    // The name a person would recognise ("Speakers").
    virtual support::Expected<std::string, std::string> name() const = 0;
    // Playback devices answer with their output configuration, capture devices with their input one.
    virtual support::Expected<StreamConfig, std::string> default_config() const = 0;
};

// An input stream. It is built paused; destroying it ends capture and both callbacks, waiting for a
// data callback that is still running to return.
class Stream {
public:
    virtual ~Stream() = default;
    virtual support::Expected<void, std::string> play() = 0;
    // Stops delivery at once: no data callback starts after pause returns.
    virtual support::Expected<void, std::string> pause() = 0;
};

class Host {
public:
    virtual ~Host() = default;
    virtual support::Expected<std::shared_ptr<Device>, std::string> default_device(Direction direction) = 0;
    virtual support::Expected<std::unique_ptr<Stream>, std::string> build_input_stream(
        const Device& device, const StreamSettings& settings, SampleFormat format, DataCallback on_data,
        ErrorCallback on_error) = 0;
};

// The host of this operating system.
std::shared_ptr<Host> default_host();

}  // namespace zorbel::platform::audio
