// A loopback HTTP/1.1 server on 127.0.0.1 whose answers the test decides per request; it records
// every request it read, can leave a request unanswered until the client hangs up, and can send a
// body slowly or stop in the middle of one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zorbel::test::http {

using Header = std::pair<std::string, std::string>;

struct SeenRequest {
    std::string method;
    std::string target;
    std::vector<Header> headers;
    std::string body;
    // Every value of a header, name without regard to case.
    std::vector<std::string> values(std::string_view name) const;
};

struct Answer {
    int status = 200;
    std::vector<Header> headers;
    std::string body;
    // Paced: the body goes out `piece` bytes at a time, `pause` apart (0: all at once).
    std::size_t piece = 0;
    std::chrono::milliseconds pause{0};
    // Only this much of the body goes out; the connection then stays open until the client hangs up.
    std::optional<std::size_t> hold_after;
};

// nullopt: the request stays unanswered.
using Handler = std::function<std::optional<Answer>(const SeenRequest&)>;

class LoopbackServer {
public:
    // Port 0: a free port the system picks; port() tells which.
    LoopbackServer(std::uint16_t port, Handler handler);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const;
    // "http://localhost:<port>".
    std::string origin() const;
    std::vector<SeenRequest> requests() const;
    // Waits until `count` requests were read; false if the time ran out first.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorbel::test::http
