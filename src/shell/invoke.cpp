/*
 * Answers page calls and reads their arguments. A Responder sends at most one CallReply, the first
 * of resolve, resolve_bytes, reject or its own destructor. An Invoke bundles one call's body,
 * caller, page scope and responder, and turns a missing, mistyped or bytes-body argument into the
 * shell's error texts.
 */
#include "shell/invoke.hpp"

#include "shell/app.hpp"
#include "support/json_read.hpp"

namespace zorbel::shell {

// The atomic flag lets the fallback run only when no answer has been sent; had another thread
// answered in between, the exchange in answer still lets just one reply out.
Responder::~Responder() {
    // A call must never leave the page waiting for ever.
    if (!answered_.load()) answer(CallReply{false, Json("the command ended without an answer").dump()});
}

void Responder::resolve(const Json& value) { answer(CallReply{true, value.dump()}); }

void Responder::resolve_bytes(std::string bytes) { answer(CallReply{true, std::move(bytes), true}); }

void Responder::reject(std::string_view text) { answer(CallReply{false, Json(std::string(text)).dump()}); }

// exchange(true) makes the first answer win across threads and silently drops every later one;
// with an empty reply_ the call is still marked answered but nothing is sent.
void Responder::answer(CallReply reply) {
    if (answered_.exchange(true)) return;
    if (reply_) reply_(std::move(reply));
}

// A null page is replaced by a fresh PageScope, which keeps page() from ever returning null.
Invoke::Invoke(std::string command, InvokeBody body, CallerInfo caller, std::shared_ptr<PageSink> sink,
               std::shared_ptr<PageScope> page, std::shared_ptr<Responder> responder,
               std::shared_ptr<detail::AppCore> app)
    : command_(std::move(command)), body_(std::move(body)), caller_(std::move(caller)), sink_(std::move(sink)),
      page_(page ? std::move(page) : std::make_shared<PageScope>()), responder_(std::move(responder)),
      app_(std::move(app)) {}

AppHandle Invoke::app() const { return AppHandle(app_); }

// A bytes body is an error for every key; a JSON body that is not an object (an array, a number,
// null) makes every key absent, so arg reports it missing and optional_arg yields none.
support::Expected<const Json*, std::string> Invoke::lookup(std::string_view key) const {
    if (!std::holds_alternative<Json>(body_))
        return support::unexpected("command " + command_ + " expected a value for key " + std::string(key) +
                                   " but the IPC call used a bytes payload");
    const auto& args = std::get<Json>(body_);
    if (!args.is_object()) return static_cast<const Json*>(nullptr);
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

// For key "rid", command "close" and failure "expected an integer" this gives "invalid args `rid`
// for command `close`: expected an integer".
std::string Invoke::invalid_args(std::string_view key, std::string_view failure) const {
    std::string out = "invalid args `";
    out.append(key).append("` for command `").append(command_).append("`: ").append(failure);
    return out;
}

std::string Invoke::missing_key(std::string_view key) const {
    return "command " + command_ + " missing required key " + std::string(key);
}

// Going through arg gives a missing or malformed channel the usual "invalid args" wrapping; the
// key pairs the calling page's id with the number, so the same number sent from two pages names
// two channels.
support::Expected<Channel, std::string> Invoke::channel_arg(std::string_view key) const {
    auto read = arg(key, [](const Json& v) -> support::Expected<std::uint32_t, std::string> {
        if (!v.is_string()) return support::unexpected(support::invalid_type(v, "a string"));
        if (auto id = parse_channel_ref(v.get_ref<const std::string&>())) return *id;
        return support::unexpected("invalid channel value `" + v.get<std::string>() +
                                   "`, expected a string in the `__CHANNEL__:ID` format");
    });
    if (!read) return support::unexpected(std::move(read).error());
    return Channel(ChannelKey{page_->id(), *read}, sink_);
}

}  // namespace zorbel::shell
