// The redirect rules of the HTTP client, case by case, without a server: the limit, the location's
// form and scheme, the gate, the fetch rules for methods and bodies, and Authorization across origins.
#include <gtest/gtest.h>

#include "shell/published/redirect.hpp"

namespace zorbel::shell::published::http {
namespace {

// One redirect scenario: the method, the status, the location, the redirects already followed and
// the page's limit, followed by either the expected error text or the expected next hop. Members
// left out take their defaults, so the trailing flags keeps_body and keeps_authorization stay true
// unless a case sets them.
struct Case {
    const char* name;
    std::string method;
    long status;
    std::string location;
    std::uint32_t followed = 0;
    // The error messages in the cases show that the limit never goes past 20, even when a page
    // asks for 1000.
    std::uint32_t max_redirections = redirect_ceiling;
    std::string error;  // empty: followed
    // What the next hop is, when followed.
    std::string next_method;
    std::string next_url;
    bool keeps_body = true;
    bool keeps_authorization = true;
};

const std::string from = "http://127.0.0.1:8000/start";

// The gate refuses one host, as a scope would.
support::Expected<void, std::string> gate(std::string_view url) {
    // The match is on a substring anywhere in the URL, and the error text carries the whole URL.
    if (url.find("blocked.test") != std::string_view::npos) return support::unexpected("url not allowed: " + std::string(url));
    return {};
}

TEST(RedirectRules, EachCase) {
    const Case cases[] = {
        {"307 keeps method and body", "POST", 307, "http://127.0.0.1:8000/next", 0, 20, "", "POST",
         "http://127.0.0.1:8000/next"},
        {"308 keeps a PUT", "PUT", 308, "http://127.0.0.1:8000/next", 0, 20, "", "PUT", "http://127.0.0.1:8000/next"},
        {"303 turns POST into GET", "POST", 303, "http://127.0.0.1:8000/next", 0, 20, "", "GET",
         "http://127.0.0.1:8000/next", false},
        {"303 turns PUT into GET", "PUT", 303, "http://127.0.0.1:8000/next", 0, 20, "", "GET",
         "http://127.0.0.1:8000/next", false},
        {"303 keeps HEAD", "HEAD", 303, "http://127.0.0.1:8000/next", 0, 20, "", "HEAD", "http://127.0.0.1:8000/next"},
        {"302 after POST is a GET", "POST", 302, "http://127.0.0.1:8000/next", 0, 20, "", "GET",
         "http://127.0.0.1:8000/next", false},
        {"301 after POST is a GET", "POST", 301, "http://127.0.0.1:8000/next", 0, 20, "", "GET",
         "http://127.0.0.1:8000/next", false},
        {"302 keeps a PUT", "PUT", 302, "http://127.0.0.1:8000/next", 0, 20, "", "PUT", "http://127.0.0.1:8000/next"},
        {"another port is another origin", "GET", 302, "http://127.0.0.1:8001/next", 0, 20, "", "GET",
         "http://127.0.0.1:8001/next", true, false},
        {"another scheme is another origin", "GET", 302, "https://127.0.0.1:8000/next", 0, 20, "", "GET",
         "https://127.0.0.1:8000/next", true, false},
        {"another host is another origin", "GET", 302, "http://localhost:8000/next", 0, 20, "", "GET",
         "http://localhost:8000/next", true, false},
        {"the URL comes out in curl's normal form", "GET", 301, "HTTP://127.0.0.1:8000/a/../b", 0, 20, "", "GET",
         "http://127.0.0.1:8000/b"},
        {"the last one allowed", "GET", 302, "http://127.0.0.1:8000/next", 19, 20, "", "GET",
         "http://127.0.0.1:8000/next"},
        {"past the ceiling", "GET", 302, "http://127.0.0.1:8000/next", 20, 20,
         "too many redirections for url (http://127.0.0.1:8000/start): more than 20"},
        {"a page's own limit", "GET", 302, "http://127.0.0.1:8000/next", 3, 3,
         "too many redirections for url (http://127.0.0.1:8000/start): more than 3"},
        {"never past the ceiling", "GET", 302, "http://127.0.0.1:8000/next", 20, 1000,
         "too many redirections for url (http://127.0.0.1:8000/start): more than 20"},
        {"no location", "GET", 302, "", 0, 20, "invalid redirect location from url (http://127.0.0.1:8000/start)"},
        {"a location curl cannot read", "GET", 302, "http://[::1", 0, 20,
         "invalid redirect location from url (http://127.0.0.1:8000/start)"},
        {"an unsupported scheme", "GET", 302, "ftp://127.0.0.1/file", 0, 20,
         "redirect to an unsupported URL scheme: ftp://127.0.0.1/file"},
        {"the gate refuses", "GET", 302, "http://blocked.test/x", 0, 20, "url not allowed: http://blocked.test/x"},
    };
    // SCOPED_TRACE puts the case's name into every failure message reported inside this loop pass.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Request r;
        r.method = c.method;
        r.url = from;
        // Each header shows one rule: Content-Type goes with the body, Authorization goes with the
        // origin, and X-Keep always stays.
        r.headers = {{"Content-Type", "text/plain"}, {"Authorization", "Bearer t"}, {"X-Keep", "1"}};
        r.body = Bytes{'b'};
        r.max_redirections = c.max_redirections;
        // A snapshot, so a refused redirect can be shown to leave the request unchanged.
        const Request before = r;
        // follow_redirect changes r in place; the result only tells success or the error text.
        auto next = follow_redirect(r, c.status, c.location, c.followed, gate);
        if (!c.error.empty()) {
            ASSERT_FALSE(next.has_value());
            EXPECT_EQ(next.error(), c.error);
            EXPECT_EQ(r.url, before.url);
            EXPECT_EQ(r.method, before.method);
            EXPECT_EQ(r.headers, before.headers);
            continue;
        }
        ASSERT_TRUE(next.has_value()) << next.error();
        EXPECT_EQ(r.method, c.next_method);
        EXPECT_EQ(r.url, c.next_url);
        // The expected headers are rebuilt in their first order. A 303 after a POST drops the body
        // and gives Authorization and then X-Keep; another port keeps the body but drops
        // Authorization, giving Content-Type and then X-Keep.
        EXPECT_EQ(r.body.has_value(), c.keeps_body);
        std::vector<Header> headers;
        if (c.keeps_body) headers.push_back({"Content-Type", "text/plain"});
        if (c.keeps_authorization) headers.push_back({"Authorization", "Bearer t"});
        headers.push_back({"X-Keep", "1"});
        EXPECT_EQ(r.headers, headers);
    }
}

// Only 301, 302, 303, 307 and 308 count as redirects; 300, 304, 305, 306 and 309 are not followed
// even though they are 3xx codes.
TEST(RedirectRules, WhichStatusesAreRedirects) {
    for (long status : {301L, 302L, 303L, 307L, 308L}) EXPECT_TRUE(is_redirect(status)) << status;
    for (long status : {200L, 300L, 304L, 305L, 306L, 309L, 400L}) EXPECT_FALSE(is_redirect(status)) << status;
}

}  // namespace
}  // namespace zorbel::shell::published::http
