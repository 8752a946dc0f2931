// Reason phrases of HTTP status codes (RFC 9110 and the IANA registry).
#pragma once

#include <string_view>

namespace zorbel::support {

// The registered reason phrase of `code`, or an empty view for a code without one.
std::string_view http_reason_phrase(long code);

}  // namespace zorbel::support
