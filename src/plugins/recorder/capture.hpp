// The signal path of a capture stream: each device buffer is converted to float, mixed down to mono
// per frame, resampled to the target rate and sent to the audio pump as one batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/audio.hpp"
#include "plugins/recorder/messages.hpp"
#include "plugins/recorder/policy.hpp"
#include "plugins/recorder/resampler.hpp"
#include "runtime/channel.hpp"
#include "support/expected.hpp"

namespace zorbel::recorder {

// The recorder's resampler. It belongs to the recorder, not to a stream, so that a new stream with the
// same rates reuses the filter table instead of computing it again.
struct ResamplerSlot {
    std::mutex mutex;
    std::optional<SincResampler> resampler;
};

// Target rates the resampler can reach (1 to 96000 Hz); a recorder refuses others before capture.
inline bool is_supported_target_rate(std::uint32_t rate) { return rate >= 1 && rate <= SincResampler::kMaxTargetRate; }

// "原采样：48000， 重采样：16000，采样比例0.3333333333333333", with " , 目标长度<chunk>" when asked.
std::string resampler_log_line(std::uint32_t source_rate, std::uint32_t target_rate, std::size_t chunk,
                               bool with_chunk_length);

struct CaptureFormat {
    std::size_t channels = 0;
    std::uint32_t source_rate = 0;
    std::uint32_t target_rate = 0;
};

// The data callback's state for one stream.
class CaptureProcessor {
public:
    CaptureProcessor(CaptureFormat format, std::uint64_t recording, const EnginePolicy& policy,
                     std::shared_ptr<ResamplerSlot> slot, runtime::Sender<AudioBatch> audio, LogSink log);

    // One device buffer. Sends one batch per buffer holding at least one whole frame, waiting while the
    // audio channel is full.
    void on_samples(const platform::audio::SampleView& samples);

private:
    void process();

    CaptureFormat format_;
    std::uint64_t recording_;
    float cutoff_;
    bool log_chunk_length_;
    std::shared_ptr<ResamplerSlot> slot_;
    runtime::Sender<AudioBatch> audio_;
    LogSink log_;
    std::vector<float> mono_;
    bool fresh_ = true;  // no buffer of this stream processed yet
};

// Builds a paused input stream on `device` with the device's own channel count and rate. Fails with
// "Unsupported sample format" for formats other than i16, u16 and f32, with a text of its own for a
// target rate the resampler can't reach, and with the back end's text when the device refuses.
// Stream errors reach `status` as RecorderStatus::Error.
support::Expected<std::unique_ptr<platform::audio::Stream>, std::string> build_capture_stream(
    platform::audio::Host& host, const platform::audio::Device& device, const platform::audio::StreamConfig& config,
    runtime::Sender<AudioBatch> audio, runtime::Sender<RecorderStatus> status,
    std::uint32_t target_rate, std::shared_ptr<ResamplerSlot> slot, std::uint64_t recording,
    const EnginePolicy& policy, const LogSink& log);

}  // namespace zorbel::recorder
