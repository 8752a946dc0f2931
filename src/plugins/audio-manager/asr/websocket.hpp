// A WebSocket client connection (Boost.Beast, plain or TLS through OpenSSL) split into a write half
// and a read half that different tasks, on different runtimes, may drive at the same time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "asr/endpoint.hpp"
#include "asr/ws_options.hpp"
#include "runtime/runtime.hpp"
#include "support/expected.hpp"
#include "support/gzip.hpp"

namespace zorbel::asr {

using runtime::Task;

// A message to send: text or binary.
using WsMessage = std::variant<std::string, support::Bytes>;

struct WsIncoming {
    bool text = false;
    std::string data;
};
struct WsReadFailed {
    std::string text;
};
struct WsEnded {};  // the peer closed the connection with the closing handshake
using WsReadEvent = std::variant<WsIncoming, WsReadFailed, WsEnded>;

class WsConnection;

class WsWriteHalf {
public:
    WsWriteHalf() = default;
    explicit WsWriteHalf(std::shared_ptr<WsConnection> connection) : connection_(std::move(connection)) {}

    // Each completes when the message has been written to the socket.
    Task<support::Expected<void, std::string>> send_text(std::string text);
    Task<support::Expected<void, std::string>> send_binary(support::Bytes bytes);
    Task<support::Expected<void, std::string>> send(WsMessage message);
    // Starts the closing handshake and waits for the peer's answer (bounded by the timeout). A second
    // close, or one after the connection ended, does nothing.
    Task<support::Expected<void, std::string>> close(std::uint16_t code = 1000);

    explicit operator bool() const { return connection_ != nullptr; }

private:
    std::shared_ptr<WsConnection> connection_;
};

class WsReadHalf {
public:
    WsReadHalf() = default;
    explicit WsReadHalf(std::shared_ptr<WsConnection> connection) : connection_(std::move(connection)) {}

    // The next text or binary message. Pings are answered and pongs dropped inside the client.
    Task<WsReadEvent> next();

private:
    std::shared_ptr<WsConnection> connection_;
};

struct WsHalves {
    WsWriteHalf writer;
    WsReadHalf reader;
};

// Resolves (or dials the options' address), connects, runs TLS for wss (the options' trust anchors,
// peer and host-name verification, SNI) and performs the upgrade with the request's headers, all
// within the options' time limit. Reads neither the options' endpoint nor their clock: the request
// already holds what they gave. The connection's operations run on a strand of the calling task's
// executor.
Task<support::Expected<WsHalves, std::string>> ws_connect(WsRequest request, WsOptions options);

}  // namespace zorbel::asr
