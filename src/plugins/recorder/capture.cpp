/*
 * Turns device buffers into resampled mono batches. build_capture_stream checks the sample format
 * and target rate, then gives the platform two callbacks: a data callback that feeds a shared
 * CaptureProcessor, and an error callback that reports to the status channel. The processor mixes
 * each buffer down to mono. Then, under the recorder-wide slot mutex, it reuses or rebuilds the
 * SincResampler, matches the chunk length to the buffer's frame count, and sends one batch tagged
 * with the recording number. Each rebuild and each chunk change logs a resampler line.
 */
#include "plugins/recorder/capture.hpp"

#include <charconv>
#include <variant>

#include "plugins/recorder/samples.hpp"

namespace zorbel::recorder {

namespace audio = platform::audio;

std::string resampler_log_line(std::uint32_t source_rate, std::uint32_t target_rate, std::size_t chunk,
                               bool with_chunk_length) {
    // For example, 16000 / 48000 gives 0.3333333333333333.
    const double ratio = static_cast<double>(target_rate) / source_rate;
    // Fixed notation never uses an exponent, so a very large or very small double would need
    // hundreds of characters.
    char digits[400];
    // Shortest text that reads back as the same double, never with an exponent.
    auto end = std::to_chars(digits, digits + sizeof digits, ratio, std::chars_format::fixed).ptr;
    std::string line = "原采样：" + std::to_string(source_rate) + "， 重采样：" + std::to_string(target_rate) +
                       "，采样比例" + std::string(digits, end);
    // The chunk length is appended only when the policy asks for it.
    if (with_chunk_length) line += " , 目标长度" + std::to_string(chunk);
    return line;
}

CaptureProcessor::CaptureProcessor(CaptureFormat format, std::uint64_t recording, const EnginePolicy& policy,
                                   std::shared_ptr<ResamplerSlot> slot, runtime::Sender<AudioBatch> audio,
                                   LogSink log)
    : format_(format),
      recording_(recording),
      cutoff_(policy.cutoff),
      log_chunk_length_(policy.log_chunk_length),
      slot_(std::move(slot)),
      audio_(std::move(audio)),
      log_(std::move(log)) {}

void CaptureProcessor::on_samples(const audio::SampleView& samples) {
    // The generic lambda handles each sample type of the view. mix_to_mono writes into mono_,
    // which process then reads.
    std::visit([&](auto view) { mix_to_mono(view, format_.channels, mono_); }, samples);
    process();
}

void CaptureProcessor::process() {
    const std::size_t frames = mono_.size();
    // A buffer without a whole frame yields no batch and leaves fresh_ set.
    if (frames == 0) return;
    AudioBatch batch{recording_, {}};
    {
        // The slot is shared by every stream of the recorder. Its lock is held until resampling
        // ends, so two streams never use the filter at once.
        std::lock_guard lock(slot_->mutex);
        auto& resampler = slot_->resampler;
        // The filter is kept only if both rates and the cutoff match. For example, a stream still
        // at 48000→16000 with the same cutoff reuses it, while a new cutoff or either rate
        // rebuilds it.
        const bool same_filter = resampler && resampler->params().source_rate == format_.source_rate &&
                                 resampler->params().target_rate == format_.target_rate &&
                                 resampler->params().cutoff == cutoff_;
        if (!same_filter) {
            auto built = SincResampler::create({format_.source_rate, format_.target_rate, frames, cutoff_});
            // A failed creation drops this buffer with neither a batch nor a log line.
            if (!built) return;  // the rates were checked when the stream was built
            // A newly built resampler has no history, so only the reuse branch needs a reset.
            resampler = std::move(*built);
            log_(resampler_log_line(format_.source_rate, format_.target_rate, frames, log_chunk_length_));
        } else {
            // The history of an earlier stream is audio of an earlier recording: it must not lead this one.
            if (fresh_) resampler->reset();
            // Device buffers may change size between calls. The chunk follows each buffer's frame
            // count and is logged on every change.
            if (resampler->params().chunk != frames) {
                resampler->set_chunk(frames);
                log_(resampler_log_line(format_.source_rate, format_.target_rate, frames, log_chunk_length_));
            }
        }
        // fresh_ is cleared on both branches, so the reset happens only for a stream's first
        // buffer.
        fresh_ = false;
        batch.samples.reserve(resampler->max_output());
        resampler->process(mono_, batch.samples);
    }
    // The batch is sent after the slot lock is released. The audio thread waits here while the
    // channel holds 100 batches, without keeping other streams from the resampler.
    audio_.blocking_send(std::move(batch));
}

support::Expected<std::unique_ptr<audio::Stream>, std::string> build_capture_stream(
    audio::Host& host, const audio::Device& device, const audio::StreamConfig& config,
    runtime::Sender<AudioBatch> audio_tx, runtime::Sender<RecorderStatus> status_tx,
    std::uint32_t target_rate, std::shared_ptr<ResamplerSlot> slot, std::uint64_t recording,
    const EnginePolicy& policy, const LogSink& log) {
    log("input_sample_rate: " + std::to_string(config.sample_rate) + " ");
    log("channels: " + std::to_string(config.channels) + " ");
    switch (config.format) {
    case audio::SampleFormat::I16:
    case audio::SampleFormat::U16:
    case audio::SampleFormat::F32: break;
    default: return support::unexpected(std::string("Unsupported sample format"));
    }
    // The rate is checked here so that the processor's later create call does not fail on the
    // rate.
    if (!is_supported_target_rate(target_rate))
        return support::unexpected("Unsupported target sample rate: " + std::to_string(target_rate));

    auto processor = std::make_shared<CaptureProcessor>(
        CaptureFormat{config.channels, config.sample_rate, target_rate}, recording, policy, std::move(slot),
        std::move(audio_tx), log);
    audio::DataCallback on_data = [processor](const audio::SampleView& samples) { processor->on_samples(samples); };
    // The error callback owns its sender and tags each error with this stream's recording number.
    audio::ErrorCallback on_error = [status_tx = std::move(status_tx), recording](std::string text) mutable {
        status_tx.blocking_send(RecorderStatus::failed(std::move(text), recording));
    };
    return host.build_input_stream(device, audio::StreamSettings{config.channels, config.sample_rate, std::nullopt},
                                   config.format, std::move(on_data), std::move(on_error));
}

}  // namespace zorbel::recorder
