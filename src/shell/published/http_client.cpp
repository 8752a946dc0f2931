#include "shell/published/http_client.hpp"


#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include <curl/curl.h>

#include "shell/published/cookie_jar.hpp"
#include "shell/published/redirect.hpp"
#include "support/ascii.hpp"
#include "support/libcurl.hpp"
#include "support/curl_multi.hpp"

namespace zorbel::shell::published::http {

namespace {

using support::ascii::iequals;
using support::ascii::trim_ows;

std::string scheme_of(std::string_view url) {
    return support::ascii::lower_case(url.substr(0, url.find(':')));
}

// POSTFIELDS must never be null: curl would then read the body from standard input.
constexpr char no_body[] = "";

}  // namespace

const Proxy* ProxySettings::for_scheme(std::string_view scheme) const {
    const auto& own = scheme == "https" ? https : http;
    if (own) return &*own;
    return all ? &*all : nullptr;
}

// ---------------------------------------------------------------------------------------------------

struct detail::Hop {
    Hop(Request r, UrlGate g) : request(std::move(r)), gate(std::move(g)) {}
    ~Hop() { release(); }

    Request request;  // of the current hop: redirects change method, URL, headers and body
    UrlGate gate;
    std::uint32_t redirects = 0;
    // When the final head must be in by; set as the first hop starts.
    std::chrono::steady_clock::time_point head_deadline;
    bool late = false;  // the transfer was stopped at the deadline

    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};
    bool in_multi = false;

    // The header block being read.
    std::vector<Header> block;
    bool has_location = false;
    bool decided = false;  // the final head is out, or this hop is a redirect to follow
    bool redirect = false;
    bool set_cookie = false;
    Body received;

    void release() {
        if (easy) support::libcurl().easy_cleanup(easy);
        easy = nullptr;
        support::libcurl().slist_free_all(header_list);
        header_list = nullptr;
    }
};

struct detail::Engine {
    explicit Engine(Client::Options options)
        : user_agent(std::move(options.user_agent)),
          limits(options.limits),
          loop([this](CURL* easy, CURLcode result) { finished(easy, result); }, std::chrono::seconds(1)) {
        share.reset(support::libcurl().share_init());  // after the loop has set libcurl up
        if (!share) throw std::runtime_error("libcurl cannot create its handles");
        support::libcurl().share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        if (options.cookie_jar) jar.emplace(share.get(), *options.cookie_jar);
    }

    ~Engine() {
        loop.stop();
        for (auto& [raw, x] : active) {
            auto& h = *x->hop_;
            if (h.in_multi) support::libcurl().multi_remove_handle(loop.multi(), h.easy);
            h.in_multi = false;
            h.release();
            x->fail("the HTTP client stopped");
        }
        active.clear();
        jar.reset();  // writes the jar one last time
        // The loop goes next, with the multi handle, and the cookie store after it.
    }

    void add(std::shared_ptr<Exchange> x) {
        loop.post([this, x = std::move(x)] {
            if (x->ended()) return;  // cancelled before it started
            active.emplace(x.get(), x);
            x->hop_->head_deadline = std::chrono::steady_clock::now() + limits.head;
            begin(*x);
        });
    }

    void cancel(std::shared_ptr<Exchange> x) {
        loop.post([this, x = std::move(x)] {
            if (active.contains(x.get())) drop(*x);
        });
    }

    void finished(CURL* easy, CURLcode result) {
        Exchange* x = nullptr;
        support::libcurl().easy_getinfo(easy, CURLINFO_PRIVATE, &x);
        done(*x, result);
    }

    // Sets up the current hop's transfer and hands it to the multi handle.
    void begin(Exchange& x) {
        auto& h = *x.hop_;
        h.release();
        h.block.clear();
        h.has_location = h.decided = h.redirect = false;
        h.received.clear();
        h.errbuf[0] = '\0';
        if (!configure(x) || support::libcurl().multi_add_handle(loop.multi(), h.easy) != CURLM_OK) {
            x.fail("cannot start the request for url (" + h.request.url + ")");
            drop(x);
            return;
        }
        h.in_multi = true;
    }

    bool configure(Exchange& x) {
        auto& h = *x.hop_;
        const Request& r = h.request;
        h.easy = support::libcurl().easy_init();
        if (!h.easy) return false;
        CURL* e = h.easy;
        bool ok = true;
        auto set = [&](CURLoption option, auto value) { ok = ok && support::libcurl().easy_setopt(e, option, value) == CURLE_OK; };
        set(CURLOPT_URL, r.url.c_str());
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_PRIVATE, static_cast<void*>(&x));
        set(CURLOPT_ERRORBUFFER, h.errbuf);
        set(CURLOPT_HEADERFUNCTION, &Engine::on_header);
        set(CURLOPT_HEADERDATA, static_cast<void*>(&x));
        set(CURLOPT_WRITEFUNCTION, &Engine::on_body);
        set(CURLOPT_WRITEDATA, static_cast<void*>(&x));
        set(CURLOPT_FOLLOWLOCATION, 0L);
        set(CURLOPT_ACCEPT_ENCODING, "");
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        set(CURLOPT_SHARE, share.get());
        set(CURLOPT_COOKIEFILE, "");  // the shared store's cookies go out and come in
        // Once connected, the head's deadline is checked on every progress report, at least once a
        // second; a stall is curl's own check.
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &Engine::on_progress);
        set(CURLOPT_XFERINFODATA, static_cast<void*>(&x));
        set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
        if (!user_agent.empty()) set(CURLOPT_USERAGENT, user_agent.c_str());
        // A connection gets no longer than is left until the head's deadline, nor than the page allows
        // (0, like curl's own 0, sets no bound of its own).
        using std::chrono::milliseconds;
        const auto left = std::chrono::ceil<milliseconds>(h.head_deadline - std::chrono::steady_clock::now());
        auto connect = std::max(left, milliseconds(1));
        if (r.connect_timeout && r.connect_timeout->count() > 0) connect = std::min(connect, *r.connect_timeout);
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
        if (r.proxy) {
            if (const Proxy* p = r.proxy->for_scheme(scheme_of(r.url))) {
                set(CURLOPT_PROXY, p->url.c_str());
                if (p->basic_auth) {
                    set(CURLOPT_PROXYUSERNAME, p->basic_auth->first.c_str());
                    set(CURLOPT_PROXYPASSWORD, p->basic_auth->second.c_str());
                }
                if (p->no_proxy) set(CURLOPT_NOPROXY, p->no_proxy->c_str());
            } else {
                set(CURLOPT_PROXY, "");  // proxies were given, none for this scheme: go direct
            }
        }

        if (r.method == "GET" && !r.body) {
            set(CURLOPT_HTTPGET, 1L);
        } else if (r.method == "HEAD" && !r.body) {
            set(CURLOPT_NOBODY, 1L);
        } else if (r.body || r.method == "POST" || r.method == "PUT" || r.method == "PATCH") {
            const char* data = r.body && !r.body->empty() ? reinterpret_cast<const char*>(r.body->data()) : no_body;
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body ? r.body->size() : 0));
            set(CURLOPT_POSTFIELDS, data);
            if (r.method != "POST") set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
        } else {
            set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
        }

        bool has_expect = false;
        for (const auto& [name, value] : r.headers) {
            has_expect = has_expect || iequals(name, "expect");
            // "Name;" is curl's form of a header with an empty value; "Name:" would remove the header.
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            curl_slist* grown = support::libcurl().slist_append(h.header_list, line.c_str());
            if (!grown) return false;
            h.header_list = grown;
        }
        if (!has_expect) {
            // No 100-continue round trip before large bodies.
            curl_slist* grown = support::libcurl().slist_append(h.header_list, "Expect:");
            if (!grown) return false;
            h.header_list = grown;
        }
        set(CURLOPT_HTTPHEADER, h.header_list);
        return ok;
    }

    // Where the response came from, without the fragment, which never leaves the client.
    static std::string response_url(const Hop& h) {
        char* url = nullptr;
        support::libcurl().easy_getinfo(h.easy, CURLINFO_EFFECTIVE_URL, &url);
        std::string out = url ? url : h.request.url;
        return out.substr(0, out.find('#'));
    }

    static size_t on_header(char* buffer, size_t size, size_t count, void* self) {
        auto& x = *static_cast<Exchange*>(self);
        auto& h = *x.hop_;
        const size_t n = size * count;
        if (h.decided) return n;  // trailers
        std::string_view line(buffer, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            // A new header block: an interim response, a redirect or the final one.
            h.block.clear();
            h.has_location = false;
            return n;
        }
        if (line.empty()) {
            long status = 0;
            support::libcurl().easy_getinfo(h.easy, CURLINFO_RESPONSE_CODE, &status);
            if (status < 200) return n;
            h.decided = true;
            if (is_redirect(status) && h.has_location && h.request.max_redirections > 0) {
                h.redirect = true;
                return n;
            }
            x.publish_head(Head{status, response_url(h), std::move(h.block)});
            return n;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            // An obsolete folded line continues the previous value.
            if (!h.block.empty()) {
                auto& value = h.block.back().second;
                auto more = trim_ows(line);
                if (!value.empty() && !more.empty()) value += ' ';
                value += more;
            }
            return n;
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return n;
        auto name = line.substr(0, colon);
        auto value = trim_ows(line.substr(colon + 1));
        if (iequals(name, "location") && !value.empty()) h.has_location = true;
        if (iequals(name, "set-cookie")) h.set_cookie = true;
        h.block.emplace_back(std::string(name), std::string(value));
        return n;
    }

    // Stops a transfer whose final head is late; once the head is out the body may take its time.
    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto& h = *static_cast<Exchange*>(self)->hop_;
        if (h.decided && !h.redirect) return 0;
        if (std::chrono::steady_clock::now() < h.head_deadline) return 0;
        h.late = true;
        return 1;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* self) {
        auto& h = *static_cast<Exchange*>(self)->hop_;
        const size_t n = size * count;
        if (!h.redirect) h.received.append(data, n);
        return n;
    }

    // A hop's transfer ended; the loop has taken it out of the multi handle.
    void done(Exchange& x, CURLcode result) {
        auto& h = *x.hop_;
        h.in_multi = false;
        // New cookies reach the file before the body is handed over.
        if (h.set_cookie && jar) jar->flush();
        h.set_cookie = false;
        if (x.ended()) {
            drop(x);
            return;
        }
        if (result != CURLE_OK) {
            std::string why = h.late       ? "no response within " + std::to_string(limits.head.count()) + " s"
                              : h.errbuf[0] ? std::string(h.errbuf)
                                            : std::string(support::libcurl().easy_strerror(result));
            x.fail("error sending request for url (" + h.request.url + "): " + why);
            drop(x);
            return;
        }
        if (h.redirect) {
            follow(x);
            return;
        }
        if (!h.decided) {
            long status = 0;
            support::libcurl().easy_getinfo(h.easy, CURLINFO_RESPONSE_CODE, &status);
            x.publish_head(Head{status, response_url(h), std::move(h.block)});
        }
        x.finish(std::move(h.received));
        drop(x);
    }

    // Takes the redirect the hop answered with, after the gate and the fetch rules for methods.
    void follow(Exchange& x) {
        auto& h = *x.hop_;
        Request& r = h.request;
        long status = 0;
        support::libcurl().easy_getinfo(h.easy, CURLINFO_RESPONSE_CODE, &status);
        char* target = nullptr;
        support::libcurl().easy_getinfo(h.easy, CURLINFO_REDIRECT_URL, &target);

        if (auto next = follow_redirect(r, status, target ? target : "", h.redirects, h.gate); !next) {
            x.fail(std::move(next).error());
            drop(x);
            return;
        }
        ++h.redirects;
        begin(x);
    }

    // Forgets a transfer; the exchange lives on with whoever still holds it.
    void drop(Exchange& x) {
        auto& h = *x.hop_;
        if (h.in_multi) support::libcurl().multi_remove_handle(loop.multi(), h.easy);
        h.in_multi = false;
        h.release();
        active.erase(&x);  // may destroy x
    }

    struct ShareFree {
        void operator()(CURLSH* s) const { support::libcurl().share_cleanup(s); }
    };

    std::string user_agent;
    TimeLimits limits;
    // Declared before the loop: the multi handle goes first, then the cookie store. Used by the engine
    // thread alone once it runs.
    std::unique_ptr<CURLSH, ShareFree> share;
    std::optional<CookieJar> jar;
    std::unordered_map<Exchange*, std::shared_ptr<Exchange>> active;  // engine thread only
    support::CurlMultiLoop loop;
};

// ---------------------------------------------------------------------------------------------------

Exchange::Exchange(Request request, UrlGate gate)
    : hop_(std::make_unique<detail::Hop>(std::move(request), std::move(gate))) {}

Exchange::~Exchange() = default;

void Exchange::on_head(HeadCallback callback) {
    std::unique_lock lock(mutex_);
    head_callback_ = std::move(callback);
    settle(std::move(lock));
}

void Exchange::on_body(BodyCallback callback) {
    std::unique_lock lock(mutex_);
    body_callback_ = std::move(callback);
    settle(std::move(lock));
}

void Exchange::cancel() {
    fail(std::string(cancelled_text));
    if (auto engine = engine_.lock()) engine->cancel(shared_from_this());
}

void Exchange::publish_head(Head head) {
    std::unique_lock lock(mutex_);
    if (ended_ || head_) return;
    head_ = std::move(head);
    settle(std::move(lock));
}

void Exchange::finish(Body body) {
    std::unique_lock lock(mutex_);
    if (ended_) return;
    body_ = std::move(body);
    ended_ = true;
    settle(std::move(lock));
}

void Exchange::fail(std::string text) {
    std::unique_lock lock(mutex_);
    if (ended_) return;
    error_ = std::move(text);
    ended_ = true;
    settle(std::move(lock));
}

// Hands each result that has a callback waiting to it, once, after letting go of the lock.
void Exchange::settle(std::unique_lock<std::mutex> lock) {
    HeadCallback head_done;
    std::optional<support::Expected<Head, std::string>> head;
    if (head_callback_ && (head_ || ended_)) {
        head_done = std::move(head_callback_);
        head_callback_ = nullptr;
        if (head_) head.emplace(*head_);
        else head.emplace(support::unexpected(error_.value_or("the response ended without a head")));
    }
    BodyCallback body_done;
    std::optional<support::Expected<Body, std::string>> body;
    if (body_callback_ && ended_) {
        body_done = std::move(body_callback_);
        body_callback_ = nullptr;
        if (error_) body.emplace(support::unexpected(*error_));
        else if (body_) body.emplace(std::move(*body_));
        else body.emplace(support::unexpected(std::string("the response body was already read")));
        body_.reset();
    }
    lock.unlock();
    if (head_done) head_done(std::move(*head));
    if (body_done) body_done(std::move(*body));
}

bool Exchange::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

// ---------------------------------------------------------------------------------------------------

Client::Client(Options options) : options_(std::move(options)) {}

Client::~Client() = default;

std::shared_ptr<Exchange> Client::start(Request request, UrlGate gate) {
    std::shared_ptr<detail::Engine> engine;
    {
        std::lock_guard lock(mutex_);
        if (!engine_) engine_ = std::make_shared<detail::Engine>(options_);
        engine = engine_;
    }
    auto x = std::make_shared<Exchange>(std::move(request), std::move(gate));
    x->engine_ = engine;
    engine->add(x);
    return x;
}

}  // namespace zorbel::shell::published::http
