// A recorder plugin's run-time state, one value per plugin: the ten cells its commands, audio pump,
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
#include "shell/app.hpp"
#include "shell/channel.hpp"
#include "shell/runtime/channel.hpp"
#include "shell/runtime/mutex.hpp"
#include "shell/runtime/runtime.hpp"

namespace zorbel::recorder {

using shell::runtime::AsyncMutex;
using shell::runtime::Task;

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

template <class T>
using Cell = std::shared_ptr<AsyncMutex<T>>;

// Lock order on one recorder: `recorder`, then `mode`, then `asr_config`, then `asr_session`; any
// lock may be skipped, none is taken against that order. `audio_control_config`, the handle's target
// settings and `listener` are taken alone (the target settings only inside `recorder`). `audio_rx`
// and `status_rx` belong to the audio pump, which takes them before everything else.
struct RecorderState {
    shell::WeakAppHandle app_handle;  // weak: the application owns this state
    Cell<RecorderHandle> recorder;
    Cell<shell::runtime::Receiver<AudioBatch>> audio_rx;
    Cell<shell::runtime::Receiver<RecorderStatus>> status_rx;
    Cell<std::string> mode;
    std::shared_ptr<shell::runtime::Runtime> runtime;  // runs the audio pump and nothing else
    Cell<std::optional<asr::AudioControlConfig>> audio_control_config;
    Cell<std::optional<asr::ASRConfig>> asr_config;
    Cell<std::optional<OpenSession>> asr_session;
    std::shared_ptr<ListenerSlot> listener;
};

inline constexpr std::uint32_t kDefaultBlockMs = 100;

// Builds the state: the plugin's own runtime, the audio and status channels (capacity 100 each), the
// control thread (through spawn_recorder) and the audio pump. Opens no device and no connection.
// `options` lets tests hand the engine another audio host; its policy is the twin's.
RecorderState init_desktop(shell::AppHandle app, const TwinPolicy& policy, RecorderOptions options = {});

}  // namespace zorbel::recorder
