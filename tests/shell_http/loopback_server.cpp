#include "loopback_server.hpp"

#include <algorithm>
#include <stdexcept>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace zorbel::test::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

// Compares two strings byte by byte without regard to ASCII case; the cast to unsigned char keeps
// std::tolower defined for bytes above 127, and strings of different lengths are unequal at once.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Makes each awaited operation hand back its error code as a tuple element instead of throwing, so
// a session can test ec and end quietly when a client hangs up.
constexpr auto tuple = asio::as_tuple(asio::use_awaitable);

}  // namespace

// Keeps the order and the duplicates of the fields as read, so two Accept fields give two entries.
std::vector<std::string> SeenRequest::values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) out.push_back(v);
    return out;
}

struct LoopbackServer::Impl {
    // acceptor(ctx) relies on ctx being declared before acceptor among the members below;
    // reuse_address lets a fixed port be bound again soon after an earlier server closed it.
    Impl(std::uint16_t port, Handler h) : handler(std::move(h)), acceptor(ctx) {
        tcp::endpoint at(asio::ip::make_address("127.0.0.1"), port);
        acceptor.open(at.protocol());
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(at);
        acceptor.listen();
        bound_port = acceptor.local_endpoint().port();  // read before the accept loop owns the acceptor
        asio::co_spawn(ctx, accept_loop(), asio::detached);
        // The thread starts last, so all setup is done before any coroutine runs.
        thread = std::thread([this] { ctx.run(); });
    }

    // stop() makes run() return even while sessions are still waiting on clients; the join must
    // finish before the members are destroyed, because the thread uses them.
    ~Impl() {
        ctx.stop();
        thread.join();
    }

    // Accepts until an accept fails; each connection runs detached, so a session that hangs never
    // holds up later accepts.
    asio::awaitable<void> accept_loop() {
        for (;;) {
            auto [ec, socket] = co_await acceptor.async_accept(tuple);
            if (ec) co_return;
            asio::co_spawn(ctx, session(std::move(socket)), asio::detached);
        }
    }

    // Serves the requests of one connection in turn until the client closes, a write fails or a
    // request is not keep-alive; the buffer outlives each loop pass because a read may already
    // hold bytes of the next request.
    asio::awaitable<void> session(tcp::socket socket) {
        beast::tcp_stream stream(std::move(socket));
        beast::flat_buffer buffer;
        for (;;) {
            beast::http::request<beast::http::string_body> req;
            auto [ec, n] = co_await beast::http::async_read(stream, buffer, req, tuple);
            if (ec) co_return;
            SeenRequest seen;
            seen.method = std::string(req.method_string());
            seen.target = std::string(req.target());
            for (const auto& field : req) seen.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
            seen.body = req.body();
            // The handler runs on the server thread and blocks every other connection while it
            // runs.
            auto reply = handler(seen);
            {
                std::lock_guard lock(mutex);
                seen_requests.push_back(std::move(seen));
            }
            changed.notify_all();
            if (!reply) {
                // Never answered: wait for the client to hang up.
                char byte = 0;
                co_await stream.socket().async_read_some(asio::buffer(&byte, 1), tuple);
                co_return;
            }
            beast::http::response<beast::http::string_body> res;
            res.version(11);
            res.result(static_cast<unsigned>(reply->status));
            for (const auto& [name, value] : reply->headers) res.insert(name, value);
            res.body() = std::move(reply->body);
            // Sets Content-Length from the full body, so a paced or held answer still announces
            // all of it.
            res.prepare_payload();
            if (req.method() == beast::http::verb::head) res.body().clear();  // the length stays, as for GET
            res.keep_alive(req.keep_alive());
            // An answer that is neither paced nor held goes out in a single write.
            if (reply->piece == 0 && !reply->hold_after) {
                auto [wec, written] = co_await beast::http::async_write(stream, res, tuple);
                if (wec || !req.keep_alive()) co_return;
                continue;
            }
            // The head as it is, then the body by hand.
            const std::string body = std::move(res.body());
            res.body().clear();
            beast::http::response_serializer<beast::http::string_body> head(res);
            if (auto [hec, n] = co_await beast::http::async_write_header(stream, head, tuple); hec) co_return;
            // With a 65536-byte body and hold_after 1000, end is 1000; without hold_after it is
            // the whole 65536.
            const std::size_t end = std::min(body.size(), reply->hold_after.value_or(body.size()));
            const std::size_t piece = reply->piece ? reply->piece : body.size();
            for (std::size_t at = 0; at < end; at += piece) {
                // Pauses come only between pieces: 64 pieces of 1024 bytes at 100 ms give 63
                // pauses, about 6.3 s.
                if (at > 0 && reply->pause.count() > 0) {
                    asio::steady_timer timer(ctx, reply->pause);
                    co_await timer.async_wait(tuple);
                }
                // The last piece is cut to what is left: with end 1000 and piece 1024, the single
                // write sends 1000 bytes.
                const auto n = std::min(piece, end - at);
                if (auto [bec, w] = co_await asio::async_write(stream, asio::buffer(body.data() + at, n), tuple); bec)
                    co_return;
            }
            // The announced length was not met, so the connection cannot serve another request;
            // the session waits for the client to close it.
            if (end < body.size()) {
                char byte = 0;
                co_await stream.socket().async_read_some(asio::buffer(&byte, 1), tuple);
                co_return;
            }
            if (!req.keep_alive()) co_return;
        }
    }

    Handler handler;
    asio::io_context ctx;
    tcp::acceptor acceptor;
    std::uint16_t bound_port = 0;
    std::thread thread;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<SeenRequest> seen_requests;
};

LoopbackServer::LoopbackServer(std::uint16_t port, Handler handler)
    : impl_(std::make_unique<Impl>(port, std::move(handler))) {}

LoopbackServer::~LoopbackServer() = default;

// Read without the lock, because it is set once before the thread starts.
std::uint16_t LoopbackServer::port() const { return impl_->bound_port; }

std::string LoopbackServer::origin() const { return "http://localhost:" + std::to_string(impl_->bound_port); }

// Returns a copy taken under the lock, so the caller can look at it while sessions keep appending.
std::vector<SeenRequest> LoopbackServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->seen_requests;
}

// Counts every request since the server started, not only new ones; the predicate is tested before
// waiting and after each wakeup, so requests recorded earlier count and spurious wakeups do not
// end the wait.
bool LoopbackServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->seen_requests.size() >= count; });
}

}  // namespace zorbel::test::http
