// Page channels: the page hands a channel reference ("__CHANNEL__:<id>") as an argument, native code
// gets a handle that sends JSON text to the page's handler, in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/expected.hpp"

namespace zorbel::shell {

inline constexpr std::string_view channel_prefix = "__CHANNEL__:";

// The web view a channel belongs to, as its back end reaches it. Thread-safe; delivery is marshalled
// to the main thread in call order.
class PageSink {
public:
    virtual ~PageSink() = default;
    // Queues message number `index` (0, 1, ...) of channel `id`. False when the page has gone away.
    virtual bool channel_message(std::uint32_t id, std::uint64_t index, std::string json) = 0;
    // Tells the page that channel `id` sent its last message and how many there were.
    virtual void channel_end(std::uint32_t id, std::uint64_t count) = 0;
    // False once the page is gone (its web view closed or showing another document): no message will
    // reach it again. Holders of long-lived channels use it to let go of them early.
    virtual bool open() const { return true; }
};

// Parses a channel reference; nullopt for anything else.
std::optional<std::uint32_t> parse_channel_ref(std::string_view text);

class Channel {
public:
    Channel(std::uint32_t id, std::shared_ptr<PageSink> sink) : id_(id), sink_(std::move(sink)) {}
    Channel(Channel&& other) noexcept
        : id_(other.id_), sink_(std::move(other.sink_)), sent_(other.sent_.load()) {}
    Channel& operator=(Channel&&) = delete;
    Channel(const Channel&) = delete;
    ~Channel();

    std::uint32_t id() const { return id_; }
    // Whether the page that handed the channel over is still there. Thread-safe.
    bool open() const { return sink_ && sink_->open(); }
    // Sends one JSON text to the page's handler. Thread-safe.
    support::Expected<void, std::string> send(std::string json) const;

private:
    std::uint32_t id_;
    std::shared_ptr<PageSink> sink_;
    mutable std::atomic<std::uint64_t> sent_{0};
};

}  // namespace zorbel::shell
