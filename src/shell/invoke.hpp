// One page call as a plugin sees it: the command name, typed readers of its named arguments with the
// shell's failure texts, and the responder that answers it once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/access.hpp"
#include "shell/page_channel.hpp"
#include "shell/page_scope.hpp"
#include "support/expected.hpp"

namespace zorbel::shell {

using Json = nlohmann::json;
class AppHandle;
namespace detail {
class AppCore;
}

// A command's answer on its way back to the page: the JSON text of a value, an error text as a JSON
// string, or a value that is raw bytes (the page receives an ArrayBuffer). The shell's side of the seam
// encodes it into the response.
struct CallReply {
    bool ok = false;
    std::string body;    // JSON text, or the raw bytes when `bytes`
    bool bytes = false;  // only for a value, never for an error
};

// Answers a call once, from any thread.
class Responder {
public:
    using Reply = std::function<void(CallReply)>;
    explicit Responder(Reply reply) : reply_(std::move(reply)) {}
    Responder(const Responder&) = delete;
    ~Responder();

    void resolve(const Json& value);
    // Resolves with raw bytes, which reach the page as an ArrayBuffer without any JSON form; they are
    // moved, never copied, on their way out.
    void resolve_bytes(std::string bytes);
    void reject(std::string_view text);
    bool answered() const { return answered_.load(); }

private:
    void answer(CallReply reply);
    Reply reply_;
    std::atomic<bool> answered_{false};
};

// The calling frame as the engine reports it (owned copy of shell::Caller's fields).
struct CallerInfo {
    std::string window;
    std::string webview;
    std::string url;
    bool local = false;
};

// The body the page sent: named JSON arguments, or raw bytes.
using InvokeBody = std::variant<Json, std::vector<std::uint8_t>>;

namespace detail {

// One page call as the shell's side of the seam read it from the engine's request.
struct InvokeRequest {
    CallerInfo caller;                // from the engine, never from the page
    std::string command;
    InvokeBody body;
    std::string key;                  // the per-launch key the page bridge presented
    std::shared_ptr<PageSink> sink;   // the calling document, for channel arguments
    std::shared_ptr<PageScope> page;  // what the calling document owns
    Responder::Reply reply;           // called once, from any thread
    bool read_off_main = false;       // the body was large enough to be read on a worker
};

}  // namespace detail

class Invoke;
// The value a read of Invoke::args yields.
template <class Read>
using read_value_t = typename std::invoke_result_t<Read, const Invoke&>::value_type;

// A call holds the application. The rule for how long it is kept: a command keeps its call until it has
// answered, and lets go of it then; work that goes on after the answer (an event stream, a session) keeps
// only the parts it uses — a Responder, a Channel, a state — so a finished call never keeps the
// application alive.
class Invoke {
public:
    Invoke(std::string command, InvokeBody body, CallerInfo caller, std::shared_ptr<PageSink> sink,
           std::shared_ptr<PageScope> page, std::shared_ptr<Responder> responder, std::shared_ptr<detail::AppCore> app);
    Invoke(Invoke&&) noexcept = default;
    Invoke& operator=(Invoke&&) noexcept = default;

    // The command name: for "plugin:<name>|<command>" the part after "|", else the whole text.
    const std::string& command() const { return command_; }
    const CallerInfo& caller() const { return caller_; }
    const InvokeBody& body() const { return body_; }
    // The shell's: takes the body back once the handler is done with the call.
    InvokeBody release_body() { return std::exchange(body_, InvokeBody{}); }
    // The scope of the grants that admitted the call; nullptr when they carry none.
    const CommandScope* scope() const { return scope_; }
    void set_scope(const CommandScope* scope) { scope_ = scope; }
    AppHandle app() const;
    // The calling page (document). What the call starts for it and keeps after answering ends with it:
    // attach its clean-up with on_gone(); a command that waits before it runs checks gone() first.
    // Never null.
    const std::shared_ptr<PageScope>& page() const { return page_; }

    // A required argument. A reader failure -> "invalid args `{key}` for command `{command}`: {failure}";
    // a missing key is such a failure too, with {failure} "command {command} missing required key {key}".
    template <class Reader>
    auto arg(std::string_view key, Reader&& reader) const
        -> support::Expected<typename std::invoke_result_t<Reader, const Json&>::value_type, std::string>;
    // An optional argument: absent or null is not given.
    template <class Reader>
    auto optional_arg(std::string_view key, Reader&& reader) const
        -> support::Expected<std::optional<typename std::invoke_result_t<Reader, const Json&>::value_type>,
                             std::string>;
    // A page channel handed as "__CHANNEL__:<number>"; its key names the calling page.
    support::Expected<Channel, std::string> channel_arg(std::string_view key) const;
    // Several arguments at once, each a read `const Invoke& -> Expected<T, std::string>` (shell::arg,
    // shell::optional_arg, shell::channel_arg or a step of the command's own): every value, or the
    // failure of the first read that fails. Reads run in the order given and stop at that failure, so the
    // order is the order in which a command's errors win.
    template <class... Reads>
    auto args(Reads&&... reads) const
        -> support::Expected<std::tuple<read_value_t<Reads>...>,
                             std::string>;

    void resolve(const Json& value) const { responder_->resolve(value); }
    void reject(std::string_view text) const { responder_->reject(text); }
    const std::shared_ptr<Responder>& responder() const { return responder_; }

private:
    // The argument's value, nullptr when absent; an error for a bytes body.
    support::Expected<const Json*, std::string> lookup(std::string_view key) const;
    std::string invalid_args(std::string_view key, std::string_view failure) const;
    std::string missing_key(std::string_view key) const;

    std::string command_;
    InvokeBody body_;
    CallerInfo caller_;
    std::shared_ptr<PageSink> sink_;
    std::shared_ptr<PageScope> page_;
    std::shared_ptr<Responder> responder_;
    std::shared_ptr<detail::AppCore> app_;
    const CommandScope* scope_ = nullptr;
};

template <class Reader>
auto Invoke::arg(std::string_view key, Reader&& reader) const
    -> support::Expected<typename std::invoke_result_t<Reader, const Json&>::value_type, std::string> {
    auto found = lookup(key);
    if (!found) return support::unexpected(std::move(found).error());
    if (*found == nullptr) return support::unexpected(invalid_args(key, missing_key(key)));
    auto read = std::invoke(reader, **found);
    if (!read) return support::unexpected(invalid_args(key, read.error()));
    return std::move(*read);
}

template <class Reader>
auto Invoke::optional_arg(std::string_view key, Reader&& reader) const
    -> support::Expected<std::optional<typename std::invoke_result_t<Reader, const Json&>::value_type>,
                         std::string> {
    using T = typename std::invoke_result_t<Reader, const Json&>::value_type;
    auto found = lookup(key);
    if (!found) return support::unexpected(std::move(found).error());
    if (*found == nullptr || (*found)->is_null()) return std::optional<T>();
    auto read = std::invoke(reader, **found);
    if (!read) return support::unexpected(invalid_args(key, read.error()));
    return std::optional<T>(std::move(*read));
}

template <class... Reads>
auto Invoke::args(Reads&&... reads) const
    -> support::Expected<std::tuple<read_value_t<Reads>...>,
                         std::string> {
    std::tuple<std::optional<read_value_t<Reads>>...> values;
    std::string failure;
    auto read_into = [&](auto& slot, auto& read) {
        auto value = std::invoke(read, *this);
        if (!value) {
            failure = std::move(value).error();
            return false;
        }
        slot.emplace(std::move(*value));
        return true;
    };
    const bool all = std::apply([&](auto&... slots) { return (read_into(slots, reads) && ...); }, values);
    if (!all) return support::unexpected(std::move(failure));
    return std::apply([](auto&... slots) { return std::tuple<read_value_t<Reads>...>(std::move(*slots)...); }, values);
}

// The reads Invoke::args takes, named like the single-argument readers they stand for.
template <class Reader>
auto arg(std::string_view key, Reader reader) {
    return [key, reader = std::move(reader)](const Invoke& call) { return call.arg(key, reader); };
}
template <class Reader>
auto optional_arg(std::string_view key, Reader reader) {
    return [key, reader = std::move(reader)](const Invoke& call) { return call.optional_arg(key, reader); };
}
inline auto channel_arg(std::string_view key) {
    return [key](const Invoke& call) { return call.channel_arg(key); };
}

}  // namespace zorbel::shell
