/*
 * Carries out the recording commands on a recorder's shared state. Each command takes the locks it
 * needs one after another and turns a recorder's error text into RecorderError::message.
 * set_audio_control validates everything before it stores anything, then stores each part under
 * its own lock.
 */
#include "plugins/recorder/plugin/commands.hpp"

#include <utility>

#include "support/log_line.hpp"
#include "plugins/recorder/plugin/mode.hpp"
#include "plugins/recorder/resampler.hpp"

namespace zorbel::recorder {

using support::unexpected;

Task<CommandOutcome<std::string>> start_record(RecorderState& state) {
    // The recorder lock is held through the start, and the mode is read only after the start
    // succeeds.
    auto handle = co_await state.recorder->lock();
    auto started = co_await handle->start();
    if (!started) co_return unexpected(RecorderError::message(std::move(started).error()));
    auto mode = co_await state.mode->lock();
    co_return std::string(*mode);
}

Task<CommandOutcome<std::nullptr_t>> stop_record(const TwinPolicy& policy, RecorderState& state,
                                                 std::optional<bool> is_reset) {
    // The recorder lock is held through the mode reset and the stop, so no other start or stop
    // runs between them.
    auto handle = co_await state.recorder->lock();
    if (is_reset.value_or(false)) {
        std::string volume = "VOLUME";
        (void)co_await change_mode(policy, state, std::move(volume));
    }
    auto stopped = co_await handle->stop();
    if (!stopped) co_return unexpected(RecorderError::message(std::move(stopped).error()));
    co_return nullptr;
}

Task<CommandOutcome<bool>> set_audio_control(const TwinPolicy& policy, RecorderState& state,
                                             std::optional<asr::ASRConfig> asr_token,
                                             asr::AudioControlConfig audio_control_config) {
    if (policy.log_audio_control) {
        // Credentials stay out of the log.
        support::log_line(stdout, "asr_token" + asr::debug_text(asr_token, support::DebugMode::masked) +
                               ", audio_control_config" + asr::debug_text(audio_control_config));
    }
    // The checks come before any store, so a refused call changes nothing.
    if (!audio_control_config.resolve_audio_block) {
        support::log_line(stdout, kMissingBlock + asr::debug_text(audio_control_config));
        co_return unexpected(RecorderError::message(kMissingBlock));
    }
    const auto rate = audio_control_config.target_sample_rate;
    // An unset rate skips this check. A rate of 0 or above 96000 is refused, while 16000 passes.
    if (rate && (*rate == 0 || *rate > SincResampler::kMaxTargetRate)) {
        support::log_line(stdout, kUnsupportedRate + asr::debug_text(audio_control_config));
        co_return unexpected(RecorderError::message(kUnsupportedRate));
    }

    {
        // Each store sits in its own scope, so every lock is released before the next is taken.
        auto stored = co_await state.audio_control_config->lock();
        *stored = audio_control_config;
    }
    // Without a configuration, the stored provider configuration stays as it was.
    if (asr_token) {
        auto stored = co_await state.asr_config->lock();
        *stored = std::move(asr_token);
    }
    if (rate) {
        auto handle = co_await state.recorder->lock();
        // One channel, because the recorder produces mono audio at the target rate.
        const platform::audio::StreamSettings settings{1, *rate, std::nullopt};
        co_await handle->set_target_settings(settings);
    }
    co_return true;
}

}  // namespace zorbel::recorder
