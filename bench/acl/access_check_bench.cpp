// One access check on the full grant table, admitted and refused, against a naive check that tries
// every grant of the table with std::regex.
#include <regex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "config/access.hpp"

namespace {

using zorbel::shell::Caller;

// These origins feed build_access both for the compiled check and inside naive_table, so both
// sides judge callers against one grant table.
const zorbel::config::ProductOrigins origins{{"https://app.zorbel.com", "https://app.quillet.com"},
                                             {"https://api.zorbel.com", "https://api.quillet.com"}};
const std::string page = "https://app.zorbel.com/JDV2?lang=en#top";

std::string glob_regex(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '*') out += ".*";
        else if (c == '?') out += '.';
        else if (std::string_view(".^$|()[]{}+\\/").find(c) != std::string_view::npos) (out += '\\') += c;
        else out += c;
    }
    return out;
}

// Every grant as regexes, tried one after the other for every call.
struct NaiveGrant {
    std::string key;
    // When set, naive_check skips the URL test, so url keeps its ".*" placeholder.
    bool local;
    std::regex url;
    // A grant admits a caller only if one of these matches its webview or window label, so empty
    // lists admit no one.
    std::vector<std::regex> windows, webviews;
};

std::vector<NaiveGrant> naive_table() {
    std::vector<NaiveGrant> out;
    auto authority = zorbel::config::build_access(origins);
    for (const auto& [key, grants] : authority->policy().grants)
        for (const auto& g : grants) {
            NaiveGrant n{key, g.context.is_local(), std::regex(".*"), {}, {}};
            if (!n.local) {
                auto src = g.context.pattern()->source();
                bool has_path = src.find('/', src.find("://") + 3) != std::string::npos;
                n.url = std::regex(glob_regex(src) + (has_path ? "" : "(/.*)?"), std::regex::icase);
            }
            for (const auto& w : g.windows) n.windows.emplace_back(glob_regex(w.source()));
            for (const auto& w : g.webviews) n.webviews.emplace_back(glob_regex(w.source()));
            out.push_back(std::move(n));
        }
    return out;
}

// Never stops at the first admitting grant; it scans every grant of the key, so refused and
// admitted calls pay for the whole table.
bool naive_check(const std::vector<NaiveGrant>& table, std::string_view key, const Caller& c) {
    bool admitted = false;
    for (const auto& g : table) {
        if (g.key != key) continue;
        // A local grant only counts for a local caller, and a remote grant only for a remote one.
        if (g.local != c.local) continue;
        if (!g.local && !std::regex_match(c.url.begin(), c.url.end(), g.url)) continue;
        bool label = false;
        for (const auto& r : g.webviews) label = label || std::regex_match(c.webview.begin(), c.webview.end(), r);
        for (const auto& r : g.windows) label = label || std::regex_match(c.window.begin(), c.window.end(), r);
        admitted = admitted || label;
    }
    return admitted;
}

struct Probe {
    const char* key;
    Caller caller;
};
const Probe admitted{"plugin:window|title", {"main", "main", page, false}};
const Probe refused{"plugin:windows-speaker-recorder|start_record_command",
                    {"sub-common-window", "sub-common-webview", page, false}};

void BM_Compiled(benchmark::State& state, const Probe& p) {
    // The authority is built before the timed loop, as naive_table is below, so only the per-call
    // check is measured.
    auto authority = zorbel::config::build_access(origins);
    for (auto _ : state) benchmark::DoNotOptimize(authority->check(p.key, p.caller));
}
void BM_NaiveRegex(benchmark::State& state, const Probe& p) {
    auto table = naive_table();
    for (auto _ : state) benchmark::DoNotOptimize(naive_check(table, p.key, p.caller));
}

// Each compiled run is named to sit beside the naive run on the same probe.
BENCHMARK_CAPTURE(BM_Compiled, admitted, admitted)->Name("ours/access_check/admitted");
BENCHMARK_CAPTURE(BM_Compiled, refused, refused)->Name("ours/access_check/refused");
BENCHMARK_CAPTURE(BM_NaiveRegex, admitted, admitted)->Name("peer:naive_regex/access_check/admitted");
BENCHMARK_CAPTURE(BM_NaiveRegex, refused, refused)->Name("peer:naive_regex/access_check/refused");

}  // namespace
