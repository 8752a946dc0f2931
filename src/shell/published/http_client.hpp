// The HTTP plugin's transfers: libcurl's multi interface, one thread driving every request. It
// follows redirects itself, so that each hop's URL passes the caller's check before a connection is
// opened for it, keeps cookies in one jar shared by all requests, and bounds how many redirects and
// how much time a request may take.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/expected.hpp"

namespace zorbel::shell::published::http {

using Header = std::pair<std::string, std::string>;
using Bytes = std::vector<std::uint8_t>;
// A response body's raw bytes, held in a string: the reply to the page takes it over as it is.
using Body = std::string;

struct Proxy {
    std::string url;
    std::optional<std::pair<std::string, std::string>> basic_auth;  // user name, password
    std::optional<std::string> no_proxy;                            // curl's host list
};

// Proxies by the scheme of the URL they carry; `all` serves a scheme without its own.
struct ProxySettings {
    std::optional<Proxy> all, http, https;
    const Proxy* for_scheme(std::string_view scheme) const;
};

// Browsers stop following redirects after 20; a page may ask for fewer, never for more.
inline constexpr std::uint32_t redirect_ceiling = 20;

// A request that passed the plugin's checks: a method token, an absolute http(s) URL in curl's
// normal form, headers without CR, LF or NUL.
struct Request {
    std::string method;
    std::string url;
    std::vector<Header> headers;
    std::optional<Bytes> body;
    std::optional<std::chrono::milliseconds> connect_timeout;
    std::uint32_t max_redirections = redirect_ceiling;  // 0: a redirect is answered as it is
    std::optional<ProxySettings> proxy;                 // absent: the environment's proxy settings
};

// How long a request may take. There is no bound on the whole transfer: a large download on a slow
// line may take hours and must not fail while its bytes keep coming.
struct TimeLimits {
    // From the request's start to the final response's head, across every redirect: five minutes, a
    // browser's response time-out.
    std::chrono::seconds head{300};
    // A transfer that moves less than a byte a second for this long fails, head or body: a stalled
    // server is given up after as long as a browser waits for a response.
    std::chrono::seconds stall{300};
};

// Judges the URL of each redirect before it is followed; an error text refuses it.
using UrlGate = std::function<support::Expected<void, std::string>(std::string_view url)>;

// The final response's status line and header block.
struct Head {
    long status = 0;
    std::string url;              // where the response came from, after redirects
    std::vector<Header> headers;  // raw bytes, in the order received
};

inline constexpr std::string_view cancelled_text = "request cancelled";

class Client;
namespace detail {
struct Engine;
struct Hop;
}  // namespace detail

// One request in flight, shared by the engine and the commands that wait on it. Results come as
// callbacks rather than awaits, so the engine thread never wakes a runtime that may be gone.
class Exchange : public std::enable_shared_from_this<Exchange> {
public:
    using HeadCallback = std::function<void(support::Expected<Head, std::string>)>;
    using BodyCallback = std::function<void(support::Expected<Body, std::string>)>;

    Exchange(Request request, UrlGate gate);
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Called once with the response's head when its header block is in, or with why the request
    // failed: at once when that is known already, else on the engine thread. One callback each.
    void on_head(HeadCallback callback);
    // Called once with the whole body when the transfer ended, or with why it failed.
    void on_body(BodyCallback callback);
    // Stops the transfer; pending callbacks get "request cancelled". No effect once it ended.
    void cancel();

private:
    friend struct detail::Engine;
    friend class Client;
    // Engine side: records a result and runs the callbacks waiting for it.
    void publish_head(Head head);
    void finish(Body body);
    void fail(std::string text);
    void settle(std::unique_lock<std::mutex> lock);
    bool ended() const;

    mutable std::mutex mutex_;  // guards the fields below; callbacks run without it
    std::optional<Head> head_;
    std::optional<Body> body_;
    std::optional<std::string> error_;
    bool ended_ = false;
    HeadCallback head_callback_;
    BodyCallback body_callback_;

    // The engine's side: the request, the gate and the current hop's transfer. Engine thread only.
    std::unique_ptr<detail::Hop> hop_;
    std::weak_ptr<detail::Engine> engine_;  // to stop the transfer on cancel
};

class Client {
public:
    struct Options {
        std::optional<std::filesystem::path> cookie_jar;  // cookies only in memory without one
        std::string user_agent;
        TimeLimits limits;
    };
    // The engine (libcurl, its thread, the cookie jar read into memory) is made by the first request.
    explicit Client(Options options);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Any thread: opens the request's first connection; `gate` judges every redirect.
    std::shared_ptr<Exchange> start(Request request, UrlGate gate);

private:
    std::mutex mutex_;  // guards the fields below
    Options options_;
    std::shared_ptr<detail::Engine> engine_;
};

}  // namespace zorbel::shell::published::http
