// UTF-8 validation, base64 and gzip on arbitrary bytes: strict UTF-8 against a decoder written out
// here from RFC 3629, base64 decoded back by a reference decoder, gzip round trips through the
// reused compressor and the output cap of the decompressor on whatever the input inflates to.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "support/base64.hpp"
#include "support/gzip.hpp"
#include "support/json_text.hpp"

namespace {

using zorbel::support::Bytes;

// Start of the first sequence that is not a UTF-8 code point, by decoding each one.
std::optional<std::size_t> first_invalid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = p[i];
        std::size_t len;
        char32_t cp, least;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, least = 0x10000;
        } else {
            return i;
        }
        if (i + len > s.size()) return i;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += len;
    }
    return std::nullopt;
}

std::optional<Bytes> base64_decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                ++pad;
                v[k] = 0;
                continue;
            }
            if (pad || (v[k] = value(c)) < 0) return std::nullopt;
        }
        const std::uint32_t word = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<std::uint8_t>(word >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(word >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(word));
        // The bits a padded quantum leaves over must be zero: otherwise two texts decode alike.
        if ((pad == 1 && (word & 0xFF)) || (pad == 2 && (word & 0xFFFF))) return std::nullopt;
    }
    return out;
}

void check_utf8_validation(std::string_view text) {
    const auto expected = first_invalid_utf8(text);
    const auto got = zorbel::support::check_utf8(text);
    FUZZ_CHECK(bool(got) == !expected);
    if (expected)
        FUZZ_CHECK(got.error() == "invalid UTF-8 sequence at byte " + std::to_string(*expected), got.error());
}

void check_base64(std::span<const std::uint8_t> bytes) {
    const std::string text = zorbel::support::base64_encode(bytes);
    FUZZ_CHECK(text.size() == 4 * ((bytes.size() + 2) / 3), text);
    const auto decoded = base64_decode(text);
    FUZZ_CHECK(decoded && std::equal(decoded->begin(), decoded->end(), bytes.begin(), bytes.end()), text);
}

// One compressor for the whole run, as a session keeps one: each member must stand alone.
zorbel::support::GzipCompressor& shared_compressor() {
    static zorbel::support::GzipCompressor compressor;
    return compressor;
}

void check_gzip_round_trip(std::span<const std::uint8_t> bytes) {
    auto packed = shared_compressor().compress(bytes);
    FUZZ_CHECK(packed, packed.error());
    auto fresh = zorbel::support::gzip_compress(bytes);
    FUZZ_CHECK(fresh && *fresh == *packed);
    auto unpacked = zorbel::support::gzip_decompress(*packed, bytes.size());
    FUZZ_CHECK(unpacked && std::equal(unpacked->begin(), unpacked->end(), bytes.begin(), bytes.end()));
    if (!bytes.empty()) {
        auto capped = zorbel::support::gzip_decompress(*packed, bytes.size() - 1);
        FUZZ_CHECK(!capped && capped.error() == "decompressed data exceeds " + std::to_string(bytes.size() - 1) + " bytes");
    }
}

// Arbitrary input as gzip data: the cap holds, and a result under a cap is the result under any larger one.
void check_gzip_cap(std::span<const std::uint8_t> data, std::size_t cap) {
    constexpr std::size_t large = 1u << 18;
    auto capped = zorbel::support::gzip_decompress(data, cap);
    auto wide = zorbel::support::gzip_decompress(data, large);
    if (capped) {
        FUZZ_CHECK(capped->size() <= cap);
        FUZZ_CHECK(wide && *wide == *capped);
    } else if (capped.error() == "decompressed data exceeds " + std::to_string(cap) + " bytes") {
        FUZZ_CHECK(!wide || wide->size() > cap);
    } else {
        FUZZ_CHECK(!wide, capped.error());
    }
    if (wide) FUZZ_CHECK(wide->size() <= large);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> whole(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_utf8_validation(text);
    check_base64(whole);
    check_gzip_round_trip(whole);
    FuzzedDataProvider in(data, size);
    const auto cap = in.ConsumeIntegralInRange<std::size_t>(0, 4096);
    const auto rest = in.ConsumeRemainingBytes<std::uint8_t>();
    check_gzip_cap(rest, cap);
    return 0;
}
