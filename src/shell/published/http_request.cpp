/*
 * Turns the page's JSON request description into a checked Request, and the response head back
 * into JSON. read_client_config only reads shapes and types. prepare then checks the method,
 * parses the URL through libcurl into its normal form, requires http or https, and tests that form
 * and every proxy URL against a scope compiled from the caller's grants. The same compiled scope
 * is captured in the returned UrlGate, so redirects are judged by the rules that admitted the
 * first URL. head_json re-encodes header bytes so the JSON text stays valid UTF-8 whatever bytes
 * the server sent.
 */
#include "shell/published/http_request.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <curl/curl.h>

#include "shell/acl/url_scope.hpp"
#include "support/ascii.hpp"
#include "support/curl_url.hpp"
#include "support/libcurl.hpp"
#include "support/http_status.hpp"
#include "support/json_read.hpp"
#include "support/json_record.hpp"

namespace zorbel::shell::published::http {

namespace {

using support::unexpected;
template <class T>
using Read = support::Expected<T, std::string>;

using support::ascii::is_token;
using support::ascii::trim_ows;
using support::ascii::upper_case;

// ---- reading the page's description ----

const Json* member(const Json& object, const char* key) {
    // An absent key and an explicit null both give nullptr, so every optional field may be written
    // as null.
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

Read<std::vector<Header>> read_headers(const Json& v) {
    if (!v.is_array()) return unexpected(support::invalid_type(v, "a sequence"));
    std::vector<Header> out;
    out.reserve(v.size());
    for (const auto& pair : v) {
        if (!pair.is_array()) return unexpected(support::invalid_type(pair, "a tuple of size 2"));
        if (pair.size() != 2)
            return unexpected("invalid length " + std::to_string(pair.size()) + ", expected a tuple of size 2");
        auto name = support::read_string(pair[0]);
        if (!name) return unexpected(std::move(name).error());
        auto value = support::read_string(pair[1]);
        if (!value) return unexpected(std::move(value).error());
        out.emplace_back(std::move(*name), std::move(*value));
    }
    return out;
}

Read<Proxy> read_proxy(const Json& v) {
    // A bare string is shorthand for a proxy with only a URL, with no credentials and no no-proxy
    // list.
    if (v.is_string()) return Proxy{v.get<std::string>(), std::nullopt, std::nullopt};
    if (!v.is_object()) return unexpected(support::invalid_type(v, "a proxy URL or struct Proxy"));
    Proxy proxy;
    const Json* url = member(v, "url");
    if (!url) return unexpected(support::missing_field("url"));
    auto text = support::read_string(*url);
    if (!text) return unexpected(std::move(text).error());
    proxy.url = std::move(*text);
    if (const Json* auth = member(v, "basicAuth")) {
        if (!auth->is_object()) return unexpected(support::invalid_type(*auth, "struct BasicAuth"));
        const Json* user = member(*auth, "username");
        const Json* pass = member(*auth, "password");
        // When basicAuth is given, both username and password must be present; neither has a
        // default.
        if (!user) return unexpected(support::missing_field("username"));
        if (!pass) return unexpected(support::missing_field("password"));
        auto u = support::read_string(*user);
        if (!u) return unexpected(std::move(u).error());
        auto p = support::read_string(*pass);
        if (!p) return unexpected(std::move(p).error());
        proxy.basic_auth.emplace(std::move(*u), std::move(*p));
    }
    if (const Json* no_proxy = member(v, "noProxy")) {
        auto list = support::read_string(*no_proxy);
        if (!list) return unexpected(std::move(list).error());
        proxy.no_proxy = std::move(*list);
    }
    return proxy;
}

Read<ProxySettings> read_proxy_settings(const Json& v) {
    if (!v.is_object()) return unexpected(support::invalid_type(v, "struct ProxyConfig"));
    ProxySettings settings;
    // Each of all, http and https is read into its own slot. A key left out keeps its slot empty,
    // and the first bad entry ends the read.
    for (auto [key, slot] : {std::pair{"all", &settings.all}, std::pair{"http", &settings.http},
                             std::pair{"https", &settings.https}}) {
        if (const Json* entry = member(v, key)) {
            auto proxy = read_proxy(*entry);
            if (!proxy) return unexpected(std::move(proxy).error());
            *slot = std::move(*proxy);
        }
    }
    return settings;
}

// ---- checks ----

struct ParsedUrl {
    std::string url;  // curl's normal form: what is requested, and what the scope judges
    std::string scheme;
};

Read<ParsedUrl> parse_url(const std::string& text) {
    // Checked before c_str() is handed to libcurl, which would stop at the NUL and so parse and
    // judge a shorter URL than the page wrote.
    if (text.find('\0') != std::string::npos) return unexpected("invalid URL `" + text + "`: it holds a NUL byte");
    support::CurlUrl u(support::libcurl().url());
    if (!u) return unexpected(std::string("out of memory"));
    if (auto rc = support::libcurl().url_set(u.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK)
        return unexpected("invalid URL `" + text + "`: " + support::libcurl().url_strerror(rc));
    // A URL libcurl has read always has both parts; an empty one means libcurl could not give it.
    ParsedUrl out{support::url_part(u.get(), CURLUPART_URL), support::url_part(u.get(), CURLUPART_SCHEME)};
    if (out.url.empty() || out.scheme.empty()) return unexpected("invalid URL `" + text + "`");
    return out;
}

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// The standard methods a page may write in any case; the rest are taken as written.
constexpr std::array<std::string_view, 6> normalised_methods = {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"};
// Refused in any letter case, because prepare compares the upper-cased method against this list.
constexpr std::array<std::string_view, 3> forbidden_methods = {"CONNECT", "TRACE", "TRACK"};

// ---- writing JSON ----

// Header bytes as the code points of the same values (ISO-8859-1), so the text is always UTF-8.
std::string latin1_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Each byte becomes one code point. Below 0x80 it is copied; otherwise it is written as two
    // bytes, so 0xE9 gives 0xC3 0xA9.
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Accepts only well-formed UTF-8: no stray continuation byte, no sequence cut short, no overlong
// form, no surrogate and nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        std::uint32_t cp = 0, least = 0;
        if ((c & 0xE0) == 0xC0) extra = 1, cp = c & 0x1F, least = 0x80;
        else if ((c & 0xF0) == 0xE0) extra = 2, cp = c & 0x0F, least = 0x800;
        else if ((c & 0xF8) == 0xF0) extra = 3, cp = c & 0x07, least = 0x10000;
        else return false;
        // Fewer than `extra` bytes follow the lead byte, so the sequence is cut off by the end of
        // the string.
        if (s.size() - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // A cp below `least` is an overlong form. For example, C0 80 decodes to 0 with least 0x80
        // and is refused.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

support::Expected<ClientConfig, std::string> read_client_config(const Json& value) {
    if (!value.is_object()) return unexpected(support::invalid_type(value, "struct ClientConfig"));
    ClientConfig config;
    // method and url are required and are looked up directly rather than through member, so a null
    // for them reaches read_string instead of counting as missing.
    for (auto [key, slot] : {std::pair{"method", &config.method}, std::pair{"url", &config.url}}) {
        auto it = value.find(key);
        if (it == value.end()) return unexpected(support::missing_field(key));
        auto text = support::read_string(*it);
        if (!text) return unexpected(std::move(text).error());
        *slot = std::move(*text);
    }
    if (const Json* headers = member(value, "headers")) {
        auto read = read_headers(*headers);
        if (!read) return unexpected(std::move(read).error());
        config.headers = std::move(*read);
    }
    if (const Json* data = member(value, "data")) {
        auto read = support::read_bytes(*data);
        if (!read) return unexpected(std::move(read).error());
        config.data = std::move(*read);
    }
    if (const Json* timeout = member(value, "connectTimeout")) {
        auto read = support::read_int<std::uint64_t>(*timeout);
        if (!read) return unexpected(std::move(read).error());
        config.connect_timeout = *read;
    }
    // An explicit 0 is kept as 0 here; only an absent or null field leaves the optional empty.
    if (const Json* redirects = member(value, "maxRedirections")) {
        auto read = support::read_int<std::uint32_t>(*redirects);
        if (!read) return unexpected(std::move(read).error());
        config.max_redirections = *read;
    }
    if (const Json* proxy = member(value, "proxy")) {
        auto read = read_proxy_settings(*proxy);
        if (!read) return unexpected(std::move(read).error());
        config.proxy = std::move(*read);
    }
    return config;
}

std::string scope_refusal(std::string_view url) {
    return "url not allowed on the configured scope: " + std::string(url);
}

support::Expected<std::pair<Request, UrlGate>, std::string> prepare(ClientConfig config, const CommandScope* scope) {
    Request request;

    // The method must be an HTTP token. The forbidden list is then checked on its upper-cased
    // form, before any normalising.
    if (!is_token(config.method)) return unexpected("invalid HTTP method: " + support::debug_quote(config.method));
    request.method = config.method;
    const std::string upper_method = upper_case(config.method);
    if (std::find(forbidden_methods.begin(), forbidden_methods.end(), upper_method) != forbidden_methods.end())
        return unexpected("HTTP method not allowed: " + config.method);
    // Only the six standard methods are upper-cased: "get" becomes "GET", while "patch" is sent as
    // "patch".
    if (std::find(normalised_methods.begin(), normalised_methods.end(), upper_method) != normalised_methods.end())
        request.method = upper_method;

    auto url = parse_url(config.url);
    if (!url) return unexpected(std::move(url).error());
    if (!is_web_scheme(url->scheme)) return unexpected("URL scheme not supported: " + config.url);

    // The scope judges curl's form of the URL: the one that is requested.
    if (!scope) return unexpected(scope_refusal(config.url));
    // The scope is compiled from this one grant list on every call, and a compile failure is
    // returned as the request's error.
    const acl::ScopeEntries* lists[] = {scope};
    auto compiled = acl::UrlScope::from(lists);
    if (!compiled) return unexpected(std::move(compiled).error());
    // Shared so that the gate returned below keeps the compiled scope alive after prepare returns.
    auto allowed = std::make_shared<const acl::UrlScope>(std::move(*compiled));
    if (!allowed->check(url->url)) return unexpected(scope_refusal(config.url));
    request.url = std::move(url->url);

    // A proxy is where the connection goes: it must lie in the scope too.
    if (config.proxy) {
        // Each proxy slot that is present must parse, be http or https and pass the same scope.
        // Its URL is then replaced by curl's normal form, as the request's URL is.
        for (auto* proxy : {&config.proxy->all, &config.proxy->http, &config.proxy->https}) {
            if (!*proxy) continue;
            auto parsed = parse_url((*proxy)->url);
            if (!parsed) return unexpected(std::move(parsed).error());
            if (!is_web_scheme(parsed->scheme)) return unexpected("proxy URL scheme not supported: " + (*proxy)->url);
            if (!allowed->check(parsed->url)) return unexpected(scope_refusal((*proxy)->url));
            (*proxy)->url = std::move(parsed->url);
        }
        request.proxy = std::move(config.proxy);
    }

    for (auto& [name, value] : config.headers) {
        if (!is_token(name)) return unexpected("invalid header name: " + support::debug_quote(name));
        // The explicit length of 3 keeps the NUL in the set; a plain literal would end at the NUL,
        // and NUL bytes would pass.
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return unexpected("invalid header value for " + name + ": " + support::debug_quote(value));
        // Names keep their case. Values are stored with their surrounding optional whitespace
        // trimmed.
        request.headers.emplace_back(std::move(name), std::string(trim_ows(value)));
    }

    // Checked after normalising, so "get" or "head" in any letter case with data is refused too.
    if (config.data && (request.method == "GET" || request.method == "HEAD"))
        return unexpected("a " + request.method + " request cannot have a body");
    request.body = std::move(config.data);
    if (config.connect_timeout) request.connect_timeout = std::chrono::milliseconds(*config.connect_timeout);
    // Tests whether the field was given, not its value, so a maxRedirections of 0 replaces the
    // default of redirect_ceiling.
    if (config.max_redirections) request.max_redirections = *config.max_redirections;

    // Runs on each redirect URL, which follow_redirect has already put in curl's normal form, and
    // refuses with the same text the first URL would get.
    UrlGate gate = [allowed](std::string_view next) -> support::Expected<void, std::string> {
        if (allowed->check(next)) return {};
        return unexpected(scope_refusal(next));
    };
    return std::pair{std::move(request), std::move(gate)};
}

std::string_view status_text(long code) { return support::http_reason_phrase(code); }

Json head_json(const Head& head, std::uint32_t response_id) {
    Json headers = Json::array();
    // Names and values both go through latin1_text, so a server's non-ASCII header bytes never
    // make the JSON invalid.
    for (const auto& [name, value] : head.headers) headers.push_back(Json::array({latin1_text(name), latin1_text(value)}));
    // statusText is empty for a code with no registered phrase. The URL is kept as it is when it
    // is valid UTF-8; otherwise it is re-encoded byte by byte, like the headers.
    return Json{{"status", head.status},
                {"statusText", std::string(status_text(head.status))},
                {"url", valid_utf8(head.url) ? head.url : latin1_text(head.url)},
                {"headers", std::move(headers)},
                {"rid", response_id}};
}

}  // namespace zorbel::shell::published::http
