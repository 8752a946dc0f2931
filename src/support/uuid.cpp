#include "support/uuid.hpp"

#include <array>
#include <cstdint>
#include <stdexcept>

#include <openssl/rand.h>

#include "support/ascii.hpp"

namespace zorbel::support {

std::string uuid_v4_text() {
    std::array<std::uint8_t, 16> b{};
    // Out of entropy is not a condition this program can recover from.
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) throw std::runtime_error("RAND_bytes failed");
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        ascii::append_hex(out, b[i]);
    }
    return out;
}

}  // namespace zorbel::support
