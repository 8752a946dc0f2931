// The bodies of the recorder plugins' four recording commands, on a recorder's state. Each returns
// its reply value or the RecorderError whose display text the page receives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "plugins/recorder/error.hpp"
#include "plugins/recorder/plugin/state.hpp"
#include "support/expected.hpp"

namespace zorbel::recorder {

template <class T>
using CommandOutcome = support::Expected<T, RecorderError>;

inline constexpr const char* kMissingBlock = "Invalid audio_control_config: resolve_audio_block is None";
inline constexpr const char* kUnsupportedRate =
    "Invalid audio_control_config: target_sample_rate must be from 1 to 96000";

// Starts a capture and waits, bounded, until the control thread has it playing; replies the mode.
// Every reason it does not play ("Recording is already in progress", a device or stream error, ...)
// is the error.
Task<CommandOutcome<std::string>> start_record(RecorderState& state);

// With `is_reset` true the mode goes back to "VOLUME" first, whatever follows. Queues the stop and
// waits, bounded, until the control thread has carried it out, or fails with "No recording in
// progress" or "channel closed".
Task<CommandOutcome<std::nullptr_t>> stop_record(const TwinPolicy& policy, RecorderState& state,
                                                 std::optional<bool> is_reset);

// Stores the audio parameters (used from the pump's next batch), the provider configuration when one
// is given (used at the next "ASR" switch) and a given target rate (used at the next start). Refuses a
// configuration without a block length, and a target rate the resampler cannot reach.
Task<CommandOutcome<bool>> set_audio_control(const TwinPolicy& policy, RecorderState& state,
                                             std::optional<asr::ASRConfig> asr_token,
                                             asr::AudioControlConfig audio_control_config);

}  // namespace zorbel::recorder
