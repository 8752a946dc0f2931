// The audio pump: gathers the capture's batches into blocks of the configured length and hands each
// block to the mode ("ASR": 16-bit PCM into the open session; "VOLUME": a level to the page), and
// logs the control thread's statuses, closing the session when a recording stops.
#pragma once

#include <cstddef>
#include <optional>

#include "plugins/recorder/plugin/state.hpp"

namespace zorbel::recorder {

// Whether `samples` make a block: samples ÷ rate × 1000 ≥ resolve_audio_block, in single precision,
// at 16000 Hz when no rate is set. Never without a block length.
bool block_complete(const std::optional<asr::AudioControlConfig>& config, std::size_t samples);

// Runs until the audio and status channels close, which happens only when the recorder is torn down.
Task<void> run_audio_pump(Guarded<runtime::Receiver<AudioBatch>> audio_rx,
                          Guarded<runtime::Receiver<RecorderStatus>> status_rx, Guarded<std::string> mode,
                          Guarded<std::optional<asr::AudioControlConfig>> audio_control_config,
                          std::shared_ptr<ListenerSlot> listener, Guarded<std::optional<OpenSession>> asr_session);

}  // namespace zorbel::recorder
