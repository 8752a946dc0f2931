#include "support/hmac.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "support/ascii.hpp"

namespace zorbel::support {

Sha1Digest hmac_sha1(std::string_view key, std::string_view data) {
    Sha1Digest out{};
    unsigned int len = 0;
    // A null key pointer makes OpenSSL reuse a previous key; an empty key needs a valid pointer.
    static const unsigned char empty = 0;
    const void* key_ptr = key.empty() ? static_cast<const void*>(&empty) : key.data();
    HMAC(EVP_sha1(), key_ptr, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out.data(), &len);
    return out;
}

std::string percent_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            ascii::append_hex(out, c, ascii::HexCase::upper);
        }
    }
    return out;
}

}  // namespace zorbel::support
