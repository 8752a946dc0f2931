// A loopback HTTP server for the web-view tests: serves fixed pages and collects what pages report
// back with POST /report/<name>.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace zorbel::webtest {

class PageServer {
public:
    // Binds `address`:`port` (0 picks a free port) and starts serving on a thread of its own.
    explicit PageServer(const std::string& address = "127.0.0.1", std::uint16_t port = 0);
    ~PageServer();
    PageServer(const PageServer&) = delete;

    std::uint16_t port() const { return port_; }
    // Serves `html` at `path` (query ignored).
    void page(const std::string& path, std::string html);
    // The body of report `name`, once a page sent it.
    std::optional<std::string> wait_report(const std::string& name, std::chrono::milliseconds timeout);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
};

}  // namespace zorbel::webtest
