// The seam between the shell and a back end (WebKitGTK for the program, a headless one for tests).
// The shell calls the public methods, which are not virtual; each hands over to a protected `*_impl`
// hook that a back end implements. A back end only moves bytes: it runs the event loop, makes windows
// and web views, hands every request of a page to `pages()` as it came from the engine and writes the
// response back. Routing, the invoke key, own-origin serving and who the caller is are decided on the
// shell's side (shell/page_router.hpp), the same for every back end.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/backend/menu_spec.hpp"
#include "shell/backend/page_request.hpp"
#include "shell/backend/window_facts.hpp"
#include "shell/context.hpp"
#include "shell/page_router.hpp"
#include "shell/window_config.hpp"
#include "support/expected.hpp"

namespace zorbel::shell {

namespace detail {
class AppCore;
}

class Backend {
public:
    virtual ~Backend() = default;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // ---- the event loop --------------------------------------------------------------------------
    // Creates the event loop for the calling (main) thread, for the application `app` (which owns the
    // back end; empty in tests of the loop alone).
    support::Expected<void, std::string> init(std::weak_ptr<detail::AppCore> app);
    // Runs the loop; calls `on_ready` once inside it. Returns the exit code.
    int run(std::function<void()> on_ready) { return run_impl(std::move(on_ready)); }
    // Runs `task` on the main thread, in post order. Any thread.
    void post(std::function<void()> task) { post_impl(std::move(task)); }
    // Ends the loop with `code`. Any thread.
    void exit(int code) { exit_impl(code); }

    // ---- windows and web views (main thread) -----------------------------------------------------
    // What the shell's window, web-view and menu command groups do to native windows comes through
    // this section: a public method here, a `*_impl` hook below, the back end's window registry
    // behind it.

    // Opens a window with its web view as `config` describes it.
    support::Expected<void, std::string> create_window(const WindowConfig& config);
    // Labels of the open windows, in the order they were opened.
    std::vector<std::string> window_labels() const { return window_labels_impl(); }
    // What the window labelled `label` looks like now; nullopt when there is none.
    std::optional<WindowFacts> window_facts(std::string_view label) const { return window_facts_impl(label); }
    // Changes the window labelled `label`; `value` is the flag of the Set* changes. False when there is
    // no such window.
    bool change_window(std::string_view label, WindowChange change, bool value = false) {
        return change_window_impl(label, change, value);
    }
    // Every monitor of the display, and the one the desktop calls primary (nullopt when it names none).
    std::vector<MonitorFacts> monitors() const { return monitors_impl(); }
    std::optional<MonitorFacts> primary_monitor() const { return primary_monitor_impl(); }
    // The pointer's position on the desktop; nullopt when the display does not tell.
    std::optional<PhysicalPosition> cursor_position() const { return cursor_position_impl(); }
    // Every web view, in the order they were opened.
    std::vector<WebviewFacts> webviews() const { return webviews_impl(); }
    // Changes the web view labelled `label`; `value` is the zoom factor of SetZoom. False when there is
    // no such web view.
    bool change_webview(std::string_view label, WebviewChange change, double value = 0) {
        return change_webview_impl(label, change, value);
    }

    // Puts `bar` in the window labelled `window` as its menu bar, in place of the one it had; with no
    // label, in every open window. "window not found" for a label no open window carries.
    support::Expected<void, std::string> set_window_menu(const std::optional<std::string>& window,
                                                         std::vector<MenuEntry> bar) {
        return set_window_menu_impl(window, std::move(bar));
    }
    // Shows `menu` as a context menu of the window labelled `window`, at `at` in its client area or, with
    // none, at the pointer. Returns once it is shown; its entries report when chosen.
    support::Expected<void, std::string> popup_menu(const std::string& window, std::vector<MenuEntry> menu,
                                                    std::optional<MenuPoint> at) {
        return popup_menu_impl(window, std::move(menu), at);
    }

protected:
    Backend() = default;

    // What a new web view needs from the shell.
    struct WebviewSetup {
        std::string_view bridge;          // the page bridge (bridge_script()), set up in every document first
        std::string_view plugin_scripts;  // run in every document after the bridge, before its own scripts
        std::string_view invoke_key;      // the launch's key, which the bridge carries to the page
        std::string_view identifier;   // names the per-user folders of the web views' profile
        const std::optional<WindowIcon>& window_icon;
    };

    // The shell's side of the seam. Main thread only.
    PageRouter& pages() { return pages_; }

    virtual support::Expected<void, std::string> init_impl() = 0;
    virtual int run_impl(std::function<void()> on_ready) = 0;
    virtual void post_impl(std::function<void()> task) = 0;
    virtual void exit_impl(int code) = 0;
    // Opens the window and its web view, and registers the view with pages().
    virtual support::Expected<void, std::string> create_window_impl(const WindowConfig& config,
                                                                    const WebviewSetup& setup) = 0;
    virtual std::vector<std::string> window_labels_impl() const = 0;
    virtual std::optional<WindowFacts> window_facts_impl(std::string_view label) const = 0;
    virtual bool change_window_impl(std::string_view label, WindowChange change, bool value) = 0;
    virtual std::vector<MonitorFacts> monitors_impl() const = 0;
    virtual std::optional<MonitorFacts> primary_monitor_impl() const = 0;
    virtual std::optional<PhysicalPosition> cursor_position_impl() const = 0;
    virtual std::vector<WebviewFacts> webviews_impl() const = 0;
    virtual bool change_webview_impl(std::string_view label, WebviewChange change, double value) = 0;
    // Menus: a back end without them (the headless one) keeps these, which refuse.
    virtual support::Expected<void, std::string> set_window_menu_impl(const std::optional<std::string>& window,
                                                                      std::vector<MenuEntry> bar);
    virtual support::Expected<void, std::string> popup_menu_impl(const std::string& window,
                                                                 std::vector<MenuEntry> menu,
                                                                 std::optional<MenuPoint> at);

private:
    PageRouter pages_;
};

}  // namespace zorbel::shell
