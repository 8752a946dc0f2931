#include "support/curl_multi.hpp"

#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "support/libcurl.hpp"

namespace zorbel::support {

// Shared by the owner and the loop thread, so that a thread let go by stop() outlives its owner.
struct CurlMultiLoop::State : std::enable_shared_from_this<State> {
    ~State() {
        work.clear();  // may clean up easy handles; none of them is in the multi handle any more
        if (multi) libcurl().multi_cleanup(multi);
    }

    // Under `mutex`: sets libcurl up and makes the multi handle the first time work comes.
    void start() {
        static std::once_flag once;
        std::call_once(once, [] {
            if (libcurl().global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl failed to initialise");
        });
        multi = libcurl().multi_init();
        if (!multi) throw std::runtime_error("libcurl cannot create a multi handle");
        thread = std::thread([state = shared_from_this()] { state->run(); });
    }

    bool stopped() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    void run() {
        std::vector<std::function<void()>> batch;
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stopping) return;
                batch.swap(work);
            }
            for (auto next = batch.begin(); next != batch.end(); ++next) {
                // Checked before each piece: the one before may have stopped the loop, or destroyed its
                // owner, whose pointers the rest still hold.
                if (stopped()) {
                    std::lock_guard lock(mutex);
                    work.insert(work.begin(), std::make_move_iterator(next), std::make_move_iterator(batch.end()));
                    return;
                }
                (*next)();
            }
            batch.clear();

            int running = 0;
            libcurl().multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* msg = libcurl().multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                CURL* easy = msg->easy_handle;
                CURLcode result = msg->data.result;
                libcurl().multi_remove_handle(multi, easy);
                on_finished(easy, result);
                if (stopped()) return;
            }
            // curl shortens the wait to its own next timer; a post wakes it at once.
            libcurl().multi_poll(multi, nullptr, 0, static_cast<int>(idle_wait.count()), nullptr);
        }
    }

    CURLM* multi = nullptr;  // set with the thread, under `mutex`
    Finished on_finished;
    std::chrono::milliseconds idle_wait{};

    std::mutex mutex;  // guards the fields below
    std::vector<std::function<void()>> work;
    bool stopping = false;
    std::thread thread;
};

CurlMultiLoop::CurlMultiLoop(Finished on_finished, std::chrono::milliseconds idle_wait)
    : state_(std::make_shared<State>()) {
    state_->on_finished = std::move(on_finished);
    state_->idle_wait = idle_wait;
}

CurlMultiLoop::~CurlMultiLoop() { stop(); }

CURLM* CurlMultiLoop::multi() const { return state_->multi; }

void CurlMultiLoop::post(std::function<void()> work) {
    CURLM* multi = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        state_->work.push_back(std::move(work));
        if (state_->stopping) return;
        if (!state_->multi) state_->start();
        multi = state_->multi;
    }
    libcurl().multi_wakeup(multi);
}

void CurlMultiLoop::stop() {
    std::thread running;
    CURLM* multi = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        running = std::move(state_->thread);
        multi = state_->multi;
    }
    if (!running.joinable()) return;
    libcurl().multi_wakeup(multi);
    // Joining itself would never return; the thread sees `stopping` as soon as its caller is done.
    if (running.get_id() == std::this_thread::get_id()) running.detach();
    else running.join();
}

}  // namespace zorbel::support
