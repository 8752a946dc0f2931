/*
 * Builds one recorder plugin's state and starts its work. init_desktop creates a dedicated
 * two-worker runtime and the bounded audio and status channels. It hands their senders to
 * spawn_recorder along with the twin's engine policy. The handle, receivers and shared settings
 * are then wrapped in guarded shared fields. The mode starts at "VOLUME" and the block
 * configuration at the default rate and block length, with no provider configuration and no
 * session.
 */
#include "plugins/recorder/plugin/state.hpp"

#include <utility>

#include "plugins/recorder/plugin/pump.hpp"

namespace zorbel::recorder {

namespace {

// The pump is the runtime's only task; two workers keep it multi-threaded without idling a core's
// worth of threads per recorder.
constexpr unsigned kRuntimeThreads = 2;

}  // namespace

RecorderState init_desktop(shell::AppHandle app, const TwinPolicy& policy, asr::WsOptions ws_options,
                           RecorderOptions options) {
    auto plugin_runtime = std::make_shared<runtime::Runtime>(std::string(policy.plugin_name), kRuntimeThreads);
    auto [audio_tx, audio_rx] = runtime::bounded<AudioBatch>(kChannelCapacity);
    auto [status_tx, status_rx] = runtime::bounded<RecorderStatus>(kChannelCapacity);
    // The twin's engine policy overrides whatever policy the caller's options held.
    options.policy = policy.engine;
    RecorderHandle handle = spawn_recorder(std::move(audio_tx), std::move(status_tx), std::move(options));

    // The initializers follow RecorderState's field order, which an aggregate requires.
    RecorderState state{
        app.weak(),
        std::make_shared<AsyncMutex<RecorderHandle>>(std::move(handle)),
        std::make_shared<AsyncMutex<runtime::Receiver<AudioBatch>>>(std::move(audio_rx)),
        std::make_shared<AsyncMutex<runtime::Receiver<RecorderStatus>>>(std::move(status_rx)),
        std::make_shared<AsyncMutex<std::string>>("VOLUME"),
        plugin_runtime,
        std::make_shared<AsyncMutex<std::optional<asr::AudioControlConfig>>>(
            asr::AudioControlConfig{kDefaultTargetRate, kDefaultBlockMs}),
        std::make_shared<AsyncMutex<std::optional<asr::ASRConfig>>>(),
        std::make_shared<AsyncMutex<std::optional<OpenSession>>>(),
        std::make_shared<ListenerSlot>(),
        std::move(ws_options),
    };
    // The pump captures its own references to the shared fields, so it keeps them alive alongside
    // the returned state.
    plugin_runtime->spawn([audio = state.audio_rx, status = state.status_rx, mode = state.mode,
                           config = state.audio_control_config, listener = state.listener,
                           session = state.asr_session]() -> Task<void> {
        co_await run_audio_pump(audio, status, mode, config, listener, session);
    });
    return state;
}

}  // namespace zorbel::recorder
