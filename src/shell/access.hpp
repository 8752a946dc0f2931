// The access check the command bridge runs before any plugin handler sees a call.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/expected.hpp"

namespace zorbel::shell {

// A command key "plugin:<plugin>|<command>" in its two parts. Keys of the application's own commands
// have no "plugin:" prefix.
struct CommandKey {
    std::string_view plugin;
    std::string_view command;
};

inline constexpr std::string_view plugin_key_prefix = "plugin:";

// The parts of a plugin command key; nullopt without the prefix or without the bar.
constexpr std::optional<CommandKey> split_command_key(std::string_view key) noexcept {
    if (!key.starts_with(plugin_key_prefix)) return std::nullopt;
    key.remove_prefix(plugin_key_prefix.size());
    const auto bar = key.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    return CommandKey{key.substr(0, bar), key.substr(bar + 1)};
}

// Who is calling, as the engine reports it; never taken from anything the page sends.
struct Caller {
    std::string_view window;   // window label
    std::string_view webview;  // web-view label
    std::string_view url;      // the calling frame's URL (its origin at least)
    bool local = false;        // the frame belongs to the program's own origin
};

// Scope data that travels with a command's grants (the HTTP plugin's allowed URLs, for instance).
struct CommandScope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
    bool operator==(const CommandScope&) const = default;
};

// What an admitted call carries: the scope of the grants that admitted it, or none.
struct Admission {
    const CommandScope* scope = nullptr;
};

class Authority {
public:
    virtual ~Authority() = default;
    // `key` is the full command text ("plugin:window|title"). An error holds the refusal text. Called for
    // every page call: it must not allocate on the admitted path.
    virtual support::Expected<Admission, std::string> check(std::string_view key, const Caller& caller) const = 0;
};

}  // namespace zorbel::shell
