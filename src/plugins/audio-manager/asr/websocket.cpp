#include "asr/websocket.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace zorbel::asr {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using support::unexpected;
using Result = support::Expected<void, std::string>;

namespace {
using Strand = asio::strand<asio::any_io_executor>;
using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<ssl::stream<beast::tcp_stream>>;
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

std::string duration_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

std::string describe(const beast::error_code& ec) {
    if (ec == asio::error::eof) return "connection closed by the peer without a closing handshake";
    if (ec == asio::error::connection_reset) return "connection reset by the peer";
    if (ec == ssl::error::stream_truncated) return "TLS stream truncated by the peer";
    if (ec == beast::error::timeout) return "timed out";
    return ec.message();
}

bool is_ip_literal(const std::string& host) {
    beast::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}
}  // namespace

class WsConnection {
public:
    explicit WsConnection(Strand strand) : strand(std::move(strand)) {}

    template <class F>
    decltype(auto) with_stream(F&& f) {
        if (secure) return f(*secure);
        return f(*plain);
    }

    Strand strand;
    std::shared_ptr<ssl::context> tls_context;  // the caller's; held while the stream that uses it lives
    std::unique_ptr<PlainStream> plain;
    std::unique_ptr<TlsStream> secure;
    std::chrono::milliseconds timeout{10000};
    bool closing = false;  // we started the closing handshake: nothing more is sent
    // Once we close, the client takes over reading until the peer's close frame and aborts a pending
    // read; that read waits here for the closing handshake to end and reports how it ended.
    std::unique_ptr<asio::steady_timer> close_done;
    bool close_finished = false;
    std::optional<std::string> close_error;
};

namespace {

template <class T>
Task<T> on_strand(const std::shared_ptr<WsConnection>& c, Task<T> op) {
    co_return co_await asio::co_spawn(c->strand, std::move(op), asio::use_awaitable);
}

// What every step of one connection attempt shares: one deadline for all of them, and the names its
// error texts use.
struct Attempt {
    std::chrono::steady_clock::time_point deadline;
    std::string dial;     // the address dialled: the options' dial address, or the endpoint's host
    std::string port;
    std::string timeout;  // the time limit as the texts write it
};

beast::tcp_stream& tcp_layer(WsConnection& c) {
    return c.with_stream([](auto& ws) -> beast::tcp_stream& { return beast::get_lowest_layer(ws); });
}

// Name resolution runs on a helper thread and has no timeout of its own: a timer cancels it at the
// attempt's deadline.
Task<support::Expected<tcp::resolver::results_type, std::string>> resolve(WsConnection& c, const Attempt& attempt) {
    auto resolver = std::make_shared<tcp::resolver>(c.strand);
    auto timed_out = std::make_shared<bool>(false);
    asio::steady_timer timer(c.strand, attempt.deadline);
    timer.async_wait([resolver, timed_out](const beast::error_code& ec) {
        if (ec) return;
        *timed_out = true;
        resolver->cancel();
    });
    auto [ec, results] = co_await resolver->async_resolve(attempt.dial, attempt.port, as_result);
    timer.cancel();
    if (*timed_out) co_return unexpected("resolving " + attempt.dial + " timed out after " + attempt.timeout);
    if (ec) co_return unexpected("failed to resolve " + attempt.dial + ": " + describe(ec));
    co_return std::move(results);
}

// TCP to the resolved addresses, one after another until one answers; the stream's own timer keeps
// the deadline.
Task<Result> connect_tcp(WsConnection& c, const Attempt& attempt, const tcp::resolver::results_type& addresses) {
    auto& tcp_stream = tcp_layer(c);
    tcp_stream.expires_at(attempt.deadline);
    auto [ec, peer] = co_await tcp_stream.async_connect(addresses, as_result);
    if (ec == beast::error::timeout)
        co_return unexpected("connecting to " + attempt.dial + ":" + attempt.port + " timed out after " + attempt.timeout);
    if (ec) co_return unexpected("failed to connect to " + attempt.dial + ":" + attempt.port + ": " + describe(ec));
    co_return Result{};
}

// TLS, verified against the caller's trust anchors and the endpoint's name, never the dialled address:
// the certificate must be the host's, wherever the connection went. Server name indication carries
// names only, so an IP literal host is checked as an address and sent without SNI.
Task<Result> handshake_tls(WsConnection& c, const Attempt& attempt, const Endpoint& endpoint) {
    auto& tls = c.secure->next_layer();
    SSL* handle = tls.native_handle();
    X509_VERIFY_PARAM* param = SSL_get0_param(handle);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (is_ip_literal(endpoint.host)) {
        X509_VERIFY_PARAM_set1_ip_asc(param, endpoint.host.c_str());
    } else {
        SSL_set_tlsext_host_name(handle, endpoint.host.c_str());
        X509_VERIFY_PARAM_set1_host(param, endpoint.host.c_str(), 0);
    }
    tls.set_verify_mode(ssl::verify_peer);
    tcp_layer(c).expires_at(attempt.deadline);
    auto [ec] = co_await tls.async_handshake(ssl::stream_base::client, as_result);
    if (ec == beast::error::timeout)
        co_return unexpected("TLS handshake with " + endpoint.host + " timed out after " + attempt.timeout);
    if (ec) {
        std::string text = "TLS handshake with " + endpoint.host + " failed: " + describe(ec);
        const long verify = SSL_get_verify_result(handle);
        if (verify != X509_V_OK) text += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
        co_return unexpected(std::move(text));
    }
    co_return Result{};
}

// Beast's own timeouts for the WebSocket layer: `handshake` bounds the opening or the closing
// handshake; no idle limit and no pings of our own, since a session may be quiet for long.
void set_handshake_timeout(WsConnection& c, std::chrono::milliseconds handshake) {
    c.with_stream([&](auto& ws) {
        websocket::stream_base::timeout t{};
        t.handshake_timeout = handshake;
        t.idle_timeout = websocket::stream_base::none();
        t.keep_alive_pings = false;
        ws.set_option(t);
    });
}

// The HTTP upgrade with the request's headers, within what is left of the deadline. From here the
// WebSocket layer keeps time itself: the TCP timer is switched off, as both clocks at once would fight.
Task<Result> upgrade(WsConnection& c, const Attempt& attempt, const WsRequest& request, std::size_t max_message) {
    tcp_layer(c).expires_never();
    auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(attempt.deadline - std::chrono::steady_clock::now());
    set_handshake_timeout(c, std::max(remaining, std::chrono::milliseconds(1)));
    auto response = std::make_shared<websocket::response_type>();
    c.with_stream([&](auto& ws) {
        ws.set_option(websocket::stream_base::decorator([headers = request.headers](websocket::request_type& req) {
            for (const auto& [name, value] : headers) req.set(name, value);
        }));
        ws.read_message_max(max_message);
    });
    const Endpoint& endpoint = request.endpoint;
    auto [ec] = co_await c.with_stream([&](auto& ws) {
        return ws.async_handshake(*response, endpoint.authority(), request.target, as_result);
    });
    if (ec == beast::error::timeout)
        co_return unexpected("WebSocket handshake with " + endpoint.host + " timed out after " + attempt.timeout);
    if (ec == websocket::error::upgrade_declined) {
        co_return unexpected("WebSocket upgrade refused by " + endpoint.host + ": HTTP " +
                             std::to_string(response->result_int()) + " " + std::string(response->reason()));
    }
    if (ec) co_return unexpected("WebSocket handshake with " + endpoint.host + " failed: " + describe(ec));
    co_return Result{};
}

Task<Result> do_connect(std::shared_ptr<WsConnection> c, WsRequest request, WsOptions options) {
    const Attempt attempt{std::chrono::steady_clock::now() + options.timeout,
                          options.dial_address.value_or(request.endpoint.host), std::to_string(request.endpoint.port),
                          duration_text(options.timeout)};
    auto addresses = co_await resolve(*c, attempt);
    if (!addresses) co_return unexpected(std::move(addresses).error());
    if (auto connected = co_await connect_tcp(*c, attempt, *addresses); !connected) co_return connected;
    if (c->secure) {
        if (auto secured = co_await handshake_tls(*c, attempt, request.endpoint); !secured) co_return secured;
    }
    if (auto upgraded = co_await upgrade(*c, attempt, request, options.max_message); !upgraded) co_return upgraded;
    // The same bound for the closing handshake, which the peer may never answer.
    set_handshake_timeout(*c, options.timeout);
    co_return Result{};
}

template <class Buffer>
Task<Result> do_write(std::shared_ptr<WsConnection> c, bool text, Buffer data) {
    if (c->closing) co_return unexpected(std::string("WebSocket send failed: the connection is closed"));
    auto [ec, written] = co_await c->with_stream([&](auto& ws) {
        ws.text(text);
        return ws.async_write(asio::buffer(data), as_result);
    });
    if (ec) co_return unexpected("WebSocket send failed: " + describe(ec));
    co_return Result{};
}

Task<Result> do_close(std::shared_ptr<WsConnection> c, std::uint16_t code) {
    const bool open = c->with_stream([](auto& ws) { return ws.is_open(); });
    if (c->closing || !open) co_return Result{};
    c->closing = true;
    auto [ec] = co_await c->with_stream(
        [&](auto& ws) { return ws.async_close(websocket::close_reason(code), as_result); });
    c->close_finished = true;
    // The time limit cuts the connection, which the close reports as aborted or timed out.
    if (ec == beast::error::timeout || ec == asio::error::operation_aborted)
        c->close_error = "WebSocket close not answered within " + duration_text(c->timeout);
    else if (ec)
        c->close_error = "WebSocket close failed: " + describe(ec);
    c->close_done->cancel();
    if (c->close_error) co_return unexpected(*c->close_error);
    co_return Result{};
}

Task<WsReadEvent> do_read(std::shared_ptr<WsConnection> c) {
    beast::flat_buffer buffer;
    auto [ec, n] = co_await c->with_stream([&](auto& ws) { return ws.async_read(buffer, as_result); });
    if (ec && ec != websocket::error::closed && c->closing) {
        // The read ended because of our close (aborted, or cut by its time limit): the close's
        // outcome is the connection's.
        if (!c->close_finished) co_await c->close_done->async_wait(as_result);
        if (c->close_error) co_return WsReadFailed{*c->close_error};
        if (ec == asio::error::operation_aborted) co_return WsEnded{};
    }
    if (ec == websocket::error::closed) co_return WsEnded{};
    if (ec) co_return WsReadFailed{"WebSocket read failed: " + describe(ec)};
    WsIncoming message;
    message.text = c->with_stream([](auto& ws) { return ws.got_text(); });
    message.data = beast::buffers_to_string(buffer.data());
    co_return message;
}

}  // namespace

Task<Result> WsWriteHalf::send_text(std::string text) {
    co_return co_await on_strand(connection_, do_write(connection_, true, std::move(text)));
}

Task<Result> WsWriteHalf::send_binary(support::Bytes bytes) {
    co_return co_await on_strand(connection_, do_write(connection_, false, std::move(bytes)));
}

Task<Result> WsWriteHalf::send(WsMessage message) {
    if (auto* text = std::get_if<std::string>(&message)) co_return co_await send_text(std::move(*text));
    co_return co_await send_binary(std::get<support::Bytes>(std::move(message)));
}

Task<Result> WsWriteHalf::close(std::uint16_t code) {
    co_return co_await on_strand(connection_, do_close(connection_, code));
}

Task<WsReadEvent> WsReadHalf::next() {
    co_return co_await on_strand(connection_, do_read(connection_));
}

Task<support::Expected<WsHalves, std::string>> ws_connect(WsRequest request, WsOptions options) {
    auto executor = co_await asio::this_coro::executor;
    auto c = std::make_shared<WsConnection>(asio::make_strand(executor));
    c->timeout = options.timeout;
    c->close_done = std::make_unique<asio::steady_timer>(c->strand, asio::steady_timer::time_point::max());
    if (request.endpoint.tls) {
        auto context = options.tls.context();
        if (!context) co_return unexpected("TLS setup failed: " + context.error());
        c->tls_context = std::move(*context);
        c->secure = std::make_unique<TlsStream>(c->strand, *c->tls_context);
    } else {
        c->plain = std::make_unique<PlainStream>(c->strand);
    }
    auto connected = co_await on_strand(c, do_connect(c, std::move(request), std::move(options)));
    if (!connected) co_return unexpected(std::move(connected).error());
    co_return WsHalves{WsWriteHalf(c), WsReadHalf(c)};
}

}  // namespace zorbel::asr
