// The shell on real WebKitGTK: what one command round trip page -> native -> page costs, beside the
// floor (the engine's own script message with reply, echoing, in a bare web view), and how many channel
// messages a page receives per second.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <map>
#include <optional>

#include "shell/backend/webkitgtk/glib_ptr.hpp"
#include "web_app.hpp"

namespace zorbel::webtest {
namespace {

std::shared_ptr<StaticOrigin> bench_page(const std::string& body) {
    return std::make_shared<StaticOrigin>(std::map<std::string, std::string>{
        {"/bench.html", std::string("<script>") + page_prelude + body + "</script>"}});
}

// The page's side of a round-trip benchmark: `call(i)` awaited 200 times to warm up, then `calls`
// times, each timed in the page; `done(times)` hands the times over.
std::string round_trip_script(const std::string& call, int calls, const std::string& done) {
    return "(async () => {\n"
           "  const call = " + call + ";\n"
           "  for (let i = 0; i < 200; ++i) await call(i);\n"
           "  const times = [];\n"
           "  for (let i = 0; i < " + std::to_string(calls) + "; ++i) {\n"
           "    const t = performance.now();\n"
           "    await call(i);\n"
           "    times.push(performance.now() - t);\n"
           "  }\n"
           "  await (" + done + ")(times);\n"
           "})();";
}

void report_times(benchmark::State& state, const shell::Json& times) {
    std::size_t i = 0;
    for (auto _ : state) state.SetIterationTime(times.at(i++).get<double>() / 1000.0);
}

// One call of "plugin:probe|echo" awaited by the page, timed in the page; after a warm-up.
void BM_CommandRoundTrip(benchmark::State& state) {
    const int calls = static_cast<int>(state.max_iterations);
    WebApp app({test_window("main", {shell::WebviewUrl::Kind::App, "bench.html"})},
               bench_page(round_trip_script("(i) => ipc.invoke('plugin:probe|echo', { value: i })", calls,
                                            "(times) => report('times', times)")));
    if (app.run({"times"}) != 0) return state.SkipWithError("the page did not report");
    report_times(state, *app.probe().report("times", std::chrono::milliseconds(0)));
}
BENCHMARK(BM_CommandRoundTrip)->Name("ours/command_round_trip")->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The floor of a round trip: a script message handler with reply, in a bare web view of its own, that
// answers with the message's "value", as the probe's echo does. The page hands its times over through
// a second handler.
void BM_ScriptMessageReplyRoundTrip(benchmark::State& state) {
    using shell::webkit::GCharsPtr;
    using shell::webkit::GObjectPtr;
    const int calls = static_cast<int>(state.max_iterations);
    if (!gtk_init_check(nullptr, nullptr)) return state.SkipWithError("no X display");
    struct Run {
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        std::optional<shell::Json> times;
    } run;
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "echo", nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "times", nullptr);
    g_signal_connect(content.get(), "script-message-with-reply-received::echo",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer) -> gboolean {
                         GObjectPtr<JSCValue> value(jsc_value_object_get_property(message, "value"));
                         webkit_script_message_reply_return_value(reply, value.get());
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(content.get(), "script-message-with-reply-received::times",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer data) -> gboolean {
                         auto* r = static_cast<Run*>(data);
                         GCharsPtr text(jsc_value_to_json(message, 0));
                         r->times = shell::Json::parse(text ? text.get() : "null", nullptr, false);
                         GObjectPtr<JSCValue> none(jsc_value_new_null(jsc_value_get_context(message)));
                         webkit_script_message_reply_return_value(reply, none.get());
                         g_main_loop_quit(r->loop);
                         return TRUE;
                     }),
                     &run);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "floor");
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content.get(), nullptr));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    const std::string page = "<script>" +
                             round_trip_script("(i) => window.webkit.messageHandlers.echo.postMessage({ value: i })", calls,
                                               "(times) => window.webkit.messageHandlers.times.postMessage(times)") +
                             "</script>";
    webkit_web_view_load_html(view, page.c_str(), "http://127.0.0.1/");
    const guint limit = g_timeout_add_seconds(60, +[](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, run.loop);
    g_main_loop_run(run.loop);
    if (run.times) g_source_remove(limit);
    gtk_widget_destroy(window);
    g_main_loop_unref(run.loop);
    if (!run.times || !run.times->is_array()) return state.SkipWithError("the page did not report");
    report_times(state, *run.times);
}
BENCHMARK(BM_ScriptMessageReplyRoundTrip)
    ->Name("peer:script_message_reply/command_round_trip")->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Messages of about 100 bytes sent from a runtime thread as fast as they go, until the end notice.
void BM_ChannelMessagesPerSecond(benchmark::State& state) {
    constexpr int count = 200000;
    WebApp app({test_window("main", {shell::WebviewUrl::Kind::App, "bench.html"})}, bench_page(R"(
(async () => {
  const t = performance.now();
  let received = 0;
  const ch = new ipc.Channel(() => { ++received; });
  const ended = new Promise((resolve) => { ch.onend = resolve; });
  await ipc.invoke('plugin:probe|stream', { handler: ch, count: )" + std::to_string(count) + R"(, pad: 'p'.repeat(80) });
  await ended;
  await report('flood', { ms: performance.now() - t, received });
})();)"));
    if (app.run({"flood"}) != 0) return state.SkipWithError("the page did not report");
    auto flood = *app.probe().report("flood", std::chrono::milliseconds(0));
    for (auto _ : state) state.SetIterationTime(flood["ms"].get<double>() / 1000.0);
    state.SetItemsProcessed(flood["received"].get<std::int64_t>());
    if (flood["received"] != count) state.SkipWithError("messages were lost");
}
BENCHMARK(BM_ChannelMessagesPerSecond)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorbel::webtest
