// The HTTP plugin's request descriptions ("clientConfig") read and checked against a fixed scope, on
// arbitrary JSON: nothing escapes as an exception or undefined behaviour; a refusal carries one of the
// plugin's texts; and whatever is accepted is a request the scope admits, as an independent reading of
// it sees it (its origin is one the scope names, outside the denied path, and so is every proxy's), with
// a method token that is no forbidden one, headers that cannot split a request, no body on GET or HEAD,
// and a URL in a normal form that reads the same when described again.
// Input: JSON text, as a page sends the argument.
#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include <curl/curl.h>

#include "fuzz_check.hpp"
#include "shell/published/http_request.hpp"
#include "split.hpp"
#include "support/ascii.hpp"
#include "support/json_text.hpp"
#include "support/libcurl.hpp"

namespace {

using namespace zorbel;
using shell::published::http::ClientConfig;
using shell::published::http::prepare;
using shell::published::http::read_client_config;
using Json = nlohmann::json;

// The scope: two origins, and a denied path under the second.
const shell::CommandScope& scope() {
    static const shell::CommandScope s{{Json{{"url", "http://127.0.0.1:47613/*"}}, Json{{"url", "https://api.zorbel.com/*"}}},
                                       {Json{{"url", "https://api.zorbel.com/private/*"}}}};
    return s;
}

struct UrlFree {
    void operator()(CURLU* u) const { support::libcurl().url_cleanup(u); }
};

// One part of `url` as curl reads it, with the scheme's port when none is written; "" when absent.
std::string part(CURLU* u, CURLUPart which) {
    char* got = nullptr;
    if (support::libcurl().url_get(u, which, &got, CURLU_DEFAULT_PORT) != CURLUE_OK || !got) return {};
    std::string out = got;
    support::libcurl().free(got);
    return out;
}

// Whether the scope admits `url`, judged by where curl would connect (scheme, host and port) and the
// path it would ask for.
bool within_scope(const std::string& url) {
    std::unique_ptr<CURLU, UrlFree> u(support::libcurl().url());
    if (support::libcurl().url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    // Host names are case-insensitive; curl keeps the case the page wrote.
    const std::string origin = support::ascii::lower_case(part(u.get(), CURLUPART_SCHEME) + "://" +
                                                          part(u.get(), CURLUPART_HOST)) +
                               ":" + part(u.get(), CURLUPART_PORT);
    if (origin == "http://127.0.0.1:47613") return true;
    return origin == "https://api.zorbel.com:443" && !part(u.get(), CURLUPART_PATH).starts_with("/private/");
}

bool known_refusal(const std::string& text) {
    for (const char* start : {"invalid type: ", "invalid value: ", "invalid length ", "missing field `",
                              "invalid HTTP method: ", "HTTP method not allowed: ", "invalid URL `",
                              "URL scheme not supported: ", "proxy URL scheme not supported: ",
                              "url not allowed on the configured scope: ", "invalid header name: ",
                              "invalid header value for ", "a GET request cannot have a body",
                              "a HEAD request cannot have a body"})
        if (text.starts_with(start)) return true;
    return false;
}

bool ows(char c) { return c == ' ' || c == '\t'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = support::parse_json_text(fuzz::as_text(data, size));
    if (!value) return -1;
    auto config = read_client_config(*value);
    if (!config) {
        FUZZ_CHECK(known_refusal(config.error()), config.error());
        return 0;
    }
    const ClientConfig given = *config;
    auto prepared = prepare(std::move(*config), &scope());
    if (!prepared) {
        FUZZ_CHECK(known_refusal(prepared.error()), prepared.error());
        return 0;
    }
    const auto& [request, gate] = *prepared;

    FUZZ_CHECK(within_scope(request.url), given.url, request.url);
    FUZZ_CHECK(gate(request.url), request.url);
    if (request.proxy)
        for (const auto* proxy : {&request.proxy->all, &request.proxy->http, &request.proxy->https})
            if (*proxy) FUZZ_CHECK(within_scope((*proxy)->url), (*proxy)->url);

    const std::string upper = support::ascii::upper_case(request.method);
    FUZZ_CHECK(support::ascii::is_token(request.method), request.method);
    FUZZ_CHECK(upper != "CONNECT" && upper != "TRACE" && upper != "TRACK", request.method);
    for (std::string_view standard : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"})
        if (upper == standard) FUZZ_CHECK(request.method == standard, request.method);
    FUZZ_CHECK(!request.body || (request.method != "GET" && request.method != "HEAD"), request.method);

    FUZZ_CHECK(request.headers.size() == given.headers.size());
    for (const auto& [name, text] : request.headers) {
        FUZZ_CHECK(support::ascii::is_token(name), name);
        FUZZ_CHECK(text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos, text);
        FUZZ_CHECK(text.empty() || (!ows(text.front()) && !ows(text.back())), text);
    }

    // The normal form is a fixed point: described again, it reads as the same request.
    ClientConfig again;
    again.method = request.method;
    again.url = request.url;
    auto second = prepare(std::move(again), &scope());
    FUZZ_CHECK(second && second->first.url == request.url, request.url, second ? second->first.url : second.error());
    return 0;
}
