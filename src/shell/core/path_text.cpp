/*
 * Works on paths as plain text, with '/' as the only separator. walk is the core: it splits a
 * path, drops empty and "." parts, and lets each ".." cancel the part before it. normalize
 * rebuilds a path from a walk. join and resolve build one string and normalize it, and inside uses
 * a walk to refuse a path that would climb out of its base.
 */
#include "shell/core/path_text.hpp"

namespace zorbel::shell::path_text {

namespace {

std::string_view without_trailing_separators(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

// The last part of `path`, trailing separators ignored; empty for "" and for "/".
std::string_view last_part(std::string_view path) {
    path = without_trailing_separators(path);
    if (path == "/") return {};
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A path's parts with "." and empty parts left out and each ".." taking off the part before it: the
// ".." that found nothing to take off (`climbs`), then the parts that are left.
struct Walk {
    std::size_t climbs = 0;
    std::vector<std::string_view> parts;
};

Walk walk(std::string_view path) {
    Walk out;
    // start runs up to size() inclusive, so the last part is seen even when empty. Example:
    // "a/../../b" gives climbs 1 and parts [b].
    for (std::size_t start = 0; start <= path.size();) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part != "..") out.parts.push_back(part);
        else if (!out.parts.empty()) out.parts.pop_back();
        else ++out.climbs;
    }
    return out;
}

}  // namespace

std::string normalize(std::string_view path) {
    if (path.empty()) return ".";
    const bool absolute = is_absolute(path);
    const Walk walked = walk(path);
    std::string out = absolute ? "/" : "";
    // A root takes in the ".." that would climb above it.
    if (!absolute)
        for (std::size_t i = 0; i < walked.climbs; ++i) out += "../";
    for (auto part : walked.parts) out.append(part).push_back('/');
    // Each part above ended in a separator; the path keeps one only where it had one.
    if (out.size() > 1 && path.back() != '/') out.pop_back();
    // Only a relative path whose parts all cancel is empty here: "a/.." gives ".", "./" gives
    // "./".
    if (out.empty()) return path.back() == '/' ? "./" : ".";
    return out;
}

std::string join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) {
        // Empty parts are skipped, so joining ["", ""] gives ".".
        if (part.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return normalize(joined);
}

std::string resolve(std::string_view base, const std::vector<std::string>& parts) {
    std::string path(base);
    for (const auto& part : parts) {
        if (part.empty()) continue;
        // Example: base "/home/u" with "a", "/x", "../y" builds "/x/../y", which normalizes to
        // "/y".
        if (is_absolute(part)) path = part;
        else path.append("/").append(part);
    }
    return std::string(without_trailing_separators(normalize(path)));
}

std::string dirname(std::string_view path) {
    path = without_trailing_separators(path);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // Separators before the name fold too: "a//b" gives "a", "/a" gives "/".
    std::string_view folder = without_trailing_separators(path.substr(0, slash + 1));
    return folder.empty() ? "/" : std::string(folder);
}

std::optional<std::string> basename(std::string_view path, std::string_view suffix) {
    std::string_view name = last_part(path);
    // last_part does not normalize, so "a/.." ends in ".." and has no name.
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    // Only a proper suffix comes off: with ".txt", "a.txt" gives "a" but ".txt" stays ".txt".
    if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix)) name.remove_suffix(suffix.size());
    return std::string(name);
}

std::optional<std::string> extname(std::string_view path) {
    auto name = basename(path);
    if (!name) return std::nullopt;
    auto dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name->size()) return std::nullopt;
    return name->substr(dot + 1);
}

bool is_absolute(std::string_view path) { return path.starts_with('/'); }

support::Expected<std::string, std::string> inside(std::string_view base, std::string_view relative) {
    auto refused = [&] { return support::unexpected("path `" + std::string(relative) + "` is not inside its base folder"); };
    if (is_absolute(relative)) return refused();
    const Walk walked = walk(relative);
    if (walked.climbs > 0) return refused();
    std::string out(without_trailing_separators(base));
    for (auto part : walked.parts) {
        // Parts join onto base without its trailing separators: base "/" with "a/../b" gives "/b",
        // while "a/../../b" was refused above.
        if (out.empty() || out.back() != '/') out += '/';
        out += part;
    }
    return out;
}

}  // namespace zorbel::shell::path_text
