/*
 * Turns a request into an HTTP response from the asset table. serve() normalises the path with
 * request_path() and loads up to four candidate keys built by asset_key(), in order. The first
 * asset found gets its content type. For HTML it also gets a Content-Security-Policy from
 * content_security_policy(), which may rewrite nonce placeholders in the page text. lossy_utf8()
 * serves both the path decoding and the HTML body, and escape_controls() wraps every path that
 * reaches the log.
 */
#include "shell/assets/serve.hpp"

#include <cstdio>

#include "shell/assets/content_type.hpp"
#include "support/ascii.hpp"
#include "support/log_line.hpp"
#include "support/percent.hpp"
#include "support/utf8.hpp"

namespace zorbel::shell::assets {
namespace {

// Length of the valid UTF-8 sequence at `i`, or the length of its maximal invalid start (0 for none).
std::size_t utf8_sequence(std::string_view s, std::size_t i, bool& valid) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    valid = true;
    if (c < 0x80) return 1;
    // utf8_lead gives the sequence length for the lead byte and the allowed range of its second
    // byte; a length of 0 marks a byte that cannot start a sequence, consumed alone.
    const auto [len, lo, hi] = support::utf8_lead(c);
    if (len == 0) {
        valid = false;
        return 1;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) {
            valid = false;
            // A sequence cut off by the end of input: the k bytes read form one invalid stretch,
            // e.g. bytes E2 82 at the end return 2.
            return k;
        }
        unsigned char cc = b(i + k);
        // Only the second byte uses the narrowed range, later ones need 0x80..0xBF; the bad byte
        // is not consumed, so it starts the next sequence.
        if (cc < (k == 1 ? lo : 0x80) || cc > (k == 1 ? hi : 0xBF)) {
            valid = false;
            return k;
        }
    }
    return len;
}

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        bool valid;
        // n is at least 1 in every case, so the loop always advances; an invalid stretch of any
        // length becomes one U+FFFD.
        auto n = utf8_sequence(bytes, i, valid);
        if (valid) out.append(bytes.substr(i, n));
        else out.append("\xEF\xBF\xBD");
        i += n;
    }
    return out;
}

}  // namespace

std::string request_path(std::string_view path_and_query) {
    // Example: "/docs/?x=1#top" is cut to "/docs/", loses its "/" and returns "docs"; "/" and ""
    // return "index.html".
    auto path = path_and_query.substr(0, path_and_query.find_first_of("?#"));
    if (path.ends_with('/')) path.remove_suffix(1);
    auto decoded = lossy_utf8(support::percent_decode(path));
    if (decoded.empty()) return "index.html";
    if (decoded.front() == '/') decoded.erase(0, 1);
    return decoded;
}

std::string asset_key(std::string_view path) {
    std::string key;
    std::size_t i = 0;
    // Using <= also runs the segment after the last separator (possibly empty); i then passes the
    // end. Example: "a\b/./c/" gives "/a/b/c".
    while (i <= path.size()) {
        auto end = path.find_first_of("/\\", i);
        if (end == std::string_view::npos) end = path.size();
        auto seg = path.substr(i, end - i);
        if (!seg.empty() && seg != ".") key.append("/").append(seg);
        i = end + 1;
    }
    return key.empty() ? "/" : key;
}

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\x";
                support::ascii::append_hex(out, c);
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

AssetServer::AssetServer(AssetTable table, SecuritySettings security, std::string allow_origin, Log log)
    : table_(table), security_(std::move(security)), allow_origin_(std::move(allow_origin)), log_(std::move(log)) {
    // Calling an empty std::function throws bad_function_call, so a default that prints only error
    // lines is put in.
    if (!log_)
        log_ = [](LogLevel level, std::string_view line) {
            if (level == LogLevel::error) support::log_line(stderr, line);
        };
}

HttpResponse AssetServer::serve(std::string_view path_and_query) const { return serve(path_and_query, allow_origin_); }

HttpResponse AssetServer::serve_url(std::string_view url, std::string_view allow_origin) const {
    auto cut = url.substr(0, url.find_first_of("?#"));
    auto rest = url.substr(cut.size());
    if (!cut.starts_with(own_origin)) return serve(rest, allow_origin);
    return serve(url.substr(own_origin.size()), allow_origin);
}

HttpResponse AssetServer::serve(std::string_view path_and_query, std::string_view allow_origin) const {
    const std::string path = request_path(path_and_query);
    // Fallback order for "docs": docs, docs.html, docs/index.html, then index.html.
    const std::string tries[] = {path, path + ".html", path + "/index.html", "index.html"};
    HttpResponse r;
    // These headers go in before the lookup, so the 500 responses below carry them too.
    r.headers.emplace_back("Access-Control-Allow-Origin", std::string(allow_origin.empty() ? allow_origin_ : allow_origin));
    if (security_.response_headers)
        for (auto& h : security_.response_headers->list()) r.headers.push_back(std::move(h));

    for (std::size_t i = 0; i < std::size(tries); ++i) {
        const std::string key = asset_key(tries[i]);
        auto bytes = table_.load(key);
        // Only a missing asset moves on to the next candidate; other load errors are handled
        // below.
        if (!bytes && bytes.error() == AssetError::missing) {
            if (i + 1 < std::size(tries))
                log_(LogLevel::debug, "`" + escape_controls(path) + "` not found; fallback to " + escape_controls(tries[i + 1]));
            continue;
        }
        if (!bytes) {
            // A broken stream is a fault of the build, not a miss: do not hide it behind the page shell.
            log_(LogLevel::error, "asset could not be decoded: " + escape_controls(key));
            r.status = 500;
            r.headers.emplace_back("Content-Type", "text/plain");
            r.body = "asset could not be decoded: " + key;
            return r;
        }
        r.headers.emplace_back("Content-Type", std::string(content_type(key, *bytes)));
        if (key.ends_with(".html")) {
            // content_security_policy() writes fresh nonces into `text`, so the body is taken from
            // it only afterwards.
            auto text = lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            auto hashes = table_.hashes_for(key);
            if (auto csp = content_security_policy(security_, hashes, text))
                r.headers.emplace_back("Content-Security-Policy", std::move(*csp));
            r.body = std::move(text);
        } else {
            r.body.assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        }
        return r;
    }
    log_(LogLevel::error, "asset not found: " + escape_controls(path));
    r.status = 500;
    r.headers.emplace_back("Content-Type", "text/plain");
    r.body = "asset not found: " + path;
    return r;
}

}  // namespace zorbel::shell::assets
