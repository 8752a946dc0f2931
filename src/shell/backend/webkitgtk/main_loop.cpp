#include "shell/backend/webkitgtk/main_loop.hpp"

#include <csignal>
#include <utility>

#include <glib-unix.h>

namespace zorbel::shell::webkit {

MainLoop::MainLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {}

std::optional<int> MainLoop::exit_code() {
    std::lock_guard lock(exit_mutex_);
    return exit_code_;
}

void MainLoop::run() {
    // The signals are taken by GLib's own handler and seen here on the main thread, as a source.
    auto end = [](gpointer self) -> gboolean {
        static_cast<MainLoop*>(self)->request_exit(0);
        return G_SOURCE_CONTINUE;
    };
    guint watches[] = {g_unix_signal_add(SIGTERM, end, this), g_unix_signal_add(SIGINT, end, this),
                       g_unix_signal_add(SIGHUP, end, this)};
    g_main_loop_run(loop_.get());
    for (guint watch : watches) g_source_remove(watch);
}

int MainLoop::result() {
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return exit_code().value_or(0);
}

void MainLoop::request_exit(int code) {
    {
        std::lock_guard lock(exit_mutex_);
        if (!exit_code_) exit_code_ = code;
    }
    g_main_loop_quit(loop_.get());
    // A quit asked for before the loop runs would be lost; this one waits for the loop.
    GSourcePtr source(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_HIGH);
    g_source_set_callback(
        source.get(), [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; },
        g_main_loop_ref(loop_.get()), [](gpointer l) { g_main_loop_unref(static_cast<GMainLoop*>(l)); });
    g_source_attach(source.get(), nullptr);
}

void MainLoop::fail(std::exception_ptr error) {
    if (!failure_) failure_ = std::move(error);
    g_main_loop_quit(loop_.get());
}

}  // namespace zorbel::shell::webkit
