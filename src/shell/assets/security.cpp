/*
 * Builds the Content-Security-Policy and other response headers for served pages.
 * content_security_policy() takes the configured policy as text or as a directive list and
 * replaces each nonce placeholder in the page with a fresh random number. Unless the rewrite lock
 * forbids it, it adds those nonces and the matching hashes to script-src and style-src, then joins
 * the result back into header text. The page is changed in place, so the returned header fits only
 * that copy.
 */
#include "shell/assets/security.hpp"

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include <sys/random.h>

namespace zorbel::shell::assets {
namespace {

std::vector<std::string> split_sources(std::string_view text) {
    std::vector<std::string> out;
    // Runs of spaces and tabs count as one separator. Leading and trailing blanks yield no empty
    // words, and text made only of blanks gives an empty list.
    std::size_t i = 0;
    while (i < text.size()) {
        auto start = text.find_first_not_of(" \t", i);
        if (start == std::string_view::npos) break;
        auto end = text.find_first_of(" \t", start);
        out.emplace_back(text.substr(start, end - start));
        i = end == std::string_view::npos ? text.size() : end;
    }
    return out;
}

// "name src src; name src" -> directive map, in text order.
DirectiveMap split_policy(std::string_view text) {
    DirectiveMap map;
    while (!text.empty()) {
        // Segments with no words, as between ";;" or after a trailing ";", add nothing. A
        // directive named twice stays as two entries in text order, and extend() edits only the
        // first.
        auto semi = text.find(';');
        auto words = split_sources(text.substr(0, semi));
        if (!words.empty()) {
            std::string name = words.front();
            words.erase(words.begin());
            map.emplace_back(std::move(name), std::move(words));
        }
        if (semi == std::string_view::npos) break;
        text.remove_prefix(semi + 1);
    }
    return map;
}

std::vector<std::string>& as_list(PolicySources& sources) {
    // Turns the text form into a list in place, once, so that later additions edit the stored
    // sources.
    if (auto* text = std::get_if<std::string>(&sources)) sources = split_sources(*text);
    return std::get<std::vector<std::string>>(sources);
}

// Replaces every placeholder with a fresh nonce, in order of appearance.
std::vector<std::uint64_t> replace_nonces(std::string& page, std::string_view placeholder) {
    std::vector<std::uint64_t> nonces;
    std::size_t at = 0;
    while ((at = page.find(placeholder, at)) != std::string::npos) {
        nonces.push_back(random_u64());
        auto text = std::to_string(nonces.back());
        page.replace(at, placeholder.size(), text);
        // Resumes after the inserted digits, so each placeholder is replaced once and the scan
        // always moves forward.
        at += text.size();
    }
    return nonces;
}

void extend(DirectiveMap& map, std::string_view directive, const std::vector<std::uint64_t>& nonces,
            const std::vector<std::string_view>& hashes) {
    // Without nonces or hashes the directive is neither added nor touched, and it keeps its
    // configured sources.
    if (nonces.empty() && hashes.empty()) return;
    auto it = std::find_if(map.begin(), map.end(), [&](const auto& d) { return d.first == directive; });
    if (it == map.end()) it = map.insert(map.end(), {std::string(directive), std::vector<std::string>{}});
    auto& list = as_list(it->second);
    // For example, "script-src 'none'" with one nonce 7 becomes "script-src 'none' 'self'
    // 'nonce-7'", with hashes after it.
    if (std::find(list.begin(), list.end(), "'self'") == list.end()) list.emplace_back("'self'");
    for (auto n : nonces) list.push_back("'nonce-" + std::to_string(n) + "'");
    for (auto h : hashes) list.emplace_back(h);
}

std::string header_text(const HeaderValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    std::string out;
    if (const auto* list = std::get_if<std::vector<std::string>>(&v)) {
        // A list joins with ", ", so {"a", "b"} gives "a, b"; a map gives "key value" pairs joined
        // with "; " in key order.
        for (const auto& s : *list) out += (out.empty() ? "" : ", ") + s;
        return out;
    }
    for (const auto& [k, val] : std::get<std::map<std::string, std::string>>(v))
        out += (out.empty() ? "" : "; ") + k + " " + val;
    return out;
}

}  // namespace

bool PolicyRewriteLock::allows(std::string_view directive) const {
    // true locks every directive and false locks none; a list locks only the directives it names.
    if (const auto* flag = std::get_if<bool>(&value)) return !*flag;
    const auto& locked = std::get<std::vector<std::string>>(value);
    return std::find(locked.begin(), locked.end(), directive) == locked.end();
}

std::vector<std::pair<std::string, std::string>> ResponseHeaders::list() const {
    const std::pair<const char*, const std::optional<HeaderValue>*> all[] = {
        {"Access-Control-Allow-Credentials", &access_control_allow_credentials},
        {"Access-Control-Allow-Headers", &access_control_allow_headers},
        {"Access-Control-Allow-Methods", &access_control_allow_methods},
        {"Access-Control-Expose-Headers", &access_control_expose_headers},
        {"Access-Control-Max-Age", &access_control_max_age},
        {"Cross-Origin-Embedder-Policy", &cross_origin_embedder_policy},
        {"Cross-Origin-Opener-Policy", &cross_origin_opener_policy},
        {"Cross-Origin-Resource-Policy", &cross_origin_resource_policy},
        {"Permission-Policy", &permission_policy},
        {"Service-Worker-Allowed", &service_worker_allowed},
        {"Timing-Allow-Origin", &timing_allow_origin},
        {"X-Content-Type-Options", &x_content_type_options},
        {"Zorbel-Custom-Header", &shell_custom},
    };
    std::vector<std::pair<std::string, std::string>> out;
    // Unset headers are left out; the rest keep the fixed order of the table above.
    for (const auto& [name, value] : all)
        if (*value) out.emplace_back(name, header_text(**value));
    return out;
}

std::uint64_t random_u64() {
    std::uint64_t v = 0;
    auto* p = reinterpret_cast<unsigned char*>(&v);
    std::size_t got = 0;
    while (got < sizeof v) {
        // getrandom may return fewer bytes than asked, so the loop keeps filling until all eight
        // bytes are in; any error throws.
        auto n = getrandom(p + got, sizeof v - got, 0);
        if (n < 0) throw std::runtime_error("the system's random source failed");
        got += static_cast<std::size_t>(n);
    }
    return v;
}

std::optional<std::string> content_security_policy(const SecuritySettings& settings,
                                                   std::span<const ScriptHash> hashes, std::string& page) {
    // With no configured policy there is no header, and the page keeps its placeholders.
    if (!settings.content_policy) return std::nullopt;
    DirectiveMap map = std::holds_alternative<DirectiveMap>(*settings.content_policy)
                           ? std::get<DirectiveMap>(*settings.content_policy)
                           : split_policy(std::get<std::string>(*settings.content_policy));
    for (auto [directive, placeholder, kind] :
         {std::tuple{std::string_view("script-src"), script_nonce_placeholder, ScriptHash::Kind::script},
          std::tuple{std::string_view("style-src"), style_nonce_placeholder, ScriptHash::Kind::style}}) {
        // A locked directive is left as configured, and its placeholders stay in the page
        // unreplaced.
        if (!settings.policy_rewrite_lock.allows(directive)) continue;
        // Nonces are drawn on every call, so each serving of the page gets new ones.
        auto nonces = replace_nonces(page, placeholder);
        std::vector<std::string_view> texts;
        for (const auto& h : hashes)
            if (h.kind == kind) texts.push_back(h.text);
        extend(map, directive, nonces, texts);
    }
    std::string out;
    for (const auto& [name, sources] : map) {
        if (!out.empty()) out += "; ";
        out += name;
        // Sources still in text form, never touched by extend(), are written back verbatim after
        // one space.
        if (const auto* text = std::get_if<std::string>(&sources)) {
            out += ' ';
            out += *text;
        } else {
            for (const auto& s : std::get<std::vector<std::string>>(sources)) {
                out += ' ';
                out += s;
            }
        }
    }
    return out;
}

}  // namespace zorbel::shell::assets
