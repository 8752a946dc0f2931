// A recorder's control handle and its control thread, the only owner of the capture stream: the
// commands queue starts and stops, the thread carries them out in order and reports each outcome.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "platform/audio/audio.hpp"
#include "plugins/recorder/capture.hpp"
#include "plugins/recorder/messages.hpp"
#include "plugins/recorder/policy.hpp"
#include "runtime/channel.hpp"
#include "runtime/mutex.hpp"
#include "runtime/notifier.hpp"
#include "support/expected.hpp"

namespace zorbel::recorder {


// Success, or the text of why not ("Recording is already in progress", "channel closed", a stream
// error...), which the plugin wraps as a RecorderError message.
using CommandResult = support::Expected<void, std::string>;

inline constexpr std::uint32_t kDefaultTargetRate = 16000;
// How long a start waits for the control thread to take it up (a taken start is always answered), and
// how long a stop waits for the control thread to carry it out.
inline constexpr std::chrono::milliseconds kStartOutcomeWait{5000};
inline constexpr const char* kStartTimedOut = "Timed out waiting for the audio stream to start";

namespace detail {

// Waits until `wake` is notified or `timeout` has passed, whichever is first: the timer notifies it too.
runtime::Task<void> wait_at_most(std::shared_ptr<runtime::Notifier> wake, std::chrono::milliseconds timeout);

// The meeting point of a start command and the control thread. The requester may give up waiting only
// while the control thread has not yet taken the start up; from then on it waits for the answer, so a
// start it reported as failed is never carried out behind its back.
class StartTicket {
public:
    bool claim();
    void answer(CommandResult result);
    runtime::Task<CommandResult> wait(std::chrono::milliseconds timeout);

private:
    enum class State { Pending, Claimed, Abandoned };
    std::mutex mutex_;
    State state_ = State::Pending;
    std::optional<CommandResult> result_;
    std::shared_ptr<runtime::Notifier> first_ = std::make_shared<runtime::Notifier>();  // answer or time-out
    std::shared_ptr<runtime::Notifier> answered_ = std::make_shared<runtime::Notifier>();
};

}  // namespace detail

// The control thread's side of one start. Dropped unanswered, it answers "channel closed".
class StartReply {
public:
    explicit StartReply(std::shared_ptr<detail::StartTicket> ticket) : ticket_(std::move(ticket)) {}
    StartReply(StartReply&&) noexcept = default;
    StartReply& operator=(StartReply&& other) noexcept;
    StartReply(const StartReply&) = delete;
    StartReply& operator=(const StartReply&) = delete;
    ~StartReply();

    // False when the requester no longer waits: the start must then be dropped.
    bool claim() { return ticket_ && ticket_->claim(); }
    void answer(CommandResult result);

private:
    std::shared_ptr<detail::StartTicket> ticket_;
};

// The control thread's side of one stop: wakes its requester once the stop was carried out, or
// when it is dropped.
class StopReply {
public:
    StopReply() = default;
    explicit StopReply(std::shared_ptr<runtime::Notifier> done) : done_(std::move(done)) {}
    StopReply(StopReply&&) noexcept = default;
    StopReply& operator=(StopReply&& other) noexcept;
    StopReply(const StopReply&) = delete;
    StopReply& operator=(const StopReply&) = delete;
    ~StopReply() { answer(); }

    void answer();

private:
    std::shared_ptr<runtime::Notifier> done_;
};

struct StartRequest {
    std::shared_ptr<platform::audio::Device> device;
    platform::audio::StreamConfig config;  // as the device reports it
    std::uint32_t target_rate = kDefaultTargetRate;
    StartReply reply;
};
struct StopRequest {
    StopReply reply;
};
using RecorderCommand = std::variant<StartRequest, StopRequest>;

struct RecorderOptions {
    EnginePolicy policy = EnginePolicy::speaker();
    std::shared_ptr<platform::audio::Host> host;  // none: platform::audio::default_host()
    LogSink log;                                  // none: standard output
};

class RecorderHandle {
public:
    RecorderHandle(RecorderHandle&&) noexcept = default;
    RecorderHandle& operator=(RecorderHandle&&) noexcept = default;

    // Refuses while recording; otherwise takes the policy's default device and its own configuration,
    // queues a start at the target rate (16000 Hz without target settings) and waits, up to
    // `outcome_wait`, for the control thread to build and start the stream. Writes the "device:::" line
    // (when the policy asks for it) and the "Using config: ..." line before queueing.
    runtime::Task<CommandResult> start(std::chrono::milliseconds outcome_wait = kStartOutcomeWait);

    // Refuses with "No recording in progress" unless recording; otherwise queues a stop and waits, up to
    // `outcome_wait`, for the control thread to carry it out, so that a start right after it finds the
    // recorder idle. Queued is success: a stop is carried out however long the wait.
    runtime::Task<CommandResult> stop(std::chrono::milliseconds outcome_wait = kStartOutcomeWait);

    // Taken by the next start; a capture that runs keeps its rate.
    runtime::Task<void> set_target_settings(platform::audio::StreamSettings settings);
    runtime::Task<std::optional<platform::audio::StreamSettings>> target_settings();

    // Set by the control thread once a stream plays, cleared once it is paused.
    bool recording() const { return recording_->load(); }

    // Ready once the control thread has ended (after the handle and every other command sender is gone).
    std::shared_future<void> finished() const { return finished_; }

private:
    friend RecorderHandle spawn_recorder(runtime::Sender<AudioBatch>, runtime::Sender<RecorderStatus>,
                                         RecorderOptions);
    RecorderHandle() = default;

    runtime::Sender<RecorderCommand> commands_;
    std::shared_ptr<std::atomic<bool>> recording_;
    runtime::Sender<AudioBatch> audio_;        // kept so that the audio channel stays open
    runtime::Sender<RecorderStatus> status_;   // kept so that the status channel stays open
    std::shared_ptr<runtime::AsyncMutex<std::optional<platform::audio::StreamSettings>>> target_;
    std::shared_ptr<ResamplerSlot> resampler_;
    RecorderOptions options_;
    std::shared_future<void> finished_;
};

// Creates the command channel (capacity 100) and the state it shares with the control thread, and starts the detached control
// thread with the given senders of the audio and status channels. Opens no device.
RecorderHandle spawn_recorder(runtime::Sender<AudioBatch> audio, runtime::Sender<RecorderStatus> status,
                              RecorderOptions options = {});

// The control thread's body; returns when the command channel is closed, dropping the stream it holds.
void recorder_thread_loop(runtime::Receiver<RecorderCommand> commands, runtime::Sender<AudioBatch> audio,
                          runtime::Sender<RecorderStatus> status, std::shared_ptr<ResamplerSlot> resampler,
                          std::shared_ptr<std::atomic<bool>> recording, RecorderOptions options);

}  // namespace zorbel::recorder
