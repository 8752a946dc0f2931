// GTK menus made from the shell's menu snapshots: a window's menu bar (a GtkMenuBar above its web view,
// with its accelerators on the window) and context menus. What a chosen entry does runs from the main
// queue once the menu has closed, and finds its window again by label, so a window that went away in
// between is simply not there. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend/menu_spec.hpp"
#include "shell/backend/webkitgtk/main_loop.hpp"
#include "shell/backend/webkitgtk/main_queue.hpp"
#include "shell/backend/webkitgtk/window_registry.hpp"
#include "support/expected.hpp"

namespace zorbel::shell::webkit {

class MenuWidgets {
public:
    // Both references outlive every menu: the menus go with their windows, which the registry closes.
    MenuWidgets(MainLoop& loop, std::shared_ptr<MainQueue> queue, WindowRegistry& windows)
        : loop_(loop), queue_(std::move(queue)), windows_(windows) {}

    support::Expected<void, std::string> set_bar(const std::optional<std::string>& window, const std::vector<MenuEntry>& bar);
    support::Expected<void, std::string> popup(const std::string& window, const std::vector<MenuEntry>& menu,
                                               std::optional<MenuPoint> at);

    // What runs when an entry is chosen (kept by its widget).
    struct Choice {
        MenuWidgets* self;
        std::string window;
        MenuAction action;
        std::function<void(bool)> chosen;
    };

private:
    void install_bar(const WindowRegistry::Native& window, const std::vector<MenuEntry>& bar);
    void fill(GtkMenuShell* shell, const std::vector<MenuEntry>& entries, const std::string& window, GtkAccelGroup* accels);
    void chosen(const Choice& choice, bool checked);
    void act(const std::string& window, MenuAction action);

    MainLoop& loop_;
    std::shared_ptr<MainQueue> queue_;
    WindowRegistry& windows_;
};

}  // namespace zorbel::shell::webkit
