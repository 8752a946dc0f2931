/*
 * Keeps the page's one listener channel in a mutex-guarded slot and sends it JSON messages.
 * Registering and removing move the channel out under the lock and destroy it after unlocking.
 * notify_listener sends with the lock held, so a swap waits for any send in progress.
 */
#include "plugins/recorder/plugin/listener.hpp"

#include <optional>
#include <utility>

#include "support/log_line.hpp"

namespace zorbel::recorder {

void register_listener(ListenerSlot& slot, shell::Channel channel) {
    std::unique_lock lock(slot.mutex);
    std::optional<shell::Channel> replaced(std::move(slot.channel));
    slot.channel.reset();
    slot.channel.emplace(std::move(channel));
    lock.unlock();
    // The old channel's end notice goes out as `replaced` dies, with no lock held.
}

void remove_listener(ListenerSlot& slot) {
    std::unique_lock lock(slot.mutex);
    std::optional<shell::Channel> removed(std::move(slot.channel));
    // Moving out leaves the optional engaged, so this reset is what makes notify_listener find no
    // listener afterwards.
    slot.channel.reset();
    lock.unlock();
}

void emit_message(const shell::Channel& channel, std::string_view kind, Json data) {
    Json message = Json::object();
    message["type"] = kind;
    message["data"] = std::move(data);
    std::string text;
    try {
        text = message.dump();
    } catch (const Json::exception& e) {
        support::log_line(stderr, std::string("序列化数据失败: ") + e.what());
        return;
    }
    // A send failure is logged with its error text, and the message is not retried.
    if (auto sent = channel.send(std::move(text)); !sent) support::log_line(stderr, "发送数据失败: " + sent.error());
}

void notify_listener(ListenerSlot& slot, std::string_view kind, Json data) {
    std::lock_guard lock(slot.mutex);
    if (slot.channel) emit_message(*slot.channel, kind, std::move(data));
}

void forward_asr_result(ListenerSlot& slot, Json value) { notify_listener(slot, "data", std::move(value)); }

}  // namespace zorbel::recorder
