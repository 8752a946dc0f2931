// Percent-encoding of URL components (RFC 3986, section 2.1), both ways.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorbel::support {

// Keeps A-Z, a-z, 0-9, "-", ".", "_", "~"; every other byte becomes "%XX" in upper-case hexadecimal.
std::string percent_encode(std::string_view text);

// Each "%XX" becomes its byte; a "%" that starts no such escape stays as it is.
std::string percent_decode(std::string_view text);

// Each "%XX" becomes its byte; nullopt when a "%" starts no such escape or an escape stands for NUL
// (a name that is to become a C string or a key must not be cut short).
std::optional<std::string> percent_decode_strict(std::string_view text);

}  // namespace zorbel::support
