// The hash-and-displace slot of a key, shared by the table's build step and its lookup: SipHash-1-3
// (128-bit, keys 0 and the table's key) gives g, f1 and f2; displacement pair g mod pairs gives
// (d1, d2); the slot is (d2 + f1 * d1 + f2) mod entries, wrapping at 32 bits before the modulo.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "shell/assets/siphash.hpp"

namespace zorbel::shell::assets {

struct Displacement {
    std::uint32_t d1, d2;
    bool operator==(const Displacement&) const = default;
};

struct PhfHashes {
    std::uint32_t g, f1, f2;
};

inline PhfHashes phf_hashes(std::string_view key, std::uint64_t hash_key) noexcept {
    auto h = siphash13_128(0, hash_key, key);
    return {static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
            static_cast<std::uint32_t>(h.h2)};
}

inline std::uint32_t phf_displace(const PhfHashes& h, std::uint32_t d1, std::uint32_t d2) noexcept {
    return d2 + h.f1 * d1 + h.f2;
}

// The slot to compare `key` with; callers must check that both spans are non-empty.
inline std::size_t phf_slot(std::string_view key, std::uint64_t hash_key, std::span<const Displacement> displacements,
                            std::size_t entries) noexcept {
    auto h = phf_hashes(key, hash_key);
    const auto& d = displacements[h.g % displacements.size()];
    return phf_displace(h, d.d1, d.d2) % entries;
}

}  // namespace zorbel::shell::assets
