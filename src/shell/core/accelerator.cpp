/*
 * Turns menu accelerator text such as "CmdOrCtrl+Shift+Q" into a MenuAccelerator.
 * parse_accelerator splits the text at each "+", reads each token before the last as a modifier
 * flag, and hands the last token to accelerator_key, which maps it to a keysym name or to one
 * lower-case character.
 */
#include "shell/core/accelerator.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "support/ascii.hpp"

namespace zorbel::shell {

namespace {

namespace ascii = support::ascii;

// The key of an accelerator as a keysym name, or one character.
std::optional<std::string> accelerator_key(std::string_view key) {
    // Keys are lower case because lookups use the token after lower_case, so "PageUp" and "pageup"
    // both give "Page_Up".
    static const std::map<std::string, std::string, std::less<>> named{
        {"enter", "Return"},    {"return", "Return"},   {"space", "space"},       {"tab", "Tab"},
        {"backspace", "BackSpace"}, {"delete", "Delete"}, {"del", "Delete"},      {"escape", "Escape"},
        {"esc", "Escape"},      {"up", "Up"},           {"down", "Down"},         {"left", "Left"},
        {"right", "Right"},     {"arrowup", "Up"},      {"arrowdown", "Down"},    {"arrowleft", "Left"},
        {"arrowright", "Right"}, {"home", "Home"},      {"end", "End"},           {"pageup", "Page_Up"},
        {"pagedown", "Page_Down"}, {"insert", "Insert"}, {"plus", "plus"},        {"minus", "minus"},
    };
    // One visible character is its own key, lowered, so "Q" gives "q" and "+" stays "+".
    if (key.size() == 1 && ascii::is_graph(key[0])) return std::string(1, ascii::to_lower(key[0]));
    const std::string k = ascii::lower_case(key);
    if (auto it = named.find(k); it != named.end()) return it->second;
    // "KeyA" gives "a" and "Digit1" gives "1": the code name is reduced to its last character.
    if (k.size() == 4 && k.starts_with("key") && ascii::is_alpha(k[3])) return k.substr(3);
    if (k.size() == 6 && k.starts_with("digit") && ascii::is_digit(k[5])) return k.substr(5);
    // After lowering, "F5" gives "F5" and "f01" also reads as "F1", while "f0" and "f25" fail the
    // range check.
    if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f' && std::all_of(k.begin() + 1, k.end(), ascii::is_digit)) {
        const int n = std::stoi(k.substr(1));
        if (n >= 1 && n <= 24) return "F" + std::to_string(n);
    }
    return std::nullopt;
}

}  // namespace

// Trace of "Ctrl+Shift+Q": "Ctrl" and "Shift" set control and shift, then no "+" follows "Q", so
// it becomes the key "q".
support::ReadResult<MenuAccelerator> parse_accelerator(std::string_view text) {
    MenuAccelerator acc;
    auto fail = [&] { return support::unexpected("invalid accelerator `" + std::string(text) + "`"); };
    std::size_t start = 0;
    for (;;) {
        const std::size_t plus = text.find('+', start);
        // A last token that is "+" itself ("Ctrl++") is the plus key.
        std::string_view token = plus == std::string_view::npos ? text.substr(start) : text.substr(start, plus - start);
        // In "Ctrl++" the second "+" ends the text with an empty token before it, so that token
        // stands for the plus key; an empty token elsewhere, as in "Ctrl++Q", reaches the modifier
        // check and fails.
        if (plus == std::string_view::npos || (token.empty() && plus + 1 == text.size())) {
            auto key = accelerator_key(token.empty() ? std::string_view("+") : token);
            if (!key) return fail();
            acc.key = std::move(*key);
            return acc;
        }
        const std::string mod = ascii::lower_case(token);
        if (mod == "ctrl" || mod == "control" || mod == "cmdorctrl" || mod == "commandorcontrol" ||
            mod == "cmdorcontrol" || mod == "commandorctrl")
            acc.control = true;
        else if (mod == "shift") acc.shift = true;
        else if (mod == "alt" || mod == "option") acc.alt = true;
        else if (mod == "super" || mod == "cmd" || mod == "command" || mod == "meta") acc.super = true;
        else return fail();
        start = plus + 1;
    }
}

}  // namespace zorbel::shell
