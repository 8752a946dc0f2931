#include "plugins/app-func/shot_queue.hpp"

#include "plugins/app-func/screenshot.hpp"

namespace zorbel::appfunc {

ShotQueue::~ShotQueue() {
    std::deque<ShotRequest> dropped;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        dropped.swap(queued_);
    }
    wake_.notify_all();
    // Their responders answer as they go, outside the lock.
    dropped.clear();
    if (!worker_.joinable()) return;
    // The last owner of the state can be a task on any thread, though never this worker, which holds
    // no part of the application; joining itself would throw, so that case lets the thread finish alone.
    if (worker_.get_id() == std::this_thread::get_id()) worker_.detach();
    else worker_.join();
}

void ShotQueue::push(ShotRequest shot) {
    {
        std::lock_guard lock(mutex_);
        queued_.push_back(std::move(shot));
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void ShotQueue::run() {
    for (;;) {
        ShotRequest shot;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !queued_.empty(); });
            if (closing_) return;
            shot = std::move(queued_.front());
            queued_.pop_front();
        }
        // Dropped before it runs; its responder answers as it goes, and nobody is left to read it.
        if (shot.page && shot.page->gone()) continue;
        auto result = screen_shot(shot.quality, std::move(shot.format), display_);
        if (result) shot.responder->resolve(shell::Json(std::move(*result)));
        else shot.responder->reject(result.error().display());
    }
}

}  // namespace zorbel::appfunc
