/*
 * Implements a test plugin named "probe" whose commands let a page ask who called, echo data,
 * receive generated bytes, fail on purpose, stream channel messages, park a call until a later
 * one, and report values back to the test. Reports go into the shared ProbeState under its mutex
 * and signal changed. The test thread waits on that same condition in report, wait_for and
 * wait_loop_ended. hold keeps a call and its channel in the state so that poke can later send on
 * the channel and resolve the held call.
 */
#include "probe_plugin.hpp"

#include <numeric>

#include "support/json_read.hpp"

namespace zorbel::webtest {

namespace {

// Accepts any JSON unchanged, for arguments that need no type check.
support::Expected<Json, std::string> any_value(const Json& value) { return value; }

bool handle(const std::shared_ptr<ProbeState>& state, shell::Invoke& call) {
    const auto& command = call.command();
    if (command == "whoami") {
        const auto& c = call.caller();
        call.resolve(Json{{"window", c.window}, {"webview", c.webview}, {"url", c.url}, {"local", c.local}});
    } else if (command == "echo") {
        if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&call.body())) {
            // A byte body is answered with its count and a 64-bit sum, so bytes 1, 2, 255 give
            // bytes 3 and sum 258.
            call.resolve(Json{{"bytes", bytes->size()}, {"sum", std::accumulate(bytes->begin(), bytes->end(), std::uint64_t{0})}});
        } else if (auto value = call.arg("value", any_value)) {
            call.resolve(*value);
        } else {
            call.reject(value.error());
        }
    } else if (command == "bytes" || command == "bytes_json") {
        if (auto size = call.arg("size", support::read_int<std::uint32_t>)) {
            std::string bytes(*size, '\0');
            // Byte i is i % 256, so a size of 300 gives 0 to 255 and then 0 to 43, and the page
            // can check each byte by its position.
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 256);
            if (command == "bytes") call.responder()->resolve_bytes(std::move(bytes));
            else call.resolve(Json(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
        } else {
            call.reject(size.error());
        }
    } else if (command == "fail") {
        auto text = call.arg("text", support::read_string);
        call.reject(text ? *text : text.error());
    } else if (command == "stream") {
        auto channel = call.channel_arg("handler");
        auto count = call.arg("count", support::read_int<std::uint32_t>);
        auto pad = call.optional_arg("pad", support::read_string);
        // The first argument that fails, in the order channel, count, pad, decides the rejection.
        if (!channel) call.reject(channel.error());
        else if (!count) call.reject(count.error());
        else if (!pad) call.reject(pad.error());
        else {
            // The call resolves true without waiting for the sends; the loop stops early once send
            // returns false.
            call.app().spawn([channel = std::make_shared<shell::Channel>(std::move(*channel)), n = *count,
                              pad = pad->value_or("")]() -> runtime::Task<void> {
                for (std::uint32_t i = 0; i < n; ++i)
                    if (!channel->send(Json{{"n", i}, {"pad", pad}}.dump())) break;
                co_return;
            });
            call.resolve(true);
        }
    } else if (command == "hold") {
        auto channel = call.channel_arg("handler");
        if (!channel) {
            call.reject(channel.error());
        } else {
            // A second hold replaces the call and channel held before.
            state->held_channel.emplace(std::move(*channel));
            state->held_call.emplace(std::move(call));
        }
    } else if (command == "poke") {
        // sent is false when nothing is held or the send fails. Both slots are cleared, so a
        // second poke always reports false.
        bool sent = state->held_channel && state->held_channel->send("\"poke\"");
        if (state->held_call) state->held_call->resolve("late");
        state->held_call.reset();
        state->held_channel.reset();
        call.resolve(Json{{"sent", sent}});
    } else if (command == "report") {
        auto name = call.arg("name", support::read_string);
        auto value = call.arg("value", any_value);
        if (!name || !value) {
            call.reject(!name ? name.error() : value.error());
        } else {
            {
                std::lock_guard lock(state->mutex);
                state->reports[*name] = *value;
            }
            state->changed.notify_all();
            call.resolve(nullptr);
            if (state->on_report) state->on_report(*name, *value);
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace

std::optional<Json> ProbeState::report(const std::string& name, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, timeout, [&] { return reports.contains(name); })) return std::nullopt;
    return reports[name];
}

// loop_ended only cuts the wait short; the result is recomputed from reports, so it is true only
// if every name arrived. An empty list returns true at once.
bool ProbeState::wait_for(const std::vector<std::string>& names, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    auto all = [&] {
        for (const auto& n : names)
            if (!reports.contains(n)) return false;
        return true;
    };
    changed.wait_for(lock, timeout, [&] { return loop_ended || all(); });
    return all();
}

void ProbeState::mark_loop_ended() {
    {
        // Setting the flag under the lock means a waiter cannot check the predicate and go to
        // sleep between the write and the notify.
        std::lock_guard lock(mutex);
        loop_ended = true;
    }
    changed.notify_all();
}

bool ProbeState::wait_loop_ended(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return loop_ended; });
}

shell::Plugin probe_plugin(std::shared_ptr<ProbeState> state) {
    auto plugin = shell::PluginBuilder("probe").invoke_handler([state](shell::Invoke& call) { return handle(state, call); }).build();
    // A failed build throws with the builder's error text.
    if (!plugin) throw std::runtime_error(plugin.error());
    return std::move(*plugin);
}

}  // namespace zorbel::webtest
