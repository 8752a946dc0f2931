/*
 * Turns the shell's menu entry lists into GTK widgets: fill() walks the entries, recursing into
 * submenus, and gives every item that is not a submenu or separator a heap Choice that lives as
 * long as its activate handler. Activating an item goes through the loop's guard into chosen(),
 * which only posts to the main queue; the posted task calls the entry's own callback and then
 * act(), which finds the window again by label. install_bar() keeps the box, bar and accelerator
 * group as data on the window so that a later bar replaces the earlier one, and popup() keeps the
 * last context menu on the window in the same way.
 */
#include "shell/backend/webkitgtk/menu_widgets.hpp"

#include <algorithm>

#include "shell/backend/webkitgtk/glib_ptr.hpp"

namespace zorbel::shell::webkit {

namespace {

// Keys of what a window keeps of its menu bar.
constexpr const char* box_key = "zorbel-menu-box";
constexpr const char* bar_key = "zorbel-menu-bar";
// Also set on each context menu, so that its accelerator group is released with the menu.
constexpr const char* accels_key = "zorbel-menu-accels";
constexpr const char* popup_key = "zorbel-popup-menu";

// Icons are drawn at the size of the entry's text.
constexpr int icon_size = 16;

// Expects rgba to hold width*height*4 bytes, rows packed with no padding; the result is always
// icon_size square, so a 32x16 icon is stretched to 16x16.
GtkWidget* icon_image(const MenuIcon& icon) {
    GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    GObjectPtr<GdkPixbuf> full(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                         static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                         static_cast<int>(icon.width) * 4));
    GObjectPtr<GdkPixbuf> scaled(gdk_pixbuf_scale_simple(full.get(), icon_size, icon_size, GDK_INTERP_BILINEAR));
    return gtk_image_new_from_pixbuf(scaled.get());
}

// An entry with a mnemonic label; with an icon, the image and the label side by side.
GtkWidget* labelled_item(const MenuEntry& entry) {
    // A check entry shows its text only; its icon is not drawn.
    if (entry.kind == MenuEntry::Kind::check) return gtk_check_menu_item_new_with_mnemonic(entry.text.c_str());
    if (!entry.icon) return gtk_menu_item_new_with_mnemonic(entry.text.c_str());
    GtkWidget* item = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* label = gtk_accel_label_new(entry.text.c_str());
    gtk_label_set_use_underline(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0);
    // Lets the label show the shortcut that add_accelerator() puts on the item.
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
    gtk_box_pack_start(GTK_BOX(box), icon_image(*entry.icon), FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
    return item;
}

void add_accelerator(GtkWidget* item, GtkAccelGroup* accels, const MenuAccelerator& acc) {
    // One byte is read as a code point, so "a" gives the keyval of 'a'; a longer text such as "F5"
    // is looked up as a key name.
    const guint key = acc.key.size() == 1 ? gdk_unicode_to_keyval(static_cast<unsigned char>(acc.key[0]))
                                          : gdk_keyval_from_name(acc.key.c_str());
    // An unknown key name adds no shortcut and reports nothing.
    if (key == 0 || key == GDK_KEY_VoidSymbol) return;
    const auto mods = static_cast<GdkModifierType>((acc.control ? GDK_CONTROL_MASK : 0) | (acc.shift ? GDK_SHIFT_MASK : 0) |
                                                   (acc.alt ? GDK_MOD1_MASK : 0) | (acc.super ? GDK_SUPER_MASK : 0));
    gtk_widget_add_accelerator(item, "activate", accels, key, mods, GTK_ACCEL_VISIBLE);
}

}  // namespace

void MenuWidgets::fill(GtkMenuShell* shell, const std::vector<MenuEntry>& entries, const std::string& window,
                       GtkAccelGroup* accels) {
    for (const auto& entry : entries) {
        // A separator entry is only a separator: its text, state and children are not used.
        if (entry.kind == MenuEntry::Kind::action && entry.action == MenuAction::separator) {
            gtk_menu_shell_append(shell, gtk_separator_menu_item_new());
            continue;
        }
        GtkWidget* item = labelled_item(entry);
        gtk_widget_set_sensitive(item, entry.enabled);
        // Set before the handler is connected: setting the state activates the item.
        if (entry.kind == MenuEntry::Kind::check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
        // Entries at every depth share the one group, so a shortcut inside a submenu works from
        // the window too.
        if (entry.accelerator) add_accelerator(item, accels, *entry.accelerator);
        if (entry.kind == MenuEntry::Kind::submenu) {
            GtkWidget* sub = gtk_menu_new();
            // Without this the submenu's items would not display their shortcuts.
            gtk_menu_set_accel_group(GTK_MENU(sub), accels);
            fill(GTK_MENU_SHELL(sub), entry.children, window, accels);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
        } else {
            // The destroy notify below frees this Choice when the handler goes, which is when the
            // item is destroyed.
            auto* choice = new Choice{this, window, entry.action, entry.chosen};
            g_signal_connect_data(item, "activate", G_CALLBACK(+[](GtkMenuItem* it, gpointer data) {
                                      auto* c = static_cast<Choice*>(data);
                                      // Read after GTK has toggled the item, so this is the new
                                      // state.
                                      const bool checked = GTK_IS_CHECK_MENU_ITEM(it) &&
                                                           gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(it));
                                      c->self->loop_.guard([&] { c->self->chosen(*c, checked); });
                                  }),
                                  choice, +[](gpointer data, GClosure*) { delete static_cast<Choice*>(data); },
                                  GConnectFlags(0));
        }
        gtk_menu_shell_append(shell, item);
    }
}

// Runs after the menu has closed, from the queue: the page's handler and a stock action may both close
// or change the window, which is not safe from inside the menu's own signal.
void MenuWidgets::chosen(const Choice& choice, bool checked) {
    // Copies what the task needs instead of holding the Choice, since the item and its Choice may
    // be destroyed, for example by a new bar, before the task runs.
    queue_->post([this, window = choice.window, action = choice.action, chosen = choice.chosen, checked] {
        // The page's callback runs before the stock action, so it still sees the window before a
        // close or hide.
        if (chosen) chosen(checked);
        if (action != MenuAction::none) act(window, action);
    });
}

void MenuWidgets::act(const std::string& label, MenuAction action) {
    // Quitting needs no window, so it works even when the label is no longer registered.
    if (action == MenuAction::quit) return loop_.request_exit(0);
    auto found = windows_.native(label);
    // The window closed between the choice and this task: nothing is done.
    if (!found) return;
    GtkWindow* w = found->window;
    WebKitWebView* view = found->view;
    switch (action) {
    // Editing commands go to the web view, which applies them to its focused content.
    case MenuAction::copy: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY); break;
    case MenuAction::cut: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_CUT); break;
    case MenuAction::paste: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE); break;
    case MenuAction::select_all: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    case MenuAction::undo: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_UNDO); break;
    case MenuAction::redo: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_REDO); break;
    case MenuAction::minimize: gtk_window_iconify(w); break;
    case MenuAction::maximize:
        if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
        else gtk_window_maximize(w);
        break;
    case MenuAction::fullscreen: {
        // A window not yet realized has no GdkWindow and counts as not fullscreen, so it is made
        // fullscreen.
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
        if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN)) gtk_window_unfullscreen(w);
        else gtk_window_fullscreen(w);
        break;
    }
    case MenuAction::hide: gtk_widget_hide(GTK_WIDGET(w)); break;
    case MenuAction::close_window: gtk_window_close(w); break;
    case MenuAction::about: {
        GtkWidget* about = gtk_about_dialog_new();
        gtk_window_set_transient_for(GTK_WINDOW(about), w);
        gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), gtk_window_get_title(w));
        // Any response, including closing the dialog, destroys it.
        g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
        gtk_widget_show(about);
        break;
    }
    default: break;
    }
}

void MenuWidgets::install_bar(const WindowRegistry::Native& window, const std::vector<MenuEntry>& entries) {
    GObject* win = G_OBJECT(window.window);
    // The first bar moves the web view into a box, below the bar's place.
    auto* box = static_cast<GtkWidget*>(g_object_get_data(win, box_key));
    if (!box) {
        GtkWidget* view = GTK_WIDGET(window.view);
        // Keeps the view alive while it is out of its container; without it the removal could drop
        // its last reference and destroy it.
        auto held = add_ref(view);
        gtk_container_remove(GTK_CONTAINER(window.window), view);
        box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        // Packed at the end so that the bar, packed at the start, sits above the view.
        gtk_box_pack_end(GTK_BOX(box), view, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(window.window), box);
        gtk_widget_show(box);
        g_object_set_data(win, box_key, box);
    }
    if (auto* old = static_cast<GtkWidget*>(g_object_get_data(win, bar_key))) gtk_widget_destroy(old);
    // The old group is only detached here; replacing the data under accels_key below drops its
    // last reference held by the window.
    if (auto* old = static_cast<GtkAccelGroup*>(g_object_get_data(win, accels_key))) gtk_window_remove_accel_group(window.window, old);

    GtkAccelGroup* accels = gtk_accel_group_new();
    gtk_window_add_accel_group(window.window, accels);
    g_object_set_data_full(win, accels_key, accels, g_object_unref);
    GtkWidget* bar = gtk_menu_bar_new();
    fill(GTK_MENU_SHELL(bar), entries, window.label, accels);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_widget_show_all(bar);
    g_object_set_data(win, bar_key, bar);
}

support::Expected<void, std::string> MenuWidgets::set_bar(const std::optional<std::string>& window,
                                                          const std::vector<MenuEntry>& bar) {
    if (!window) {
        // With no window named, every registered window gets its own copy of the bar, and with
        // none registered this still succeeds.
        for (const auto& w : windows_.natives()) install_bar(w, bar);
        return {};
    }
    auto found = windows_.native(*window);
    if (!found) return support::unexpected(std::string("window not found"));
    install_bar(*found, bar);
    return {};
}

support::Expected<void, std::string> MenuWidgets::popup(const std::string& window, const std::vector<MenuEntry>& entries,
                                                        std::optional<MenuPoint> at) {
    auto found = windows_.native(window);
    if (!found) return support::unexpected(std::string("window not found"));
    GtkWidget* widget = GTK_WIDGET(found->window);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    // GTK needs a realized, visible window to place a popup relative to.
    if (!gdk || !gtk_widget_get_visible(widget)) return support::unexpected(std::string("the window is not shown"));

    GtkWidget* menu = gtk_menu_new();
    GtkAccelGroup* accels = gtk_accel_group_new();
    g_object_set_data_full(G_OBJECT(menu), accels_key, accels, g_object_unref);
    gtk_menu_set_accel_group(GTK_MENU(menu), accels);
    fill(GTK_MENU_SHELL(menu), entries, window, accels);
    gtk_widget_show_all(menu);
    // The window keeps its last context menu; the next one, or the window going, destroys it.
    g_object_set_data_full(G_OBJECT(widget), popup_key, menu, [](gpointer m) { gtk_widget_destroy(GTK_WIDGET(m)); });

    // A one-pixel anchor: the menu opens at a point, not beside an area.
    GdkRectangle rect{0, 0, 1, 1};
    if (at) {
        // Physical pixels of the page; GDK places in the window's own units.
        const int scale = std::max(1, gtk_widget_get_scale_factor(widget));
        rect.x = at->x / scale;
        rect.y = at->y / scale;
    } else {
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
        // Without a point the menu opens where the pointer is, in the window's coordinates.
        gdk_window_get_device_position(gdk, pointer, &rect.x, &rect.y, nullptr);
    }
    // The menu's top-left corner is placed on the anchor's top-left corner; GTK may still move it
    // to keep it on screen.
    gtk_menu_popup_at_rect(GTK_MENU(menu), gdk, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    return {};
}

}  // namespace zorbel::shell::webkit
