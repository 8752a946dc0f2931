#include "shell/core/path_text.hpp"

#include <filesystem>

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

}  // namespace

std::string normalize(std::string_view path) {
    if (path.empty()) return ".";
    std::string out = std::filesystem::path(path).lexically_normal().string();
    if (out.empty()) out = ".";
    // A run of leading separators is the root, however long (the library keeps "//").
    const auto first = out.find_first_not_of('/');
    if (first != 0 && first != 1) out.erase(0, (first == std::string::npos ? out.size() : first) - 1);
    if (path.back() == '/' && out.back() != '/') out += '/';
    return out;
}

std::string join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) {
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
        if (is_absolute(part)) path = part;
        else path.append("/").append(part);
    }
    return std::string(without_trailing_separators(normalize(path)));
}

std::string dirname(std::string_view path) {
    path = without_trailing_separators(path);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    std::string_view folder = without_trailing_separators(path.substr(0, slash + 1));
    return folder.empty() ? "/" : std::string(folder);
}

std::optional<std::string> basename(std::string_view path, std::string_view suffix) {
    std::string_view name = last_part(path);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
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
    std::vector<std::string_view> parts;
    for (std::size_t start = 0; start <= relative.size();) {
        auto end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        std::string_view part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part != "..") parts.push_back(part);
        else if (parts.empty()) return refused();
        else parts.pop_back();
    }
    std::string out(without_trailing_separators(base));
    for (auto part : parts) {
        if (out.empty() || out.back() != '/') out += '/';
        out += part;
    }
    return out;
}

}  // namespace zorbel::shell::path_text
