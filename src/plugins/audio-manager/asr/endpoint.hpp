// Where a provider connection goes: the endpoint (host, port, TLS) and the opening-handshake request
// built for it, and the test-only hooks that point connections at loopback peers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorbel::asr {

struct Endpoint {
    std::string host;  // the name in the URL and Host header, for SNI and for the certificate check
    std::uint16_t port = 443;
    bool tls = true;

    // The host, with ":port" when the port is not the scheme's default.
    std::string authority() const;
};

struct WsRequest {
    Endpoint endpoint;
    std::string target;  // path and query, already in the form the request line carries
    std::vector<std::pair<std::string, std::string>> headers;

    std::string url() const;  // "wss://" or "ws://", the authority and the target
};

// The providers' real endpoints.
Endpoint default_bytedance_endpoint();
Endpoint default_tencent_endpoint();
Endpoint default_baidu_endpoint();

namespace testing {

// Process-wide hooks for tests only: nothing of the program sets them, and no option, variable or
// file reaches them. A default-constructed value means the real endpoints, the system trust store,
// the system clock and the 10 s bound.
struct ConnectHooks {
    std::optional<Endpoint> bytedance;
    std::optional<Endpoint> tencent;
    std::optional<Endpoint> baidu;
    std::optional<std::string> dial_address;  // dial this address instead of resolving the host
    std::optional<std::string> ca_pem;        // trust this CA (PEM) instead of the system store
    std::function<std::chrono::system_clock::time_point()> clock;
    std::optional<std::chrono::milliseconds> timeout;
};

void set_connect_hooks(ConnectHooks hooks);
void reset_connect_hooks();
ConnectHooks connect_hooks();

}  // namespace testing
}  // namespace zorbel::asr
