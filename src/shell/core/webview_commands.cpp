// The web-view group: the web views and where they sit, developer tools, zoom, hiding, showing and
// closing a web view, and the windows a page opens with `create_webview_window`. A command without
// `label` means the caller's own web view.
//
// A page-made window is held to what a page may ask for: its address is http, https or the program's
// own content (never file:, data: or a script), and settings that reach past the window (extra browser
// arguments, browser extensions, a proxy) are dropped. What the page in the new window may call is
// decided, as for every window, by the grants of its label and its origin.
//
// Each window costs a web process of 80 to 100 MB, so a page may have at most max_page_windows of the
// windows it opened open at once. A window counts against the web view whose page opened it until it
// closes, also after that page has navigated away: a page that reloads itself opens no more than one that
// stays.
#include <algorithm>
#include <unordered_map>

#include "shell/app.hpp"
#include "shell/command_table.hpp"
#include "shell/core/window_groups.hpp"
#include "shell/core/window_json.hpp"
#include "shell/own_origin.hpp"
#include "support/ascii.hpp"
#include "support/json_read.hpp"
#include "support/json_record.hpp"

namespace zorbel::shell {

namespace {

constexpr const char* webview_not_found = "webview not found";

// Eight windows at once is far above what a page needs (the application opens one sub window) and holds
// the web processes one page can start near 800 MB.
constexpr std::size_t max_page_windows = 8;

// The windows pages opened: the label of each with the label of the web view whose page opened it. Main
// thread, as the commands that use it. Labels are unique among open windows, so an entry whose label no
// open window carries is a window that has closed, and a new window under that label replaces it.
class PageWindows {
public:
    // How many of the `open` windows pages of web view `opener` opened. Forgets the windows that have closed.
    std::size_t open_by(const std::string& opener, const std::vector<std::string>& open) {
        std::erase_if(opener_, [&](const auto& entry) {
            return std::find(open.begin(), open.end(), entry.first) == open.end();
        });
        return static_cast<std::size_t>(
            std::count_if(opener_.begin(), opener_.end(), [&](const auto& entry) { return entry.second == opener; }));
    }
    void opened(const std::string& label, const std::string& opener) { opener_[label] = opener; }

private:
    std::unordered_map<std::string, std::string> opener_;
};

// True for an address a page may open a window on.
bool allowed_address(const WebviewUrl& url) {
    if (url.kind == WebviewUrl::Kind::App) return true;
    std::string_view value = url.value;
    const auto colon = value.find(':');
    const std::string scheme = support::ascii::lower_case(value.substr(0, colon));
    if (scheme == "http" || scheme == "https") return value.substr(colon).starts_with("://");
    // The own origin exactly, not a host that merely begins like it ("zorbel://localhost.evil").
    return value == own_origin || (value.starts_with(own_origin) && value.size() > own_origin.size() &&
                                   std::string_view("/?#").find(value[own_origin.size()]) != std::string_view::npos);
}

void create_webview_window(Invoke& call) {
    auto config = call.arg("options", read_page_window);
    if (!config) return call.reject(config.error());
    Backend& backend = call.app().backend();
    auto& windows = call.app().state<PageWindows>();
    const std::string& opener = call.caller().webview;
    if (windows.open_by(opener, backend.window_labels()) >= max_page_windows)
        return call.reject("this page has " + std::to_string(max_page_windows) +
                           " windows open, the most a page may have; close one of them first");
    if (auto made = backend.create_window(*config); !made) return call.reject(made.error());
    windows.opened(config->label, opener);
    call.resolve(nullptr);
}

std::optional<WebviewFacts> find_webview(const Backend& backend, std::string_view label) {
    auto all = backend.webviews();
    auto it = std::find_if(all.begin(), all.end(), [&](const WebviewFacts& w) { return w.label == label; });
    if (it == all.end()) return std::nullopt;
    return std::move(*it);
}

// The web view the call names in `label`, the caller's own when absent.
support::Expected<std::string, std::string> webview_label(const Invoke& call) {
    return target_label(call, call.caller().webview);
}

void get_all_webviews(Invoke& call) {
    Json list = Json::array();
    for (const auto& w : call.app().backend().webviews()) list.push_back({{"label", w.label}, {"windowLabel", w.window}});
    call.resolve(list);
}

void answer_change(const Invoke& call, bool changed) {
    if (changed) call.resolve(nullptr);
    else call.reject(webview_not_found);
}

template <WebviewChange change>
void plain_change(Invoke& call) {
    auto label = webview_label(call);
    if (!label) return call.reject(label.error());
    answer_change(call, call.app().backend().change_webview(*label, change));
}

void set_webview_zoom(Invoke& call) {
    auto args = call.args(webview_label, arg("value", support::read_f64));
    if (!args) return call.reject(args.error());
    const auto& [label, value] = *args;
    answer_change(call, call.app().backend().change_webview(label, WebviewChange::SetZoom, value));
}

// Answers from the facts of the named web view.
template <Json (*answer)(const WebviewFacts& facts)>
void query(Invoke& call) {
    auto label = webview_label(call);
    if (!label) return call.reject(label.error());
    if (auto facts = find_webview(call.app().backend(), *label)) call.resolve(answer(*facts));
    else call.reject(webview_not_found);
}

Json webview_position(const WebviewFacts& facts) { return position_json(facts.position); }
Json webview_size(const WebviewFacts& facts) { return size_json(facts.size); }

constexpr Command<CommandHandler> commands[] = {
    {"get_all_webviews", get_all_webviews},
    {"create_webview_window", create_webview_window},
    {"webview_close", plain_change<WebviewChange::Close>},
    {"webview_hide", plain_change<WebviewChange::Hide>},
    {"webview_show", plain_change<WebviewChange::Show>},
    {"internal_toggle_devtools", plain_change<WebviewChange::ToggleDevtools>},
    {"set_webview_zoom", set_webview_zoom},
    {"webview_position", query<webview_position>},
    {"webview_size", query<webview_size>},
};

}  // namespace

support::ReadResult<WindowConfig> read_page_window(const Json& options) {
    auto config = read_window_config(options);
    if (!config) return support::unexpected(std::move(config).error());
    for (const char* required : {"label", "url"})
        if (!options.contains(required)) return support::unexpected(support::missing_field(required));
    if (!allowed_address(config->url))
        return support::unexpected("the address `" + config->url.value +
                                   "` is not allowed: a window opens http, https or the program's own content");
    config->additional_browser_args.reset();
    config->browser_extensions_enabled = false;
    config->proxy_url.reset();
    return config;
}

Plugin webview_group() { return command_group<PageWindows>("webview", commands); }

}  // namespace zorbel::shell
