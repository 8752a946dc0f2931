#include "config/assets/pack.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

#include <brotli/encode.h>
#include <gumbo.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace zorbel::config::assets {

namespace fs = std::filesystem;
using shell::assets::phf_displace;
using shell::assets::phf_hashes;

std::string key_for(const fs::path& relative) {
    std::string key;
    for (const auto& part : relative) {
        auto seg = part.generic_u8string();
        if (seg.empty() || seg == u8".") continue;
        key += '/';
        key.append(reinterpret_cast<const char*>(seg.data()), seg.size());
    }
    return key.empty() ? "/" : key;
}

std::vector<SourceFile> read_folder(const fs::path& root) {
    std::vector<SourceFile> files;
    for (const auto& entry : fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + entry.path().string());
        SourceFile f{key_for(fs::relative(entry.path(), root)),
                     std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})};
        files.push_back(std::move(f));
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return files;
}

std::string script_hash(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<const char*>(b64), static_cast<std::size_t>(n)) + "'";
}

namespace {

void collect_scripts(const GumboNode* node, std::vector<std::string>& out) {
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT) return;
    const GumboVector& children =
        node->type == GUMBO_NODE_ELEMENT ? node->v.element.children : node->v.document.children;
    if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == GUMBO_TAG_SCRIPT) {
        std::string text;
        for (unsigned i = 0; i < children.length; ++i) {
            auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA)
                text += child->v.text.text;
        }
        out.push_back(std::move(text));
        return;
    }
    for (unsigned i = 0; i < children.length; ++i) collect_scripts(static_cast<const GumboNode*>(children.data[i]), out);
}

std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

std::string cpp_literal(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f || c == '?') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);  // octal: never swallows a following digit
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
    GumboOutput* doc = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    std::vector<std::string> out;
    collect_scripts(doc->document, out);
    gumbo_destroy_output(&kGumboDefaultOptions, doc);
    return out;
}

Phf perfect_hash(std::span<const std::string> keys, std::uint64_t seed) {
    Phf phf;
    const std::size_t n = keys.size();
    std::uint64_t rng = seed;
    if (n == 0) return phf;
    const std::size_t buckets_len = (n + 4) / 5;
    std::vector<shell::assets::PhfHashes> hashes(n);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        phf.hash_key = splitmix64(rng);
        for (std::size_t i = 0; i < n; ++i) hashes[i] = phf_hashes(keys[i], phf.hash_key);
        std::vector<std::vector<std::size_t>> buckets(buckets_len);
        for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % buckets_len].push_back(i);
        std::vector<std::size_t> order(buckets_len);
        for (std::size_t b = 0; b < buckets_len; ++b) order[b] = b;
        std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return buckets[a].size() > buckets[b].size(); });

        std::vector<std::ptrdiff_t> taken(n, -1);
        std::vector<std::uint64_t> tried(n, 0);
        std::uint64_t generation = 0;
        phf.displacements.assign(buckets_len, {0, 0});
        phf.slots.assign(n, 0);
        bool ok = true;
        std::vector<std::size_t> chosen;
        for (auto b : order) {
            bool placed = buckets[b].empty();
            for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
                for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                    ++generation;
                    chosen.clear();
                    bool good = true;
                    for (auto i : buckets[b]) {
                        std::size_t slot = phf_displace(hashes[i], d1, d2) % n;
                        if (taken[slot] >= 0 || tried[slot] == generation) {
                            good = false;
                            break;
                        }
                        tried[slot] = generation;
                        chosen.push_back(slot);
                    }
                    if (!good) continue;
                    for (std::size_t k = 0; k < chosen.size(); ++k) {
                        taken[chosen[k]] = static_cast<std::ptrdiff_t>(buckets[b][k]);
                        phf.slots[buckets[b][k]] = chosen[k];
                    }
                    phf.displacements[b] = {d1, d2};
                    placed = true;
                }
            }
            if (!placed) {
                ok = false;
                break;
            }
        }
        if (ok) return phf;
    }
    throw std::runtime_error("no perfect hash found for the asset keys");
}

std::vector<std::uint8_t> brotli_encode(std::span<const std::uint8_t> bytes, int quality, int window_bits) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(quality, window_bits, BROTLI_MODE_GENERIC, bytes.size(), bytes.data(), &size, out.data()))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

PackedTable pack(const std::vector<SourceFile>& files, const PackOptions& options) {
    PackedTable t;
    std::vector<std::string> keys;
    for (const auto& f : files) keys.push_back(f.key);
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end() ||
        !std::is_sorted(keys.begin(), keys.end()))
        throw std::runtime_error("asset keys must be distinct and sorted");

    // Identical files share one stream.
    std::map<std::span<const std::uint8_t>, std::size_t,
             decltype([](auto a, auto b) { return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end()); })>
        distinct;
    std::vector<std::size_t> stream_of_file(files.size());
    std::vector<const SourceFile*> unique;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto [it, fresh] = distinct.emplace(std::span<const std::uint8_t>(files[i].bytes), unique.size());
        if (fresh) unique.push_back(&files[i]);
        stream_of_file[i] = it->second;
    }
    t.streams.resize(unique.size());
    {
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> workers;
        auto work = [&] {
            for (std::size_t i; (i = next++) < unique.size();)
                t.streams[i] = brotli_encode(unique[i]->bytes, options.quality, options.window_bits);
        };
        unsigned n = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(), unique.size()));
        for (unsigned w = 0; w < n; ++w) workers.emplace_back(work);
        for (auto& w : workers) w.join();
    }

    auto phf = perfect_hash(keys, options.seed);
    t.hash_key = phf.hash_key;
    t.displacements = phf.displacements;
    t.keys.resize(files.size());
    t.stream_of.resize(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        t.keys[phf.slots[i]] = files[i].key;
        t.stream_of[phf.slots[i]] = stream_of_file[i];
    }

    std::vector<std::string> pages;
    std::vector<std::vector<std::string>> page_hashes;
    for (const auto& f : files) {
        std::string_view text(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
        if (f.key.ends_with(".js")) t.global_hashes.push_back(script_hash(text));
        if (f.key.ends_with(".html")) {
            pages.push_back(f.key);
            page_hashes.emplace_back();
            for (const auto& script : inline_scripts(text)) page_hashes.back().push_back(script_hash(script));
        }
    }
    auto page_phf = perfect_hash(pages, options.seed + 1);
    t.page_hash_key = page_phf.hash_key;
    t.page_displacements = page_phf.displacements;
    t.page_keys.resize(pages.size());
    t.page_hashes.resize(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        t.page_keys[page_phf.slots[i]] = pages[i];
        t.page_hashes[page_phf.slots[i]] = std::move(page_hashes[i]);
    }
    return t;
}

shell::assets::AssetTableData PackedTable::view() {
    using shell::assets::ScriptHash;
    entry_views_.clear();
    for (std::size_t s = 0; s < keys.size(); ++s) entry_views_.push_back({keys[s], streams[stream_of[s]]});
    global_views_.clear();
    for (const auto& h : global_hashes) global_views_.push_back({ScriptHash::Kind::script, h});
    page_hash_views_.assign(page_keys.size(), {});
    page_views_.clear();
    for (std::size_t s = 0; s < page_keys.size(); ++s) {
        for (const auto& h : page_hashes[s]) page_hash_views_[s].push_back({ScriptHash::Kind::script, h});
        page_views_.push_back({page_keys[s], page_hash_views_[s]});
    }
    return {displacements, entry_views_, hash_key, global_views_, page_displacements, page_views_, page_hash_key};
}

std::vector<std::uint8_t> PackedTable::blob() const {
    std::vector<std::uint8_t> out;
    for (const auto& s : streams) out.insert(out.end(), s.begin(), s.end());
    return out;
}

std::string PackedTable::source(const fs::path& blob_path) const {
    auto hex = [](std::uint64_t v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%016llxull", static_cast<unsigned long long>(v));
        return std::string(buf);
    };
    auto disps = [](const std::vector<Displacement>& d) {
        std::string out;
        // Appended piece by piece: GCC 12 takes `"{" + std::to_string(...)` for an overlapping copy (-Wrestrict).
        for (const auto& p : d) {
            out += '{';
            out += std::to_string(p.d1);
            out += "u, ";
            out += std::to_string(p.d2);
            out += "u}, ";
        }
        return out;
    };
    std::vector<std::size_t> offsets;
    std::size_t offset = 0;
    for (const auto& s : streams) {
        offsets.push_back(offset);
        offset += s.size();
    }
    std::string path = blob_path.string();
    std::string escaped;
    for (char c : path) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    std::string src;
    src += "// Generated from the front end's output folder by zorbel_asset_packer. Do not edit.\n";
    src += "#include \"config/assets/embedded.hpp\"\n\n";
    src += "__asm__(\".pushsection .rodata.zorbel_assets,\\\"a\\\"\\n.balign 16\\n.globl zorbel_asset_streams\\n"
           "zorbel_asset_streams:\\n.incbin \\\"" + escaped + "\\\"\\n.popsection\\n\");\n";
    src += "extern \"C\" const std::uint8_t zorbel_asset_streams[];\n\n";
    src += "namespace zorbel::config {\nnamespace {\nusing namespace shell::assets;\n\n";
    if (!displacements.empty()) src += "constexpr Displacement displacements[] = {" + disps(displacements) + "};\n";
    if (!keys.empty()) {
        src += "const AssetEntry entries[] = {\n";
        for (std::size_t s = 0; s < keys.size(); ++s)
            src += "    {" + cpp_literal(keys[s]) + ", {zorbel_asset_streams + " + std::to_string(offsets[stream_of[s]]) +
                   ", " + std::to_string(streams[stream_of[s]].size()) + "}},\n";
        src += "};\n";
    }
    if (!global_hashes.empty()) {
        src += "constexpr ScriptHash global_hashes[] = {\n";
        for (const auto& h : global_hashes) src += "    {ScriptHash::Kind::script, " + cpp_literal(h) + "},\n";
        src += "};\n";
    }
    for (std::size_t s = 0; s < page_keys.size(); ++s) {
        if (page_hashes[s].empty()) continue;
        src += "constexpr ScriptHash page_hashes_" + std::to_string(s) + "[] = {";
        for (const auto& h : page_hashes[s]) src += "{ScriptHash::Kind::script, " + cpp_literal(h) + "}, ";
        src += "};\n";
    }
    if (!page_keys.empty()) {
        src += "constexpr Displacement page_displacements[] = {" + disps(page_displacements) + "};\n";
        src += "const PageHashes page_entries[] = {\n";
        for (std::size_t s = 0; s < page_keys.size(); ++s)
            src += "    {" + cpp_literal(page_keys[s]) + ", " +
                   (page_hashes[s].empty() ? std::string("{}") : "page_hashes_" + std::to_string(s)) + "},\n";
        src += "};\n";
    }
    src += "\n}  // namespace\n\n";
    src += "const shell::assets::AssetTableData& embedded_assets() {\n";
    src += "    static const AssetTableData data{";
    src += displacements.empty() ? "{}, {}, " : "displacements, entries, ";
    src += hex(hash_key) + ", ";
    src += global_hashes.empty() ? "{}, " : "global_hashes, ";
    src += page_keys.empty() ? "{}, {}, " : "page_displacements, page_entries, ";
    src += hex(page_hash_key) + "};\n    return data;\n}\n\n}  // namespace zorbel::config\n";
    return src;
}

}  // namespace zorbel::config::assets
