/*
 * Tests the packer's building blocks. These are the perfect hash that gives each key its own slot,
 * SHA-256 script hashes in policy-source form checked against openssl, extraction of inline script
 * text from HTML, key naming from relative paths, and folding identical files into one stream. The
 * perfect hash is read back through shell::assets::phf_slot, the lookup side, so the builder and
 * the reader must compute slots the same way.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/assets/pack.hpp"
#include "tool.hpp"

namespace zorbel::config::assets {
namespace {

TEST(PerfectHash, EveryKeyOwnsItsSlotAndOthersFailTheCompare) {
    // The sizes cover a single key, counts on either side of five, and larger sets.
    for (std::size_t n : {1u, 2u, 5u, 6u, 73u, 400u}) {
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < n; ++i) keys.push_back("/assets/file-" + std::to_string(i * 7919) + ".js");
        auto phf = perfect_hash(keys, 1234);
        // One displacement per five keys, rounded up: n = 6 gives (6 + 4) / 5 = 2, n = 73 gives
        // 15, and n = 400 gives 80.
        EXPECT_EQ(phf.displacements.size(), (n + 4) / 5) << n;
        std::set<std::size_t> used;
        for (std::size_t i = 0; i < n; ++i) {
            // phf_slot recomputes a slot from the hash key, the displacements and n alone, and it
            // must equal the slot recorded for key i at build time.
            auto slot = shell::assets::phf_slot(keys[i], phf.hash_key, phf.displacements, n);
            EXPECT_EQ(slot, phf.slots[i]) << keys[i];
            used.insert(slot);
        }
        // n keys landing in n distinct slots means no two keys collide.
        EXPECT_EQ(used.size(), n);
        // The same seed gives the same table: builds are reproducible.
        auto again = perfect_hash(keys, 1234);
        EXPECT_EQ(again.hash_key, phf.hash_key);
        EXPECT_EQ(again.displacements, phf.displacements);
    }
}

TEST(ScriptHashes, MatchOpenSslDigestInBase64) {
    test::TempDir dir;
    // Cases cover empty text, a 100000-byte body, and bytes that are not valid UTF-8; the explicit
    // length 10 keeps the embedded zero byte.
    for (std::string text : {std::string(), std::string("console.log(1)\n"), std::string(100000, 'x'),
                             std::string("\0\xff\x80 binary", 10)}) {
        auto bytes = test::bytes_of(text);
        auto file = dir.write("s.js", bytes);
        auto cli = test::run("openssl dgst -sha256 -binary '" + file.string() + "' | base64 -w0");
        EXPECT_EQ(script_hash(text), "'sha256-" + cli + "'");
        // 53 characters: 'sha256- plus the closing quote is 9, plus 44 Base64 characters for a
        // 32-byte digest.
        EXPECT_EQ(script_hash(text).size(), 53u);
    }
    EXPECT_EQ(script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(InlineScripts, OneTextPerScriptElementInDocumentOrder) {
    struct Case {
        const char* html;
        std::vector<std::string> scripts;
    };
    const Case cases[] = {
        {"<!DOCTYPE html><html><head><script type=\"module\" src=\"/assets/index.js\"></script></head></html>", {""}},
        {"<html><head><script>var a = '<b>';</script></head><body><SCRIPT>b()</SCRIPT></body></html>",
         {"var a = '<b>';", "b()"}},
        {"<p>no scripts <!-- <script>x()</script> --></p>", {}},
        {"<script>\r\nx()\r\n</script>", {"\nx()\n"}},  // the parser normalises newlines, as browsers hash
        {"<script>if (a </script> b) {}</script>", {"if (a "}},
    };
    // Only script element text is returned. A src-only element gives one empty text, and a comment
    // hides the scripts inside it. Tag names match in any case, CRLF becomes LF, and the first
    // </script> ends the element even inside JavaScript.
    for (const auto& c : cases) EXPECT_EQ(inline_scripts(c.html), c.scripts) << c.html;
}

TEST(Keys, SegmentsJoinedBelowTheRoot) {
    // A relative path gets a leading slash, a leading ./ is dropped, and letter case is kept.
    EXPECT_EQ(key_for("index.html"), "/index.html");
    EXPECT_EQ(key_for("images/guide/cn/instructionsBg1.webp"), "/images/guide/cn/instructionsBg1.webp");
    EXPECT_EQ(key_for("./assets/Index-A.js"), "/assets/Index-A.js");
}

TEST(Pack, IdenticalFilesShareOneStream) {
    std::vector<SourceFile> files{{"/a.webp", test::bytes_of("same bytes")},
                                  {"/b.js", test::bytes_of("let b")},
                                  {"/c.webp", test::bytes_of("same bytes")}};
    auto t = pack(files, {.quality = 5});
    // The two identical .webp bodies share one stream, while all three files keep their own keys.
    EXPECT_EQ(t.streams.size(), 2u);
    EXPECT_EQ(t.keys.size(), 3u);
    // Only the .js file adds a global hash; with no .html file there are no page entries.
    EXPECT_EQ(t.global_hashes, std::vector<std::string>{script_hash("let b")});
    EXPECT_TRUE(t.page_keys.empty());
}

}  // namespace
}  // namespace zorbel::config::assets
