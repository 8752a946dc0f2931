// Where a provider connection goes: the endpoint (host, port, TLS) and the opening-handshake request
// built for it.
#pragma once

#include <cstdint>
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

}  // namespace zorbel::asr
