// SipHash-1-3 with 128-bit output, the hash of the asset table's perfect-hash lookup. Written here
// because OpenSSL's SipHash (the only packaged one) allocates a context per call; this is one call
// per request on the serving path.
#pragma once

#include <cstdint>
#include <string_view>

namespace zorbel::shell::assets {

struct Hash128 {
    std::uint64_t h1;  // the first 8 bytes of the digest, little-endian
    std::uint64_t h2;  // the last 8 bytes
    bool operator==(const Hash128&) const = default;
};

// Key bytes are k0 then k1, each little-endian.
Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view data) noexcept;

}  // namespace zorbel::shell::assets
