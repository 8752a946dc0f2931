// HMAC over SHA-1 (RFC 2104), and the percent-encoding the signing code uses with it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/percent.hpp"

namespace zorbel::support {

using Sha1Digest = std::array<std::uint8_t, 20>;

// Keys longer than SHA-1's 64-byte block are hashed first, as RFC 2104 prescribes; any key is valid.
Sha1Digest hmac_sha1(std::string_view key, std::string_view data);

}  // namespace zorbel::support
