// Test helpers on the private PulseAudio daemon: sinks of a test's own (so tests running side by side
// never hear each other), sox-made sounds, playback with paplay, and threads draining the recorder's
// channels.
#pragma once

#include "command.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugins/recorder/policy.hpp"
#include "runtime/channel.hpp"

namespace zorbel::recorder::testing {

// Runs a shell command; its exit status and standard output.
using zorbel::test::CommandOutput;
using zorbel::test::run_command;

bool pulse_available();

// A null sink loaded for one test and unloaded at the end (unless the test unloaded it already).
class NullSink {
public:
    NullSink(std::uint32_t rate, unsigned channels, const std::string& format = "s16le",
             const std::string& description = "");
    ~NullSink();
    NullSink(const NullSink&) = delete;
    NullSink& operator=(const NullSink&) = delete;

    const std::string& name() const { return name_; }
    std::string monitor() const { return name_ + ".monitor"; }
    bool loaded() const { return !module_.empty(); }
    void unload();

private:
    std::string name_;
    std::string module_;
};

// A file in a folder of the test's own, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// Plays a file into a sink and returns once it has been played.
void play(const std::string& sink, const std::string& file);
// Plays in the background; join() waits for the end.
class Playback {
public:
    Playback(std::string sink, std::string file);
    ~Playback();
    void join();

private:
    std::thread thread_;
};

// Reads a sound file as mono float samples at `rate`, converted by sox.
std::vector<float> read_with_sox(const std::string& file, std::uint32_t rate);

// Log lines a recorder wrote.
class LogLines {
public:
    LogSink sink();
    std::vector<std::string> lines() const;
    bool contains(const std::string& line) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Drains a receiver on a thread of its own until the channel closes. Draining can be held back to let
// the channel fill.
template <class T>
class Drain {
public:
    explicit Drain(runtime::Receiver<T> rx, bool open = true) : open_(open) {
        thread_ = std::thread([this, rx = std::move(rx)]() mutable {
            for (;;) {
                {
                    std::unique_lock lock(mutex_);
                    cv_.wait(lock, [&] { return open_; });
                }
                auto item = rx.blocking_recv();
                std::lock_guard lock(mutex_);
                if (!item) {
                    closed_ = true;
                    cv_.notify_all();
                    return;
                }
                items_.push_back(std::move(*item));
                cv_.notify_all();
            }
        });
    }
    ~Drain() {
        set_open(true);
        thread_.join();
    }

    void set_open(bool open) {
        std::lock_guard lock(mutex_);
        open_ = open;
        cv_.notify_all();
    }

    std::vector<T> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

    // Waits until `done(items)` holds; false after `timeout`.
    bool wait_until(const std::function<bool(const std::vector<T>&)>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return done(items_); });
    }
    bool closed() const {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return closed_; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<T> items_;
    bool open_;
    bool closed_ = false;
    std::thread thread_;
};

}  // namespace zorbel::recorder::testing
