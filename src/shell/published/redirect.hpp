// The rules the HTTP client follows a redirect by: which responses are redirects, how many are
// followed, where they may lead, and what the next request keeps of the last one. Pure logic over a
// request; the engine applies it between hops.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/published/http_client.hpp"
#include "support/expected.hpp"

namespace zorbel::shell::published::http {

// 301, 302, 303, 307 and 308: the statuses whose Location the client follows.
bool is_redirect(long status);

// Turns `request` into the next hop after a `status` redirect to `location` (as curl resolved it
// against the request's URL), the `followed`-th before it having been followed already. The next URL,
// in curl's normal form, must be http or https and pass `gate`. As browsers do, a 303 (but for HEAD)
// and a 301 or 302 after POST become a GET without the body and the headers that describe it; a hop
// to another origin (scheme, host, port) drops Authorization. On failure the request is as it was and
// the text is what the exchange ends with.
support::Expected<void, std::string> follow_redirect(Request& request, long status, std::string_view location,
                                                     std::uint32_t followed, const UrlGate& gate);

}  // namespace zorbel::shell::published::http
