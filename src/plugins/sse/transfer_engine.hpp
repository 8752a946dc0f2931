// Event-stream GET requests over libcurl's multi interface: one thread owns the multi handle and
// drives every open stream, so a stream costs a socket, not a thread. Each stream reports, through
// its sink, that it opened, each event its body dispatches, and the failure that ends it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "plugins/sse/event_stream_parser.hpp"

namespace zorbel::sse {

// The response came with status 200 and media type text/event-stream.
struct Opened {};
// The stream is over: a transport fault, a refused response, or the end of the body ("Stream ended").
struct StreamFailure {
    std::string text;
};
using StreamItem = std::variant<Opened, ServerEvent, StreamFailure>;

using Header = std::pair<std::string, std::string>;

// A GET request that passed the checks a stream needs: an http or https URL with a host, header
// names that are tokens, header values without control characters (tab aside).
class StreamRequest {
public:
    // nullopt when the URL or any header is unusable.
    static std::optional<StreamRequest> make(std::string_view url, const std::vector<Header>& headers);

    const std::string& url() const { return url_; }
    // The page's headers in its order (values trimmed), then "Accept: text/event-stream".
    const std::vector<Header>& headers() const { return headers_; }

private:
    std::string url_;
    std::vector<Header> headers_;
};

// "404 Not Found", or "599 <unknown status code>" for a code without a registered reason phrase.
std::string status_text(long code);

// What the engine's owner decides for every stream. A default-constructed value holds the program's
// settings; tests that run their own certificate authority pass it here.
struct EngineOptions {
    // Trust anchors of https streams, as PEM certificates, in place of the system trust store.
    std::optional<std::string> ca_pem;
};

class TransferEngine {
    struct Impl;
    struct Transfer;

public:
    // Receives a stream's items on the engine thread, in order; must not block.
    using Sink = std::function<void(StreamItem&&)>;

    // An open stream. Destroying it stops the transfer at once and closes its connection.
    class Stream {
    public:
        Stream() = default;
        Stream(Stream&&) noexcept = default;
        Stream& operator=(Stream&& other) noexcept;
        ~Stream();

        // Tells the engine that the consumer has taken `item` off the sink's queue, so it may send
        // more. A stream whose consumer falls behind is paused rather than buffered without end.
        void taken(const StreamItem& item);

    private:
        friend class TransferEngine;
        Stream(std::shared_ptr<Impl> engine, std::shared_ptr<Transfer> transfer);
        void close();
        std::shared_ptr<Impl> engine_;
        std::shared_ptr<Transfer> transfer_;
    };

    explicit TransferEngine(EngineOptions options = {});
    ~TransferEngine();
    TransferEngine(const TransferEngine&) = delete;
    TransferEngine& operator=(const TransferEngine&) = delete;

    // Sends the request. The engine thread starts with the first stream.
    Stream open(const StreamRequest& request, Sink sink);

    // Stops the engine thread for good: no sink is called afterwards and later streams stay silent.
    // For an owner whose consumers go away before the engine does.
    void shutdown();

private:
    EngineOptions options_;  // read by open(), on any thread; never changed
    std::shared_ptr<Impl> impl_;
};

}  // namespace zorbel::sse
