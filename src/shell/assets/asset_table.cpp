/*
 * Decodes embedded files from their brotli streams and finds them, and the script hashes of HTML
 * pages, through the perfect hash in phf.hpp. find() and hashes_for() both rely on the hash
 * placing any string in some slot and then confirming the stored key, so a lookup never searches.
 */
#include "shell/assets/asset_table.hpp"

#include <array>
#include <memory>

#include <brotli/decode.h>

namespace zorbel::shell::assets {

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> dec(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!dec) return std::nullopt;
    std::vector<std::uint8_t> out;
    // The compressed size is only a floor for the output; any growth past it is left to the
    // vector.
    out.reserve(stream.size());
    std::array<std::uint8_t, 4096> staging;
    const std::uint8_t* next_in = stream.data();
    std::size_t avail_in = stream.size();
    for (;;) {
        std::uint8_t* next_out = staging.data();
        std::size_t avail_out = staging.size();
        // Each round decodes into the fixed staging buffer and appends what was written, so output
        // of any size passes through 4096 bytes at a time.
        auto result = BrotliDecoderDecompressStream(dec.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.insert(out.end(), staging.data(), next_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Bytes after the end of the stream mean it is not one complete stream.
            if (avail_in != 0) return std::nullopt;
            return out;
        }
        // Only a full staging buffer loops; any result other than success is a failure.
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        return std::nullopt;  // an error, or input ended before the stream did
    }
}

const AssetEntry* AssetTable::find(std::string_view key) const noexcept {
    // phf_slot divides by both sizes, so an empty table answers every key as missing.
    if (data_.displacements.empty() || data_.entries.empty()) return nullptr;
    const auto& e = data_.entries[phf_slot(key, data_.hash_key, data_.displacements, data_.entries.size())];
    // Any key hashes to some slot. An unknown one, such as a misspelt path, lands on another
    // file's entry and is rejected here.
    return e.key == key ? &e : nullptr;
}

support::Expected<std::vector<std::uint8_t>, AssetError> AssetTable::load(std::string_view key) const {
    const auto* e = find(key);
    if (!e) return support::unexpected(AssetError::missing);
    auto bytes = brotli_decode(e->blob);
    if (!bytes) return support::unexpected(AssetError::corrupt);
    return std::move(*bytes);
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
    auto r = load(key);
    if (!r) return std::nullopt;
    return std::move(*r);
}

std::vector<ScriptHash> AssetTable::hashes_for(std::string_view key) const {
    std::vector<ScriptHash> out(data_.global_hashes.begin(), data_.global_hashes.end());
    if (!data_.page_displacements.empty() && !data_.page_entries.empty()) {
        const auto& p = data_.page_entries[phf_slot(key, data_.page_hash_key, data_.page_displacements,
                                                     data_.page_entries.size())];
        // A key that is not an HTML page of the table adds nothing, which leaves only the global
        // list.
        if (p.key == key) out.insert(out.end(), p.hashes.begin(), p.hashes.end());
    }
    return out;
}

}  // namespace zorbel::shell::assets
