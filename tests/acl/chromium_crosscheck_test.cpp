// Cross-checks URL-pattern matching against headless Chromium's own URLPattern: every pattern the
// grants and the HTTP scope use, over a generated set of URLs, component by component and verdict by
// verdict.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command.hpp"
#include "config/access.hpp"
#include "test_origins.hpp"

namespace zorbel::shell::acl {
namespace {

namespace fs = std::filesystem;

// Gathers each distinct pattern text from the grants and HTTP scopes of both the test and product
// origins, plus extra forms; the std::set drops duplicates and sorts them, so the page and the C++
// loop below go through the patterns in the same order.
std::vector<std::string> pattern_texts() {
    std::set<std::string> texts;
    for (const auto& origins : {test::test_origins(), config::product_origins()}) {
        auto authority = config::build_access(origins);
        for (const auto& [key, grants] : authority->policy().grants)
            for (const auto& g : grants)
                if (!g.context.is_local()) texts.insert(g.context.pattern()->source());
        for (const auto& [id, scope] : authority->policy().command_scopes)
            for (const auto& e : scope.allow) texts.insert(e.at("url").get<std::string>());
    }
    // Further forms the compiler accepts, so that each accepted construct is checked too.
    for (const char* extra : {"https://*.zorbel.com/api/*", "http://localhost:*", "https://app.zorbel.com/JDV2?x=1#top",
                              "https://app.zorbel.com/", "https://APP.Zorbel.com:443/a*b/*", "https://u@app.zorbel.com/*",
                              "http://localhost:5173/foo?", "wss://api.zorbel.com/*", "*://localhost:5173/*"})
        texts.insert(extra);
    return {texts.begin(), texts.end()};
}

// users[i++ % 3] rotates the user-info forms instead of multiplying by them: 4 × 10 × 7 × 8 = 2240
// URLs, plus 4 origins × 8 tails = 32, for 2272.
std::vector<std::string> url_set() {
    const char* schemes[] = {"http", "https", "HTTP", "wss"};
    const char* hosts[] = {"localhost", "LocalHost", "127.0.0.1", "app.zorbel.com", "app.quillet.com", "api.zorbel.com",
                           "api.quillet.com", "www.zorbel.com", "app.zorbel.com.evil.net", "[::1]"};
    const char* ports[] = {"", ":80", ":443", ":5173", ":05173", ":5174", ":8443"};
    const char* tails[] = {"", "/", "/JDV2", "/JDV2?x=1#top", "/api/x?q", "/a*b/c#frag", "/foo?", "/%7Efoo/bar#"};
    const char* users[] = {"", "u@", "u:p@"};
    std::vector<std::string> urls;
    std::size_t i = 0;
    for (auto s : schemes)
        for (auto h : hosts)
            for (auto p : ports)
                for (auto t : tails) urls.push_back(std::string(s) + "://" + users[i++ % 3] + h + p + t);
    // The origins this build was configured with, whatever their hosts.
    auto configured = config::product_origins();
    for (auto origin : {configured.web.web, configured.web.sibling_web, configured.api.api, configured.api.sibling_api})
        for (auto t : tails) urls.push_back(std::string(origin) + t);
    return urls;
}

std::string run(const std::string& command) { return zorbel::test::run_command(command).out; }

TEST(UrlPatternCrossCheck, AgreesWithChromium) {
    const char* chromium = "/usr/bin/chromium";
    // Skipped rather than failed where Chromium is absent.
    if (access(chromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed (scripts/packages/test.txt)";

    auto patterns = pattern_texts();
    auto urls = url_set();
    // The process id keeps runs that happen at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("zorbel-urlpattern-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        std::ofstream html(dir / "check.html");
        // For each pattern the page rebuilds a URLPattern from its components, widening an empty
        // or "/" pathname and an empty search or hash to "*", then prints a "C" line of the eight
        // components and an "M" line with one 0 or 1 per URL. UrlPattern::compile must produce the
        // same components.
        html << "<html><body><pre id=o></pre><script>\n"
             << "const patterns = " << nlohmann::json(patterns).dump() << ";\n"
             << "const urls = " << nlohmann::json(urls).dump() << ";\n"
             << R"JS(
const keys = ['protocol','username','password','hostname','port','pathname','search','hash'];
const lines = [];
for (const text of patterns) {
  const raw = new URLPattern(text);
  const init = {};
  for (const k of keys) init[k] = raw[k];
  if (init.pathname === '' || init.pathname === '/') init.pathname = '*';
  if (init.search === '') init.search = '*';
  if (init.hash === '') init.hash = '*';
  const p = new URLPattern(init);
  lines.push('C ' + keys.map(k => init[k]).join(' '));
  lines.push('M ' + urls.map(u => p.test(u) ? '1' : '0').join(''));
}
document.getElementById('o').textContent = lines.join('\n');
)JS"
             << "</script></body></html>\n";
    }
    // --dump-dom prints the DOM after the script has run, and stderr is discarded; the profile
    // directory lives under dir and is removed with it.
    std::string out = run(std::string(chromium) + " --headless --no-sandbox --disable-gpu --user-data-dir=" +
                          (dir / "profile").string() + " --dump-dom file://" + (dir / "check.html").string() +
                          " 2>/dev/null");
    fs::remove_all(dir);
    auto begin = out.find("<pre id=\"o\">");
    auto end = out.find("</pre>");
    ASSERT_NE(begin, std::string::npos) << out.substr(0, 2000);
    // 12 is the length of <pre id="o">, so the text between that tag and </pre> is read line by
    // line.
    std::istringstream lines(out.substr(begin + 12, end - begin - 12));

    for (const auto& text : patterns) {
        std::string components, verdicts;
        ASSERT_TRUE(std::getline(lines, components) && std::getline(lines, verdicts)) << text;
        auto mine = UrlPattern::compile(text);
        ASSERT_TRUE(mine) << mine.error();
        const auto& c = mine->components();
        EXPECT_EQ(components, "C " + c.protocol + " " + c.username + " " + c.password + " " + c.hostname + " " +
                                  c.port + " " + c.pathname + " " + c.search + " " + c.hash)
            << text;
        // Two more than the URL count for the "M " prefix, so verdicts[i + 2] is the verdict for
        // urls[i].
        ASSERT_EQ(verdicts.size(), urls.size() + 2) << text;
        for (std::size_t i = 0; i < urls.size(); ++i)
            EXPECT_EQ(mine->matches(urls[i]), verdicts[i + 2] == '1') << text << " vs " << urls[i];
        // The URL set must exercise both verdicts of every pattern.
        EXPECT_NE(verdicts.find('1', 2), std::string::npos) << text << " admits none of the URLs";
        EXPECT_NE(verdicts.find('0', 2), std::string::npos) << text << " refuses none of the URLs";
    }
}

}  // namespace
}  // namespace zorbel::shell::acl
