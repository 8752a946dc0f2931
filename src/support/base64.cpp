#include "support/base64.hpp"

#include <openssl/evp.h>

namespace zorbel::support {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    if (bytes.empty()) return out;
    // EVP_EncodeBlock writes no line breaks, unlike the streaming encoder, and NUL-terminates.
    std::string buffer(out.size() + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(buffer.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

}  // namespace zorbel::support
