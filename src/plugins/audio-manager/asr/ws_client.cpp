/*
 * Runs one speech-recognition session over a WebSocket. connect_asr_provider builds the provider's
 * request and dials it. WsClient::connect puts the write half and a gzip compressor behind one
 * async mutex, spawns read_loop on the caller's executor, and then sends the provider's first
 * message. Every write takes the writer lock: the first message, each audio block, the owner's
 * close and the reader's close after a bad frame. Statuses go out with try_send on an unbounded
 * channel. connect queues Started, close queues Closed, and the reader queues Error and Closed.
 */
#include "asr/ws_client.hpp"

#include <cstdio>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>

#include "support/log_line.hpp"

namespace zorbel::asr {

namespace asio = boost::asio;
using support::unexpected;

namespace {

using support::log_line;

// Close code for a message whose content the session cannot take.
constexpr std::uint16_t close_invalid_payload = 1007;

}  // namespace

AsrResultCallback make_result_callback(AsrResultFn fn) {
    return std::make_shared<AsyncMutex<AsrResultFn>>(std::move(fn));
}

std::optional<StartMessage> build_start_message(const ASRConfig& config) {
    return provider_ops(config).start_message(config);
}

Task<support::Expected<WsHalves, std::string>> connect_asr_provider(const ASRConfig& config, const WsOptions& options) {
    const ProviderOps& ops = provider_ops(config);
    // An endpoint in the options replaces the provider's own. The options' clock goes into the
    // request here, because ws_connect reads neither of them.
    auto request = ops.connect_request(config, options.endpoint.value_or(ops.endpoint()), options.clock);
    // A request that cannot be built fails before any network work.
    if (!request) co_return unexpected(std::move(request).error());
    co_return co_await ws_connect(std::move(*request), options);
}

// ops_ is computed from provider_config_, which is declared before it and so already holds the
// moved configuration.
WsClient::WsClient(ASRConfig config) : provider_config_(std::move(config)), ops_(&provider_ops(provider_config_)) {
    // The channel is unbounded, so the reader's try_send calls never meet a full channel.
    auto [tx, rx] = runtime::unbounded<WsStatus>();
    ws_status_tx_ = std::move(tx);
    ws_status_rx_ = std::move(rx);
}

Task<support::Expected<WsClient, std::string>> WsClient::connect(ASRConfig config,
                                                                 std::optional<AsrResultCallback> callback,
                                                                 WsOptions options) {
    WsClient client(std::move(config));
    client.callback_ = std::move(callback);

    auto halves = co_await connect_asr_provider(client.provider_config_, options);
    if (!halves) co_return unexpected(std::move(halves).error());

    // This must come before spawn_reader, which dereferences writer_ to give the reader its own
    // copy of the writer.
    client.writer_ = std::make_shared<AsyncMutex<WriterState>>(WriterState{std::move(halves->writer), {}});
    // The reader runs before the first message is sent. If that send fails, the close below
    // reaches a live reader, which then ends.
    client.spawn_reader(co_await asio::this_coro::executor, std::move(halves->reader));

    if (auto first = client.ops_->start_message(client.provider_config_)) {
        auto guard = co_await (*client.writer_)->lock();
        auto sent = co_await guard->half.send(std::move(*first));
        if (!sent) {
            // Leave nothing half-open behind: the reader sees the close and ends.
            (void)co_await guard->half.close();
            co_return unexpected(std::move(sent).error());
        }
    }

    // Started is queued only after the first message was sent, or when the provider has none.
    client.ws_status_tx_.try_send(WsStatus::started());
    co_return std::move(client);
}

Task<support::Expected<void, std::string>> WsClient::send_audio(support::Bytes block) {
    // A client built by its constructor has no writer until connect gives it one.
    if (!writer_) co_return unexpected(std::string("WebSocket write not initialized"));
    auto guard = co_await (*writer_)->lock();
    // The message is built under the writer lock, so the compressor's state follows the order in
    // which blocks are sent.
    auto message = ops_->audio_message(guard->compressor, std::move(block));
    if (!message) co_return unexpected(std::move(message).error());
    co_return co_await guard->half.send_binary(std::move(*message));
}

Task<void> WsClient::close() {
    if (writer_) {
        auto guard = co_await (*writer_)->lock();
        // A close that fails (connection already gone) leaves nothing to undo; Closed follows anyway.
        (void)co_await guard->half.close();
    }
    // Closed is queued even without a writer or after a failed close. The reader may queue its own
    // Closed when its read ends.
    ws_status_tx_.try_send(WsStatus::closed());
}

void WsClient::spawn_reader(const asio::any_io_executor& executor, WsReadHalf reader) {
    // read_loop is static and takes copies of the sender, callback and writer, so it holds no
    // reference to this client, which may be moved. A later set_callback does not reach it.
    asio::co_spawn(executor, read_loop(*ops_, ws_status_tx_, std::move(reader), callback_, *writer_),
                   runtime::LogFailure{"session reader"});
}

Task<void> WsClient::read_loop(const ProviderOps& ops, Sender<WsStatus> status, WsReadHalf reader,
                               std::optional<AsrResultCallback> callback, WsWriter writer) {
    for (;;) {
        WsReadEvent event = co_await reader.next();
        // A failed read queues Error here and Closed after the loop.
        if (auto* failed = std::get_if<WsReadFailed>(&event)) {
            status.try_send(WsStatus::failed(failed->text));
            break;
        }
        if (std::holds_alternative<WsEnded>(event)) break;

        auto& message = std::get<WsIncoming>(event);
        support::Expected<Json, std::string> value;
        if (message.text) {
            log_line(stdout, "Received text: " + message.data);
            value = ops.text_result(message.data);
        } else {
            // The binary payload is handed over as a byte span over the string's own storage.
            value = ops.binary_result(std::span(reinterpret_cast<const std::uint8_t*>(message.data.data()),
                                                message.data.size()));
        }
        if (!value) {
            // A frame the session cannot read ends it for good: say so, then close, so that the
            // owner does not keep feeding a session that will never answer again.
            log_line(stderr, "Error reading messages: " + value.error());
            // Error then Closed are queued here, and the co_return below skips the loop's final
            // Closed.
            status.try_send(WsStatus::failed(value.error()));
            status.try_send(WsStatus::closed());
            auto guard = co_await writer->lock();
            (void)co_await guard->half.close(close_invalid_payload);
            co_return;
        }
        // Without a callback the result is dropped after a log line.
        if (!callback) {
            log_line(stdout, "----no  callback:");
            continue;
        }
        auto guard = co_await (*callback)->lock();
        (*guard)(std::move(*value));
    }
    status.try_send(WsStatus::closed());
}

}  // namespace zorbel::asr
