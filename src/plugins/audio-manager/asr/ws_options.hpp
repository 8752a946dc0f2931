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

// The largest payload a provider message may carry, decompressed. A recognition result is one
// utterance's text with its word timings: a few kilobytes of JSON. Results that repeat the whole
// transcript (ByteDance's "full" result type) grow with the session; at a few hundred bytes per
// second of speech they reach this bound after about an hour. A payload that would inflate beyond
// it is refused while it inflates, never parsed.
inline constexpr std::size_t max_payload_size = 1u << 20;

// The largest WebSocket message read from a provider: that payload, plus room for a ByteDance frame's
// header and fields and for gzip's framing of data that does not compress (a few hundred bytes).
inline constexpr std::size_t max_message_size = max_payload_size + 4096;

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
    // A longer message fails the read, and the connection closes with 1009 (message too big).
    std::size_t max_message = max_message_size;
};

}  // namespace zorbel::asr
