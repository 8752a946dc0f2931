// One stream's request and the queue its items arrive on, for a task that awaits them.
#pragma once

#include <memory>

#include "plugins/sse/transfer_engine.hpp"
#include "runtime/channel.hpp"

namespace zorbel::sse {

class EventSource {
public:
    EventSource(std::shared_ptr<TransferEngine> engine, StreamRequest request)
        : engine_(std::move(engine)), request_(std::move(request)) {}

    // Sends the request; its items then arrive on items(). Dropping the source ends the transfer.
    void open() {
        auto [tx, rx] = runtime::unbounded<StreamItem>();
        items_ = std::move(rx);
        stream_ = engine_->open(request_, [tx = std::move(tx)](StreamItem&& item) mutable { tx.try_send(std::move(item)); });
    }
    runtime::Receiver<StreamItem>& items() { return items_; }
    // Each item taken off items() is reported here, which lets a paused transfer go on.
    void taken(const StreamItem& item) { stream_.taken(item); }

private:
    std::shared_ptr<TransferEngine> engine_;
    StreamRequest request_;
    runtime::Receiver<StreamItem> items_;
    TransferEngine::Stream stream_;
};

}  // namespace zorbel::sse
