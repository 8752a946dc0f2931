/*
 * Drives AssetServer over a small packed front end. It covers how request paths become keys with
 * .html, /index.html and page-shell fallbacks, which headers go on which responses, and how misses
 * and broken streams are logged and answered. It also covers how content_security_policy builds
 * policy text from stored settings, hashes and nonces. The Serving fixture packs files() once per
 * test. Each server() call wraps a new AssetTable over that pack and collects log lines in logs_
 * with a level prefix. Stand-alone tests check the default security settings and the header list
 * of ResponseHeaders.
 */
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/assets/pack.hpp"
#include "config/security_policy.hpp"
#include "shell/assets/serve.hpp"
#include "tool.hpp"

namespace zorbel::shell::assets {
namespace {

using config::assets::SourceFile;
using test::bytes_of;

// Bodies that begin like PNG and WebP files, so the content type can be judged from the bytes; the
// explicit lengths keep embedded zero bytes.
const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
const std::string webp = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16);
const std::string page = "<!DOCTYPE html><html><head><script type=\"module\" src=\"/assets/app.js\"></script>"
                         "<script>window.boot = 1;</script></head><body></body></html>";
// The configured web origin, expected in every policy and as the default
// Access-Control-Allow-Origin.
const std::string web = "https://app.zorbel.com";

std::string header(const HttpResponse& r, std::string_view name) {
    for (const auto& [k, v] : r.headers)
        if (k == name) return v;
    return "<none>";
}
// Counts repeats as well, so a test can check that a header is absent (0) or present only once.
std::size_t header_count(const HttpResponse& r, std::string_view name) {
    std::size_t n = 0;
    for (const auto& [k, v] : r.headers) n += k == name;
    return n;
}

// A small front end with the shapes the serving rules care about.
class Serving : public testing::Test {
protected:
    // Packs once per test; every server() call builds its table over this same packed_.
    Serving() : packed_(config::assets::pack(files(), {.quality = 5})) {}

    // /notes.txt holds PNG bytes and /index.html holds the page with one module and one inline
    // script; both are there to drive the content-type and policy cases.
    static std::vector<SourceFile> files() {
        return {{"/assets/app.js", bytes_of("import './util.js';")},
                {"/assets/index.css", bytes_of("body{}")},
                {"/assets/util.js", bytes_of("export const x = 1;")},
                {"/docs.html", bytes_of("<!DOCTYPE html><p>docs</p>")},
                {"/guide/index.html", bytes_of("<!DOCTYPE html><p>guide</p>")},
                {"/images/guide/cn/instructionsBg1.webp", bytes_of(webp)},
                {"/images/logo.png", bytes_of(png)},
                {"/images/mark.svg", bytes_of("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")},
                {"/index.html", bytes_of(page)},
                {"/notes.txt", bytes_of(png)}};
    }

    // The logger turns each line into debug: or error: followed by the text, so a test can check
    // the level and the wording together.
    AssetServer server(SecuritySettings security = config::security_settings(web)) {
        return AssetServer(AssetTable(packed_.view()), std::move(security), web,
                           [this](AssetServer::LogLevel level, std::string_view line) {
                               logs_.push_back((level == AssetServer::LogLevel::debug ? "debug: " : "error: ") +
                                               std::string(line));
                           });
    }

    config::assets::PackedTable packed_;
    std::vector<std::string> logs_;
};

TEST_F(Serving, PathsMapToKeysWithFallbacksToThePageShell) {
    struct Case {
        const char* request;
        const char* served;  // the file whose body comes back
    };
    // Each request must get 200. Query and fragment are cut at the first ? or #, percent escapes
    // are decoded, backslashes become slashes, and empty segments, . segments and a trailing slash
    // are dropped. Then .html and /index.html are tried, and anything still unmatched, a
    // differently-cased name included, gets /index.html.
    const Case cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/assets/", "/index.html"},
        {"/signup", "/index.html"},
        {"/assets/app.js?v=3#frag", "/assets/app.js"},
        {"/assets/app.js#x?y", "/assets/app.js"},
        {"/images/guide/cn/instructionsBg1%2Ewebp", "/images/guide/cn/instructionsBg1.webp"},
        {"/images\\logo.png", "/images/logo.png"},
        {"//images/./logo.png/", "/images/logo.png"},
        {"/docs", "/docs.html"},
        {"/guide", "/guide/index.html"},
        {"/guide/", "/guide/index.html"},
        {"/images/../index.html", "/index.html"},  // ".." stays a segment: no such key, the page shell
        {"/Index.html", "/index.html"},
    };
    auto s = server();
    for (const auto& c : cases) {
        auto r = s.serve(c.request);
        EXPECT_EQ(r.status, 200) << c.request;
        // The expected body comes from a separate table over the same pack, so it is decoded
        // independently of the server.
        auto expected = AssetTable(packed_.view()).get(c.served);
        ASSERT_TRUE(expected);
        EXPECT_EQ(r.body, std::string(expected->begin(), expected->end())) << c.request;
    }
}

TEST_F(Serving, HtmlCarriesThePolicyWithHashesOtherFilesDoNot) {
    auto s = server();
    // /signup falls back to the page shell, so it carries index.html's policy.
    auto r = s.serve("/signup");
    auto csp = header(r, "Content-Security-Policy");
    const std::string app = config::assets::script_hash("import './util.js';");
    const std::string util = config::assets::script_hash("export const x = 1;");
    const std::string inline_boot = config::assets::script_hash("window.boot = 1;");
    const std::string empty = config::assets::script_hash("");
    // Order within script-src: the stored sources, then the global hashes in key order (app.js
    // before util.js), then the page's own hashes, the module element's empty text and then the
    // inline boot script.
    EXPECT_EQ(csp, "default-src 'self' " + web + "; img-src 'self' asset: http://asset.localhost; script-src 'self' "
                   "'unsafe-eval' " + web + " " + app + " " + util + " " + empty + " " + inline_boot +
                   "; connect-src 'self' " + web + " ipc: zorbel:");
    EXPECT_EQ(header(r, "Content-Type"), "text/html");
    // /docs.html has no script elements, so its script-src ends with the global hashes.
    EXPECT_EQ(header(s.serve("/docs"), "Content-Security-Policy"),
              "default-src 'self' " + web + "; img-src 'self' asset: http://asset.localhost; script-src 'self' "
              "'unsafe-eval' " + web + " " + app + " " + util + "; connect-src 'self' " + web + " ipc: zorbel:");
    // Responses that are not HTML get no policy header at all.
    for (const char* other : {"/assets/app.js", "/assets/index.css", "/images/logo.png", "/images/mark.svg"})
        EXPECT_EQ(header_count(s.serve(other), "Content-Security-Policy"), 0u) << other;
}

TEST_F(Serving, ContentTypesAndTheCrossOriginHeader) {
    auto s = server();
    const std::pair<const char*, const char*> cases[] = {
        {"/assets/app.js", "text/javascript"},
        {"/assets/index.css", "text/css"},
        {"/images/logo.png", "image/png"},
        {"/images/guide/cn/instructionsBg1.webp", "image/webp"},
        {"/images/mark.svg", "image/svg+xml"},
        {"/notes.txt", "image/png"},  // the bytes say more than the name
    };
    // The type is checked for each path, and every response carries the configured origin in
    // Access-Control-Allow-Origin.
    for (auto [path, type] : cases) {
        auto r = s.serve(path);
        EXPECT_EQ(header(r, "Content-Type"), type) << path;
        EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), web) << path;
    }
    // An origin passed as the second argument is echoed in Access-Control-Allow-Origin in place of
    // the configured one.
    EXPECT_EQ(header(s.serve("/x", "http://localhost:5173"), "Access-Control-Allow-Origin"), "http://localhost:5173");
    EXPECT_EQ(s.serve_url("zorbel://localhost/assets/index.css?x", web).body, "body{}");
    EXPECT_EQ(s.serve_url("https://elsewhere/assets/index.css", web).body, page);
}

TEST_F(Serving, MissesAreLoggedWithControlCharactersEscaped) {
    auto s = server();
    // %0A decodes to a newline. Each fallback step logs one debug line with the key's leading
    // slash gone and the newline written as \n: three fallbacks give three lines.
    s.serve("/a%0Ab");
    ASSERT_EQ(logs_.size(), 3u);
    EXPECT_EQ(logs_[0], "debug: `a\\nb` not found; fallback to a\\nb.html");
    EXPECT_EQ(logs_[1], "debug: `a\\nb` not found; fallback to a\\nb/index.html");
    EXPECT_EQ(logs_[2], "debug: `a\\nb` not found; fallback to index.html");
}

TEST_F(Serving, NoPageShellMeansStatus500) {
    auto files = Serving::files();
    // Without /index.html there is no page shell, so an unmatched path has nowhere left to fall
    // back.
    files.erase(std::remove_if(files.begin(), files.end(), [](auto& f) { return f.key == "/index.html"; }), files.end());
    auto packed = config::assets::pack(files, {.quality = 5});
    std::vector<std::string> logs;
    AssetServer s(AssetTable(packed.view()), config::security_settings(web), web,
                  [&](auto, std::string_view line) { logs.emplace_back(line); });
    // %09 decodes to a tab and ?q is dropped; the response body keeps the raw tab while the log
    // line escapes it as \t.
    auto r = s.serve("/missing/pa%09th?q");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "asset not found: missing/pa\tth");
    EXPECT_EQ(header(r, "Content-Type"), "text/plain");
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), web);
    // The 500 answer is plain text and keeps the CORS header, but carries no policy.
    EXPECT_EQ(header_count(r, "Content-Security-Policy"), 0u);
    EXPECT_EQ(logs.back(), "asset not found: missing/pa\\tth");
    // A miss leaves the server able to serve later requests that match.
    EXPECT_EQ(s.serve("/docs").status, 200);
}

TEST_F(Serving, ABrokenStreamIsAnErrorNotTheShell) {
    // Cutting the stream to three bytes makes it undecodable while the key still exists, so the
    // server reports an error instead of falling back to the shell.
    for (std::size_t i = 0; i < packed_.keys.size(); ++i)
        if (packed_.keys[i] == "/assets/app.js") packed_.streams[packed_.stream_of[i]].resize(3);
    auto s = server();
    auto r = s.serve("/assets/app.js");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "asset could not be decoded: /assets/app.js");
    // Decode failures are logged at error level, unlike the debug lines of fallbacks.
    EXPECT_EQ(logs_.back(), "error: asset could not be decoded: /assets/app.js");
    // The other keys keep serving.
    EXPECT_EQ(s.serve("/assets/util.js").status, 200);
}

TEST_F(Serving, RewriteLockNoncesAndStoredPolicyForms) {
    const std::string two_nonces = "<script nonce=\"__ZORBEL_SCRIPT_NONCE__\">a()</script>"
                                   "<script nonce=\"__ZORBEL_SCRIPT_NONCE__\">b()</script>"
                                   "<style nonce=\"__ZORBEL_STYLE_NONCE__\"></style>";
    // One script hash and one style hash, each expected in its own directive.
    std::vector<ScriptHash> hashes{{ScriptHash::Kind::script, "'sha256-s'"}, {ScriptHash::Kind::style, "'sha256-t'"}};
    // Each __ZORBEL_SCRIPT_NONCE__ placeholder gets its own numeric nonce, listed in document
    // order before the hash. style-src is added with its nonce and hash though the stored policy
    // has no style-src.
    const std::regex nonce_header("default-src 'self'; script-src 'self' 'nonce-(\\d+)' 'nonce-(\\d+)' 'sha256-s'; "
                                  "style-src 'self' 'nonce-(\\d+)' 'sha256-t'");
    SecuritySettings settings;
    // A DirectiveMap value may be a list or a single string, and both forms are accepted.
    settings.content_policy = DirectiveMap{{"default-src", std::vector<std::string>{"'self'"}},
                                           {"script-src", std::string("'self'")}};
    // No policy built below contains this dev policy.
    settings.dev_content_policy = std::string("default-src *");

    std::string text = two_nonces;
    // The text is rewritten in place: its placeholders become the same nonces that appear in the
    // returned header.
    auto csp = content_security_policy(settings, hashes, text);
    ASSERT_TRUE(csp);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*csp, m, nonce_header)) << *csp;
    // Two placeholders of the same kind get different values.
    EXPECT_NE(m[1], m[2]);
    EXPECT_NE(text.find("nonce=\"" + m[1].str() + "\">a()"), std::string::npos) << text;
    EXPECT_NE(text.find("nonce=\"" + m[2].str() + "\">b()"), std::string::npos) << text;
    EXPECT_NE(text.find("nonce=\"" + m[3].str() + "\"></style>"), std::string::npos) << text;

    // A lock set to true returns the stored policy as it is, with no hashes, nonces or added
    // directives, and leaves the HTML text untouched.
    settings.policy_rewrite_lock.value = true;
    text = two_nonces;
    EXPECT_EQ(content_security_policy(settings, hashes, text), "default-src 'self'; script-src 'self'");
    EXPECT_EQ(text, two_nonces);

    // A list locks only the directives it names: script-src stays as stored, while style-src is
    // still added with its nonce and hash.
    settings.policy_rewrite_lock.value = std::vector<std::string>{"script-src"};
    text = two_nonces;
    csp = content_security_policy(settings, hashes, text);
    ASSERT_TRUE(csp);
    EXPECT_TRUE(std::regex_match(*csp, std::regex("default-src 'self'; script-src 'self'; style-src 'self' "
                                                  "'nonce-\\d+' 'sha256-t'")))
        << *csp;

    settings.policy_rewrite_lock.value = false;
    // A stored policy given as one string is kept as written and the missing directives are
    // appended; the empty text has no placeholders, so only hashes are added.
    settings.content_policy = std::string("default-src 'self'; img-src data:");
    text = "";
    EXPECT_EQ(content_security_policy(settings, hashes, text),
              "default-src 'self'; img-src data:; script-src 'self' 'sha256-s'; style-src 'self' 'sha256-t'");
    settings.content_policy.reset();
    // With no stored policy, no header is produced at all.
    EXPECT_FALSE(content_security_policy(settings, hashes, text));
}

TEST(StoredPolicy, FourDirectivesAndNothingElseOn) {
    // The default settings for a web origin must hold exactly these four directives, in this
    // order.
    auto s = config::security_settings(web);
    ASSERT_TRUE(s.content_policy);
    const auto& map = std::get<DirectiveMap>(*s.content_policy);
    ASSERT_EQ(map.size(), 4u);
    const std::pair<const char*, std::vector<std::string>> expected[] = {
        {"default-src", {"'self'", web}},
        {"img-src", {"'self'", "asset:", "http://asset.localhost"}},
        {"script-src", {"'self'", "'unsafe-eval'", web}},
        {"connect-src", {"'self'", web, "ipc:", "zorbel:"}}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(map[i].first, expected[i].first);
        // Each value is in list form rather than a single string.
        EXPECT_EQ(std::get<std::vector<std::string>>(map[i].second), expected[i].second);
    }
    // All the optional settings are off or unset by default.
    EXPECT_FALSE(s.dev_content_policy || s.response_headers || s.freeze_prototypes || s.file_asset_access.enabled);
    EXPECT_TRUE(s.inline_capabilities.empty());
    EXPECT_TRUE(s.policy_rewrite_lock.allows("script-src"));
    EXPECT_EQ(s.ipc_pattern.kind, IpcPattern::Kind::direct);
}

TEST(ResponseHeaderValues, TextListAndMapForms) {
    // Each value form is shown once: text as is, a list joined with comma and space, and a map as
    // name-value pairs joined with semicolon and space.
    ResponseHeaders h;
    h.x_content_type_options = std::string("nosniff");
    h.access_control_allow_methods = std::vector<std::string>{"GET", "POST"};
    h.permission_policy = std::map<std::string, std::string>{{"camera", "()"}, {"microphone", "(self)"}};
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(h.list(), (std::vector<P>{{"Access-Control-Allow-Methods", "GET, POST"},
                                        {"Permission-Policy", "camera (); microphone (self)"},
                                        {"X-Content-Type-Options", "nosniff"}}));
}

}  // namespace
}  // namespace zorbel::shell::assets
