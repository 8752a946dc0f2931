/*
 * Decides whether and how a request follows a redirect, and rewrites the Request in place for the
 * next hop. follow_redirect makes every check (count, location, scheme, gate) before it touches
 * the request. It then applies the browser-style method change and drops headers according to the
 * origin.
 */
#include "shell/published/redirect.hpp"

#include <algorithm>

#include "support/ascii.hpp"
#include "support/curl_url.hpp"

namespace zorbel::shell::published::http {

namespace {

using support::ascii::iequals;
using support::url_part;

// Scheme, host and port: what decides whether a redirect leaves the origin.
std::string origin_of(const std::string& url) {
    auto u = support::parse_curl_url(url);
    if (!u) return {};
    std::string host = url_part(u.get(), CURLUPART_HOST);
    host = support::ascii::lower_case(host);
    return url_part(u.get(), CURLUPART_SCHEME) + "://" + host + ":" + url_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

// Headers that describe a body; they go when a redirect turns the request into a GET.
bool describes_body(std::string_view name) {
    for (std::string_view h : {"content-type", "content-length", "content-encoding", "content-language", "content-location"})
        if (iequals(name, h)) return true;
    return false;
}

}  // namespace

bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

support::Expected<void, std::string> follow_redirect(Request& r, long status, std::string_view location,
                                                     std::uint32_t followed, const UrlGate& gate) {
    // With a limit of 3, the redirect that arrives when three have already been followed fails.
    const std::uint32_t limit = std::min(r.max_redirections, redirect_ceiling);
    if (followed >= limit)
        return support::unexpected("too many redirections for url (" + r.url + "): more than " + std::to_string(limit));
    auto parsed = location.empty() ? nullptr : support::parse_curl_url(std::string(location));
    if (!parsed) return support::unexpected("invalid redirect location from url (" + r.url + ")");
    std::string next = url_part(parsed.get(), CURLUPART_URL);
    std::string scheme = url_part(parsed.get(), CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https")
        return support::unexpected("redirect to an unsupported URL scheme: " + next);
    if (auto admitted = gate(next); !admitted) return support::unexpected(std::move(admitted).error());

    // A 307 or 308 keeps the method, body and headers; a 301 or 302 changes only a POST.
    if ((status == 303 && r.method != "HEAD") || ((status == 301 || status == 302) && r.method == "POST")) {
        r.method = "GET";
        r.body.reset();
        std::erase_if(r.headers, [](const Header& hd) { return describes_body(hd.first); });
    }
    // Compared before r.url is overwritten, so the origin being left is the old one.
    if (origin_of(r.url) != origin_of(next))
        std::erase_if(r.headers, [](const Header& hd) { return iequals(hd.first, "authorization"); });
    r.url = std::move(next);
    return {};
}

}  // namespace zorbel::shell::published::http
