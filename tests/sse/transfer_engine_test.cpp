// The transfer engine alone: a consumer that falls behind pauses its stream instead of letting items
// pile up, nothing is lost when it catches up, a small body on the wire cannot make the client hold
// much more than it decodes, and many streams run side by side on one engine.
#include "plugins/sse/transfer_engine.hpp"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "stream_server.hpp"
#include "support/gzip.hpp"

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace zorbel::sse {
namespace {

using namespace std::chrono_literals;
using testing::Exchange;
using testing::StreamServer;
using testing::stream_head;

// A consumer's queue, as a connection task keeps one: the engine fills it, the test empties it.
class Queue {
public:
    TransferEngine::Sink sink() {
        return [this](StreamItem&& item) {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
            peak_ = std::max(peak_, items_.size());
            changed_.notify_all();
        };
    }
    std::optional<StreamItem> take(TransferEngine::Stream& stream, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return !items_.empty(); })) return std::nullopt;
        StreamItem item = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        stream.taken(item);
        return item;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    std::size_t peak() const {
        std::lock_guard lock(mutex_);
        return peak_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<StreamItem> items_;
    std::size_t peak_ = 0;
};

// Bytes the process has allocated and not yet freed, on every thread.
std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const auto info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

std::string event_text(int i) { return "id: " + std::to_string(i) + "\ndata: " + std::string(80, 'a' + i % 26) + "\n\n"; }

TEST(TransferEngine, ASlowConsumerPausesItsStreamAndLosesNothing) {
    constexpr int total = 100'000;  // about 10 MB, more than loopback socket buffers hold
    std::atomic<int> written{0};
    StreamServer server;
    server.route("/many", [&](Exchange& ex) {
        if (!ex.write(stream_head())) return;
        std::string batch;
        for (int i = 0; i < total; ++i) {
            batch += event_text(i);
            if (batch.size() >= 64 * 1024) {
                if (!ex.write(batch)) return;
                batch.clear();
                written = i + 1;
            }
        }
        if (ex.write(batch)) written = total;
    });

    TransferEngine engine;
    Queue queue;
    auto request = StreamRequest::make(server.url("/many"), {});
    ASSERT_TRUE(request);
    auto stream = engine.open(*request, queue.sink());

    // Take nothing until the queue stops growing: the engine must have paused the transfer.
    std::size_t last = 0;
    for (int still = 0; still < 20;) {
        std::this_thread::sleep_for(20ms);
        std::size_t now = queue.size();
        still = now == last && now > 0 ? still + 1 : 0;
        last = now;
    }
    EXPECT_LE(queue.size(), 1024u) << "the consumer's queue is bounded";
    EXPECT_LT(written.load(), total) << "the server is held back, not drained into memory";

    auto first = queue.take(stream);
    ASSERT_TRUE(first && std::holds_alternative<Opened>(*first));
    for (int i = 0; i < total; ++i) {
        auto item = queue.take(stream);
        ASSERT_TRUE(item) << i;
        auto* event = std::get_if<ServerEvent>(&*item);
        ASSERT_TRUE(event) << i;
        ASSERT_EQ(event->id, std::to_string(i));
        ASSERT_EQ(event->data, std::string(80, 'a' + i % 26));
    }
    auto end = queue.take(stream);
    ASSERT_TRUE(end && std::holds_alternative<StreamFailure>(*end));
    EXPECT_EQ(std::get<StreamFailure>(*end).text, "Stream ended");
    EXPECT_LE(queue.peak(), 1024u);
}

// One long id line, then many events of empty data, gzip-encoded so that about a kilobyte on the wire
// decodes to them. Every event carries the id, yet the client holds it once, and takes at most twice
// what it decoded plus a fixed allowance (the consumer's queue budget, transfer buffers).
TEST(TransferEngine, AnIdLineIsHeldOnceWhateverFollowsIt) {
    constexpr int events = 50'000;
    const std::string id(64 * 1024, 'i');
    std::string body = "id: " + id + "\n";
    for (int i = 0; i < events; ++i) body += "data\n\n";
    auto packed = support::gzip_compress({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
    ASSERT_TRUE(packed);
    std::string wire = stream_head();
    wire.insert(wire.size() - 2, "Content-Encoding: gzip\r\n");
    wire.append(packed->begin(), packed->end());
    ASSERT_LT(wire.size(), 4096u);

    StreamServer server;
    server.route("/ids", [&](Exchange& ex) { ex.write(wire); });
    TransferEngine engine;
    Queue queue;
    auto request = StreamRequest::make(server.url("/ids"), {});
    ASSERT_TRUE(request);
    const std::size_t before = heap_in_use();
    auto stream = engine.open(*request, queue.sink());

    std::size_t peak = 0;
    auto opened = queue.take(stream);
    ASSERT_TRUE(opened && std::holds_alternative<Opened>(*opened));
    for (int i = 0; i < events; ++i) {
        peak = std::max(peak, heap_in_use() - std::min(before, heap_in_use()));
        auto item = queue.take(stream);
        ASSERT_TRUE(item) << i;
        auto* event = std::get_if<ServerEvent>(&*item);
        ASSERT_TRUE(event) << i;
        ASSERT_EQ(event->data, "") << i;
        ASSERT_EQ(event->id.size(), id.size()) << i;
        if (i % 1000 == 0) {
            ASSERT_EQ(event->id, id) << i;
        }
    }
    auto end = queue.take(stream);
    ASSERT_TRUE(end && std::holds_alternative<StreamFailure>(*end));
    EXPECT_EQ(std::get<StreamFailure>(*end).text, "Stream ended");
    EXPECT_LE(peak, 2 * body.size() + (8u << 20)) << "decoded " << body.size() << " bytes";
}

TEST(TransferEngine, ManyStreamsRunSideBySide) {
    constexpr int streams = 40, events = 20;
    StreamServer server;
    server.route("/s", [](Exchange& ex) {
        const std::string who = ex.request().target.substr(ex.request().target.find('=') + 1);
        if (!ex.write(stream_head())) return;
        for (int i = 0; i < events; ++i)
            if (!ex.write("data: " + who + "/" + std::to_string(i) + "\n\n")) return;
    });
    TransferEngine engine;
    std::vector<Queue> queues(streams);
    std::vector<TransferEngine::Stream> open;
    for (int s = 0; s < streams; ++s) {
        auto request = StreamRequest::make(server.url("/s?who=" + std::to_string(s)), {});
        ASSERT_TRUE(request);
        open.push_back(engine.open(*request, queues[s].sink()));
    }
    for (int s = 0; s < streams; ++s) {
        auto opened = queues[s].take(open[s]);
        ASSERT_TRUE(opened && std::holds_alternative<Opened>(*opened)) << s;
        for (int i = 0; i < events; ++i) {
            auto item = queues[s].take(open[s]);
            ASSERT_TRUE(item && std::holds_alternative<ServerEvent>(*item)) << s << "/" << i;
            EXPECT_EQ(std::get<ServerEvent>(*item).data, std::to_string(s) + "/" + std::to_string(i));
        }
        auto end = queues[s].take(open[s]);
        ASSERT_TRUE(end && std::holds_alternative<StreamFailure>(*end)) << s;
    }
}

}  // namespace
}  // namespace zorbel::sse
