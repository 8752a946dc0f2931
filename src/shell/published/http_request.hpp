// What the HTTP plugin reads from a page and writes back: the request description ("clientConfig"),
// its checks (method, URL scheme, the caller's scope, header bytes) and the response head as JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/access.hpp"
#include "shell/published/http_client.hpp"
#include "support/expected.hpp"

namespace zorbel::shell::published::http {

using Json = nlohmann::json;

// The request as the page describes it, before any check.
struct ClientConfig {
    std::string method;
    std::string url;
    std::vector<Header> headers;
    std::optional<Bytes> data;
    std::optional<std::uint64_t> connect_timeout;  // milliseconds
    std::optional<std::uint32_t> max_redirections;
    std::optional<ProxySettings> proxy;
};

// {"method", "url", "headers": [[name, value], ...], "data": [bytes] | null, "connectTimeout",
// "maxRedirections", "proxy": {"all" | "http" | "https": url | {"url", "basicAuth": {"username",
// "password"}, "noProxy"}}}; the reader's failure text otherwise.
support::Expected<ClientConfig, std::string> read_client_config(const Json& value);

// "url not allowed on the configured scope: <url>"
std::string scope_refusal(std::string_view url);

// Checks the description against the scope of the grants that admitted the call (none: every URL is
// refused) and makes the request, with the gate its redirects must pass.
support::Expected<std::pair<Request, UrlGate>, std::string> prepare(ClientConfig config, const CommandScope* scope);

// The reason phrase registered for a status code, or "".
std::string_view status_text(long code);

// {"status", "statusText", "url", "headers", "rid"}; header bytes read as ISO-8859-1, as a page's
// Headers object holds them.
Json head_json(const Head& head, std::uint32_t response_id);

}  // namespace zorbel::shell::published::http
