/*
 * Runs the audio pump, which on each turn locks the audio and status receivers and waits for
 * whichever delivers first. Batches build up in a buffer until block_complete reports a whole
 * block. The block then goes to the open session as 16-bit PCM in "ASR" mode or becomes a volume
 * message in "VOLUME" mode, and the buffer is emptied in every mode. A Stopped status closes the
 * session's connection and leaves the slot to the session's status task.
 */
#include "plugins/recorder/plugin/pump.hpp"

#include <random>
#include <variant>

#include "plugins/recorder/plugin/listener.hpp"
#include "support/log_line.hpp"
#include "plugins/recorder/samples.hpp"
#include "runtime/select.hpp"

namespace zorbel::recorder {

namespace {

using Event = std::variant<AudioBatch, RecorderStatus>;

// The next batch or status, whichever comes first; when both wait, a coin decides which goes first so
// that neither channel can starve the other. Nullopt once a channel has closed.
Task<std::optional<Event>> next_event(runtime::Receiver<AudioBatch>& audio,
                                      runtime::Receiver<RecorderStatus>& status, std::minstd_rand& coin) {
    // An odd draw lists audio first and an even one status first, so over many turns neither
    // receiver is always preferred.
    if (coin() & 1) {
        auto got = co_await runtime::select(audio, status);
        // Index 0 is select's first argument, here the audio receiver. An empty result means that
        // receiver has closed.
        if (got.index() == 0) {
            auto& batch = std::get<0>(got);
            co_return batch ? std::optional<Event>(std::move(*batch)) : std::nullopt;
        }
        auto& item = std::get<1>(got);
        co_return item ? std::optional<Event>(std::move(*item)) : std::nullopt;
    }
    auto got = co_await runtime::select(status, audio);
    if (got.index() == 0) {
        auto& item = std::get<0>(got);
        co_return item ? std::optional<Event>(std::move(*item)) : std::nullopt;
    }
    auto& batch = std::get<1>(got);
    co_return batch ? std::optional<Event>(std::move(*batch)) : std::nullopt;
}

}  // namespace

// With a 16000 Hz rate and a 100 ms block, 1599 samples give 99.94 ms and wait for more, while
// 1600 give 100 ms and complete.
bool block_complete(const std::optional<asr::AudioControlConfig>& config, std::size_t samples) {
    if (!config || !config->resolve_audio_block) return false;
    const float rate = config->target_sample_rate ? static_cast<float>(*config->target_sample_rate) : 16000.0f;
    const float seconds = static_cast<float>(samples) / rate;
    const float millis = seconds * 1000.0f;
    return millis >= static_cast<float>(*config->resolve_audio_block);  // false for NaN
}

Task<void> run_audio_pump(Guarded<runtime::Receiver<AudioBatch>> audio_rx,
                          Guarded<runtime::Receiver<RecorderStatus>> status_rx, Guarded<std::string> mode,
                          Guarded<std::optional<asr::AudioControlConfig>> audio_control_config,
                          std::shared_ptr<ListenerSlot> listener, Guarded<std::optional<OpenSession>> asr_session) {
    // The buffer lives across turns of the loop, so a block can span many batches.
    std::vector<float> buffer;
    std::uint64_t recording = 0;  // the recording whose samples the buffer holds
    std::minstd_rand coin(std::random_device{}());
    for (;;) {
        // The two receivers are locked in this order on each turn and held until the turn ends,
        // including while a block is sent.
        auto audio = co_await audio_rx->lock();
        auto status = co_await status_rx->lock();
        auto event = co_await next_event(*audio, *status, coin);
        // The pump ends as soon as either channel closes.
        if (!event) co_return;

        if (auto* batch = std::get_if<AudioBatch>(&*event)) {
            // Samples of an earlier recording never lead a new one.
            if (batch->recording != recording) {
                buffer.clear();
                recording = batch->recording;
            }
            std::string current_mode;
            {
                // The mode is copied under a short lock, so it is not held while the configuration
                // or the session is locked.
                auto guard = co_await mode->lock();
                current_mode = *guard;
            }
            buffer.insert(buffer.end(), batch->samples.begin(), batch->samples.end());
            std::optional<asr::AudioControlConfig> config;
            {
                auto guard = co_await audio_control_config->lock();
                config = *guard;
            }
            // While the block is short, the samples stay buffered and nothing is sent.
            if (!block_complete(config, buffer.size())) continue;

            if (current_mode == "ASR") {
                auto session = co_await asr_session->lock();
                // With no open session, the block is not sent and is still discarded below.
                if (*session) {
                    auto block = f32_to_pcm16(buffer);
                    auto sent = co_await (*session)->client.send_audio(std::move(block));
                    if (!sent) support::log_line(stderr, "Error sending data via WebSocket: " + sent.error());
                }
            } else if (current_mode == "VOLUME") {
                // The level comes from the latest batch's samples only, not from the whole block.
                notify_listener(*listener, "volume", Json{{"volume", volume_level(batch->samples)}});
            }
            // This clear also runs for a mode other than "ASR" or "VOLUME", so such a mode drops
            // its blocks.
            buffer.clear();
            continue;
        }

        const auto& item = std::get<RecorderStatus>(*event);
        switch (item.kind) {
        case RecorderStatus::Kind::Started: support::log_line(stdout, "Recording started."); break;
        case RecorderStatus::Kind::Stopped: {
            support::log_line(stdout, "Recording stopped.");
            // The session stays in its slot: its Closed event lets its status task drop it.
            auto session = co_await asr_session->lock();
            // The close is awaited with the session lock held, so a mode switch cannot take the
            // slot meanwhile.
            if (*session) co_await (*session)->client.close();
            break;
        }
        case RecorderStatus::Kind::Error: support::log_line(stderr, "Error: " + item.error); break;
        }
    }
}

}  // namespace zorbel::recorder
