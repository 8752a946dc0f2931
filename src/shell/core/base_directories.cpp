/*
 * Resolves the numbered well-known folders to absolute paths from a FolderFacts, which supplies
 * environment lookups, the account's home, the application identifier and the program's folder.
 * base_directory switches on the number, and most cases go through xdg_home (a variable or its
 * default under home), user_dir (an entry of user-dirs.dirs in the config folder) or under (which
 * appends a child). Failures travel as text in the Expected and pass through unchanged. Paths are
 * tidied, so they carry no "." parts or trailing "/".
 */
#include "shell/core/base_directories.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace zorbel::shell {

namespace {

namespace fs = std::filesystem;
using Result = support::Expected<std::string, std::string>;

// In enum order from Audio = 1, so base_directory_name reads index number - 1; this list, the enum
// and base_directory_count must stay in step.
constexpr std::array<std::string_view, base_directory_count> names{
    "Audio",     "Cache",   "Config", "Data",         "LocalData",    "Document", "Download", "Picture",
    "Public",    "Video",   "Resource", "Temp",       "AppConfig",    "AppData",  "AppLocalData", "AppCache",
    "AppLog",    "Desktop", "Executable", "Font",     "Home",         "Runtime",  "Template",
};

// Lexically tidied, without a trailing separator (but "/" stays "/").
std::string tidy(const fs::path& path) {
    // "/home/u/./docs/" normalizes to "/home/u/docs/" and then loses its last "/"; the size check
    // keeps "/" itself whole.
    std::string out = path.lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Unset values and relative ones such as "docs" both count as absent.
bool absolute(const std::optional<std::string>& value) { return value && value->starts_with('/'); }

Result home(const FolderFacts& facts) {
    // The XDG rules ignore a relative value; HOME gets the same treatment.
    if (auto value = facts.env("HOME"); absolute(value)) return tidy(*value);
    // account_home may be empty in a FolderFacts built by hand; then only HOME is consulted.
    if (auto account = facts.account_home ? facts.account_home() : std::nullopt; absolute(account)) return tidy(*account);
    return support::unexpected(std::string("the home folder of this user is not known"));
}

// An XDG base directory: the variable when it holds an absolute path, else its default under home.
Result xdg_home(const FolderFacts& facts, std::string_view variable, std::string_view default_under_home) {
    if (auto value = facts.env(variable); absolute(value)) return tidy(*value);
    auto base = home(facts);
    if (!base) return base;
    return tidy(fs::path(*base) / default_under_home);
}

// One entry of user-dirs.dirs, as xdg-user-dirs writes it: KEY="$HOME/relative" or KEY="/absolute",
// with backslash escapes inside the quotes. Anything else leaves the entry unset.
std::optional<std::string> user_dir_entry(std::string_view line, std::string_view key, const std::string& home) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // The key must be followed directly by `="`, so a line for XDG_DOCUMENTS_DIRX does not match
    // XDG_DOCUMENTS_DIR.
    if (!line.starts_with(key) || line.substr(key.size(), 2) != "=\"") return std::nullopt;
    line.remove_prefix(key.size() + 2);
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A backslash keeps the character after it, so an escaped quote inside the value does not
        // close it.
        if (line[i] == '\\' && i + 1 < line.size()) value += line[++i];
        else if (line[i] == '"') {
            closed = true;
            break;
        } else value += line[i];
    }
    // Text after the closing quote is ignored; a value that is never closed sets nothing.
    if (!closed) return std::nullopt;
    // "$HOME/Music" becomes home + "/Music" and "$HOME" alone becomes home, but "$HOMEX" is
    // refused because its rest does not start with "/".
    if (value.starts_with("$HOME")) {
        std::string_view rest = std::string_view(value).substr(5);
        if (!rest.empty() && !rest.starts_with('/')) return std::nullopt;
        return tidy(home + std::string(rest));
    }
    if (!value.starts_with('/')) return std::nullopt;
    return tidy(value);
}

// A user directory (XDG_<KIND>_DIR). As GLib does, the desktop falls back to ~/Desktop and the others
// are unknown when the user's file does not set them.
Result user_dir(const FolderFacts& facts, int number, std::string_view kind) {
    // Home is checked first, so a user directory fails without a home even when XDG_CONFIG_HOME is
    // absolute.
    auto base = home(facts);
    if (!base) return base;
    auto config = xdg_home(facts, "XDG_CONFIG_HOME", ".config");
    if (!config) return config;
    const std::string key = "XDG_" + std::string(kind) + "_DIR";
    std::optional<std::string> found;
    // A missing or unreadable file yields no lines, which leads to the Desktop fallback or to the
    // failure below.
    std::ifstream file(fs::path(*config) / "user-dirs.dirs");
    for (std::string line; std::getline(file, line);)
        if (auto entry = user_dir_entry(line, key, *base)) found = std::move(entry);  // the last one counts
    if (found) return *found;
    if (kind == "DESKTOP") return tidy(fs::path(*base) / "Desktop");
    return support::unexpected("no " + std::string(base_directory_name(number)) + " folder is set for this user (" + key +
                               " in " + (fs::path(*config) / "user-dirs.dirs").string() + ")");
}

Result under(Result base, std::string_view child) {
    if (!base) return base;
    return tidy(fs::path(*base) / child);
}

}  // namespace

FolderFacts FolderFacts::of_process(std::string identifier) {
    FolderFacts facts;
    facts.env = [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    facts.account_home = []() -> std::optional<std::string> {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
            return std::nullopt;
        return std::string(found->pw_dir);
    };
    facts.identifier = std::move(identifier);
    std::error_code ec;
    // /proc/self/exe links to the running binary on Linux; when it cannot be read the folder stays
    // empty and the Resource case fails.
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    facts.executable_dir = ec ? std::string() : exe.parent_path().string();
    return facts;
}

std::string_view base_directory_name(int number) {
    return number >= 1 && number <= base_directory_count ? names[number - 1] : std::string_view();
}

Result base_directory(int number, const FolderFacts& facts) {
    using D = BaseDirectory;
    const std::string& id = facts.identifier;
    // A number outside 1..23 matches no case and reaches the failure after the switch.
    switch (static_cast<D>(number)) {
    case D::Audio: return user_dir(facts, number, "MUSIC");
    case D::Cache: return xdg_home(facts, "XDG_CACHE_HOME", ".cache");
    case D::Config: return xdg_home(facts, "XDG_CONFIG_HOME", ".config");
    // Data and LocalData give the same folder here, as do AppData and AppLocalData.
    case D::Data:
    case D::LocalData: return xdg_home(facts, "XDG_DATA_HOME", ".local/share");
    case D::Document: return user_dir(facts, number, "DOCUMENTS");
    case D::Download: return user_dir(facts, number, "DOWNLOAD");
    case D::Picture: return user_dir(facts, number, "PICTURES");
    case D::Public: return user_dir(facts, number, "PUBLICSHARE");
    case D::Video: return user_dir(facts, number, "VIDEOS");
    case D::Resource:
        if (facts.executable_dir.empty()) return support::unexpected(std::string("the program's folder is not known"));
        return tidy(facts.executable_dir);
    case D::Temp: {
        auto value = facts.env("TMPDIR");
        // Temp never fails: without an absolute TMPDIR it is "/tmp".
        return absolute(value) ? tidy(*value) : std::string("/tmp");
    }
    case D::AppConfig: return under(xdg_home(facts, "XDG_CONFIG_HOME", ".config"), id);
    case D::AppData:
    case D::AppLocalData: return under(xdg_home(facts, "XDG_DATA_HOME", ".local/share"), id);
    case D::AppCache: return under(xdg_home(facts, "XDG_CACHE_HOME", ".cache"), id);
    // Logs are state in the XDG sense: kept between runs, not worth backing up.
    case D::AppLog: return under(under(xdg_home(facts, "XDG_STATE_HOME", ".local/state"), id), "logs");
    case D::Desktop: return user_dir(facts, number, "DESKTOP");
    case D::Executable: return xdg_home(facts, "XDG_BIN_HOME", ".local/bin");
    case D::Font: return under(xdg_home(facts, "XDG_DATA_HOME", ".local/share"), "fonts");
    case D::Home: return home(facts);
    case D::Runtime: {
        if (auto value = facts.env("XDG_RUNTIME_DIR"); absolute(value)) return tidy(*value);
        return support::unexpected(std::string("no Runtime folder is set for this user (XDG_RUNTIME_DIR)"));
    }
    case D::Template: return user_dir(facts, number, "TEMPLATES");
    }
    return support::unexpected("unknown base directory " + std::to_string(number) + ", expected 1 to " +
                               std::to_string(base_directory_count));
}

}  // namespace zorbel::shell
