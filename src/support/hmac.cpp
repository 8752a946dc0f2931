#include "support/hmac.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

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

}  // namespace zorbel::support
