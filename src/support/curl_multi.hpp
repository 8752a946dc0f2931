// One thread driving a libcurl multi handle: work posted from any thread runs on it in order, and
// every transfer that ends is reported there. libcurl gives the multi interface but not its driver.
// Nothing of libcurl is touched before the first post: a program that never transfers anything pays
// neither its set-up (TLS library included) nor a thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <curl/curl.h>

namespace zorbel::support {

class CurlMultiLoop {
public:
    // Told, on the loop thread, that a transfer ended and how; the handle is out of the multi handle
    // by then and is the caller's to reuse or clean up.
    using Finished = std::function<void(CURL* easy, CURLcode result)>;

    // `idle_wait` bounds how long the loop sleeps when neither curl nor a post wants it sooner.
    CurlMultiLoop(Finished on_finished, std::chrono::milliseconds idle_wait);
    // Stops the loop, then releases the work that never ran, then the multi handle.
    ~CurlMultiLoop();
    CurlMultiLoop(const CurlMultiLoop&) = delete;
    CurlMultiLoop& operator=(const CurlMultiLoop&) = delete;

    // For adding and removing easy handles; on the loop thread only (null before the first post).
    CURLM* multi() const;

    // Runs `work` on the loop thread after everything posted before it; the first post sets libcurl
    // up and starts the thread. Once stopped, work is kept, never run, until the loop goes.
    void post(std::function<void()> work);

    // Stops the loop for good and waits for its thread. Called on the loop thread itself (from posted
    // work or `on_finished`, never from inside a libcurl callback) it lets the thread go instead: the
    // thread then leaves without touching the owner again and releases the multi handle last.
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace zorbel::support
