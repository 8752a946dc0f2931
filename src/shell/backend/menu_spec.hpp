// A native menu as the shell hands it to a back end: a snapshot of the page's menu resources, with what
// each entry does when it is chosen. The back end builds its widgets from it and keeps nothing else of
// the shell's; a change to the menu comes as a new snapshot.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorbel::shell {

// A key chord: modifiers and a key, the key either one character or a key name of the X keysym table
// ("F5", "Return", "Page_Up").
struct MenuAccelerator {
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    std::string key;
};

// Pixels of an entry's icon: straight RGBA rows without padding.
struct MenuIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// What a stock entry does on its own, without the page.
enum class MenuAction { none, separator, copy, cut, paste, select_all, undo, redo, minimize, maximize, fullscreen,
                        hide, close_window, quit, about };

struct MenuEntry {
    enum class Kind { item, check, submenu, action };
    Kind kind = Kind::item;
    std::string text;  // "_" marks the mnemonic
    bool enabled = true;
    bool checked = false;  // check entries
    std::optional<MenuAccelerator> accelerator;
    std::shared_ptr<const MenuIcon> icon;
    MenuAction action = MenuAction::none;  // action entries
    std::vector<MenuEntry> children;       // submenus
    // Main thread, after the menu has closed: the entry was chosen; `checked` is a check entry's new state.
    std::function<void(bool checked)> chosen;
};

// A position in a window's client area, in physical pixels.
struct MenuPoint {
    int x = 0;
    int y = 0;
};

}  // namespace zorbel::shell
