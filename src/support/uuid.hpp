// Random UUIDs of version 4 (RFC 9562) in their 36-character lower-case text form.
#pragma once

#include <string>

namespace zorbel::support {

// "xxxxxxxx-xxxx-4xxx-Yxxx-xxxxxxxxxxxx", Y one of 8, 9, a, b; the bits come from OpenSSL's CSPRNG.
std::string uuid_v4_text();

}  // namespace zorbel::support
