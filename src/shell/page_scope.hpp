// What a page owns. A page is one document of a web view: whatever it starts through its calls (a
// stream, a request, a queued command) belongs to it, and ends when the web view commits its next
// document or closes. Plugins attach a clean-up to the page for what they keep on its behalf; work
// that waits in a queue asks gone() before it runs, and a page that has gone has its work dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace zorbel::shell {

class PageScope : public std::enable_shared_from_this<PageScope> {
public:
    // Takes a clean-up back when dropped before its page went; after that, dropping it does nothing.
    // Move-only; any thread.
    class Hook {
    public:
        Hook() = default;
        Hook(Hook&& other) noexcept : page_(std::move(other.page_)), key_(other.key_) { other.page_.reset(); }
        Hook& operator=(Hook&& other) noexcept;
        Hook(const Hook&) = delete;
        ~Hook() { release(); }

    private:
        friend class PageScope;
        Hook(std::weak_ptr<PageScope> page, std::uint64_t key) : page_(std::move(page)), key_(key) {}
        void release();
        std::weak_ptr<PageScope> page_;
        std::uint64_t key_ = 0;
    };

    PageScope();
    PageScope(const PageScope&) = delete;

    // Unique among the pages of this run; stays valid as a key after the page went.
    std::uint64_t id() const { return id_; }
    // Any thread. True once the page has gone.
    bool gone() const { return gone_.load(std::memory_order_acquire); }

    // Adds `cleanup`, to run once when the page goes, on the thread that ends it (the main thread): it
    // must be short and must not throw or wait. nullopt when the page has gone already: the caller drops
    // what it was about to start for it. Any thread; may be called with the caller's own locks held
    // (end() holds no lock while clean-ups run). A clean-up already under way when its hook is dropped
    // still runs, so it captures only what it owns or weak references.
    [[nodiscard]] std::optional<Hook> on_gone(std::function<void()> cleanup);

    // The shell's: the page has gone. Runs every clean-up once, in the order they were added.
    void end();

private:
    const std::uint64_t id_;
    std::atomic<bool> gone_{false};
    std::mutex mutex_;                                          // guards the two fields below
    std::map<std::uint64_t, std::function<void()>> cleanups_;  // by key, so in the order added
    std::uint64_t next_key_ = 1;
};

}  // namespace zorbel::shell
