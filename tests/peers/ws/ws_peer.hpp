// A loopback WebSocket server (plain or TLS) for tests: it records each opening handshake and hands
// every upgraded connection to the test, which reads what the client sent and scripts the replies
// (messages, a closing handshake, a reset) through blocking calls.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorbel::peers {

using namespace std::chrono_literals;

struct UpgradeRequest {
    std::optional<std::string> server_name;  // what the client sent as SNI, over TLS
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name (case-insensitive), if any.
    std::optional<std::string> header(std::string_view name) const;
};

struct PeerMessage {
    bool text = false;
    std::string data;
};

struct PeerOptions {
    bool tls = false;
    std::string cert_pem;  // the server's certificate chain and key, for TLS
    std::string key_pem;
    // Refuses the upgrade with this HTTP status when it returns one.
    std::function<std::optional<unsigned>(const UpgradeRequest&)> refuse;
    // Accepts TCP connections and never answers, to exercise the client's time limits.
    bool silent = false;
    // Completes the upgrade, then reads nothing: a close from the client is never answered.
    bool deaf = false;
};

class PeerConnection {
public:
    struct Impl;
    explicit PeerConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

    const UpgradeRequest& request() const;

    // The next message from the client, or nullopt when none comes within `timeout` or the
    // connection has ended.
    std::optional<PeerMessage> next(std::chrono::milliseconds timeout = 15s);
    // Waits until the connection has ended (closing handshake, reset or error); false on timeout.
    bool wait_ended(std::chrono::milliseconds timeout = 15s);
    // The close code the client sent (or answered with), once the closing handshake is over.
    std::optional<std::uint16_t> close_code() const;

    // Each returns once the frame is written; false when the connection is gone.
    bool send_text(std::string text);
    bool send_binary(std::string bytes);
    bool close(std::uint16_t code = 1000);
    // Drops the TCP connection with a reset, without any closing handshake.
    void reset();

private:
    std::shared_ptr<Impl> impl_;
};

class WsPeer {
public:
    explicit WsPeer(PeerOptions options = {});
    ~WsPeer();
    WsPeer(const WsPeer&) = delete;
    WsPeer& operator=(const WsPeer&) = delete;

    std::uint16_t port() const;
    // The next connection whose upgrade succeeded (it must not outlive the peer), in arrival order; nullopt on timeout.
    std::optional<PeerConnection> accept(std::chrono::milliseconds timeout = 15s);
    // Opening handshakes seen so far, refused ones included.
    std::vector<UpgradeRequest> requests() const;
    // TCP connections accepted so far.
    std::size_t tcp_connections() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorbel::peers
