/*
 * Checks siphash13_128 against OpenSSL's SipHash MAC, set to one compression round and three
 * finalisation rounds with a 16-byte output. Random data of every length from 0 to 70 covers each
 * possible tail length across several 8-byte blocks. Each length is run under three key pairs with
 * zero and random halves. Keys and results use the same little-endian byte layout on both sides.
 */
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "shell/assets/siphash.hpp"

namespace zorbel::shell::assets {
namespace {

// OpenSSL's SipHash MAC with c-rounds 1 and d-rounds 3, 16-byte output.
std::array<unsigned char, 16> openssl_siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
    // OpenSSL takes the key as 16 bytes: k0 and then k1, each lowest byte first.
    unsigned char key[16];
    for (int i = 0; i < 8; ++i) {
        key[i] = static_cast<unsigned char>(k0 >> (8 * i));
        key[8 + i] = static_cast<unsigned char>(k1 >> (8 * i));
    }
    // Fetched from the default library context; the context and the MAC are both freed before
    // returning.
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    unsigned int size = 16, c = 1, d = 3;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_SIZE, &size),
                           OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c),
                           OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d), OSSL_PARAM_construct_end()};
    std::array<unsigned char, 16> out{};
    std::size_t len = 0;
    // A failing call is recorded as a test failure but the function goes on, returning whatever
    // out holds.
    EXPECT_EQ(EVP_MAC_init(ctx, key, sizeof key, params), 1);
    EXPECT_EQ(EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()), 1);
    EXPECT_EQ(EVP_MAC_final(ctx, out.data(), &len, out.size()), 1);
    EXPECT_EQ(len, 16u);
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    return out;
}

TEST(SipHash13, AgreesWithOpenSslForEveryTailLengthAndKey) {
    // A fixed seed makes a failure reproduce with the same data and keys.
    std::mt19937_64 rng(42);
    for (std::size_t len = 0; len <= 70; ++len) {
        std::string data(len, '\0');
        for (auto& ch : data) ch = static_cast<char>(rng());
        for (auto [k0, k1] : {std::pair<std::uint64_t, std::uint64_t>{0, 0}, {0, rng()}, {rng(), rng()}}) {
            auto expected = openssl_siphash13(k0, k1, data);
            auto got = siphash13_128(k0, k1, data);
            std::array<unsigned char, 16> bytes;
            for (int i = 0; i < 8; ++i) {
                // The result is packed like the key, h1 then h2 with the lowest byte first, to
                // match OpenSSL's output bytes.
                bytes[i] = static_cast<unsigned char>(got.h1 >> (8 * i));
                bytes[8 + i] = static_cast<unsigned char>(got.h2 >> (8 * i));
            }
            EXPECT_EQ(bytes, expected) << "length " << len << " key " << k0 << "," << k1;
        }
    }
}

}  // namespace
}  // namespace zorbel::shell::assets
