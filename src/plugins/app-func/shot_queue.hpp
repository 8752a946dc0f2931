// The screenshots the pages asked for, taken one at a time in the order they were asked for, on a
// thread of the plugin's own: capture and encoding cost a large part of a second, which the main
// thread (every window, every other command) must not wait for.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "shell/invoke.hpp"

namespace zorbel::appfunc {

// One screenshot asked for: the command's arguments, read already, the call's answer, and the page that
// asked: a page that has gone by the time its turn comes gets no screenshot.
struct ShotRequest {
    std::optional<std::uint8_t> quality;
    std::optional<std::string> format;
    std::shared_ptr<shell::Responder> responder;
    std::shared_ptr<shell::PageScope> page;
};

// Owned by the plugin's state. The worker starts with the first screenshot and opens its own X
// connection for each capture. It holds only the calls' responders, never the application, so the
// application's end (which destroys the queue) never waits on itself.
class ShotQueue {
public:
    // `display` names the X display to capture (DISPLAY when not given).
    explicit ShotQueue(std::optional<std::string> display = std::nullopt) : display_(std::move(display)) {}
    // Drops the screenshots not yet started (their calls are answered as ended without an answer) and
    // waits for the one being taken.
    ~ShotQueue();
    ShotQueue(const ShotQueue&) = delete;
    ShotQueue& operator=(const ShotQueue&) = delete;

    // Any thread. Queues the screenshot behind those asked for before it.
    void push(ShotRequest shot);

private:
    void run();

    const std::optional<std::string> display_;
    std::mutex mutex_;  // guards the three below; never held while a screenshot is taken or answered
    std::condition_variable wake_;
    std::deque<ShotRequest> queued_;
    bool closing_ = false;
    std::thread worker_;  // started by the first push
};

}  // namespace zorbel::appfunc
