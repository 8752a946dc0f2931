// A loopback HTTP/1.1 server (plain or TLS) on 127.0.0.1 whose responses are scripted per path by
// the test: each connection runs its script on a thread of its own and may write raw bytes in any
// chunks, hold the connection open, or wait for the client to hang up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "test_ca.hpp"

namespace zorbel::sse::testing {

struct Request {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
    // Every value of a header, case-insensitive name.
    std::vector<std::string> values(std::string_view name) const;
};

class Exchange {
public:
    virtual ~Exchange() = default;
    virtual const Request& request() const = 0;
    // Sends bytes as they are; false once the client is gone.
    virtual bool write(std::string_view bytes) = 0;
    // Sends bytes in chunks of `chunk` bytes, each on its own so the client sees the splits.
    bool write_in_chunks(std::string_view bytes, std::size_t chunk);
    // Blocks until the client closes the connection (or the server stops).
    virtual void wait_for_close() = 0;
};

using Script = std::function<void(Exchange&)>;

// A response head for a close-delimited body.
std::string response_head(int status, std::string_view reason, std::string_view content_type);
// "200 OK" with text/event-stream.
std::string stream_head();

class StreamServer {
public:
    // With `cert`, the server speaks TLS with that certificate.
    explicit StreamServer(const peers::PemPair* cert = nullptr);
    ~StreamServer();
    StreamServer(const StreamServer&) = delete;
    StreamServer& operator=(const StreamServer&) = delete;

    // The script for a path (the target without its query). Unknown paths get a 404.
    void route(std::string path, Script script);

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port><path>" (https with TLS); `host` replaces 127.0.0.1.
    std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;

    std::vector<Request> requests() const;
    // Waits until `n` connections have been closed by their clients; false on timeout.
    bool wait_for_hangups(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
    bool tls_ = false;
};

}  // namespace zorbel::sse::testing
