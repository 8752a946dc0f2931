#include "stream_server.hpp"

#include <csignal>
#include <cstdlib>
#include <optional>
#include <set>

#include <sys/socket.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

namespace zorbel::sse::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Loopback peers are reached directly even where the environment names a proxy for all else. Set
// before main, while no thread can be reading the environment.
const bool loopback_bypasses_proxies = [] {
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        const char* list = std::getenv(name);
        std::string value = list && *list ? std::string(list) + "," : std::string();
        ::setenv(name, (value + "127.0.0.1,localhost,::1").c_str(), 1);
    }
    // The value only exists to run the lambda during static initialisation.
    return true;
}();

// An ASCII case-insensitive comparison; each byte is cast to unsigned char because std::tolower on
// a negative char is undefined.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Splits the request line at its first two spaces into method and target. Each following line is
// split at its first colon, with leading spaces stripped from the value but trailing ones kept, so
// "Accept:  text/event-stream" gives "Accept" and "text/event-stream". Parsing stops at the first
// empty line.
Request parse_request(std::string_view head) {
    Request r;
    auto line_end = head.find("\r\n");
    std::string_view first = head.substr(0, line_end);
    auto sp1 = first.find(' ');
    auto sp2 = first.find(' ', sp1 + 1);
    r.method = std::string(first.substr(0, sp1));
    r.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
    head.remove_prefix(line_end + 2);
    while (!head.empty()) {
        auto end = head.find("\r\n");
        std::string_view line = head.substr(0, end);
        // A last line with no CRLF is consumed whole, so the loop ends.
        head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
        if (line.empty()) break;
        auto colon = line.find(':');
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return r;
}

// Wraps a borrowed stream, either the plain socket or the TLS stream over it, which must outlive
// the exchange; hung_up_ runs when wait_for_close sees the connection end.
template <class Stream>
class StreamExchange final : public Exchange {
public:
    StreamExchange(Stream& stream, Request request, std::function<void()> hung_up)
        : stream_(stream), request_(std::move(request)), hung_up_(std::move(hung_up)) {}
    const Request& request() const override { return request_; }
    bool write(std::string_view bytes) override {
        boost::system::error_code ec;
        // The error-code overload blocks until every byte is sent or the send fails, so a departed
        // client yields false rather than an exception.
        asio::write(stream_, asio::buffer(bytes.data(), bytes.size()), ec);
        return !ec;
    }
    void wait_for_close() override {
        char scratch[4096];
        boost::system::error_code ec;
        while (!ec) stream_.read_some(asio::buffer(scratch), ec);
        hung_up_();
    }

private:
    Stream& stream_;
    Request request_;
    std::function<void()> hung_up_;
};

}  // namespace

std::vector<std::string> Request::values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) out.push_back(v);
    return out;
}

// Ten bytes with a chunk of 4 go out as 4, 4 and 2; sending stops at the first failed write, and
// empty input sends nothing and returns true.
bool Exchange::write_in_chunks(std::string_view bytes, std::size_t chunk) {
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
        if (!write(bytes.substr(at, chunk))) return false;
    return true;
}

// Connection: close marks the body as running until the socket closes; an empty content_type
// leaves out that header.
std::string response_head(int status, std::string_view reason, std::string_view content_type) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    if (!content_type.empty()) head += "Content-Type: " + std::string(content_type) + "\r\n";
    return head + "Cache-Control: no-cache\r\nConnection: close\r\n\r\n";
}

std::string stream_head() { return response_head(200, "OK", "text/event-stream"); }

struct StreamServer::Impl {
    asio::io_context io;
    std::optional<asio::ssl::context> tls;
    tcp::acceptor acceptor{io};
    std::thread accept_thread;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, Script> routes;
    std::vector<Request> requests;
    std::size_t hangups = 0;
    std::vector<std::thread> workers;
    // Descriptors of sockets whose serve has not returned, so the destructor can shut them down.
    std::set<int> open_fds;
    bool stopping = false;

    void accept_loop() {
        for (;;) {
            tcp::socket socket(io);
            boost::system::error_code ec;
            // The lock is taken only after accept returns. The stopping check comes before the
            // error check, because the destructor's shutdown of the listener makes accept fail; a
            // socket accepted after stopping is dropped.
            acceptor.accept(socket, ec);
            std::lock_guard lock(mutex);
            if (stopping) return;
            if (ec) continue;
            // Registered under the lock the destructor holds while shutting descriptors down, so
            // each socket is either shut down by it or never handed to a worker.
            open_fds.insert(socket.native_handle());
            workers.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
        }
    }

    void serve(tcp::socket socket) {
        const int fd = socket.native_handle();
        // Disabling Nagle's algorithm sends each small write at once, so the client sees the
        // splits a script makes.
        socket.set_option(tcp::no_delay(true));
        // A modest send buffer, so that a client that stops reading holds the script back soon.
        socket.set_option(asio::socket_base::send_buffer_size(256 * 1024));
        if (tls) {
            // The TLS stream borrows the socket; a failed handshake ends the connection without
            // running any script.
            asio::ssl::stream<tcp::socket&> stream(socket, *tls);
            boost::system::error_code ec;
            stream.handshake(asio::ssl::stream_base::server, ec);
            if (!ec) {
                run(stream);
                stream.shutdown(ec);  // close_notify, so the client can tell the end from a cut
            }
        } else {
            run(socket);
        }
        std::lock_guard lock(mutex);
        open_fds.erase(fd);
    }

    template <class Stream>
    void run(Stream& stream) {
        asio::streambuf buf;
        boost::system::error_code ec;
        // read_until may read past the blank line into buf, but n counts only through it, so only
        // the head is parsed.
        std::size_t n = asio::read_until(stream, buf, "\r\n\r\n", ec);
        if (ec) return;
        std::string head(asio::buffers_begin(buf.data()), asio::buffers_begin(buf.data()) + static_cast<std::ptrdiff_t>(n));
        Request request = parse_request(head);
        Script script;
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
            // The query is dropped before lookup, so "/s?who=3" uses the route "/s".
            std::string path = request.target.substr(0, request.target.find('?'));
            // The script is copied under the lock, so routes can change while it runs.
            if (auto it = routes.find(path); it != routes.end()) script = it->second;
        }
        // Hangups are not counted once stopping, so the destructor's own shutdowns never count as
        // clients leaving.
        StreamExchange<Stream> exchange(stream, std::move(request), [this] {
            std::lock_guard lock(mutex);
            if (stopping) return;
            ++hangups;
            changed.notify_all();
        });
        // An unrouted path gets a bodiless 404 head; the socket closes when serve returns.
        if (!script) {
            exchange.write(response_head(404, "Not Found", "text/plain"));
            return;
        }
        script(exchange);
    }
};

StreamServer::StreamServer(const peers::PemPair* cert) : impl_(std::make_unique<Impl>()), tls_(cert != nullptr) {
    // Ignoring SIGPIPE makes a write to a closed peer fail with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    if (cert) {
        impl_->tls.emplace(asio::ssl::context::tls_server);
        impl_->tls->use_certificate_chain(asio::buffer(cert->cert_pem));
        impl_->tls->use_private_key(asio::buffer(cert->key_pem), asio::ssl::context::pem);
    }
    tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    // Port 0 lets the kernel choose; the port it chose is read back here.
    port_ = impl_->acceptor.local_endpoint().port();
    impl_->accept_thread = std::thread([this] { impl_->accept_loop(); });
}

StreamServer::~StreamServer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
        for (int fd : impl_->open_fds) ::shutdown(fd, SHUT_RDWR);
    }
    // The accept thread is joined first; once it has returned no worker can be added, so iterating
    // workers is safe from concurrent change.
    impl_->accept_thread.join();
    for (auto& worker : impl_->workers) worker.join();
}

void StreamServer::route(std::string path, Script script) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[std::move(path)] = std::move(script);
}

std::string StreamServer::url(std::string_view path, std::string_view host) const {
    return std::string(tls_ ? "https://" : "http://") + std::string(host) + ":" + std::to_string(port_) +
           std::string(path);
}

std::vector<Request> StreamServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

bool StreamServer::wait_for_hangups(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    // The predicate form covers spurious wakeups and counts already reached; it returns false if
    // the timeout passes with fewer than n hangups.
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->hangups >= n; });
}

}  // namespace zorbel::sse::testing
