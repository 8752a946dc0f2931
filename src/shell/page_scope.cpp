#include "shell/page_scope.hpp"

#include <exception>

#include "support/log_line.hpp"

namespace zorbel::shell {

namespace {
std::atomic<std::uint64_t> page_ids{1};
}

PageScope::PageScope() : id_(page_ids.fetch_add(1)) {}

PageScope::Hook& PageScope::Hook::operator=(Hook&& other) noexcept {
    if (this != &other) {
        release();
        page_ = std::move(other.page_);
        key_ = other.key_;
        other.page_.reset();
    }
    return *this;
}

void PageScope::Hook::release() {
    auto page = page_.lock();
    page_.reset();
    if (!page) return;
    // The clean-up is taken out under the lock and destroyed outside it: what it captured may own
    // other hooks of this page.
    std::function<void()> taken;
    {
        std::lock_guard lock(page->mutex_);
        if (auto it = page->cleanups_.find(key_); it != page->cleanups_.end()) {
            taken = std::move(it->second);
            page->cleanups_.erase(it);
        }
    }
}

std::optional<PageScope::Hook> PageScope::on_gone(std::function<void()> cleanup) {
    std::lock_guard lock(mutex_);
    if (gone()) return std::nullopt;
    const auto key = next_key_++;
    cleanups_.emplace(key, std::move(cleanup));
    return Hook(weak_from_this(), key);
}

void PageScope::end() {
    std::map<std::uint64_t, std::function<void()>> cleanups;
    {
        std::lock_guard lock(mutex_);
        if (gone()) return;
        gone_.store(true, std::memory_order_release);
        cleanups.swap(cleanups_);
    }
    // Without the lock: a clean-up drops the plugin's records, and with them the hooks they hold.
    for (auto& [key, cleanup] : cleanups) {
        try {
            cleanup();
        } catch (const std::exception& e) {
            // The main loop must never see it; the other clean-ups still run.
            support::log_line(stderr, std::string("a clean-up of a page that went failed: ") + e.what());
        }
    }
}

}  // namespace zorbel::shell
