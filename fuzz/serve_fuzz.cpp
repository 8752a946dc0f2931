// Serving the program's own origin on arbitrary request paths: the path decodes to UTF-8, the asset
// key is in its normal form, the answer is always one of the table's files (the exact one when the
// path names it), with its type and the caller's origin, and no log line carries a control byte.
// Input: the path and query of a request, as the web view hands it over ("/assets/x.js?v=1").
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "config/assets/pack.hpp"
#include "fuzz_check.hpp"
#include "shell/assets/serve.hpp"
#include "split.hpp"
#include "support/json_text.hpp"

namespace {

using namespace zorbel;
using shell::HttpResponse;
using shell::assets::AssetServer;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

struct Site {
    std::map<std::string, std::string> files;
    config::assets::PackedTable packed;
    std::vector<std::string> logs;
    std::unique_ptr<AssetServer> server;
};

// A small front end with the shapes the serving rules care about, UTF-8 and space in names included.
Site& site() {
    static Site s = [] {
        Site out;
        out.files = {{"/assets/app.js", "import './util.js';"},
                     {"/assets/index.css", "body{}"},
                     {"/docs.html", "<!DOCTYPE html><p>docs</p>"},
                     {"/guide/index.html", "<!DOCTYPE html><p>guide</p>"},
                     {"/images/caf\xc3\xa9 1.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
                     {"/images/logo.png", std::string("\x89PNG\r\n\x1a\nrest", 12)},
                     {"/index.html", "<!DOCTYPE html><html><head><script>window.boot = 1;</script></head></html>"}};
        std::vector<config::assets::SourceFile> sources;
        for (const auto& [key, body] : out.files) sources.push_back({key, bytes_of(body)});
        out.packed = config::assets::pack(sources, {.quality = 1});
        return out;
    }();
    if (!s.server) {
        shell::assets::SecuritySettings security;
        security.content_policy = std::string("default-src 'self'");
        s.server = std::make_unique<AssetServer>(shell::assets::AssetTable(s.packed.view()), std::move(security),
                                                 "https://app.zorbel.com",
                                                 [](AssetServer::LogLevel, std::string_view line) {
                                                     site().logs.emplace_back(line);
                                                 });
    }
    return s;
}

std::string header(const HttpResponse& r, std::string_view name) {
    std::string out;
    for (const auto& [k, v] : r.headers)
        if (k == name) out += v;
    return out;
}

void check_key_form(const std::string& key) {
    FUZZ_CHECK(key.starts_with('/'), key);
    FUZZ_CHECK(key.find('\\') == std::string::npos, key);
    FUZZ_CHECK(key == "/" || (key.find("//") == std::string::npos && !key.ends_with('/')), key);
    FUZZ_CHECK(key.find("/./") == std::string::npos && !key.ends_with("/."), key);
    FUZZ_CHECK(shell::assets::asset_key(key) == key, key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view request = fuzz::as_text(data, size);
    Site& s = site();
    s.logs.clear();

    const std::string path = shell::assets::request_path(request);
    FUZZ_CHECK(support::check_utf8(path), path);
    const std::string key = shell::assets::asset_key(path);
    check_key_form(key);
    check_key_form(shell::assets::asset_key(request));

    const HttpResponse r = s.server->serve(request, "http://localhost:5173");
    FUZZ_CHECK(r.status == 200, r.body);
    const auto served = std::find_if(s.files.begin(), s.files.end(), [&](const auto& f) { return f.second == r.body; });
    FUZZ_CHECK(served != s.files.end(), r.body);
    if (s.files.contains(key)) FUZZ_CHECK(served->first == key, key, served->first);
    FUZZ_CHECK(header(r, "Access-Control-Allow-Origin") == "http://localhost:5173");
    FUZZ_CHECK(!header(r, "Content-Type").empty());
    FUZZ_CHECK(header(r, "Content-Security-Policy").empty() == !served->first.ends_with(".html"), served->first);
    for (const auto& line : s.logs)
        FUZZ_CHECK(std::none_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }),
                   line);

    // The same request as a full URL on the own origin.
    if (request.empty() || request.front() == '/' || request.front() == '?' || request.front() == '#') {
        const HttpResponse u = s.server->serve_url(std::string(shell::own_origin) + std::string(request), "http://localhost:5173");
        FUZZ_CHECK(u.status == r.status && u.body == r.body && u.headers == r.headers);
    }
    return 0;
}
