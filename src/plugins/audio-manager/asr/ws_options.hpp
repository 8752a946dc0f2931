// How a session's connection is made, apart from the provider configuration: where it goes, whom it
// trusts, which clock signs its request, how long it may take and how much the provider may send.
// The caller fills it and passes it in: the recorder plugins pass the program's values, tests their
// loopback peers'. Nothing else reaches a connection's settings: no global, environment variable or file.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "asr/endpoint.hpp"
#include "asr/tls_context.hpp"

namespace zorbel::asr {

// The largest message accepted from a server, and the cap on a decompressed payload: a frame can
// never expand into more than one message may hold.
inline constexpr std::size_t max_message_size = 64u << 20;

using Clock = std::function<std::chrono::system_clock::time_point()>;

// A default-constructed value holds the program's settings.
struct WsOptions {
    // Where every connection goes; none: the configured provider's own service.
    std::optional<Endpoint> endpoint;
    // Dial this address instead of resolving the endpoint's host; the host still names the peer for
    // server name indication, the certificate check and the Host header.
    std::optional<std::string> dial_address;
    // Trust anchors and peer verification of wss connections.
    TlsContext tls = TlsContext::system_trust_store();
    // Read once per Tencent Cloud connection, whose URL it signs.
    Clock clock = [] { return std::chrono::system_clock::now(); };
    // Bounds name resolution, TCP, TLS and the upgrade together, and a close the peer never answers.
    std::chrono::milliseconds timeout{10000};
    // A longer message fails the read.
    std::size_t max_message = max_message_size;
};

}  // namespace zorbel::asr
