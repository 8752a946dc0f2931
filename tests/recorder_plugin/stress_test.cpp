// Hundreds of mode switches, starts and stops on both recorders at once, against a speech service
// that ends every session as soon as it opens, while capture runs: every call must be answered, and
// afterwards both recorders must still work. A watchdog ends the process if anything hangs.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bytedance_peer.hpp"
#include "harness.hpp"

namespace zorbel::recorder::test {
namespace {

// Aborts the whole process if it is not destroyed within the limit. A hang then fails the run
// instead of blocking it.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what)
        : thread_([this, limit, what = std::move(what)] {
              std::unique_lock lock(mutex_);
              // The predicate covers spurious wakeups and a destructor that sets done_ before the
              // wait begins.
              if (!done_cv_.wait_for(lock, limit, [&] { return done_; })) {
                  std::fprintf(stderr, "watchdog: %s has not ended after %lld s\n", what.c_str(),
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::abort();
              }
          }) {}
    // done_ is set under the lock before notifying, so the waiting thread cannot miss it. The join
    // means the watchdog never outlives its members.
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    // Declared last so the mutex, condition variable and flag are constructed before the thread
    // that uses them starts.
    std::thread thread_;
};

// Matches error replies whose text begins with "Custom error: ".
bool is_custom_error(const Json& value) {
    return value.is_string() && value.get<std::string>().starts_with("Custom error: ");
}

TEST(RecorderStress, SwitchesStartsAndStopsAgainstSessionsThatEndAtOnceAllGetAnswered) {
    if (!pulse_available()) GTEST_SKIP() << "no PulseAudio server (scripts/lib/services.sh starts one)";
    Watchdog watchdog(45s, "the storm of recorder commands");
    peers::ByteDancePeer service;
    // Every session the peer accepts ends immediately, so mode switches into asr keep hitting
    // sessions that are closing.
    service.end_sessions_at_once(true);
    Recorders recorders(sessions_at(service.port()));
    std::vector<PageChannel> listeners;
    for (const auto& twin : twins) {
        listeners.push_back(recorders.listen(twin));
        // Each twin gets a token and audio control config before starting. Start then answers
        // "VOLUME".
        ASSERT_EQ(recorders
                      .call(twin, "set_audio_control_command",
                            {{"asrToken", bytedance_token()}, {"audioControlConfig", {16000, 20}}})
                      .value,
                  true);
        ASSERT_EQ(recorders.call(twin, "start_record_command").value, "VOLUME");
    }

    // Two twins with two threads each make four workers and 800 calls in all.
    constexpr int kThreadsPerTwin = 2, kCalls = 200;
    std::atomic<int> unanswered{0}, unexpected{0};
    std::vector<std::thread> workers;
    for (const auto& twin : twins) {
        for (int t = 0; t < kThreadsPerTwin; ++t) {
            // Speaker threads use seeds 0 and 1 and microphone threads 100 and 101, so runs repeat
            // but threads differ. The twin is captured by copy.
            workers.emplace_back([&, twin, seed = static_cast<unsigned>(t + (twin.microphone ? 100 : 0))] {
                std::minstd_rand pick(seed);
                for (int i = 0; i < kCalls; ++i) {
                    // op 0–7 switches to asr (40%), 8–11 to volume (20%), 12–16 stops (25%) and
                    // 17–19 starts (15%).
                    const unsigned op = pick() % 20;
                    Reply reply;
                    bool fine = false;
                    if (op < 8) {
                        reply = recorders.call(twin, "change_mode_command", {{"mode", "asr"}}, 15s);
                        // With sessions ending at once, a switch to asr may answer either a
                        // boolean or a custom error.
                        fine = reply.ok ? reply.value.is_boolean() : is_custom_error(reply.value);
                    } else if (op < 12) {
                        reply = recorders.call(twin, "change_mode_command", {{"mode", "volume"}}, 15s);
                        fine = reply.ok && reply.value == true;
                    } else if (op < 17) {
                        reply = recorders.call(twin, "stop_record_command", {{"isReset", pick() % 2 == 0}}, 15s);
                        fine =
                            reply.ok ? reply.value.is_null() : reply.value == "Custom error: No recording in progress";
                    } else {
                        reply = recorders.call(twin, "start_record_command", Json::object(), 15s);
                        fine = reply.ok ? reply.value.is_string()
                                        : reply.value == "Custom error: Recording is already in progress";
                    }
                    // A timed-out call is counted separately from a wrong answer, so hangs and bad
                    // replies are reported apart.
                    if (reply.value == "no answer within the test's timeout")
                        ++unanswered;
                    else if (!fine) {
                        ++unexpected;
                        ADD_FAILURE() << twin.name << " op " << op << ": " << reply.value;
                    }
                }
            });
        }
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(unanswered.load(), 0);
    EXPECT_EQ(unexpected.load(), 0);
    // Checks that the run actually opened enough connections to exercise session turnover.
    EXPECT_GT(service.tcp_connections(), 20u) << "too few sessions were opened to stress anything";

    // Afterwards: every session has ended, and each recorder records into a working session again.
    service.end_sessions_at_once(false);
    for (const auto& twin : twins) {
        SCOPED_TRACE(twin.name);
        // The reply is ignored because the recorder may already be stopped.
        recorders.call(twin, "stop_record_command");
        // Waits up to 1000 × 10 ms for a session that ended late to close.
        for (int i = 0; i < 1000 && recorders.session_open(twin); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(recorders.session_open(twin));
        auto channel = recorders.listen(twin);
        ASSERT_EQ(recorders.call(twin, "change_mode_command", {{"mode", "volume"}}).value, true);
        // The stop above may still be on its way to the control thread.
        Reply started;
        // Retries up to 100 × 20 ms while a late stop may still make start report a recording in
        // progress.
        for (int i = 0; i < 100; ++i) {
            started = recorders.call(twin, "start_record_command");
            if (started.ok) break;
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_EQ(started.value, "VOLUME");
        std::size_t before = 0;
        // Totals audio across all sessions so the later wait needs 5 more than were already
        // received.
        for (const auto& session : service.sessions()) before += session.audio.size();
        ASSERT_EQ(recorders.call(twin, "change_mode_command", {{"mode", "asr"}}).value, true);
        EXPECT_TRUE(service.wait_for_audio(before + 5, 10s));
        EXPECT_TRUE(recorders.call(twin, "stop_record_command").ok);
        bool closed = false;
        // Reads status messages until one reports the websocket closed, or until next_of's default
        // 10 s passes.
        while (auto message = next_of(channel, "status")) {
            if ((*message)["data"]["websocket_state"] == "closed") {
                closed = true;
                break;
            }
        }
        EXPECT_TRUE(closed);
    }
}

}  // namespace
}  // namespace zorbel::recorder::test
