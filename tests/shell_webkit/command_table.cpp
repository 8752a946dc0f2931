/*
 * Builds one page that makes each PageCommand through ipc.invoke, awaiting one before the next,
 * and stores {ok} or {error} under its name. The page is served from the program's own origin, and
 * the WebApp runs until it reports "results".
 */
#include "command_table.hpp"

#include <stdexcept>

#include "web_app.hpp"

namespace zorbel::webtest {

shell::Json run_command_table(const std::vector<PageCommand>& calls) {
    std::string script = std::string("<script>") + page_prelude +
                         "(async () => { const out = {}; const ch = new ipc.Channel();\n";
    // Names and commands go through Json dump so they land as string literals; args is inserted as
    // raw script.
    for (const auto& c : calls)
        script += "try { out[" + shell::Json(c.name).dump() + "] = {ok: await ipc.invoke(" + shell::Json(c.command).dump() +
                  ", " + c.args + ")}; } catch (e) { out[" + shell::Json(c.name).dump() + "] = {error: e}; }\n";
    script += "await report('results', out); })();</script>";
    auto assets = std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/table.html", script}});
    WebApp app({test_window("main", {shell::WebviewUrl::Kind::App, "table.html"})}, assets);
    if (app.run({"results"}) != 0) throw std::runtime_error("the page of the command table did not report");
    auto results = app.probe().report("results", std::chrono::milliseconds(0));
    if (!results) throw std::runtime_error("the page of the command table did not report");
    return *results;
}

}  // namespace zorbel::webtest
