/*
 * Runs a loopback WebSocket server on its own io_context thread and bridges it to blocking test
 * code. The accept loop counts each TCP connection. In silent mode it parks the socket unanswered;
 * otherwise it spawns a coroutine that first does the TLS handshake when a context exists, then
 * reads the HTTP upgrade, records it, and either refuses it with a status or completes it and
 * queues the connection for accept. For each connection, a read loop pushes messages into an inbox
 * guarded by a mutex and condition variable, which next and wait_ended block on. Sends, close and
 * reset run on the io_context through co_spawn with use_future, serialised per connection by
 * write_mutex.
 */
#include "ws_peer.hpp"

#include <thread>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace zorbel::peers {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {
// as_tuple hands errors back as the first tuple element instead of throwing, so every co_await
// below must check ec itself.
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);
using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<ssl::stream<beast::tcp_stream>>;

// ASCII case-insensitive comparison for header names: "Host" and "host" match, but "Host" and
// "Hosts" fail on length at once. Each byte is cast to unsigned char so tolower never receives a
// negative value for bytes above 127.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}
}  // namespace

// A linear scan in received order, so when a name is duplicated the first value wins.
std::optional<std::string> UpgradeRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return std::nullopt;
}

// Shared through shared_ptr by the test's PeerConnection handles and the coroutines on the
// io_context. Once the upgrade succeeds, exactly one of plain or secure is set.
struct PeerConnection::Impl {
    asio::io_context* ioc = nullptr;  // the peer's; connections never outlive their peer
    UpgradeRequest request;
    std::unique_ptr<PlainWs> plain;
    std::unique_ptr<TlsWs> secure;

    // Guards inbox, ended and code. cv is notified when a message is queued or the connection
    // ends, which wakes both next and wait_ended.
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<PeerMessage> inbox;
    bool ended = false;
    // Written by close_op and read by read_loop, both on the io_context thread, so it is not under
    // the mutex.
    bool closing = false;  // this side started the closing handshake
    std::optional<std::uint16_t> code;
    std::mutex write_mutex;  // one scripted write at a time, whichever thread asks

    // Calls the generic lambda on the TLS stream if there is one, otherwise on the plain stream.
    // Both calls must yield the same type for decltype(auto) to deduce.
    template <class F>
    decltype(auto) with_stream(F&& f) {
        if (secure) return f(*secure);
        return f(*plain);
    }
    // A nullopt close_code means no closing handshake completed, for example after a reset or a
    // transport error.
    void finish(std::optional<std::uint16_t> close_code) {
        std::lock_guard lock(mutex);
        ended = true;
        code = close_code;
        cv.notify_all();
    }
};

namespace {

// Reads whole messages until the first error. A fresh buffer each turn means a message's bytes
// never mix with the previous one's.
asio::awaitable<void> read_loop(std::shared_ptr<PeerConnection::Impl> c) {
    for (;;) {
        beast::flat_buffer buffer;
        auto [ec, n] = co_await c->with_stream([&](auto& ws) { return ws.async_read(buffer, as_result); });
        // Our own close aborts the pending read; the close operation reports the end.
        if (ec == asio::error::operation_aborted && c->closing) co_return;
        // Only websocket::error::closed, meaning the client sent a close frame, yields a code. Any
        // other error ends the connection with nullopt.
        if (ec) {
            std::optional<std::uint16_t> code;
            if (ec == websocket::error::closed) code = c->with_stream([](auto& ws) { return ws.reason().code; });
            c->finish(code);
            co_return;
        }
        PeerMessage m;
        // got_text describes the message just read, so it is taken before the next read replaces
        // it.
        m.text = c->with_stream([](auto& ws) { return ws.got_text(); });
        m.data = beast::buffers_to_string(buffer.data());
        std::lock_guard lock(c->mutex);
        c->inbox.push_back(std::move(m));
        c->cv.notify_all();
    }
}

// data is held by value in the coroutine frame, so the buffer stays valid until async_write
// completes. Any write error yields false.
asio::awaitable<bool> write_op(std::shared_ptr<PeerConnection::Impl> c, bool text, std::string data) {
    auto [ec, n] = co_await c->with_stream([&](auto& ws) {
        ws.text(text);
        return ws.async_write(asio::buffer(data), as_result);
    });
    co_return !ec;
}

// closing is set before async_close, so read_loop treats its aborted read as this side's close and
// leaves the call to finish here. On success, reason() holds the code the client answered with.
asio::awaitable<bool> close_op(std::shared_ptr<PeerConnection::Impl> c, std::uint16_t code) {
    c->closing = true;
    auto [ec] = co_await c->with_stream([&](auto& ws) { return ws.async_close(websocket::close_reason(code), as_result); });
    std::optional<std::uint16_t> answer;
    if (!ec) answer = c->with_stream([](auto& ws) { return ws.reason().code; });
    c->finish(answer);
    co_return !ec;
}

// Linger on with a zero timeout makes close send a TCP reset instead of a FIN. When a read loop
// runs, its pending read then fails, and closing is false, so the connection ends with no code.
// Errors are swallowed, so this always reports true.
asio::awaitable<bool> reset_op(std::shared_ptr<PeerConnection::Impl> c) {
    auto& socket = c->with_stream([](auto& ws) -> beast::tcp_stream& { return beast::get_lowest_layer(ws); }).socket();
    beast::error_code ec;
    socket.set_option(asio::socket_base::linger(true, 0), ec);
    socket.close(ec);
    co_return true;
}

}  // namespace

const UpgradeRequest& PeerConnection::request() const {
    return impl_->request;
}

// Messages already queued are still handed out after the end; nullopt comes only when the inbox is
// empty at wakeup or timeout.
std::optional<PeerMessage> PeerConnection::next(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    impl_->cv.wait_for(lock, timeout, [&] { return !impl_->inbox.empty() || impl_->ended; });
    if (impl_->inbox.empty()) return std::nullopt;
    PeerMessage m = std::move(impl_->inbox.front());
    impl_->inbox.pop_front();
    return m;
}

// Returns the predicate's final value, so it is true at once if the end came before the call.
bool PeerConnection::wait_ended(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    return impl_->cv.wait_for(lock, timeout, [&] { return impl_->ended; });
}

std::optional<std::uint16_t> PeerConnection::close_code() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->code;
}

// Running the write on the peer's io_context keeps all stream access on its single thread, and
// get() blocks until the write completes. Calling this from that thread would therefore block the
// thread that must run the write.
bool PeerConnection::send_text(std::string text) {
    std::lock_guard lock(impl_->write_mutex);
    return asio::co_spawn(*impl_->ioc, write_op(impl_, true, std::move(text)), asio::use_future).get();
}

bool PeerConnection::send_binary(std::string bytes) {
    std::lock_guard lock(impl_->write_mutex);
    return asio::co_spawn(*impl_->ioc, write_op(impl_, false, std::move(bytes)), asio::use_future).get();
}

bool PeerConnection::close(std::uint16_t code) {
    std::lock_guard lock(impl_->write_mutex);
    return asio::co_spawn(*impl_->ioc, close_op(impl_, code), asio::use_future).get();
}

// The future's value is discarded because reset_op always yields true.
void PeerConnection::reset() {
    std::lock_guard lock(impl_->write_mutex);
    asio::co_spawn(*impl_->ioc, reset_op(impl_), asio::use_future).get();
}

// Declaration order is destruction order reversed: the io_context goes after everything that uses
// it, and takes the pending operations (and the connections they hold) with it; the TLS context last.
struct WsPeer::Impl {
    // Null for plain peers; accept_loop takes the TLS path only when it is set.
    std::unique_ptr<ssl::context> tls;
    asio::io_context ioc_object;
    asio::io_context* ioc = &ioc_object;
    PeerOptions options;
    // Built on ioc_object, which is declared above it and therefore constructed first.
    tcp::acceptor acceptor{ioc_object};
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable cv;
    // Upgraded connections waiting for accept, in the order their upgrades completed.
    std::deque<PeerConnection> accepted;
    std::vector<UpgradeRequest> requests;
    // Counts every accepted socket, including silent ones, failed TLS handshakes and refused
    // upgrades.
    std::size_t tcp_connections = 0;
    // Type-erased owners that keep silent sockets open, unread, until the peer is destroyed.
    std::vector<std::shared_ptr<void>> silent;  // held open, never answered
};

namespace {

// Reads the HTTP request from the layer below the WebSocket, so it can be recorded and possibly
// refused before any upgrade. A read error drops the connection and records nothing.
template <class Stream>
asio::awaitable<void> serve(WsPeer::Impl* peer, std::shared_ptr<PeerConnection::Impl> c,
                            std::unique_ptr<websocket::stream<Stream>> ws, std::optional<std::string> server_name) {
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    auto [ec, n] = co_await http::async_read(ws->next_layer(), buffer, req, as_result);
    if (ec) co_return;
    UpgradeRequest seen;
    seen.server_name = std::move(server_name);
    seen.target = std::string(req.target());
    for (const auto& f : req) seen.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    std::optional<unsigned> refusal;
    // The refuse callback sees the request before it is recorded; any status it returns becomes
    // the HTTP response.
    if (peer->options.refuse) refusal = peer->options.refuse(seen);
    {
        // Recorded whether refused or not, under the peer mutex because requests() copies the list
        // from the test thread.
        std::lock_guard lock(peer->mutex);
        peer->requests.push_back(seen);
    }
    if (refusal) {
        // The reply keeps the client's HTTP version. After writing it the coroutine returns, and
        // the stream is destroyed with it.
        http::response<http::string_body> res{static_cast<http::status>(*refusal), req.version()};
        res.set(http::field::content_type, "text/plain");
        res.body() = "refused";
        res.prepare_payload();
        co_await http::async_write(ws->next_layer(), res, as_result);
        co_return;
    }
    // Accepting with the request already read keeps Beast from reading the handshake a second
    // time.
    auto [accept_ec] = co_await ws->async_accept(req, as_result);
    if (accept_ec) co_return;
    // The request and the stream are stored before the connection is queued, so accept never
    // returns one half filled.
    c->request = std::move(seen);
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>)
        c->plain = std::move(ws);
    else
        c->secure = std::move(ws);
    // In deaf mode no read loop runs: client frames, including close, go unread, and nothing but
    // close_op ends the connection.
    if (!peer->options.deaf) asio::co_spawn(*peer->ioc, read_loop(c), asio::detached);
    std::lock_guard lock(peer->mutex);
    peer->accepted.emplace_back(c);
    peer->cv.notify_all();
}

// Ends on the first accept error.
asio::awaitable<void> accept_loop(WsPeer::Impl* peer) {
    for (;;) {
        auto [ec, socket] = co_await peer->acceptor.async_accept(as_result);
        if (ec) co_return;
        {
            std::lock_guard lock(peer->mutex);
            ++peer->tcp_connections;
        }
        if (peer->options.silent) {
            std::lock_guard lock(peer->mutex);
            // The socket is moved into a shared_ptr<tcp::socket> and stored as shared_ptr<void>;
            // no operation is ever started on it.
            peer->silent.push_back(std::make_shared<tcp::socket>(std::move(socket)));
            continue;
        }
        auto c = std::make_shared<PeerConnection::Impl>();
        c->ioc = peer->ioc;
        // The TLS handshake runs before serve. A failed handshake drops the connection after it
        // was counted but before any request is recorded.
        if (peer->tls) {
            auto ws = std::make_unique<TlsWs>(beast::tcp_stream(std::move(socket)), *peer->tls);
            asio::co_spawn(
                *peer->ioc,
                [](WsPeer::Impl* peer, std::shared_ptr<PeerConnection::Impl> c,
                   std::unique_ptr<TlsWs> ws) -> asio::awaitable<void> {
                    auto [hec] = co_await ws->next_layer().async_handshake(ssl::stream_base::server, as_result);
                    if (hec) co_return;
                    std::optional<std::string> name;
                    // SSL_get_servername returns null when the client sent no SNI, which leaves
                    // name empty.
                    if (const char* sni = SSL_get_servername(ws->next_layer().native_handle(), TLSEXT_NAMETYPE_host_name))
                        name = sni;
                    co_await serve(peer, c, std::move(ws), std::move(name));
                }(peer, c, std::move(ws)),
                asio::detached);
        } else {
            auto ws = std::make_unique<PlainWs>(beast::tcp_stream(std::move(socket)));
            asio::co_spawn(*peer->ioc, serve(peer, c, std::move(ws), std::nullopt), asio::detached);
        }
    }
}

}  // namespace

WsPeer::WsPeer(PeerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    if (impl_->options.tls) {
        impl_->tls = std::make_unique<ssl::context>(ssl::context::tls_server);
        impl_->tls->use_certificate_chain(asio::buffer(impl_->options.cert_pem));
        impl_->tls->use_private_key(asio::buffer(impl_->options.key_pem), ssl::context::pem);
    }
    const tcp::endpoint local(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(local.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(local);
    impl_->acceptor.listen();
    asio::co_spawn(*impl_->ioc, accept_loop(impl_.get()), asio::detached);
    impl_->thread = std::thread([ioc = impl_->ioc] { ioc->run(); });
}

// stop makes run return; join then ensures no coroutine touches Impl while it is destroyed, and
// coroutines still pending are destroyed with the io_context.
WsPeer::~WsPeer() {
    impl_->ioc->stop();
    impl_->thread.join();
}

std::uint16_t WsPeer::port() const {
    return impl_->acceptor.local_endpoint().port();
}

// Connections come out first in, first out; a timeout leaves the queue untouched.
std::optional<PeerConnection> WsPeer::accept(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    if (!impl_->cv.wait_for(lock, timeout, [&] { return !impl_->accepted.empty(); })) return std::nullopt;
    PeerConnection c = std::move(impl_->accepted.front());
    impl_->accepted.pop_front();
    return c;
}

// Returns a copy taken under the lock, so the caller's vector does not change afterwards.
std::vector<UpgradeRequest> WsPeer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::size_t WsPeer::tcp_connections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->tcp_connections;
}

}  // namespace zorbel::peers
