// Secrets made of the kernel's random bytes, written as lowercase hexadecimal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace zorbel::support {

// `bytes` random bytes from the kernel's generator as 2 × `bytes` hex digits; nullopt when the kernel
// gives none. The kernel's, not OpenSSL's: asking OpenSSL would set up its generator (and load its
// configuration) for a few bytes.
std::optional<std::string> random_hex(std::size_t bytes);

}  // namespace zorbel::support
