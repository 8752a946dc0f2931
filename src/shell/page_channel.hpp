// Page channels: the page hands a channel reference ("__CHANNEL__:<number>") as an argument, native
// code gets a handle that sends JSON text to the page's handler, in order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/expected.hpp"

namespace zorbel::shell {

inline constexpr std::string_view channel_prefix = "__CHANNEL__:";

// A channel as the program knows it: the page that handed it over (PageScope::id(), unique in a run)
// and the number that page gave it. Every page numbers its own channels, so a number alone names a
// channel only within its page, and tables of channels that outlive one call are keyed by this.
struct ChannelKey {
    std::uint64_t page = 0;
    std::uint32_t number = 0;
    bool operator==(const ChannelKey&) const = default;
};
struct ChannelKeyHash {
    std::size_t operator()(const ChannelKey& key) const noexcept {
        return std::hash<std::uint64_t>{}(key.page * 0x9E3779B97F4A7C15ULL ^ key.number);
    }
};

// One message's JSON text. A message may carry a value that many messages share (one event's payload
// for each of its listeners): then `json` is an object's text without that member, and the member
// `shared_key` with the value `*shared` comes after its members. A back end delivers the shared value
// once however many messages hold it.
struct ChannelMessage {
    std::string json;
    std::shared_ptr<const std::string> shared;  // JSON text of the shared member's value; null for none
    std::string shared_key;

    // The whole JSON text.
    std::string text() &&;
};

// The web view a channel belongs to, as its back end reaches it. Thread-safe; delivery is marshalled
// to the main thread in call order.
class PageSink {
public:
    virtual ~PageSink() = default;
    // Queues message number `index` (0, 1, ...) of the page's channel `number`. False when the page has
    // gone away.
    virtual bool channel_message(std::uint32_t number, std::uint64_t index, ChannelMessage message) = 0;
    // Tells the page that its channel `number` sent its last message and how many there were.
    virtual void channel_end(std::uint32_t number, std::uint64_t count) = 0;
    // False once the page is gone (its web view closed or showing another document): no message will
    // reach it again. Holders of long-lived channels use it to let go of them early.
    virtual bool open() const { return true; }
};

// Parses a channel reference to the page's number; nullopt for anything else.
std::optional<std::uint32_t> parse_channel_ref(std::string_view text);

class Channel {
public:
    Channel(ChannelKey key, std::shared_ptr<PageSink> sink) : key_(key), sink_(std::move(sink)) {}
    Channel(Channel&& other) noexcept
        : key_(other.key_), sink_(std::move(other.sink_)), sent_(other.sent_.load()) {}
    Channel& operator=(Channel&&) = delete;
    Channel(const Channel&) = delete;
    ~Channel();

    // The number its page gave it: what the page and its log lines call it.
    std::uint32_t id() const { return key_.number; }
    const ChannelKey& key() const { return key_; }
    // Whether the page that handed the channel over is still there. Thread-safe.
    bool open() const { return sink_ && sink_->open(); }
    // Sends one JSON text to the page's handler. Thread-safe.
    support::Expected<void, std::string> send(std::string json) const { return send(ChannelMessage{std::move(json)}); }
    support::Expected<void, std::string> send(ChannelMessage message) const;

private:
    ChannelKey key_;
    std::shared_ptr<PageSink> sink_;
    mutable std::atomic<std::uint64_t> sent_{0};
};

}  // namespace zorbel::shell
