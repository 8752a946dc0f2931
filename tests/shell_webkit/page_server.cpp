/*
 * Serves fixed HTML pages over HTTP and records the bodies that pages POST to /report/<name>, so a
 * test thread can wait for them. The constructor binds and listens on the caller's thread, then
 * runs one io_context on a background thread. On that thread, listen accepts connections and
 * spawns one session coroutine per socket, and each session hands every request to answer. The
 * pages and reports maps are shared between that thread and the test's calls to page and
 * wait_report, so each access holds mutex, and changed wakes waiters when a report arrives.
 */
#include "page_server.hpp"

#include <fcntl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace zorbel::webtest {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// A program the test starts must not inherit the server's sockets: its helpers would keep the port.
void keep_from_children(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC); }

struct PageServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::string> pages;
    std::map<std::string, std::string> reports;

    // Runs on the server thread under the mutex, so it sees pages set by page() on the test
    // thread. The query is cut off before lookup, so "/a.html?x=1" finds the page stored at
    // "/a.html". Only a POST under /report/ records anything; any method on a registered path gets
    // that page, and everything else gets 404.
    http::response<http::string_body> answer(const http::request<http::string_body>& request) {
        std::string target(request.target());
        std::string path = target.substr(0, target.find('?'));
        http::response<http::string_body> response{http::status::ok, request.version()};
        response.keep_alive(request.keep_alive());
        // no-store keeps the browser from reusing a cached copy, so a page replaced with page() is
        // fetched again.
        response.set(http::field::cache_control, "no-store");
        std::lock_guard lock(mutex);
        if (request.method() == http::verb::post && path.starts_with("/report/")) {
            // substr(8) drops the eight characters of "/report/", so POST /report/answers is
            // stored under "answers". A later report with the same name replaces the earlier one.
            reports[path.substr(8)] = request.body();
            changed.notify_all();
            response.set(http::field::content_type, "text/plain");
            response.body() = "ok";
        } else if (auto it = pages.find(path); it != pages.end()) {
            response.set(http::field::content_type, "text/html; charset=utf-8");
            response.body() = it->second;
        } else {
            response.result(http::status::not_found);
            response.set(http::field::content_type, "text/plain");
            response.body() = "not found";
        }
        // Sets Content-Length from the body, which lets a keep-alive client find where this reply
        // ends.
        response.prepare_payload();
        return response;
    }

    // The buffer lives across requests because bytes read past one request belong to the next
    // request on the same connection. Any read or write error ends the loop by throwing.
    asio::awaitable<void> session(tcp::socket socket) {
        boost::beast::flat_buffer buffer;
        try {
            for (;;) {
                http::request<http::string_body> request;
                co_await http::async_read(socket, buffer, request, asio::use_awaitable);
                auto response = answer(request);
                co_await http::async_write(socket, response, asio::use_awaitable);
                if (!response.keep_alive()) break;
            }
        } catch (const std::exception&) {
            // The peer went away; nothing to clean up beyond the socket.
        }
    }

    // Each socket is made close-on-exec before its session is spawned detached, so one slow
    // connection never holds up accepting the next.
    asio::awaitable<void> listen() {
        for (;;) {
            auto socket = co_await acceptor.async_accept(asio::use_awaitable);
            keep_from_children(socket.native_handle());
            asio::co_spawn(io, session(std::move(socket)), asio::detached);
        }
    }
};

// Binding happens here rather than on the server thread, so bind errors throw from the constructor
// and port() is valid as soon as it returns.
PageServer::PageServer(const std::string& address, std::uint16_t port) : impl_(std::make_unique<Impl>()) {
    tcp::endpoint endpoint(asio::ip::make_address(address), port);
    impl_->acceptor.open(endpoint.protocol());
    keep_from_children(impl_->acceptor.native_handle());
    // reuse_address lets a fixed port be bound again while connections from an earlier run still
    // linger.
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    // When the requested port is 0, the system picks one, and this reads back the number it chose.
    port_ = impl_->acceptor.local_endpoint().port();
    // The completion handler discards the exception that ends listen.
    asio::co_spawn(impl_->io, impl_->listen(), [](std::exception_ptr) {});
    // listen was spawned before run starts, so run has pending work and does not return at once.
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

PageServer::~PageServer() {
    // stop makes run return on the server thread, and join waits for that before Impl is
    // destroyed.
    impl_->io.stop();
    impl_->thread.join();
}

void PageServer::page(const std::string& path, std::string html) {
    std::lock_guard lock(impl_->mutex);
    impl_->pages[path] = std::move(html);
}

// The predicate is checked before sleeping, so a report that already arrived returns at once. The
// entry stays in the map, so a second wait for the same name returns the same body.
std::optional<std::string> PageServer::wait_report(const std::string& name, std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    if (!impl_->changed.wait_for(lock, timeout, [&] { return impl_->reports.contains(name); })) return std::nullopt;
    return impl_->reports[name];
}

}  // namespace zorbel::webtest
