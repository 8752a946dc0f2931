// Asset `get` throughput (lookup and brotli decode into a fresh buffer) beside libbrotlidec's one-shot
// decode into a fresh buffer of the known size (the same work without our streaming), and beside the
// `brotli -d` tool (a process per file): the compiled-in table, and a generated script of the size of a
// real bundle. "ours/..." and "peer:<name>/..." are paired by scripts/bench.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include "config/assets/embedded.hpp"
#include "config/assets/pack.hpp"

namespace {

namespace fs = std::filesystem;
using zorbel::shell::assets::AssetTable;

// About 1 MB of script-like text: compressible, not trivially so.
zorbel::config::assets::PackedTable& large_table() {
    static auto table = [] {
        std::mt19937 rng(7);
        const char* words[] = {"const", "function", "return", "import", "export", "=>", "{", "}", "(", ")", ";",
                               "window", "document", "value", "props", "state", "render", "\n"};
        std::string text;
        while (text.size() < (1u << 20)) {
            text += words[rng() % std::size(words)];
            text += ' ';
            if (rng() % 5 == 0) text += std::to_string(rng() % 100000);
        }
        return zorbel::config::assets::pack({{"/assets/bundle.js", {text.begin(), text.end()}}}, {.quality = 9});
    }();
    return table;
}

void BM_Get(benchmark::State& state, bool large) {
    AssetTable table(large ? large_table().view() : zorbel::config::embedded_assets());
    std::size_t bytes = 0;
    for (auto _ : state)
        for (const auto& e : table.iterate()) {
            auto data = table.get(e.key);
            bytes += data->size();
            benchmark::DoNotOptimize(data);
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_BrotliTool(benchmark::State& state, bool large) {
    AssetTable table(large ? large_table().view() : zorbel::config::embedded_assets());
    fs::path dir = fs::temp_directory_path() / ("zorbel-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<fs::path> files;
    for (const auto& e : table.iterate()) {
        files.push_back(dir / std::to_string(files.size()));
        std::ofstream(files.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(e.blob.data()), static_cast<std::streamsize>(e.blob.size()));
    }
    std::size_t bytes = 0;
    char buf[65536];
    for (auto _ : state)
        for (const auto& f : files) {
            FILE* p = popen(("brotli -d -c '" + f.string() + "'").c_str(), "r");
            while (auto n = fread(buf, 1, sizeof buf, p)) bytes += n;
            pclose(p);
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    fs::remove_all(dir);
}

void BM_BrotliOneShot(benchmark::State& state, bool large) {
    AssetTable table(large ? large_table().view() : zorbel::config::embedded_assets());
    std::vector<std::size_t> sizes;
    for (const auto& e : table.iterate()) sizes.push_back(table.get(e.key)->size());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::size_t i = 0;
        for (const auto& e : table.iterate()) {
            std::vector<std::uint8_t> data(sizes[i++]);
            std::size_t n = data.size();
            if (BrotliDecoderDecompress(e.blob.size(), e.blob.data(), &n, data.data()) != BROTLI_DECODER_RESULT_SUCCESS)
                return state.SkipWithError("brotli one-shot decode failed");
            bytes += n;
            benchmark::DoNotOptimize(data);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// Wall time: the tool's work happens in child processes.
const bool registered = [] {
    for (bool large : {false, true}) {
        const std::string table = large ? "large_script" : "embedded";
        benchmark::RegisterBenchmark(("ours/asset_get/" + table).c_str(), BM_Get, large)->UseRealTime();
        benchmark::RegisterBenchmark(("peer:libbrotlidec_one_shot/asset_get/" + table).c_str(), BM_BrotliOneShot, large)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("peer:brotli_tool/asset_get/" + table).c_str(), BM_BrotliTool, large)->UseRealTime();
    }
    return true;
}();

}  // namespace
