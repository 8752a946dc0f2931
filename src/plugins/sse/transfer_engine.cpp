#include "plugins/sse/transfer_engine.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include <curl/curl.h>

#include "support/ascii.hpp"
#include "support/curl_url.hpp"
#include "support/libcurl.hpp"
#include "support/curl_multi.hpp"
#include "support/http_status.hpp"

namespace zorbel::sse {

namespace {

using support::ascii::iequals;
using support::ascii::trim_ows;

// Visible ASCII, space and tab: what a header value must be to be read as text.
bool readable(std::string_view v) {
    return std::all_of(v.begin(), v.end(), [](unsigned char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
}

// Header bytes as quoted text; anything but visible ASCII is escaped, so the text is always UTF-8.
std::string quote_header_value(std::string_view v) {
    std::string out = "\"";
    for (unsigned char c : v) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            support::ascii::append_hex(out, c);
        }
    }
    out += '"';
    return out;
}


// How much of a consumer's queue an item takes; the same sum on both sides of the queue.
std::size_t item_bytes(const StreamItem& item) {
    constexpr std::size_t overhead = 64;
    if (const auto* e = std::get_if<ServerEvent>(&item)) return overhead + e->event.size() + e->data.size() + e->id.size();
    if (const auto* f = std::get_if<StreamFailure>(&item)) return overhead + f->text.size();
    return overhead;
}

// A consumer may lag this far behind before its stream is paused.
constexpr std::size_t queue_budget_bytes = 1u << 20;
constexpr std::size_t queue_budget_items = 1024;

}  // namespace

std::string status_text(long code) {
    auto reason = support::http_reason_phrase(code);
    return std::to_string(code) + " " + (reason.empty() ? std::string("<unknown status code>") : std::string(reason));
}

std::optional<StreamRequest> StreamRequest::make(std::string_view url, const std::vector<Header>& headers) {
    if (url.find('\0') != std::string_view::npos) return std::nullopt;
    auto parsed = support::parse_curl_url(std::string(url));
    if (!parsed) return std::nullopt;
    std::string scheme = support::url_part(parsed.get(), CURLUPART_SCHEME);
    if ((scheme != "http" && scheme != "https") || support::url_part(parsed.get(), CURLUPART_HOST).empty())
        return std::nullopt;

    StreamRequest request;
    request.url_ = support::url_part(parsed.get(), CURLUPART_URL);
    if (request.url_.empty()) return std::nullopt;
    for (const auto& [name, value] : headers) {
        if (!support::ascii::is_token(name))
            return std::nullopt;
        std::string_view v = trim_ows(value);
        if (!std::all_of(v.begin(), v.end(), [](unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }))
            return std::nullopt;
        request.headers_.emplace_back(name, std::string(v));
    }
    request.headers_.emplace_back("Accept", "text/event-stream");
    return request;
}

struct TransferEngine::Transfer {
    explicit Transfer(Sink s) : sink(std::move(s)) { errbuf[0] = '\0'; }
    ~Transfer() {
        if (easy) support::libcurl().easy_cleanup(easy);
        support::libcurl().slist_free_all(header_list);
    }

    // Everything below, except the flow fields, belongs to the engine thread once the transfer is added.
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    char errbuf[CURL_ERROR_SIZE];
    Sink sink;
    EventStreamParser parser;
    std::deque<StreamItem> pending;  // items the consumer has had no room for yet
    std::size_t parsed_ahead = 0;    // bytes at the front of the next write that the parser has had

    long status = 0;  // of the header block being read
    std::optional<std::string> content_type;
    bool location = false;
    bool decided = false;  // the final response's headers are in
    bool ended = false;    // the last item is queued
    bool paused = false;
    bool in_multi = false;

    // The consumer's queue, shared with the consumer's thread.
    std::mutex flow_mutex;
    std::size_t flow_bytes = 0;
    std::size_t flow_items = 0;
    bool flow_waiting = false;  // the engine holds items until the consumer makes room

    // Hands pending items to the sink while the consumer has room; true when none is left.
    bool deliver() {
        while (!pending.empty()) {
            const std::size_t size = item_bytes(pending.front());
            {
                std::lock_guard lock(flow_mutex);
                if (flow_items > 0 && (flow_bytes + size > queue_budget_bytes || flow_items >= queue_budget_items)) {
                    flow_waiting = true;
                    return false;
                }
                flow_bytes += size;
                ++flow_items;
            }
            StreamItem item = std::move(pending.front());
            pending.pop_front();
            sink(std::move(item));
        }
        return true;
    }

    void fail(std::string text) {
        ended = true;
        pending.emplace_back(StreamFailure{std::move(text)});
        deliver();
    }

    // Judges the final response by its status and media type; false when it is refused.
    bool decide() {
        decided = true;
        if (status != 200) {
            fail("Invalid status code: " + status_text(status));
            return false;
        }
        std::string_view type = content_type ? std::string_view(*content_type) : std::string_view();
        if (!content_type || !readable(type) || !iequals(trim_ows(type.substr(0, type.find(';'))), "text/event-stream")) {
            fail("Invalid header value: " + quote_header_value(type));
            return false;
        }
        pending.emplace_back(Opened{});
        deliver();
        return true;
    }

    static size_t on_header(char* buffer, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const size_t n = size * count;
        if (t->decided) return n;  // trailers
        std::string_view line(buffer, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            // A new response: an interim one, a redirect, or the final one.
            t->status = 0;
            t->content_type.reset();
            t->location = false;
            auto sp = line.find(' ');
            if (sp != std::string_view::npos) {
                auto code = line.substr(sp + 1, 3);
                if (code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
                    t->status = std::stol(std::string(code));
            }
            return n;
        }
        if (line.empty()) {
            if (t->status >= 100 && t->status < 200) return n;
            if (t->status >= 300 && t->status < 400 && t->location) return n;  // curl follows it
            return t->decide() ? n : 0;
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return n;
        auto name = line.substr(0, colon);
        auto value = trim_ows(line.substr(colon + 1));
        if (iequals(name, "content-type") && !t->content_type) t->content_type.emplace(value);
        if (iequals(name, "location") && !value.empty()) t->location = true;
        return n;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const size_t n = size * count;
        if (t->ended) return 0;
        if (!t->decided && !t->decide()) return 0;
        if (!t->deliver()) {
            // curl keeps this chunk and hands it over again once the transfer is resumed.
            t->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // A paused chunk comes again from its start, perhaps with more bytes after it.
        const size_t skip = std::min(t->parsed_ahead, n);
        t->parsed_ahead -= skip;
        // Each event goes to the consumer as it is parsed, and parsing stops at the first one that finds
        // no room: what waits here is one event, however many a write holds.
        auto to_consumer = [t](ServerEvent&& event) {
            t->pending.emplace_back(std::move(event));
            return t->deliver();
        };
        auto fed = t->parser.feed(std::string_view(data + skip, n - skip), EventSink(to_consumer));
        if (!fed) {
            t->fail(std::move(fed).error());
            return 0;
        }
        if (skip + *fed < n) {
            t->parsed_ahead = skip + *fed;
            t->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        return n;
    }

    void done(CURLcode result) {
        if (ended) return;
        if (result != CURLE_OK) {
            fail(errbuf[0] ? std::string(errbuf) : std::string(support::libcurl().easy_strerror(result)));
            return;
        }
        if (!decided && !decide()) return;
        auto finished = parser.finish();
        fail(finished ? std::string("Stream ended") : std::move(finished).error());
    }

    void resume() {
        if (!deliver()) return;
        if (paused) {
            paused = false;
            support::libcurl().easy_pause(easy, CURLPAUSE_CONT);
        }
    }
};

struct TransferEngine::Impl {
    Impl() : loop([this](CURL* easy, CURLcode result) { finished(easy, result); }, std::chrono::seconds(60)) {}

    ~Impl() {
        loop.stop();
        for (auto& [easy, t] : active)
            if (t->in_multi) support::libcurl().multi_remove_handle(loop.multi(), t->easy);
        active.clear();
        // Transfers posted after the stop wait untouched in the loop until it goes.
    }

    void stop() { loop.stop(); }

    void add(std::shared_ptr<Transfer> t) {
        loop.post([this, t = std::move(t)] {
            if (support::libcurl().multi_add_handle(loop.multi(), t->easy) == CURLM_OK) t->in_multi = true;
            else t->fail("cannot start the transfer");
            active.emplace(t->easy, t);
        });
    }

    void remove(std::shared_ptr<Transfer> t) {
        loop.post([this, t = std::move(t)] {
            if (t->in_multi) support::libcurl().multi_remove_handle(loop.multi(), t->easy);
            t->in_multi = false;
            active.erase(t->easy);
        });
    }

    void resume(std::shared_ptr<Transfer> t) {
        loop.post([this, t = std::move(t)] {
            if (active.contains(t->easy)) t->resume();
        });
    }

    void finished(CURL* easy, CURLcode result) {
        Transfer* t = nullptr;
        support::libcurl().easy_getinfo(easy, CURLINFO_PRIVATE, &t);
        t->in_multi = false;
        t->done(result);
    }

    std::unordered_map<CURL*, std::shared_ptr<Transfer>> active;  // engine thread only
    support::CurlMultiLoop loop;
};

TransferEngine::TransferEngine(EngineOptions options)
    : options_(std::move(options)), impl_(std::make_shared<Impl>()) {}
TransferEngine::~TransferEngine() = default;

void TransferEngine::shutdown() { impl_->stop(); }

TransferEngine::Stream TransferEngine::open(const StreamRequest& request, Sink sink) {
    auto t = std::make_shared<Transfer>(std::move(sink));
    t->easy = support::libcurl().easy_init();
    if (!t->easy) throw std::runtime_error("curl_easy_init failed");
    for (const auto& [name, value] : request.headers()) {
        // "Name:" with nothing after it would delete a header of curl's own; "Name;" sends it empty.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* grown = support::libcurl().slist_append(t->header_list, line.c_str());
        if (!grown) throw std::bad_alloc();
        t->header_list = grown;
    }
    CURL* e = t->easy;
    support::libcurl().easy_setopt(e, CURLOPT_URL, request.url().c_str());
    support::libcurl().easy_setopt(e, CURLOPT_HTTPGET, 1L);
    support::libcurl().easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);
    support::libcurl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    support::libcurl().easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // curl leaves the page's Authorization and Cookie headers behind when a redirect changes host,
    // port or scheme (CURLOPT_UNRESTRICTED_AUTH stays off).
    support::libcurl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    support::libcurl().easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    support::libcurl().easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    support::libcurl().easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    support::libcurl().easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    support::libcurl().easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
    support::libcurl().easy_setopt(e, CURLOPT_PRIVATE, t.get());
    support::libcurl().easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    support::libcurl().easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    support::libcurl().easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    support::libcurl().easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    if (options_.ca_pem) {
        // curl copies the certificates: the blob need not outlive this call.
        curl_blob anchors{options_.ca_pem->data(), options_.ca_pem->size(), CURL_BLOB_COPY};
        support::libcurl().easy_setopt(e, CURLOPT_CAINFO_BLOB, &anchors);
    }
    impl_->add(t);
    return Stream(impl_, std::move(t));
}

TransferEngine::Stream::Stream(std::shared_ptr<Impl> engine, std::shared_ptr<Transfer> transfer)
    : engine_(std::move(engine)), transfer_(std::move(transfer)) {}

TransferEngine::Stream& TransferEngine::Stream::operator=(Stream&& other) noexcept {
    if (this != &other) {
        close();
        engine_ = std::move(other.engine_);
        transfer_ = std::move(other.transfer_);
    }
    return *this;
}

TransferEngine::Stream::~Stream() { close(); }

void TransferEngine::Stream::close() {
    if (engine_ && transfer_) engine_->remove(std::move(transfer_));
    transfer_.reset();
    engine_.reset();
}

void TransferEngine::Stream::taken(const StreamItem& item) {
    if (!transfer_) return;
    const std::size_t size = item_bytes(item);
    bool wake;
    {
        std::lock_guard lock(transfer_->flow_mutex);
        transfer_->flow_bytes -= std::min(size, transfer_->flow_bytes);
        if (transfer_->flow_items > 0) --transfer_->flow_items;
        // Woken at half the budget, not at every item, so a busy stream costs few wake-ups.
        wake = transfer_->flow_waiting &&
               (transfer_->flow_items == 0 ||
                (transfer_->flow_bytes <= queue_budget_bytes / 2 && transfer_->flow_items <= queue_budget_items / 2));
        if (wake) transfer_->flow_waiting = false;
    }
    if (wake) engine_->resume(transfer_);
}

}  // namespace zorbel::sse
