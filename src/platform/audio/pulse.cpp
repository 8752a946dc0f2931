/*
 * Implements the audio device interface on PulseAudio: a host that looks up devices, devices that
 * hold a copy of one sink's or source's details, and capture streams. Each server round trip goes
 * through Connection::run, which starts an operation under the main-loop lock and waits outside
 * that lock on a Completion that the libpulse callback fills on the main-loop thread. A device
 * lookup asks for the server's defaults unless a name is configured, then for the named sink or
 * source. A stream opens its own connection and a corked record stream, and waits until the stream
 * is ready. Only then does it start a delivery thread that reads the server's data and calls the
 * data callback in fixed-size periods. play and pause set a running flag under the stream's mutex
 * and then cork or uncork the stream on the server.
 */
#include "platform/audio/pulse.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/libpulse.hpp"

namespace zorbel::platform::audio {

// Falls through to "other" for Other and for any value outside the listed enumerators, so every
// input gets a name.
std::string_view format_name(SampleFormat format) {
    switch (format) {
    case SampleFormat::I16: return "i16";
    case SampleFormat::U16: return "u16";
    case SampleFormat::F32: return "f32";
    case SampleFormat::I32: return "i32";
    case SampleFormat::U8: return "u8";
    case SampleFormat::Other: break;
    }
    return "other";
}

namespace {

using support::Expected;
using support::unexpected;

// Every wait on the server is bounded, so a hung server fails a start instead of hanging it.
constexpr auto kServerTimeout = std::chrono::seconds(5);
// Sets both the default period and the server's fragment size: at 48000 Hz a period is 48000 / 100
// = 480 frames.
constexpr std::uint32_t kPeriodsPerSecond = 100;  // ~10 ms periods

// Only the little-endian layouts map to a sample format; big-endian and every other layout, U16
// included, come back as Other.
SampleFormat from_pulse(pa_sample_format_t format) {
    switch (format) {
    case PA_SAMPLE_S16LE: return SampleFormat::I16;
    case PA_SAMPLE_FLOAT32LE: return SampleFormat::F32;
    case PA_SAMPLE_S32LE: return SampleFormat::I32;
    case PA_SAMPLE_U8: return SampleFormat::U8;
    default: return SampleFormat::Other;
    }
}

// Its callers here run after Connection::open has loaded the library, so the libpulse() call
// inside does not throw.
std::string pulse_error(int error) { return libpulse().strerror(error); }

// A result that the main-loop thread hands to a thread waiting outside the main-loop lock.
template <class T>
class Completion {
public:
    // Keeps only the first value and ignores later ones without notifying, so a FAILED state after
    // READY cannot replace a true already handed out. A Completion is used once; it has no reset.
    void set(T value) {
        {
            std::lock_guard lock(mutex_);
            if (value_) return;
            value_ = std::move(value);
        }
        // Notifies after the mutex is released, so the woken waiter does not block on it at once.
        cv_.notify_all();
    }
    // nullopt when the server did not answer in time.
    std::optional<T> wait() {
        std::unique_lock lock(mutex_);
        // Waits for at most kServerTimeout; the predicate handles spurious wakeups and returns at
        // once if set already ran.
        cv_.wait_for(lock, kServerTimeout, [&] { return value_.has_value(); });
        // Returns a copy taken under the mutex; an empty optional means the wait timed out.
        return value_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<T> value_;
};

// Holds the main-loop lock for its scope, so calls into the context or stream do not race with
// callbacks on the main-loop thread.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { libpulse().threaded_mainloop_lock(loop_); }
    ~LoopLock() { libpulse().threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

// A threaded main loop with one context connected to the server.
class Connection {
public:
    static Expected<std::unique_ptr<Connection>, std::string> open(const std::string& client_name) {
        // libpulse is loaded with the first connection.
        try {
            libpulse();
        } catch (const std::exception& e) {
            return unexpected(std::string(e.what()));
        }
        // Made before any resource exists, so each early return below runs the destructor, which
        // frees whatever was created so far.
        std::unique_ptr<Connection> c(new Connection);
        c->loop_ = libpulse().threaded_mainloop_new();
        if (!c->loop_) return unexpected(std::string("Cannot create the PulseAudio main loop"));
        c->context_ = libpulse().context_new(libpulse().threaded_mainloop_get_api(c->loop_), client_name.c_str());
        if (!c->context_) return unexpected(std::string("Cannot create a PulseAudio context"));
        // The state callback is installed before connecting, so no state change is missed. It
        // points at the heap object, whose address stays fixed while the unique_ptr is moved.
        libpulse().context_set_state_callback(c->context_, &Connection::on_state, c.get());
        // A null server means libpulse's usual server lookup; PA_CONTEXT_NOAUTOSPAWN stops it from
        // launching a server when none is running.
        if (libpulse().context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return unexpected("Cannot connect to PulseAudio: " + pulse_error(libpulse().context_errno(c->context_)));
        if (libpulse().threaded_mainloop_start(c->loop_) < 0)
            return unexpected(std::string("Cannot start the PulseAudio main loop"));
        // From here the destructor must stop the loop thread, because callbacks may now run on it.
        c->started_ = true;
        // Waits without the main-loop lock, because on_state, which settles connected_, runs on
        // the main-loop thread.
        auto ready = c->connected_.wait();
        if (!ready) return unexpected(std::string("PulseAudio did not answer in time"));
        if (!*ready) return unexpected("Cannot connect to PulseAudio: " + c->error_text());
        return c;
    }

    // With a running loop, the callback is cleared and the context disconnected under the lock.
    // The loop is stopped only after the lock is released, because stopping waits for the loop
    // thread, which needs that lock. Unref and free come last, once no thread can touch the
    // objects.
    ~Connection() {
        if (started_) {
            {
                LoopLock lock(loop_);
                libpulse().context_set_state_callback(context_, nullptr, nullptr);
                libpulse().context_disconnect(context_);
            }
            libpulse().threaded_mainloop_stop(loop_);
        } else if (context_) {
            libpulse().context_set_state_callback(context_, nullptr, nullptr);
            libpulse().context_disconnect(context_);
        }
        if (context_) libpulse().context_unref(context_);
        if (loop_) libpulse().threaded_mainloop_free(loop_);
    }

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    // Both error readers take the main-loop lock because the loop thread writes the context's
    // error state.
    std::string error_text() {
        LoopLock lock(loop_);
        return pulse_error(libpulse().context_errno(context_));
    }
    int error_code() {
        LoopLock lock(loop_);
        return libpulse().context_errno(context_);
    }

    // Called on the main-loop thread when the connection breaks after it was made. Set it with the
    // main-loop lock held.
    void set_failure_handler(std::function<void()> handler) { failure_ = std::move(handler); }

    // Starts an operation under the main-loop lock and waits for its completion outside it. A late
    // answer is cancelled, so the callback never runs once this returns.
    template <class T, class Start>
    Expected<T, std::string> run(Completion<T>& done, Start start) {
        pa_operation* op = nullptr;
        {
            LoopLock lock(loop_);
            // start returns null when it cannot begin, for example when a stream is not READY; the
            // error text then comes from the context's errno.
            op = start();
            if (!op) return unexpected(pulse_error(libpulse().context_errno(context_)));
        }
        // Waits outside the lock so the main-loop thread can run the completion callback.
        auto value = done.wait();
        {
            LoopLock lock(loop_);
            // A timed-out operation is cancelled under the lock, so its callback cannot later
            // write into a Completion that lives on the caller's stack.
            if (!value) libpulse().operation_cancel(op);
            // Each started operation is unreferenced once, whether or not it was answered.
            libpulse().operation_unref(op);
        }
        if (!value) return unexpected(std::string("PulseAudio did not answer in time"));
        return std::move(*value);
    }

private:
    Connection() = default;

    // Runs on the main-loop thread with its lock held. During open failure_ is still empty, so
    // only connected_ reports a failure. Once a stream sets a handler, a later FAILED or
    // TERMINATED state reaches that handler.
    static void on_state(pa_context* context, void* self_ptr) {
        auto* self = static_cast<Connection*>(self_ptr);
        switch (libpulse().context_get_state(context)) {
        case PA_CONTEXT_READY: self->connected_.set(true); break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->connected_.set(false);
            if (self->failure_) self->failure_();
            break;
        default: break;
        }
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    // Chooses the tear-down path in the destructor: true once the loop thread is running.
    bool started_ = false;
    // Settled once by on_state: true on READY, false on FAILED or TERMINATED.
    Completion<bool> connected_;
    std::function<void()> failure_;
};

// Holds what a lookup records about one sink or source: its names, the source to record from, and
// its native sample spec and channel map.
struct EndpointInfo {
    std::string name;
    std::string description;
    std::string record_source;  // the monitor for a sink, the source itself otherwise
    pa_sample_spec spec{};
    pa_channel_map map{};
};

// Shared between a lookup and its info callback; info stays empty unless the server returned an
// entry.
struct EndpointQuery {
    Completion<bool> done;
    std::optional<EndpointInfo> info;
};

struct ServerQuery {
    Completion<bool> done;
    std::string sink;
    std::string source;
};

// A null info completes the query as false. A missing default name becomes an empty string, which
// default_device reports as having no default device.
void on_server_info(pa_context*, const pa_server_info* info, void* query_ptr) {
    auto* q = static_cast<ServerQuery*>(query_ptr);
    if (info) {
        q->sink = info->default_sink_name ? info->default_sink_name : "";
        q->source = info->default_source_name ? info->default_source_name : "";
    }
    q->done.set(info != nullptr);
}

// Called with eol 0 for each matching entry, then once with eol above 0 at the end or below 0 on
// an error. Only that last call settles done, and it is true only if an entry arrived. A sink is
// recorded through its monitor source, so that name goes into record_source.
void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* query_ptr) {
    auto* q = static_cast<EndpointQuery*>(query_ptr);
    if (eol != 0) {
        q->done.set(eol > 0 && q->info.has_value());
        return;
    }
    if (info) {
        q->info = EndpointInfo{info->name, info->description ? info->description : "",
                               info->monitor_source_name ? info->monitor_source_name : "",
                               info->sample_spec, info->channel_map};
    }
}

// A source records from itself, so its own name fills both name and record_source.
void on_source_info(pa_context*, const pa_source_info* info, int eol, void* query_ptr) {
    auto* q = static_cast<EndpointQuery*>(query_ptr);
    if (eol != 0) {
        q->done.set(eol > 0 && q->info.has_value());
        return;
    }
    if (info) {
        q->info = EndpointInfo{info->name, info->description ? info->description : "", info->name,
                               info->sample_spec, info->channel_map};
    }
}

// Holds a snapshot of one endpoint taken at lookup time; it does not follow later changes on the
// server.
class PulseDevice final : public Device {
public:
    PulseDevice(Direction direction, EndpointInfo info) : direction_(direction), info_(std::move(info)) {}

    Direction direction() const override { return direction_; }
    // Falls back to the internal name when the server gave no description.
    Expected<std::string, std::string> name() const override {
        return info_.description.empty() ? info_.name : info_.description;
    }
    // Reports the endpoint's native channel count, rate and format, and leaves the third field
    // unset.
    Expected<StreamConfig, std::string> default_config() const override {
        return StreamConfig{static_cast<std::uint16_t>(info_.spec.channels), info_.spec.rate, std::nullopt,
                            from_pulse(info_.spec.format)};
    }
    const EndpointInfo& info() const { return info_; }

private:
    Direction direction_;
    EndpointInfo info_;
};

// The two codes that mean the endpoint went away share one message; every other code gets
// libpulse's own text.
std::string stream_failure_text(int error) {
    switch (error) {
    case PA_ERR_KILLED:
    case PA_ERR_NOENTITY: return "The audio device is no longer available";
    case PA_ERR_CONNECTIONTERMINATED: return "The connection to the audio server was lost";
    default: return "Audio stream failed: " + pulse_error(error);
    }
}

// A record stream with its own connection. The server's main-loop thread only flags new data; a
// delivery thread of the stream reads it, cuts it into fixed periods and runs the callbacks outside the
// main-loop lock, so a callback that blocks never holds up cork, uncork or tear-down.
class PulseStream final : public Stream {
public:
    // Steps run in this order: check the settings, open a connection, create and connect the
    // record stream under the loop lock, wait for READY, then start the delivery thread. Every
    // failure returns with s destroyed, and its destructor undoes what was set up.
    static Expected<std::unique_ptr<Stream>, std::string> open(const PulseDevice& device,
                                                               const StreamSettings& settings,
                                                               SampleFormat format, DataCallback on_data,
                                                               ErrorCallback on_error,
                                                               const std::string& client_name) {
        pa_sample_spec spec{};
        // Capture accepts only I16 and F32; any other format fails before a connection is opened.
        switch (format) {
        case SampleFormat::I16: spec.format = PA_SAMPLE_S16LE; break;
        case SampleFormat::F32: spec.format = PA_SAMPLE_FLOAT32LE; break;
        default: return unexpected(std::string("Unsupported sample format"));
        }
        spec.rate = settings.sample_rate;
        // Clamps before narrowing so a large count cannot wrap into a small valid one: 300 becomes
        // 255, and the next check rejects it because it checks the requested 300.
        spec.channels = static_cast<std::uint8_t>(std::min<std::uint16_t>(settings.channels, 255));
        // The unclamped count is tested against PA_CHANNELS_MAX; libpulse then checks the rate and
        // format.
        if (settings.channels > PA_CHANNELS_MAX || !libpulse().sample_spec_valid(&spec))
            return unexpected("Unsupported stream configuration: " + std::to_string(settings.channels) +
                              " channels at " + std::to_string(settings.sample_rate) + " Hz");
        // Starts from the device's own map. When the channel counts differ, it is replaced by a
        // standard map of the requested count, because the map must match the spec.
        pa_channel_map map = device.info().map;
        if (map.channels != spec.channels) libpulse().channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX);

        // Opened only after the settings pass, so a rejected configuration costs no server round
        // trip.
        auto connection = Connection::open(client_name);
        if (!connection) return unexpected(std::move(connection).error());

        // 2 bytes for I16 and 4 for F32, the only formats that reach this point.
        const std::size_t sample_bytes = format == SampleFormat::I16 ? 2 : 4;
        // Without a requested size, a period is a hundredth of a second: 44100 Hz gives 441
        // frames. The max keeps rates below 100, and an explicit 0, at 1 frame.
        const std::size_t period_frames =
            settings.buffer_frames.value_or(std::max<std::uint32_t>(1, settings.sample_rate / kPeriodsPerSecond));
        std::unique_ptr<PulseStream> s(new PulseStream(std::move(*connection), format, spec.channels,
                                                       sample_bytes, std::max<std::size_t>(period_frames, 1),
                                                       settings.sample_rate, std::move(on_data),
                                                       std::move(on_error)));
        {
            // Setup happens under the main-loop lock because the loop thread is already running.
            LoopLock lock(s->conn_->loop());
            s->stream_ = libpulse().stream_new(s->conn_->context(), "Capture", &spec, &map);
            if (!s->stream_)
                return unexpected("Cannot create a capture stream: " +
                                  pulse_error(libpulse().context_errno(s->conn_->context())));
            libpulse().stream_set_state_callback(s->stream_, &PulseStream::on_state, s.get());
            libpulse().stream_set_read_callback(s->stream_, &PulseStream::on_read, s.get());
            // Fields left at -1 let the server choose. Only fragsize is set, to 10 ms in the
            // stream's format: 48000 Hz stereo F32 gives 480 × 2 × 4 = 3840 bytes.
            pa_buffer_attr attr{};
            attr.maxlength = static_cast<std::uint32_t>(-1);
            attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
            attr.fragsize = static_cast<std::uint32_t>(libpulse().usec_to_bytes(PA_USEC_PER_SEC / kPeriodsPerSecond, &spec));
            // Don't follow the server when the device goes away: a vanished device is an error for the
            // recorder, as it is on every other platform.
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                              PA_STREAM_DONT_MOVE);
            // START_CORKED means no data arrives until play. ADJUST_LATENCY makes the server size
            // its latency from fragsize.
            if (libpulse().stream_connect_record(s->stream_, device.info().record_source.c_str(), &attr, flags) < 0)
                return unexpected("Cannot open the capture stream: " +
                                  pulse_error(libpulse().context_errno(s->conn_->context())));
            PulseStream* raw = s.get();
            // The handler holds a raw pointer; the destructor clears it under the loop lock before
            // the object is freed.
            s->conn_->set_failure_handler([raw] { raw->fail(PA_ERR_CONNECTIONTERMINATED); });
        }
        // Waits outside the lock for on_state: true on READY, false on FAILED or TERMINATED.
        auto ready = s->ready_.wait();
        if (!ready) return unexpected(std::string("PulseAudio did not answer in time"));
        if (!*ready) return unexpected("Cannot open the capture stream: " + s->conn_->error_text());
        // The thread starts only once the stream is ready, so a failed open leaves no thread to
        // join.
        s->delivery_ = std::thread([raw = s.get()] { raw->deliver_loop(); });
        return std::unique_ptr<Stream>(std::move(s));
    }

    // Order matters. The delivery thread is stopped first, since it takes the main-loop lock in
    // read_available; the join waits for any data or error callback still running. Then the
    // callbacks are detached and the stream released under the loop lock. Last, the connection's
    // destructor stops the loop.
    ~PulseStream() override {
        if (delivery_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                stop_ = true;
            }
            cv_.notify_all();
            delivery_.join();
        }
        if (conn_) {
            LoopLock lock(conn_->loop());
            conn_->set_failure_handler(nullptr);
            if (stream_) {
                libpulse().stream_set_state_callback(stream_, nullptr, nullptr);
                libpulse().stream_set_read_callback(stream_, nullptr, nullptr);
                libpulse().stream_disconnect(stream_);
                libpulse().stream_unref(stream_);
                stream_ = nullptr;
            }
        }
        conn_.reset();
    }

    // running_ is set before uncorking, so the first data after cork(false) is kept rather than
    // dropped.
    Expected<void, std::string> play() override {
        {
            std::lock_guard lock(mutex_);
            running_ = true;
        }
        return cork(false);
    }

    // running_ is cleared before corking, so the delivery thread starts no further period, because
    // it checks the flag before each callback.
    Expected<void, std::string> pause() override {
        {
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        auto corked = cork(true);
        // What the server captured before the cork must not lead a later play.
        Completion<bool> flushed;
        (void)conn_->run(flushed, [&]() -> pa_operation* {
            if (libpulse().stream_get_state(stream_) != PA_STREAM_READY) return nullptr;
            return libpulse().stream_flush(stream_, &PulseStream::on_success, &flushed);
        });
        return corked;
    }

private:
    // Derives sizes once. At 48000 Hz stereo F32 with 480-frame periods, a period is 960 samples
    // and 3840 bytes, and staging reserves one second, 384000 bytes.
    PulseStream(std::unique_ptr<Connection> conn, SampleFormat format, std::size_t channels,
                std::size_t sample_bytes, std::size_t period_frames, std::uint32_t rate, DataCallback on_data,
                ErrorCallback on_error)
        : conn_(std::move(conn)),
          format_(format),
          period_samples_(period_frames * channels),
          period_bytes_(period_frames * channels * sample_bytes),
          staging_capacity_(static_cast<std::size_t>(rate) * channels * sample_bytes),
          on_data_(std::move(on_data)),
          on_error_(std::move(on_error)) {}

    // A start that is refused (the stream is not READY), a timeout and a server answer of failure
    // all report the context's current error through stream_failure_text. run's own error text is
    // discarded.
    Expected<void, std::string> cork(bool paused) {
        Completion<bool> done;
        auto result = conn_->run(done, [&]() -> pa_operation* {
            if (libpulse().stream_get_state(stream_) != PA_STREAM_READY) return nullptr;
            return libpulse().stream_cork(stream_, paused ? 1 : 0, &PulseStream::on_success, &done);
        });
        if (!result) return unexpected(stream_failure_text(conn_->error_code()));
        if (!*result) return unexpected(stream_failure_text(conn_->error_code()));
        return {};
    }

    // Shared by cork and flush: the server's success flag becomes the operation's result.
    static void on_success(pa_stream*, int success, void* done) {
        static_cast<Completion<bool>*>(done)->set(success != 0);
    }

    // Only FAILED reaches the error path; TERMINATED only settles ready_ as false.
    static void on_state(pa_stream* stream, void* self_ptr) {
        auto* self = static_cast<PulseStream*>(self_ptr);
        switch (libpulse().stream_get_state(stream)) {
        case PA_STREAM_READY: self->ready_.set(true); break;
        case PA_STREAM_FAILED:
            self->ready_.set(false);
            self->fail(libpulse().context_errno(libpulse().stream_get_context(stream)));
            break;
        case PA_STREAM_TERMINATED: self->ready_.set(false); break;
        default: break;
        }
    }

    // Only raises a flag; reading happens on the delivery thread. The byte count is unused because
    // read_available asks for the readable size itself.
    static void on_read(pa_stream*, std::size_t, void* self_ptr) {
        auto* self = static_cast<PulseStream*>(self_ptr);
        {
            std::lock_guard lock(self->mutex_);
            self->readable_ = true;
        }
        self->cv_.notify_all();
    }

    // Main-loop thread: hands the failure to the delivery thread, once.
    void fail(int error) {
        {
            std::lock_guard lock(mutex_);
            // failed_ is never cleared, so only the first failure is reported, even after the
            // delivery thread has consumed error_.
            if (failed_) return;
            failed_ = true;
            error_ = stream_failure_text(error);
        }
        cv_.notify_all();
    }

    // The period buffers are sized once before the loop. staging can still grow past its
    // reservation when a read brings more than one second of audio.
    void deliver_loop() {
        std::vector<std::uint8_t> staging;
        staging.reserve(staging_capacity_);
        std::vector<std::int16_t> period_i16;
        std::vector<float> period_f32;
        if (format_ == SampleFormat::I16) period_i16.resize(period_samples_);
        else period_f32.resize(period_samples_);

        // The mutex is held only while waiting and while reading the flags. It is released around
        // the callbacks and around read_available, which takes the main-loop lock, so mutex_ is
        // never held while that lock is taken.
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [&] { return stop_ || readable_ || error_.has_value(); });
            // stop_ takes priority over pending data and errors, so tear-down does not wait for
            // more callbacks.
            if (stop_) return;
            if (error_) {
                auto text = std::move(*error_);
                error_.reset();
                // The error callback runs without the mutex, so a handler that calls play or pause
                // does not block on mutex_.
                lock.unlock();
                if (on_error_) on_error_(std::move(text));
                lock.lock();
                continue;
            }
            // readable_ is cleared before reading, so an on_read that arrives during the read
            // causes one more pass instead of being lost.
            readable_ = false;
            const bool running = running_;
            lock.unlock();

            // While paused, leftover bytes are discarded, and read_available drops the server's
            // data without keeping it.
            if (!running) staging.clear();
            read_available(staging, running);
            std::size_t offset = 0;
            // Hands out only whole periods; a smaller remainder waits for the next pass. With
            // 10000 bytes and 3840-byte periods, two callbacks run and 2320 bytes stay.
            while (running && staging.size() - offset >= period_bytes_) {
                {
                    std::lock_guard check(mutex_);
                    if (stop_ || !running_) break;  // a pause that returned starts no further callback
                }
                if (format_ == SampleFormat::I16) {
                    // The copy gives the callback samples in a typed, aligned buffer instead of
                    // reading them through the byte vector.
                    std::memcpy(period_i16.data(), staging.data() + offset, period_bytes_);
                    on_data_(SampleView(std::span<const std::int16_t>(period_i16)));
                } else {
                    std::memcpy(period_f32.data(), staging.data() + offset, period_bytes_);
                    on_data_(SampleView(std::span<const float>(period_f32)));
                }
                offset += period_bytes_;
            }
            // Only the bytes that were sent are removed. After a break for pause or stop, unsent
            // periods stay and are cleared on the next paused pass.
            staging.erase(staging.begin(), staging.begin() + static_cast<std::ptrdiff_t>(offset));
            lock.lock();
        }
    }

    // Drains every fragment the server holds, under the main-loop lock. With keep false it still
    // peeks and drops, so the server's buffer empties while paused.
    void read_available(std::vector<std::uint8_t>& staging, bool keep) {
        LoopLock lock(conn_->loop());
        if (!stream_ || libpulse().stream_get_state(stream_) != PA_STREAM_READY) return;
        for (;;) {
            const std::size_t readable = libpulse().stream_readable_size(stream_);
            // A readable size of (size_t)-1 is libpulse's error return; this pass ends on it as it
            // does on 0.
            if (readable == 0 || readable == static_cast<std::size_t>(-1)) return;
            const void* data = nullptr;
            std::size_t length = 0;
            // A failed peek or an empty buffer ends this pass; the next on_read starts another.
            if (libpulse().stream_peek(stream_, &data, &length) < 0 || length == 0) return;
            if (keep) {
                // A hole in the record buffer is a gap in time: keep it as silence.
                if (data) {
                    auto bytes = static_cast<const std::uint8_t*>(data);
                    staging.insert(staging.end(), bytes, bytes + length);
                } else {
                    staging.insert(staging.end(), length, 0);
                }
            }
            // Each peeked fragment, data or hole, is dropped before the next peek.
            libpulse().stream_drop(stream_);
        }
    }

    std::unique_ptr<Connection> conn_;
    pa_stream* stream_ = nullptr;
    SampleFormat format_;
    // Samples per period across all channels, which is the length of each SampleView passed to
    // on_data_.
    std::size_t period_samples_;
    std::size_t period_bytes_;
    // One second of audio in bytes, reserved for staging.
    std::size_t staging_capacity_;
    DataCallback on_data_;
    ErrorCallback on_error_;
    Completion<bool> ready_;

    std::mutex mutex_;  // guards the flags below; never held while the main-loop lock is taken
    std::condition_variable cv_;
    // Set by on_read, cleared by the delivery thread before each read.
    bool readable_ = false;
    bool stop_ = false;
    // Set by play and cleared by pause; the delivery thread reads it before keeping data and
    // before each callback.
    bool running_ = false;
    bool failed_ = false;
    // Holds pending text for on_error_; the delivery thread takes it once.
    std::optional<std::string> error_;
    std::thread delivery_;
};

class PulseHost final : public Host {
public:
    explicit PulseHost(PulseOptions options) : options_(std::move(options)) {}

    // Opens a connection for this lookup only, closed when the function returns. A configured name
    // is used as given; otherwise the server's default is fetched first.
    Expected<std::shared_ptr<Device>, std::string> default_device(Direction direction) override {
        auto connection = Connection::open(options_.client_name);
        if (!connection) return unexpected(std::move(connection).error());
        auto& conn = **connection;
        const bool playback = direction == Direction::Playback;
        std::string name = playback ? options_.sink : options_.source;
        if (name.empty()) {
            ServerQuery server;
            auto answered = conn.run(server.done, [&] {
                return libpulse().context_get_server_info(conn.context(), on_server_info, &server);
            });
            if (!answered) return unexpected(std::move(answered).error());
            name = playback ? server.sink : server.source;
            // An empty name here means the server has no default of that kind.
            if (name.empty())
                return unexpected(std::string(playback ? "No default playback device" : "No default capture device"));
        }
        EndpointQuery endpoint;
        auto found = conn.run(endpoint.done, [&] {
            return playback ? libpulse().context_get_sink_info_by_name(conn.context(), name.c_str(), on_sink_info, &endpoint)
                            : libpulse().context_get_source_info_by_name(conn.context(), name.c_str(), on_source_info,
                                                                 &endpoint);
        });
        if (!found) return unexpected(std::move(found).error());
        // A lookup that ended with no entry, or with an error marker, reports the name as not
        // found.
        if (!*found) return unexpected("Audio device \"" + name + "\" not found");
        // The device keeps only the copied info, not the connection, so it outlives this call.
        return std::shared_ptr<Device>(std::make_shared<PulseDevice>(direction, std::move(*endpoint.info)));
    }

    Expected<std::unique_ptr<Stream>, std::string> build_input_stream(const Device& device,
                                                                       const StreamSettings& settings,
                                                                       SampleFormat format, DataCallback on_data,
                                                                       ErrorCallback on_error) override {
        // Only devices from a PulseAudio host carry the endpoint data a stream needs; any other
        // Device is refused.
        const auto* pulse_device = dynamic_cast<const PulseDevice*>(&device);
        if (!pulse_device) return unexpected(std::string("Not a PulseAudio device"));
        return PulseStream::open(*pulse_device, settings, format, std::move(on_data), std::move(on_error),
                                 options_.client_name);
    }

private:
    PulseOptions options_;
};

}  // namespace

std::shared_ptr<Host> make_pulse_host(PulseOptions options) {
    return std::make_shared<PulseHost>(std::move(options));
}

std::shared_ptr<Host> default_host() {
    // One host per process, built on first use with default options, so the sink and source follow
    // the server's defaults.
    static const std::shared_ptr<Host> host = make_pulse_host();
    return host;
}

}  // namespace zorbel::platform::audio
