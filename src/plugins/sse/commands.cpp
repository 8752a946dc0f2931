/*
 * Reads the arguments of each "sse" command from the page's JSON, then hands the call to a Reply
 * before awaiting the operation. Each command rejects with the reading error or the operation's
 * error text, and resolves with null once the operation is done. SseConfig is read through a
 * record spec: "url" is required, and the optional "headers" is a list of [name, value] string
 * pairs.
 */
#include "plugins/sse/commands.hpp"

#include "plugins/sse/operations.hpp"
#include "support/json_record.hpp"

namespace zorbel::sse {

namespace {

// One header: a JSON array of exactly two strings, name then value.
support::ReadResult<Header> read_header(const shell::Json& value) {
    if (!value.is_array()) return support::unexpected(support::invalid_type(value, "a tuple of size 2"));
    Header header;
    std::string* parts[] = {&header.first, &header.second};
    for (std::size_t i = 0; i < 2; ++i) {
        // A short array fails at its first missing element, with its real length: ["a"] reads "a",
        // then fails with "invalid length 1".
        if (i >= value.size())
            return support::unexpected("invalid length " + std::to_string(value.size()) + ", expected a tuple of size 2");
        auto text = support::read_string(value[i]);
        if (!text) return support::unexpected(std::move(text).error());
        *parts[i] = std::move(*text);
    }
    // Extra elements are checked only after both strings are read, so ["a", 5, "c"] reports the
    // type of 5 rather than the length.
    if (value.size() > 2)
        return support::unexpected(support::invalid_length_extra(value.size(), 2, support::ExtraElements::fewer_in_array));
    return header;
}

// The list of headers, and its debug text for the record's: [("name", "value"), ...].
struct HeadersReader {
    support::ReadResult<std::vector<Header>> operator()(const shell::Json& value) const {
        if (!value.is_array()) return support::unexpected(support::invalid_type(value, "a sequence"));
        std::vector<Header> headers;
        headers.reserve(value.size());
        // The first bad header ends the read, and its error is passed on unchanged.
        for (const auto& item : value) {
            auto header = read_header(item);
            if (!header) return support::unexpected(std::move(header).error());
            headers.push_back(std::move(*header));
        }
        return headers;
    }
    // For example, one header named a with value b prints as [("a", "b")], each string quoted by
    // debug_quote.
    void debug(std::string& out, const std::vector<Header>& headers, support::DebugMode) const {
        out += '[';
        for (std::size_t i = 0; i < headers.size(); ++i) {
            if (i) out += ", ";
            out += '(';
            out += support::debug_quote(headers[i].first);
            out += ", ";
            out += support::debug_quote(headers[i].second);
            out += ')';
        }
        out += ']';
    }
};

const support::RecordSpec<SseConfig>& sse_config_spec() {
    // A function-local static, built once on first use; the language makes that first construction
    // happen only once, even across threads.
    static const support::RecordSpec<SseConfig> spec{
        "SseConfig",
        {
            support::field("url", &SseConfig::url, support::read_string),
            support::optional_field("headers", &SseConfig::headers, HeadersReader{}),
        },
    };
    return spec;
}

const SseState& state_of(const shell::Invoke& call) { return call.app().state<SseState>(); }

// The means of answering a call, without the call itself, for a task that goes on after it answers
// (see shell::Invoke on how long a call is kept).
class Reply {
public:
    // The responder is taken before the move. The call is then moved into a local that is
    // destroyed when the constructor ends, so the call is released while the responder lives on.
    explicit Reply(shell::Invoke&& call) : responder_(call.responder()) { shell::Invoke released(std::move(call)); }
    void resolve(const shell::Json& value) const { responder_->resolve(value); }
    void reject(std::string_view text) const { responder_->reject(text); }

private:
    std::shared_ptr<shell::Responder> responder_;
};

}  // namespace

support::ReadResult<SseConfig> read_sse_config(const shell::Json& value) {
    return support::read_record(sse_config_spec(), value);
}

namespace commands {

Task<void> register_listener(shell::Invoke call) {
    const SseState& state = state_of(call);
    // Every argument, the page and the weak app handle are read before the call is moved into the
    // Reply, after which the call can no longer be used.
    auto args = call.args(shell::arg("event", support::read_string), shell::channel_arg("handler"));
    auto page = call.page();
    auto app = call.app().weak();
    Reply reply(std::move(call));
    if (!args) co_return reply.reject(args.error());
    co_await sse::register_listener(state, std::get<0>(*args), std::move(std::get<1>(*args)), *page, std::move(app));
    reply.resolve(nullptr);
}

Task<void> remove_listener(shell::Invoke call) {
    const SseState& state = state_of(call);
    auto channel_id = call.arg("channelId", support::read_int<std::uint32_t>);
    // The page id is copied out now, because the call is released on the next line.
    const auto page = call.page()->id();
    Reply reply(std::move(call));
    if (!channel_id) co_return reply.reject(channel_id.error());
    co_await sse::remove_listener(state, shell::ChannelKey{page, *channel_id});
    reply.resolve(nullptr);
}

Task<void> start_sse(shell::Invoke call) {
    const SseState& state = state_of(call);
    runtime::Runtime& rt = call.app().runtime();
    auto args = call.args(shell::arg("config", read_sse_config),
                          shell::arg("channelId", support::read_int<std::uint32_t>));
    auto page = call.page();
    Reply reply(std::move(call));
    if (!args) co_return reply.reject(args.error());
    // The key pairs the calling page's id with the page-chosen channel id. The page itself is
    // moved into the operation only after its id has been taken.
    const shell::ChannelKey channel{page->id(), std::get<1>(*args)};
    auto started = co_await sse::start_sse(state, rt, std::move(std::get<0>(*args)), channel, std::move(page));
    // A failed start rejects with the error's display text; nothing after this point runs.
    if (!started) co_return reply.reject(started.error().display());
    reply.resolve(nullptr);
}

Task<void> stop_sse(shell::Invoke call) {
    const SseState& state = state_of(call);
    auto channel_id = call.arg("channelId", support::read_int<std::uint32_t>);
    const auto page = call.page()->id();
    Reply reply(std::move(call));
    if (!channel_id) co_return reply.reject(channel_id.error());
    co_await sse::stop_sse(state, shell::ChannelKey{page, *channel_id});
    reply.resolve(nullptr);
}

}  // namespace commands
}  // namespace zorbel::sse
