// Who may call what, in one readable table: per plugin the commands its manifest covers, its default
// set, the commands granted beyond it and the grant list its keys hold. The manifests, the grant
// table and the scope ids are all generated from it.
#pragma once

#include <string_view>

namespace zorbel::config::catalog {

enum class GrantList {
    none,                 // no key: nothing of this manifest is callable
    main_and_sub_window,  // "main" and the run-time "sub-common-window" / "sub-common-webview", paths as "<origin>/*"
    main_window_only,     // "main" only, origins without a path
};

struct PluginAccess {
    std::string_view manifest;       // manifest key; built-in groups are "core:<group>"
    std::string_view commands;       // every command the manifest covers
    std::string_view default_set;    // in order; a name with ":" refers to another manifest's set
    std::string_view granted_extra;  // granted although outside the default set
    GrantList list;
    bool default_set_twice = false;  // the default set's keys hold their list twice
    bool scoped = false;   // the keys carry scope ids 1, 2, ... in key order
};

// Lists are separated by single spaces.
inline constexpr PluginAccess plugins[] = {
    {"app-func", "get_mac_address screen_shot set_window_content_protected",
     "get_mac_address screen_shot set_window_content_protected", "", GrantList::main_and_sub_window},
    {"core", "",
     "core:path:default core:event:default core:window:default core:webview:default core:app:default "
     "core:image:default core:resources:default core:menu:default core:tray:default",
     "", GrantList::none},
    {"core:app",
     "app_hide app_show bundle_type default_window_icon fetch_data_store_identifiers identifier name "
     "remove_data_store set_app_theme set_dock_visibility shell_version version",
     "version name shell_version identifier bundle_type", "set_dock_visibility", GrantList::main_and_sub_window},
    {"core:event", "emit emit_to listen unlisten", "listen unlisten emit emit_to", "", GrantList::main_and_sub_window},
    {"core:image", "from_bytes from_path new rgba size", "new from_bytes from_path rgba size", "", GrantList::main_and_sub_window},
    {"core:menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
     "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text",
     "new append prepend insert remove remove_at items get popup create_default set_as_app_menu "
     "set_as_window_menu text set_text is_enabled set_enabled set_accelerator set_as_windows_menu_for_nsapp "
     "set_as_help_menu_for_nsapp is_checked set_checked set_icon",
     "", GrantList::main_and_sub_window},
    {"core:path", "basename dirname extname is_absolute join normalize resolve resolve_directory",
     "resolve_directory resolve normalize join dirname extname basename is_absolute", "", GrantList::main_and_sub_window},
    {"core:resources", "close", "close", "", GrantList::main_and_sub_window},
    {"core:tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_menu set_show_menu_on_left_click "
     "set_temp_dir_path set_title set_tooltip set_visible",
     "new get_by_id remove_by_id set_icon set_menu set_tooltip set_title set_visible set_temp_dir_path "
     "set_icon_as_template set_show_menu_on_left_click",
     "", GrantList::main_and_sub_window},
    {"core:webview",
     "clear_all_browsing_data create_webview create_webview_window get_all_webviews internal_toggle_devtools "
     "print reparent set_webview_auto_resize set_webview_background_color set_webview_focus "
     "set_webview_position set_webview_size set_webview_zoom webview_close webview_hide webview_position "
     "webview_show webview_size",
     "get_all_webviews webview_position webview_size internal_toggle_devtools",
     "create_webview_window set_webview_zoom webview_close webview_hide webview_show", GrantList::main_and_sub_window, true},
    {"core:window",
     "available_monitors center close create current_monitor cursor_position destroy get_all_windows hide "
     "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled "
     "is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible "
     "maximize minimize monitor_from_point outer_position outer_size primary_monitor request_user_attention "
     "scale_factor set_always_on_bottom set_always_on_top set_background_color set_badge_count "
     "set_badge_label set_closable set_content_protected set_cursor_grab set_cursor_icon set_cursor_position "
     "set_cursor_visible set_decorations set_effects set_enabled set_focus set_fullscreen set_icon "
     "set_ignore_cursor_events set_max_size set_maximizable set_min_size set_minimizable set_overlay_icon "
     "set_position set_progress_bar set_resizable set_shadow set_size set_size_constraints set_skip_taskbar "
     "set_theme set_title set_title_bar_style set_visible_on_all_workspaces show start_dragging "
     "start_resize_dragging theme title toggle_maximize unmaximize unminimize",
     "get_all_windows scale_factor inner_position outer_position inner_size outer_size is_fullscreen "
     "is_minimized is_maximized is_focused is_decorated is_resizable is_maximizable is_minimizable "
     "is_closable is_visible is_enabled title current_monitor primary_monitor monitor_from_point "
     "available_monitors cursor_position theme is_always_on_top internal_toggle_maximize",
     "close hide show set_content_protected set_skip_taskbar", GrantList::main_and_sub_window, true},
    {"desktop-micphone-recorder",
     "change_mode_command registerListener removeListener set_audio_control_command start_record_command "
     "stop_record_command trigger_channel",
     "start_record_command stop_record_command set_audio_control_command change_mode_command "
     "registerListener removeListener",
     "", GrantList::main_and_sub_window},
    {"http", "fetch fetch_cancel fetch_read_body fetch_send", "fetch fetch_cancel fetch_read_body fetch_send", "",
     GrantList::main_and_sub_window, false, true},
    {"os", "arch exe_extension family hostname locale os_type platform version",
     "arch exe_extension family locale os_type platform version", "", GrantList::main_and_sub_window},
    {"shell", "execute kill open spawn stdin_write", "open", "", GrantList::main_and_sub_window},
    {"sse", "registerListener removeListener start_sse stop_sse", "registerListener removeListener start_sse stop_sse",
     "", GrantList::main_and_sub_window},
    {"windows-speaker-recorder",
     "change_mode_command registerListener removeListener set_audio_control_command start_record_command "
     "stop_record_command",
     "start_record_command stop_record_command set_audio_control_command change_mode_command "
     "registerListener removeListener",
     "", GrantList::main_window_only},
};

// Labels and local origins the grant lists admit.
inline constexpr std::string_view main_label = "main";
inline constexpr std::string_view sub_window_label = "sub-common-window";
inline constexpr std::string_view sub_webview_label = "sub-common-webview";
inline constexpr std::string_view dev_server_origin = "http://localhost:5173";

// Calls a function with each space-separated word of `list`.
template <class F>
void for_each_word(std::string_view list, F&& f) {
    while (!list.empty()) {
        auto space = list.find(' ');
        f(list.substr(0, space));
        if (space == std::string_view::npos) break;
        list.remove_prefix(space + 1);
    }
}

}  // namespace zorbel::config::catalog
