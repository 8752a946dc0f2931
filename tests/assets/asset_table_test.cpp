/*
 * Checks the compiled-in asset table against the folder it was packed from, and also tables packed
 * by hand. Every source key must be found with its exact bytes, and near-miss keys must miss. Each
 * stored stream must decode with the brotli command-line tool, and script hashes must match
 * openssl's. The EmbeddedTable fixture builds the table and reads the source folder anew for each
 * test. The hand-packed tables come from pack() and view(), with one stream then truncated or
 * extended, to show that a damaged entry reports corrupt while the others keep loading.
 */
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "config/assets/embedded.hpp"
#include "config/assets/pack.hpp"
#include "tool.hpp"

namespace zorbel::shell::assets {
namespace {

namespace fs = std::filesystem;
// The folder the embedded table was built from; a key with its leading slash dropped is a path
// below it.
const fs::path source_root = ZORBEL_ASSET_ROOT;

// Each key of the compiled-in table against the folder it was built from.
class EmbeddedTable : public testing::Test {
protected:
    AssetTable table{config::embedded_assets()};
    std::vector<config::assets::SourceFile> sources = config::assets::read_folder(source_root);
};

TEST_F(EmbeddedTable, HoldsTheFolderFileForFileAndEveryKeyHitsItsOwnSlot) {
    std::set<std::string> keys;
    // insert().second is false for a key already seen, so a duplicate in iterate() fails here; the
    // set then holds the distinct keys.
    for (const auto& e : table.iterate()) EXPECT_TRUE(keys.insert(std::string(e.key)).second) << e.key;
    // With no duplicates, equal counts plus every source key being present below prove that the
    // two key sets are the same.
    ASSERT_EQ(keys.size(), sources.size());
    for (const auto& src : sources) {
        EXPECT_TRUE(keys.contains(src.key)) << src.key;
        // find must return the entry whose stored key equals the probe, not just any occupied
        // slot; get then decodes the whole body for the byte comparison.
        const auto* e = table.find(src.key);
        ASSERT_NE(e, nullptr) << src.key;
        EXPECT_EQ(e->key, src.key);
        EXPECT_EQ(table.get(src.key), src.bytes) << src.key;
    }
}

TEST_F(EmbeddedTable, NearMissesMiss) {
    for (const auto& src : sources) {
        std::string upper = src.key;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        // Each probe differs from the real key in one way: its first character dropped, upper
        // case, a trailing slash or space, or an extra leading slash. Lookup matches bytes
        // exactly, so each must miss.
        for (const auto& probe : {src.key.substr(1), upper, src.key + "/", src.key + " ", "/" + src.key}) {
            // Upper-casing leaves a key without letters unchanged, and that probe is the real key,
            // so it is skipped rather than expected to miss.
            if (probe == src.key) continue;
            EXPECT_FALSE(table.get(probe)) << probe;
            // load says why it failed: a key with no entry is missing, which is distinct from a
            // stream that fails to decode (corrupt).
            EXPECT_EQ(table.load(probe).error(), AssetError::missing) << probe;
        }
    }
    // Neither the empty key nor the root alone is a key.
    EXPECT_FALSE(table.get(""));
    EXPECT_FALSE(table.get("/"));
}

TEST_F(EmbeddedTable, StreamsRoundTripThroughTheBrotliToolWithA22BitWindow) {
    test::TempDir dir;
    for (const auto& e : table.iterate()) {
        // WBITS 22: first bit 1, next three bits 5 (22 - 17), least significant bit first.
        ASSERT_FALSE(e.blob.empty());
        // The low four bits of the first byte: 0x0b is binary 1011, the set first bit and then 101
        // = 5 above it.
        EXPECT_EQ(e.blob[0] & 0x0f, 0x0b) << e.key;
        auto file = dir.write("stream.br", e.blob);
        // Decoding with the external brotli tool checks that the stream is standard brotli, not
        // just something the table's own decoder accepts.
        auto decoded = test::run("brotli -d -c '" + file.string() + "'");
        auto source = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.key == e.key; });
        ASSERT_NE(source, sources.end());
        EXPECT_EQ(test::bytes_of(decoded), source->bytes) << e.key;
    }
}

TEST_F(EmbeddedTable, ScriptHashesEqualOpenSslOverEachScriptInKeyOrder) {
    std::vector<std::string> expected;
    for (const auto& src : sources)  // sorted by key bytes
        if (src.key.ends_with(".js"))
            expected.push_back("'sha256-" +
                               test::run("openssl dgst -sha256 -binary '" + (source_root / src.key.substr(1)).string() +
                                         "' | base64 -w0") +
                               "'");
    // Without this guard, a folder with no scripts would let the comparisons below pass trivially.
    ASSERT_FALSE(expected.empty());
    // A path with no page entry gets only the global hashes: all of them script hashes, one per
    // .js file, in key order.
    auto other = table.hashes_for("/no/such/page.html");
    std::vector<std::string> global;
    for (const auto& h : other) {
        EXPECT_EQ(h.kind, ScriptHash::Kind::script);
        global.emplace_back(h.text);
    }
    EXPECT_EQ(global, expected);

    // /index.html gets the global hashes plus one page hash at the end. The same name without its
    // leading slash finds no page entry, so it gets only the globals.
    auto page = table.hashes_for("/index.html");
    ASSERT_EQ(page.size(), expected.size() + 1);
    EXPECT_EQ(page.back().text, "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(table.hashes_for("index.html").size(), expected.size());
}

TEST(AssetTableStreams, ABrokenStreamIsReportedAndTheOthersStillServe) {
    std::vector<config::assets::SourceFile> files{{"/a.js", test::bytes_of(std::string(5000, 'a') + "tail")},
                                                  {"/b.css", test::bytes_of("body{}")},
                                                  {"/index.html", test::bytes_of("<!DOCTYPE html><p>hi</p>")}};
    // The three bodies differ; only /a.js's stream is damaged below, and /b.css and /index.html
    // must still decode afterwards.
    auto packed = config::assets::pack(files, {.quality = 5});
    // stream_of maps a key's index to the index of the stream holding its body.
    for (std::size_t s = 0; s < packed.keys.size(); ++s) {
        if (packed.keys[s] != "/a.js") continue;
        auto& stream = packed.streams[packed.stream_of[s]];
        stream.resize(stream.size() - 3);  // cut short
    }
    AssetTable table(packed.view());
    // A truncated stream counts as corrupt, not missing, and get gives nothing for it while the
    // other keys still decode.
    EXPECT_EQ(table.load("/a.js").error(), AssetError::corrupt);
    EXPECT_FALSE(table.get("/a.js"));
    EXPECT_EQ(table.get("/b.css"), files[1].bytes);
    EXPECT_EQ(table.get("/index.html"), files[2].bytes);

    // Trailing bytes after a complete stream are no stream either.
    auto packed2 = config::assets::pack(files, {.quality = 5});
    // stream_of[0] belongs to keys[0], whichever file the packer put first; one extra zero byte
    // after an otherwise complete stream must also make load report corrupt.
    packed2.streams[packed2.stream_of[0]].push_back(0);
    AssetTable table2(packed2.view());
    EXPECT_EQ(table2.load(packed2.keys[0]).error(), AssetError::corrupt);
}

TEST(AssetTableStreams, AnEmptyTableMissesEverything) {
    // A default-constructed AssetTableData has no keys, so lookups, iteration and hash queries all
    // come back empty.
    AssetTable table(AssetTableData{});
    EXPECT_FALSE(table.get("/index.html"));
    EXPECT_TRUE(table.iterate().empty());
    EXPECT_TRUE(table.hashes_for("/index.html").empty());
}

}  // namespace
}  // namespace zorbel::shell::assets
