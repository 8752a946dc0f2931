/*
 * Carries start and stop requests from the async handle to a detached control thread, the only
 * owner of the capture stream. RecorderHandle refuses early using the shared recording flag, reads
 * the device and its config, then sends a StartRequest or StopRequest over a bounded channel. The
 * thread takes each command in order with blocking_recv and reports each outcome on the status
 * channel. A start's outcome returns through a shared StartTicket, which the thread must claim
 * before building anything. A stop wakes its requester through a Notifier once the stream is gone.
 */
#include "plugins/recorder/recorder.hpp"

#include <thread>
#include <utility>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "support/json_read.hpp"

namespace zorbel::recorder {

namespace audio = platform::audio;
using support::unexpected;

namespace detail {

// Succeeds only from Pending, so a start whose requester has timed out and marked it Abandoned is
// never carried out, and a second claim fails.
bool StartTicket::claim() {
    std::lock_guard lock(mutex_);
    if (state_ != State::Pending) return false;
    state_ = State::Claimed;
    return true;
}

void StartTicket::answer(CommandResult result) {
    {
        std::lock_guard lock(mutex_);
        // The first answer wins; a later one is dropped without notifying again, such as the
        // "channel closed" from a reply's destructor after a real answer.
        if (result_) return;
        result_ = std::move(result);
    }
    // answered_ wakes a requester that is already past its time-out, and first_ ends a
    // wait_at_most that is still running; the order between them does not matter.
    answered_->notify();
    first_->notify();
}

runtime::Task<void> wait_at_most(std::shared_ptr<runtime::Notifier> wake, std::chrono::milliseconds timeout) {
    auto executor = co_await boost::asio::this_coro::executor;
    boost::asio::steady_timer timer(executor, timeout);
    // The handler holds its own reference to wake, so the notifier outlives this frame even if the
    // handler runs after the cancel below.
    timer.async_wait([wake](const boost::system::error_code&) { wake->notify(); });
    co_await wake->wait();
    timer.cancel();
}

runtime::Task<CommandResult> StartTicket::wait(std::chrono::milliseconds timeout) {
    co_await wait_at_most(first_, timeout);
    {
        std::lock_guard lock(mutex_);
        // An answer that came before the time-out is returned at once, including a refusal sent
        // without a claim.
        if (result_) co_return *result_;
        // This runs under the same lock as claim(), so exactly one side wins. Either the thread
        // later sees Abandoned and skips the start, or the requester sees Claimed and waits for
        // the answer.
        if (state_ == State::Pending) {
            state_ = State::Abandoned;
            co_return CommandResult(unexpected(std::string(kStartTimedOut)));
        }
    }
    co_await answered_->wait();  // taken up: the control thread answers within its back end's bounds
    std::lock_guard lock(mutex_);
    co_return *result_;
}

}  // namespace detail

// The reply being replaced still holds a ticket, so its requester is answered "channel closed"
// first rather than left waiting. If that ticket was already answered, this does nothing.
StartReply& StartReply::operator=(StartReply&& other) noexcept {
    if (this != &other) {
        if (ticket_) ticket_->answer(CommandResult(unexpected(std::string("channel closed"))));
        ticket_ = std::move(other.ticket_);
    }
    return *this;
}

StartReply::~StartReply() {
    // This covers a start dropped unanswered. Once the thread has answered, the first-answer rule
    // makes it a no-op.
    if (ticket_) ticket_->answer(CommandResult(unexpected(std::string("channel closed"))));
}

void StartReply::answer(CommandResult result) {
    // A moved-from reply has no ticket and answers nothing.
    if (ticket_) ticket_->answer(std::move(result));
}

StopReply& StopReply::operator=(StopReply&& other) noexcept {
    if (this != &other) {
        // As with StartReply, the old requester is woken before the new notifier is taken over.
        answer();
        done_ = std::move(other.done_);
    }
    return *this;
}

void StopReply::answer() {
    if (done_) done_->notify();
    // Resetting after the notify makes repeated answers and the destructor do nothing.
    done_.reset();
}

namespace {

std::string buffer_size_text(const std::optional<audio::BufferSizeRange>& range) {
    // For a range of 64 to 4096 frames the text is "Range { min: 64, max: 4096 }".
    if (!range) return "Unknown";
    return "Range { min: " + std::to_string(range->min) + ", max: " + std::to_string(range->max) + " }";
}

}  // namespace

runtime::Task<CommandResult> RecorderHandle::start(std::chrono::milliseconds outcome_wait) {
    // This check is only a quick refusal: two starts can both pass it, so the control thread
    // checks its own stream again.
    if (recording_->load()) co_return CommandResult(unexpected(std::string("Recording is already in progress")));

    auto device = options_.host->default_device(options_.policy.device);
    if (!device) co_return CommandResult(unexpected(std::string("Failed to get default input device")));
    if (options_.policy.log_device_name) {
        auto name = (*device)->name();
        options_.log("device:::" + (name ? "Ok(" + support::debug_quote(*name) + ")"
                                         : "Err(" + support::debug_quote(name.error()) + ")"));
    }
    auto config = (*device)->default_config();
    if (!config) co_return CommandResult(unexpected(std::string("Failed to get default input format")));
    options_.log("Using config: Channels = " + std::to_string(config->channels) +
                 ", Sample Rate = " + std::to_string(config->sample_rate) +
                 " Hz, Buffer Size = " + buffer_size_text(config->buffer_size));

    std::uint32_t target_rate = kDefaultTargetRate;
    {
        // The settings are read under the async mutex, so a concurrent set_target_settings is seen
        // as a whole. Without settings the rate stays 16000.
        auto settings = co_await target_->lock();
        if (*settings) target_rate = (*settings)->sample_rate;
    }

    auto ticket = std::make_shared<detail::StartTicket>();
    // Built as a named value: GCC 12 mishandles non-trivial temporaries inside a co_await expression.
    RecorderCommand command(StartRequest{*device, *config, target_rate, StartReply(ticket)});
    const bool queued = co_await commands_.send(std::move(command));
    if (!queued) co_return CommandResult(unexpected(std::string("channel closed")));
    // The result is the thread's answer, or kStartTimedOut when the thread had not claimed the
    // start within outcome_wait.
    co_return co_await ticket->wait(outcome_wait);
}

runtime::Task<CommandResult> RecorderHandle::stop(std::chrono::milliseconds outcome_wait) {
    if (!recording_->load()) co_return CommandResult(unexpected(std::string("No recording in progress")));
    auto done = std::make_shared<runtime::Notifier>();
    RecorderCommand command(StopRequest{StopReply(done)});
    const bool queued = co_await commands_.send(std::move(command));
    if (!queued) co_return CommandResult(unexpected(std::string("channel closed")));
    // A stop that times out still returns success, because the queued stop runs regardless.
    co_await detail::wait_at_most(std::move(done), outcome_wait);
    co_return CommandResult();
}

runtime::Task<void> RecorderHandle::set_target_settings(audio::StreamSettings settings) {
    auto guard = co_await target_->lock();
    *guard = settings;
}

runtime::Task<std::optional<audio::StreamSettings>> RecorderHandle::target_settings() {
    auto guard = co_await target_->lock();
    co_return *guard;
}

RecorderHandle spawn_recorder(runtime::Sender<AudioBatch> audio_tx, runtime::Sender<RecorderStatus> status_tx,
                              RecorderOptions options) {
    // The defaults are filled in before the options are copied, so the handle and the thread use
    // the same host and log sink.
    if (!options.host) options.host = audio::default_host();
    if (!options.log) options.log = log_to_stdout;

    auto commands = runtime::bounded<RecorderCommand>(kChannelCapacity);
    RecorderHandle handle;
    handle.commands_ = std::move(commands.first);
    // The control thread is the only writer of this flag; the handle only reads it.
    handle.recording_ = std::make_shared<std::atomic<bool>>(false);
    handle.audio_ = audio_tx;
    handle.status_ = status_tx;
    handle.target_ = std::make_shared<runtime::AsyncMutex<std::optional<audio::StreamSettings>>>();
    handle.resampler_ = std::make_shared<ResamplerSlot>();
    handle.options_ = options;

    // The promise is set once the loop returns. That happens after every command sender, including
    // this handle's, is gone, because the receiver then closes.
    std::promise<void> done;
    handle.finished_ = done.get_future().share();
    std::thread([rx = std::move(commands.second), audio_tx = std::move(audio_tx), status_tx = std::move(status_tx),
                 slot = handle.resampler_, recording = handle.recording_, options = std::move(options),
                 done = std::move(done)]() mutable {
        recorder_thread_loop(std::move(rx), std::move(audio_tx), std::move(status_tx), std::move(slot),
                             std::move(recording), std::move(options));
        done.set_value();
    }).detach();
    return handle;
}

void recorder_thread_loop(runtime::Receiver<RecorderCommand> commands, runtime::Sender<AudioBatch> audio_tx,
                          runtime::Sender<RecorderStatus> status_tx, std::shared_ptr<ResamplerSlot> resampler,
                          std::shared_ptr<std::atomic<bool>> recording, RecorderOptions options) {
    std::unique_ptr<audio::Stream> stream;
    // serial numbers each claimed start. The stopped status reuses the serial of the start it
    // ends.
    std::uint64_t serial = 0;
    while (auto command = commands.blocking_recv()) {
        if (auto* start = std::get_if<StartRequest>(&*command)) {
            // The refusal comes before claim(), so answer() alone settles the ticket: the
            // requester's wait returns a stored result first.
            if (stream) {
                start->reply.answer(CommandResult(unexpected(std::string("Recording is already in progress"))));
                continue;
            }
            if (!start->reply.claim()) continue;  // its requester gave up: it was reported as failed
            // The serial is incremented before the build, so a failed start's status carries its
            // own number.
            ++serial;
            auto built = build_capture_stream(*options.host, *start->device, start->config, audio_tx, status_tx,
                                              start->target_rate, resampler, serial, options.policy, options.log);
            if (!built) {
                start->reply.answer(CommandResult(unexpected(built.error())));
                status_tx.blocking_send(RecorderStatus::failed(built.error(), serial));
                continue;
            }
            if (auto played = (*built)->play(); !played) {
                // The stream that failed to play is dropped before the reply, so the device is
                // released by the time the requester learns of the failure.
                built->reset();
                start->reply.answer(CommandResult(unexpected(played.error())));
                status_tx.blocking_send(RecorderStatus::failed(played.error(), serial));
                continue;
            }
            stream = std::move(*built);
            options.log("Audio stream started playing");
            // The flag is set before the answer, so a requester returning from start() sees
            // recording() as true.
            recording->store(true);
            start->reply.answer(CommandResult());
            status_tx.blocking_send(RecorderStatus::started(serial));
        } else {
            // Without a stream the stop is ignored; its reply wakes the requester as it goes.
            if (!stream) continue;
            auto stopping = std::move(stream);
            (void)stopping->pause();  // a stream that can't pause still ends when dropped below
            options.log("Audio stream paused");
            // The flag is cleared before the reply wakes the stopper, so a start right after
            // stop() passes the handle's flag check.
            recording->store(false);
            status_tx.blocking_send(RecorderStatus::stopped(serial));
            stopping.reset();
            std::get<StopRequest>(*command).reply.answer();  // the device is free for the next start
        }
    }
    // A stream still playing when the channel closes is dropped here without a pause or a stopped
    // status.
    stream.reset();
}

}  // namespace zorbel::recorder
