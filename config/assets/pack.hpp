// Build step of the embedded front end: reads the front end's output folder, compresses every file to
// one brotli stream, computes the policy hashes of its scripts and the perfect hash of its keys, and
// writes the table out as C++ source with the streams beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets/asset_table.hpp"

namespace zorbel::config::assets {

using shell::assets::Displacement;

struct SourceFile {
    std::string key;  // "/assets/index.js"
    std::vector<std::uint8_t> bytes;
};

// Every regular file under `root`, keyed by its path below it; sorted by key.
std::vector<SourceFile> read_folder(const std::filesystem::path& root);
// "/" + the relative path's segments joined with "/".
std::string key_for(const std::filesystem::path& relative);

// "'sha256-<standard padded base64>'" of the bytes.
std::string script_hash(std::string_view bytes);
// The inline text of each script element of an HTML page, in document order ("" for one that loads
// its code by source).
std::vector<std::string> inline_scripts(std::string_view html);

struct Phf {
    std::uint64_t hash_key = 0;
    std::vector<Displacement> displacements;  // ceil(n / 5) pairs
    std::vector<std::size_t> slots;           // slots[i]: the slot of keys[i]
};
// A hash-and-displace perfect hash over distinct keys; deterministic for a given seed.
Phf perfect_hash(std::span<const std::string> keys, std::uint64_t seed);

struct PackOptions {
    int quality = 11;
    int window_bits = 22;
    std::uint64_t seed = 0x5eed'2b0b'0a57'ab1eull;
};

// The table with owned storage, in slot order.
class PackedTable {
public:
    std::uint64_t hash_key = 0;
    std::vector<Displacement> displacements;
    std::vector<std::string> keys;                // slot order
    std::vector<std::size_t> stream_of;           // per slot: index into streams
    std::vector<std::vector<std::uint8_t>> streams;  // distinct streams: identical files share one
    std::vector<std::string> global_hashes;       // ascending key order of the ".js" files
    std::uint64_t page_hash_key = 0;
    std::vector<Displacement> page_displacements;
    std::vector<std::string> page_keys;           // slot order
    std::vector<std::vector<std::string>> page_hashes;

    // A runtime view of the owned data; valid until this object changes or moves.
    shell::assets::AssetTableData view();
    // C++ source defining `embedded_assets()` in namespace zorbel::config, with the streams taken
    // from `blob_path` (all streams concatenated, as write_blob() writes them) at build time.
    std::string source(const std::filesystem::path& blob_path) const;
    std::vector<std::uint8_t> blob() const;

private:
    std::vector<shell::assets::AssetEntry> entry_views_;
    std::vector<shell::assets::ScriptHash> global_views_;
    std::vector<std::vector<shell::assets::ScriptHash>> page_hash_views_;
    std::vector<shell::assets::PageHashes> page_views_;
};

PackedTable pack(const std::vector<SourceFile>& files, const PackOptions& options = {});

// One brotli stream of `bytes`.
std::vector<std::uint8_t> brotli_encode(std::span<const std::uint8_t> bytes, int quality, int window_bits);

}  // namespace zorbel::config::assets
