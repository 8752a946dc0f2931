// A recorder plugin's run-time state, one value per plugin: the fields its commands, audio pump,
// session status tasks and result callbacks share, and `init_desktop`, which builds it and starts the
// plugin's own runtime, control thread and audio pump.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "asr/config.hpp"
#include "asr/ws_client.hpp"
#include "plugins/recorder/messages.hpp"
#include "plugins/recorder/plugin/policy.hpp"
#include "plugins/recorder/recorder.hpp"
#include "runtime/channel.hpp"
#include "runtime/mutex.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "shell/page_channel.hpp"

namespace zorbel::recorder {

using runtime::AsyncMutex;
using runtime::Task;

// The page's one listener. Held only while one message is built and sent, or while the channel is
// replaced; no other lock is ever taken while it is held.
struct ListenerSlot {
    std::mutex mutex;
    std::optional<shell::Channel> channel;
};

// An open speech session and the number that tells it from every other session of the process, so
// that a status task only ever drops its own session.
struct OpenSession {
    std::uint64_t serial = 0;
    asr::WsClient client;
};

// A field that tasks share by reference count and take in turn across awaits.
template <class T>
using Guarded = std::shared_ptr<AsyncMutex<T>>;

// Lock order on one recorder: `recorder`, then `mode`, then `asr_config`, then `asr_session`; any
// lock may be skipped, none is taken against that order. `audio_control_config`, the handle's target
// settings and `listener` are taken alone (the target settings only inside `recorder`). `audio_rx`
// and `status_rx` belong to the audio pump, which takes them before everything else.
struct RecorderState {
    shell::WeakAppHandle app_handle;  // weak: the application owns this state
    Guarded<RecorderHandle> recorder;
    Guarded<runtime::Receiver<AudioBatch>> audio_rx;
    Guarded<runtime::Receiver<RecorderStatus>> status_rx;
    Guarded<std::string> mode;
    std::shared_ptr<runtime::Runtime> runtime;  // runs the audio pump and nothing else
    Guarded<std::optional<asr::AudioControlConfig>> audio_control_config;
    Guarded<std::optional<asr::ASRConfig>> asr_config;
    Guarded<std::optional<OpenSession>> asr_session;
    std::shared_ptr<ListenerSlot> listener;
    asr::WsOptions ws_options;  // how sessions connect; set once, read by every mode switch
};

inline constexpr std::uint32_t kDefaultBlockMs = 100;

// Builds the state: the plugin's own runtime, the audio and status channels (capacity 100 each), the
// control thread (through spawn_recorder) and the audio pump. Opens no device and no connection.
// Sessions connect with `ws_options`. `options` lets tests hand the engine another audio host; its
// policy is the twin's.
RecorderState init_desktop(shell::AppHandle app, const TwinPolicy& policy, asr::WsOptions ws_options = {},
                           RecorderOptions options = {});

}  // namespace zorbel::recorder
