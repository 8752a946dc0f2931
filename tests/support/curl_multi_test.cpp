// The curl loop's lifetime edges that its users' suites do not reach: an owner that goes away on the
// loop thread itself, and work posted after the loop stopped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "support/curl_multi.hpp"

namespace zorbel::support {
namespace {

using namespace std::chrono_literals;

// Waits, within a generous bound, for the loop to let go of `held`.
bool released(const std::weak_ptr<int>& held) {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if (held.expired()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(CurlMultiLoop, DestroyedByItsOwnWorkItRunsNothingAfterAndLetsEverythingGo) {
    auto loop = std::make_unique<CurlMultiLoop>([](CURL*, CURLcode) {}, 60s);
    std::promise<void> gate;
    std::promise<void> entered;
    loop->post([&gate, &entered] {
        entered.set_value();
        gate.get_future().wait();
    });
    entered.get_future().wait();

    // Both land in one batch: the second holds the owner's pointers and must never run.
    std::atomic<bool> ran_after = false;
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    std::promise<void> destroyed;
    loop->post([&loop, &destroyed] {
        loop.reset();
        destroyed.set_value();
    });
    loop->post([&ran_after, held = std::move(held)] { ran_after = true; });
    gate.set_value();

    ASSERT_EQ(destroyed.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(released(watch));
    EXPECT_FALSE(ran_after);
}

TEST(CurlMultiLoop, WorkPostedAfterStopNeverRunsAndGoesWithTheLoop) {
    std::atomic<bool> ran = false;
    std::weak_ptr<int> watch;
    {
        CurlMultiLoop loop([](CURL*, CURLcode) {}, 60s);
        std::promise<void> first;
        loop.post([&first] { first.set_value(); });
        // A 60 s idle wait: the post itself must wake the loop.
        ASSERT_EQ(first.get_future().wait_for(10s), std::future_status::ready);
        loop.stop();

        auto held = std::make_shared<int>(0);
        watch = held;
        loop.post([&ran, held = std::move(held)] { ran = true; });
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace zorbel::support
