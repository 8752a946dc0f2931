/*
 * Computes the 128-bit SipHash-1-3 of a byte string: input is read as little-endian 64-bit words,
 * each compressed with one round, and two halves of three rounds each are taken from the same
 * state, the second after a further XOR into v1.
 */
#include "shell/assets/siphash.hpp"

#include <bit>

namespace zorbel::shell::assets {
namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;
    void round() noexcept {
        v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
        v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
    }
    void compress(std::uint64_t m) noexcept {
        v3 ^= m;
        round();  // c = 1
        v0 ^= m;
    }
    std::uint64_t finish_half() noexcept {
        round(); round(); round();  // d = 3
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

std::uint64_t load_le(const unsigned char* p, std::size_t n) noexcept {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

}  // namespace

Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view data) noexcept {
    State s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull ^ 0xee, k0 ^ 0x6c7967656e657261ull,
            k1 ^ 0x7465646279746573ull};
    auto p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t n = data.size(), full = n & ~std::size_t{7};
    for (std::size_t i = 0; i < full; i += 8) s.compress(load_le(p + i, 8));
    // The last word holds the 0 to 7 leftover bytes and the length mod 256 in its top byte; for 13
    // bytes, five bytes and 13 << 56. With no leftover bytes load_le reads nothing.
    s.compress(load_le(p + full, n - full) | (static_cast<std::uint64_t>(n & 0xff) << 56));
    s.v2 ^= 0xee;
    std::uint64_t h1 = s.finish_half();
    s.v1 ^= 0xdd;
    std::uint64_t h2 = s.finish_half();
    return {h1, h2};
}

}  // namespace zorbel::shell::assets
