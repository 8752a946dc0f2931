// The speech-recognition path's costs: a block of samples to a gzip member (ours beside zlib's deflate
// on the same terms), parsing a gzip JSON response, and a block's round trip to a loopback service.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include <zlib.h>

#include "asr/bytedance.hpp"
#include "asr/ws_client.hpp"
#include "bytedance_peer.hpp"
#include "bytedance_wire.hpp"
#include "runtime/runtime.hpp"

namespace {

using namespace zorbel;
constexpr std::size_t block_samples = 1600;  // 100 ms at 16000 Hz

// Speech-like input: a few harmonics and a little noise, so deflate has real work to do.
std::vector<float> speech_like() {
    std::vector<float> out(block_samples);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < out.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / 16000.0;
        out[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 660 * t) +
                                    0.02 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5));
    }
    return out;
}

// The recorders' conversion: scale, clamp, truncate toward zero, little-endian.
support::Bytes to_pcm16(const std::vector<float>& samples) {
    support::Bytes out(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float x = samples[i];
        const auto v = std::isnan(x) ? std::int16_t{0}
                                     : static_cast<std::int16_t>(std::clamp(x * 32767.0f, -32768.0f, 32767.0f));
        out[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>((static_cast<std::uint16_t>(v) >> 8) & 0xFF);
    }
    return out;
}

// zlib's own deflate with the same gzip wrapper and level as GzipCompressor, doing what ours does per
// block: reset a kept stream (or build a fresh one), compress into a fresh buffer of deflateBound bytes.
// A fresh deflate state is about 270 KiB: above glibc's mmap threshold, so allocating one per block
// costs page faults on every call, whoever does it.
class ZlibGzip {
public:
    ZlibGzip() { deflateInit2(&z_, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY); }
    ~ZlibGzip() { deflateEnd(&z_); }
    ZlibGzip(const ZlibGzip&) = delete;
    ZlibGzip& operator=(const ZlibGzip&) = delete;

    support::Bytes compress(const support::Bytes& data) {
        deflateReset(&z_);
        support::Bytes out(deflateBound(&z_, data.size()));
        z_.next_in = const_cast<Bytef*>(data.data());
        z_.avail_in = static_cast<uInt>(data.size());
        z_.next_out = out.data();
        z_.avail_out = static_cast<uInt>(out.size());
        deflate(&z_, Z_FINISH);
        out.resize(out.size() - z_.avail_out);
        return out;
    }

private:
    z_stream z_{};
};

// One block as the speech session sends it: float samples to 16-bit PCM to a gzip member.
void BM_BlockToGzip(benchmark::State& state, bool ours, bool reused) {
    const auto samples = speech_like();
    support::GzipCompressor compressor;  // ours: one per session
    ZlibGzip zlib;
    for (auto _ : state) {
        if (ours) {
            auto frame = reused ? asr::bytedance_audio_frame(compressor, to_pcm16(samples))
                                : support::gzip_compress(to_pcm16(samples));
            benchmark::DoNotOptimize(frame);
        } else {
            auto packed = reused ? zlib.compress(to_pcm16(samples)) : ZlibGzip().compress(to_pcm16(samples));
            benchmark::DoNotOptimize(packed);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block_samples * 2));
}
// "ours/..." beside "peer:zlib/...", paired by scripts/bench: with the compressor kept per session
// (ours: a whole ByteDance audio frame), and with a fresh one per block.
const bool registered_block_to_gzip = [] {
    benchmark::RegisterBenchmark("ours/block_to_gzip/kept_compressor", BM_BlockToGzip, true, true);
    benchmark::RegisterBenchmark("peer:zlib/block_to_gzip/kept_compressor", BM_BlockToGzip, false, true);
    benchmark::RegisterBenchmark("ours/block_to_gzip/fresh_compressor", BM_BlockToGzip, true, false);
    benchmark::RegisterBenchmark("peer:zlib/block_to_gzip/fresh_compressor", BM_BlockToGzip, false, false);
    return true;
}();

void BM_ParseGzipJsonResponse2K(benchmark::State& state) {
    nlohmann::json result = {{"code", 1000}, {"message", "Success"}, {"sequence", 12}, {"reqid", "0f1e2d3c"}};
    auto& utterances = result["result"] = nlohmann::json::array();
    while (result.dump().size() < 2048)
        utterances.push_back({{"text", "the quick brown fox jumps over the lazy dog"},
                              {"start_time", utterances.size() * 480},
                              {"end_time", utterances.size() * 480 + 470},
                              {"definite", true}});
    const std::string frame = peers::bytedance::full_response(result.dump());
    const support::Bytes bytes(frame.begin(), frame.end());
    for (auto _ : state) {
        auto parsed = asr::parse_bytedance_response(bytes);
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["json_bytes"] = static_cast<double>(result.dump().size());
}
BENCHMARK(BM_ParseGzipJsonResponse2K);

// The most one provider message can cost: a frame whose payload inflates to the payload bound,
// read into the value the session's callback gets (inflate, check, parse, move into the result).
void BM_ResultAtThePayloadBound(benchmark::State& state) {
    const std::string head = R"({"code":1000,"result":[{"text":"","utterances":[)", tail = "]}]}";
    std::string payload = head;
    for (std::size_t i = 0;; ++i) {
        const std::string word = std::string(i ? "," : "") + R"({"definite":true,"end_time":)" + std::to_string(i * 480 + 470) +
                                 R"(,"start_time":)" + std::to_string(i * 480) + R"(,"text":"quick"})";
        if (payload.size() + word.size() + tail.size() > asr::max_payload_size) break;
        payload += word;
    }
    payload += tail;
    const std::string frame = peers::bytedance::full_response(payload);
    const support::Bytes bytes(frame.begin(), frame.end());
    for (auto _ : state) {
        auto value = asr::bytedance_result(bytes);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
    state.counters["json_bytes"] = static_cast<double>(payload.size());
}
BENCHMARK(BM_ResultAtThePayloadBound)->Unit(benchmark::kMillisecond);

// From send_audio to the block's result in the callback, through a loopback service over plain
// WebSocket; p50 and p99 of the iterations in microseconds.
void BM_BlockRoundTripLoopback(benchmark::State& state) {
    peers::ByteDancePeer service;
    asr::WsOptions options;
    options.endpoint = asr::Endpoint{"127.0.0.1", service.port(), false};
    runtime::Runtime shell("shell", 2);
    runtime::Runtime pump("pump", 1);

    std::mutex mutex;
    std::condition_variable cv;
    std::size_t received = 0;
    auto callback = asr::make_result_callback([&](nlohmann::json) {
        std::lock_guard lock(mutex);
        ++received;
        cv.notify_all();
    });
    auto config = *asr::read_asr_config(nlohmann::json::parse(R"(["bytedance", {"app": ["a", "t", "c"]}])"));
    auto connected = shell.block_on([](asr::ASRConfig c, asr::AsrResultCallback cb, asr::WsOptions o)
                                        -> runtime::Task<std::optional<support::Expected<asr::WsClient, std::string>>> {
        co_return co_await asr::WsClient::connect(std::move(c), std::move(cb), std::move(o));
    }(config, callback, options));
    if (!connected || !*connected) {
        state.SkipWithError("no session");
        return;
    }
    auto& client = **connected;
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return received >= 1; });  // the answer to the full request
    }
    const auto pcm = to_pcm16(speech_like());
    std::vector<double> micros;
    for (auto _ : state) {
        const std::size_t want = received + 1;
        const auto start = std::chrono::steady_clock::now();
        (void)pump.block_on(client.send_audio(pcm));
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return received >= want; });
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    pump.block_on(client.close());
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}
BENCHMARK(BM_BlockRoundTripLoopback)->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace
