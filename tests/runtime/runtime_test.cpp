/*
 * Exercises the runtime's primitives on real worker threads: an async mutex that keeps holders
 * apart across suspensions, bounded and unbounded channels used from plain threads and from tasks,
 * select over two channels, and a suspended task that outlives its runtime. Work spawned onto the
 * runtime finishes after block_on returns, so several tests poll a condition with short sleeps
 * under an iteration cap instead of waiting without limit. Senders and receivers are closed by
 * destroying them, often by moving them into a scoped local.
 */
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "runtime/channel.hpp"
#include "runtime/mutex.hpp"
#include "runtime/runtime.hpp"
#include "runtime/select.hpp"

namespace rt = zorbel::runtime;
using namespace std::chrono_literals;

namespace {

// Suspends only the calling coroutine, on a timer bound to its own executor, so other tasks keep
// running on the runtime's threads in the meantime.
rt::Task<void> pause(std::chrono::microseconds d) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
    co_await timer.async_wait(boost::asio::use_awaitable);
}

}  // namespace

// The block_on coroutine takes the lock first and spawns eight waiters 2 ms apart, so they queue
// in the order 0..7. Each waiter holds the lock across a 200 µs suspension. inside counts the
// current holders, and any value above one is an overlap. The first guard is released when the
// coroutine returns.
TEST(AsyncMutex, KeepsHoldersApartAcrossAwaitsAndServesInArrivalOrder) {
    rt::Runtime runtime("test", 4);
    rt::AsyncMutex<std::vector<int>> log;
    std::atomic<int> inside{0}, overlaps{0};
    runtime.block_on([&]() -> rt::Task<void> {
        // Hold the lock while the waiters queue up, one every few milliseconds, in a known order.
        auto guard = co_await log.lock();
        for (int i = 0; i < 8; ++i) {
            runtime.spawn([&, i]() -> rt::Task<void> {  // the runtime keeps this closure alive
                auto g = co_await log.lock();
                if (inside.fetch_add(1) != 0) overlaps++;
                co_await pause(200us);  // suspended while holding the lock
                g->push_back(i);
                inside.fetch_sub(1);
            });
            co_await pause(2ms);
        }
    }());
    // The waiters run only after block_on's guard goes, so this polls for up to about a second
    // until all eight have written.
    for (int i = 0; i < 500 && log.blocking_lock()->size() < 8; ++i) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(*log.blocking_lock(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(overlaps.load(), 0);
}

// A capacity of 4 against 5000 sends from a plain thread: blocking_send must park that thread
// while the channel is full. The receiver checks that the queue never holds more than 4 and that
// every item arrives once, in order.
TEST(Channel, BlockingSenderOnAPlainThreadIsThrottledAndNothingIsLost) {
    rt::Runtime runtime("test", 2);
    auto [tx, rx] = rt::bounded<int>(4);
    constexpr int total = 5000;
    std::thread producer([tx = std::move(tx)]() mutable {
        for (int i = 0; i < total; ++i) ASSERT_TRUE(tx.blocking_send(i));
    });  // the sender dies with the thread, which closes the channel
    // The receive loop ends when recv yields an empty value, which happens only after the
    // producer's sender has been destroyed with its thread.
    std::vector<int> got = runtime.block_on([&rx = rx]() -> rt::Task<std::vector<int>> {
        std::vector<int> out;
        while (auto item = co_await rx.recv()) {
            out.push_back(*item);
            EXPECT_LE(rx.size(), 4u);
        }
        co_return out;
    }());
    producer.join();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i) ASSERT_EQ(got[i], i);
}

// The single slot is already full. With the receiver gone, blocking_send must return false at
// once, and try_send must fail as well.
TEST(Channel, SendFailsOnceEveryReceiverIsGone) {
    auto [tx, rx] = rt::bounded<int>(1);
    ASSERT_TRUE(tx.try_send(1));
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.blocking_send(2));  // must not wait for room that never comes
    EXPECT_FALSE(tx.try_send(3));
}

// Each task gets its own copy of a receiver (r = *r). The originals are then dropped, so only the
// tasks' copies keep the channel open.
TEST(Channel, UnboundedCloneableReceiversShareTheItems) {
    rt::Runtime runtime("test", 4);
    auto [tx, rx] = rt::unbounded<int>();
    auto rx2 = rx;
    std::mutex m;
    std::multiset<int> seen;
    std::atomic<int> done{0};
    for (auto* r : {&rx, &rx2})
        runtime.spawn([&, r = *r]() mutable -> rt::Task<void> {
            while (auto item = co_await r.recv()) {
                std::lock_guard lock(m);
                seen.insert(*item);
            }
            done++;
        });
    { auto drop_rx = std::move(rx), drop_rx2 = std::move(rx2); }
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(tx.try_send(i));
    { auto closing = std::move(tx); }
    // Both loops end only after tx is destroyed. 2000 items with 2000 distinct values between 0
    // and 1999 show every item was received exactly once, by one of the two receivers.
    for (int i = 0; i < 1000 && done.load() < 2; ++i) std::this_thread::sleep_for(2ms);
    ASSERT_EQ(done.load(), 2);
    ASSERT_EQ(seen.size(), 2000u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 1999);
    EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), 2000u);  // each item went to one receiver
}

// Two producers of 3000 items each feed 100-slot channels. select returns the side that was ready,
// as the variant's index. Once either side reports closed, the loop drains the other with plain
// recv. Full, ordered results on both sides show that select never takes an item from the side it
// did not choose.
TEST(Select, TheLosingSideKeepsItsItems) {
    rt::Runtime runtime("test", 4);
    auto [atx, arx] = rt::bounded<int>(100);
    auto [btx, brx] = rt::bounded<std::string>(100);
    constexpr int per_side = 3000;
    std::thread a([atx = std::move(atx)]() mutable {
        for (int i = 0; i < per_side; ++i) atx.blocking_send(i);
    });
    std::thread b([btx = std::move(btx)]() mutable {
        for (int i = 0; i < per_side; ++i) btx.blocking_send(std::to_string(i));
    });
    auto [from_a, from_b] = runtime.block_on([&arx = arx, &brx = brx]() -> rt::Task<std::pair<std::vector<int>, std::vector<std::string>>> {
        std::vector<int> as;
        std::vector<std::string> bs;
        bool a_open = true, b_open = true;
        while (a_open && b_open) {
            auto got = co_await rt::select(arx, brx);
            if (got.index() == 0) {
                auto& item = std::get<0>(got);
                if (item) as.push_back(*item); else a_open = false;
            } else {
                auto& item = std::get<1>(got);
                if (item) bs.push_back(*item); else b_open = false;
            }
        }
        while (a_open) if (auto item = co_await arx.recv()) as.push_back(*item); else a_open = false;
        while (b_open) if (auto item = co_await brx.recv()) bs.push_back(*item); else b_open = false;
        co_return std::pair{as, bs};
    }());
    a.join();
    b.join();
    ASSERT_EQ(from_a.size(), static_cast<std::size_t>(per_side));
    ASSERT_EQ(from_b.size(), static_cast<std::size_t>(per_side));
    for (int i = 0; i < per_side; ++i) {
        ASSERT_EQ(from_a[i], i);
        ASSERT_EQ(from_b[i], std::to_string(i));
    }
}

// The task is left suspended in recv when the runtime is destroyed. The later try_send succeeds
// because the one slot is empty, and it must wake or discard that orphaned waiter without reaching
// the dead runtime.
TEST(Runtime, AWakeUpAfterTheRuntimeIsGoneIsDroppedSafely) {
    auto [tx, rx] = rt::bounded<int>(1);
    {
        rt::Runtime runtime("short-lived", 2);
        std::atomic<bool> waiting{false};
        runtime.spawn([&waiting, rx = std::move(rx)]() mutable -> rt::Task<void> {
            waiting = true;
            co_await rx.recv();  // still suspended here when the runtime goes
        });
        while (!waiting) std::this_thread::sleep_for(1ms);
        // Gives the task time to move from setting waiting to actually suspending in recv.
        std::this_thread::sleep_for(5ms);
    }
    // The waiter belonged to a runtime that no longer exists: neither resuming nor destroying it may
    // touch that runtime.
    EXPECT_TRUE(tx.try_send(1));
    { auto closing = std::move(tx); }
}
