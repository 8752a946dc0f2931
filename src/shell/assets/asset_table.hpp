// The embedded front end: every file as one brotli stream under its URL path, found by a perfect hash,
// with the policy hashes of its scripts. The data is static; the table only points at it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "shell/assets/phf.hpp"
#include "support/expected.hpp"

namespace zorbel::shell::assets {

struct ScriptHash {
    enum class Kind : std::uint8_t { script, style };
    Kind kind;
    std::string_view text;  // "'sha256-<base64>'"
};

struct AssetEntry {
    std::string_view key;                 // "/assets/index.js"
    std::span<const std::uint8_t> blob;   // one complete brotli stream
};

struct PageHashes {
    std::string_view key;
    std::span<const ScriptHash> hashes;
};

// What the build step generates, in slot order.
struct AssetTableData {
    std::span<const Displacement> displacements;
    std::span<const AssetEntry> entries;
    std::uint64_t hash_key = 0;
    std::span<const ScriptHash> global_hashes;  // one per ".js" file, ascending key order
    std::span<const Displacement> page_displacements;
    std::span<const PageHashes> page_entries;    // per HTML file, one hash per script element
    std::uint64_t page_hash_key = 0;
};

enum class AssetError {
    missing,  // no such key
    corrupt,  // the key exists but its stream does not decode
};

class AssetTable {
public:
    explicit AssetTable(const AssetTableData& data) : data_(data) {}

    // The decoded file, or nullopt for a missing key and for a stream that does not decode.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
    // As get(), telling a missing key from a broken stream.
    support::Expected<std::vector<std::uint8_t>, AssetError> load(std::string_view key) const;
    // Every entry once, in slot order, blobs still compressed.
    std::span<const AssetEntry> iterate() const noexcept { return data_.entries; }
    // The global script hashes, then the page's own when `key` is an HTML file of the table.
    std::vector<ScriptHash> hashes_for(std::string_view key) const;

    const AssetEntry* find(std::string_view key) const noexcept;
    const AssetTableData& data() const noexcept { return data_; }

private:
    AssetTableData data_;
};

// Decodes one complete brotli stream; nullopt when it is corrupt or cut short.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream);

}  // namespace zorbel::shell::assets
