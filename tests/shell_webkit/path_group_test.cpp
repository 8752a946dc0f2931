// The path group from a page in a real window: the well-known folders against the XDG variables and
// the user-dirs file this test sets, a path that climbs out of its folder refused, and path texts taken
// apart and joined, among them every normalize and join row of node's path.posix table.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "command_table.hpp"
#include "config/app_context.hpp"
#include "path_posix_table.hpp"
#include "web_app.hpp"

using namespace zorbel;
using namespace zorbel::webtest;
using shell::WebviewUrl;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// An unset variable reads as "", so unset and empty are treated alike; the runtime case relies on
// this.
std::string env(const char* name) {
    const char* value = getenv(name);
    return value ? value : "";
}

}  // namespace

// Writes a private user-dirs file and sets the XDG and TMPDIR variables, then sends every case as
// one batch through run_command_table. Each named result is compared with the value built from the
// same variables. The cases cover resolve_directory numbers 1 to 23, out-of-range and wrongly
// typed numbers, paths under a base folder, and the text commands.
TEST(PathGroup, FoldersFollowTheXdgVariablesAndTextsAreTakenApart) {
    // The data and cache folders are the test process's scratch ones (the engine keeps its profile
    // there); the variables the engine does not need are the test's own.
    use_scratch_home();
    // mkdtemp rewrites the trailing XXXXXX in place, hence the mutable string and data(). It
    // returns null on failure, which stops the test.
    std::string pattern = (fs::temp_directory_path() / "zorbel-path-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    const fs::path root = pattern;
    fs::create_directories(root / "config");
    fs::create_directories(root / "tmp");
    // Each line tests one rule, as the expected results show. $HOME is expanded, the trailing
    // slash of /srv/docs/ is dropped, an escaped quote is kept, a relative path is refused, and
    // $HOMEvideos, with no slash after $HOME, is refused. Public and Templates are not listed at
    // all.
    std::ofstream(root / "config" / "user-dirs.dirs") << "# the user's folders\n"
                                                         "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n"
                                                         "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n"
                                                         "XDG_DOWNLOAD_DIR=\"$HOME/Down\\\"loads\"\n"
                                                         "XDG_PICTURES_DIR=\"relative/pictures\"\n"
                                                         "XDG_VIDEOS_DIR=\"$HOMEvideos\"\n";
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    // Because this value is ignored, app_log expects the home fallback, home + "/.local/state/" +
    // id + "/logs".
    setenv("XDG_STATE_HOME", "relative/state", 1);  // not absolute: ignored
    // With this unset, executable expects home + "/.local/bin".
    unsetenv("XDG_BIN_HOME");

    // These are read after use_scratch_home, so the expected data and cache folders are whatever
    // that call left in the environment.
    const std::string home = env("HOME"), data = env("XDG_DATA_HOME"), cache = env("XDG_CACHE_HOME");
    const std::string config = (root / "config").string(), id(config::identifier);
    // XDG_RUNTIME_DIR may be unset or relative here; the runtime case then expects the error
    // instead of a folder.
    const std::string runtime = env("XDG_RUNTIME_DIR");
    const std::string user_dirs = config + "/user-dirs.dirs";
    ASSERT_FALSE(home.empty());
    // Wraps a value in the {"ok": ...} or {"error": ...} shape that run_command_table reports for
    // each call.
    auto ok = [](std::string v) { return Json{{"ok", std::move(v)}}; };
    auto error = [](std::string v) { return Json{{"error", std::move(v)}}; };

    struct Case {
        const char* name;
        const char* command;  // of the path group
        std::string args;     // script expression
        Json expected;        // {"ok": value} or {"error": text}
    };
    // Worked examples. For with_path, 'logs/./a/../today.txt' normalizes to logs/today.txt under
    // app_data. For climbing_out, 'a/../../x' ends one level above the base, so it is refused. For
    // resolve, '/b/c' restarts from the root and '../d/' then gives /b/d, without the trailing
    // slash. For join, the pieces become a//b/../c and normalize to a/c: the empty piece is
    // skipped and the leading slash of '/b/' does not restart the path.
    const std::vector<Case> cases = {
        {"audio", "resolve_directory", "{directory: 1}", ok(home + "/Tunes")},
        {"cache", "resolve_directory", "{directory: 2}", ok(cache)},
        {"config", "resolve_directory", "{directory: 3}", ok(config)},
        {"data", "resolve_directory", "{directory: 4}", ok(data)},
        {"local_data", "resolve_directory", "{directory: 5}", ok(data)},
        {"document", "resolve_directory", "{directory: 6}", ok("/srv/docs")},
        {"download", "resolve_directory", "{directory: 7}", ok(home + "/Down\"loads")},
        {"picture_relative", "resolve_directory", "{directory: 8}",
         error("no Picture folder is set for this user (XDG_PICTURES_DIR in " + user_dirs + ")")},
        {"public_unset", "resolve_directory", "{directory: 9}",
         error("no Public folder is set for this user (XDG_PUBLICSHARE_DIR in " + user_dirs + ")")},
        {"video_malformed", "resolve_directory", "{directory: 10}",
         error("no Video folder is set for this user (XDG_VIDEOS_DIR in " + user_dirs + ")")},
        {"resource", "resolve_directory", "{directory: 11}", ok(fs::read_symlink("/proc/self/exe").parent_path().string())},
        {"temp", "resolve_directory", "{directory: 12}", ok((root / "tmp").string())},
        {"app_config", "resolve_directory", "{directory: 13}", ok(config + "/" + id)},
        {"app_data", "resolve_directory", "{directory: 14}", ok(data + "/" + id)},
        {"app_local_data", "resolve_directory", "{directory: 15}", ok(data + "/" + id)},
        {"app_cache", "resolve_directory", "{directory: 16}", ok(cache + "/" + id)},
        {"app_log", "resolve_directory", "{directory: 17}", ok(home + "/.local/state/" + id + "/logs")},
        {"desktop_default", "resolve_directory", "{directory: 18}", ok(home + "/Desktop")},
        {"executable", "resolve_directory", "{directory: 19}", ok(home + "/.local/bin")},
        {"font", "resolve_directory", "{directory: 20}", ok(data + "/fonts")},
        {"home", "resolve_directory", "{directory: 21}", ok(home)},
        {"runtime", "resolve_directory", "{directory: 22}",
         runtime.starts_with('/') ? ok(runtime) : error("no Runtime folder is set for this user (XDG_RUNTIME_DIR)")},
        {"template_unset", "resolve_directory", "{directory: 23}",
         error("no Template folder is set for this user (XDG_TEMPLATES_DIR in " + user_dirs + ")")},
        {"with_path", "resolve_directory", "{directory: 14, path: 'logs/./a/../today.txt'}",
         ok(data + "/" + id + "/logs/today.txt")},
        {"climbing_out", "resolve_directory", "{directory: 14, path: 'a/../../x'}",
         error("path `a/../../x` is not inside its base folder")},
        {"absolute_path", "resolve_directory", "{directory: 14, path: '/etc/passwd'}",
         error("path `/etc/passwd` is not inside its base folder")},
        {"unknown_number", "resolve_directory", "{directory: 24}",
         error("invalid args `directory` for command `resolve_directory`: unknown base directory 24, expected 1 to 23")},
        {"number_as_text", "resolve_directory", "{directory: 'Home'}",
         error("invalid args `directory` for command `resolve_directory`: invalid type: string \"Home\", expected u16")},
        {"resolve", "resolve", "{paths: ['a', '/b/c', '../d/']}", ok("/b/d")},
        {"resolve_relative", "resolve", "{paths: ['x', 'y']}", ok(fs::current_path().string() + "/x/y")},
        {"normalize", "normalize", "{path: '/a//b/./c/../d/'}", ok("/a/b/d/")},
        {"normalize_climbing", "normalize", "{path: 'a/../../b'}", ok("../b")},
        {"normalize_empty", "normalize", "{path: ''}", ok(".")},
        {"normalize_to_nothing", "normalize", "{path: 'a/..'}", ok(".")},
        {"join", "join", "{paths: ['a', '', '/b/', '../c']}", ok("a/c")},
        {"join_nothing", "join", "{paths: []}", ok(".")},
        {"join_not_strings", "join", "{paths: ['a', 1]}",
         error("invalid args `paths` for command `join`: invalid type: integer `1`, expected a string")},
        {"dirname", "dirname", "{path: '/a/b//c/'}", ok("/a/b")},
        {"dirname_of_name", "dirname", "{path: 'file.txt'}", ok(".")},
        {"dirname_of_root", "dirname", "{path: '/'}", ok("/")},
        {"extname", "extname", "{path: '/a/archive.tar.gz'}", ok("gz")},
        {"extname_dotfile", "extname", "{path: '/home/u/.profile'}", error("path `/home/u/.profile` has no extension")},
        {"basename", "basename", "{path: '/a/b/report.txt/'}", ok("report.txt")},
        {"basename_ext", "basename", "{path: '/a/b/report.txt', ext: '.txt'}", ok("report")},
        {"basename_is_ext", "basename", "{path: '/a/.txt', ext: '.txt'}", ok(".txt")},
        {"basename_of_root", "basename", "{path: '/'}", error("path `/` has no file name")},
        {"is_absolute", "is_absolute", "{path: '/x'}", Json{{"ok", true}}},
        {"is_relative", "is_absolute", "{path: 'x/y'}", Json{{"ok", false}}},
        {"missing_path", "normalize", "{}",
         error("invalid args `path` for command `normalize`: command normalize missing required key path")},
    };
    // The "plugin:path|" prefix routes each command to the path group.
    std::vector<PageCommand> calls;
    for (const auto& c : cases) calls.push_back({c.name, std::string("plugin:path|") + c.command, c.args});
    const Json results = run_command_table(calls);
    // The folder is removed once the page has answered, before comparing; the expected values are
    // already plain strings and no longer need the files.
    fs::remove_all(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // value(name, Json()) yields null for a case the page never answered, so that case fails
        // its comparison instead of throwing.
        EXPECT_EQ(results.value(c.name, Json()), c.expected);
    }
}

// resolve's rows start from an absolute path, so the program's working folder plays no part. The page
// sends the rows in batches of calls at once: one after the other, 2,325 round trips can take a minute in
// a loaded sanitizer build.
TEST(PathGroup, NormalizeJoinAndResolveAnswerAsPosixDoes) {
    // Each row holds a function name, its argument list and the answer the POSIX table gives.
    const auto& rows = test::posix_path_rows;
    Json calls = Json::array();
    for (const auto& row : rows) {
        // normalize takes its single argument under "path", while join and resolve take the whole
        // list under "paths".
        const Json args = row.function == "normalize" ? Json{{"path", row.args().at(0)}} : Json{{"paths", row.args()}};
        // Each call is a two-element array [command, args], which the script destructures.
        calls.push_back({"plugin:path|" + std::string(row.function), args});
    }
    const std::string page = std::string("<script>") + page_prelude + "const calls = " + calls.dump(-1, ' ', true) +
                             R"(;
(async () => {
  const out = [];
  for (let i = 0; i < calls.length; i += 50)
    out.push(...await Promise.all(calls.slice(i, i + 50).map(([command, args]) =>
      ipc.invoke(command, args).then(ok => ({ok}), error => ({error})))));
  report('answers', out);
})();
</script>)";
    auto assets = std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/posix.html", page}});
    // The window's app URL posix.html is answered from the StaticOrigin map entry "/posix.html".
    WebApp app({test_window("main", {WebviewUrl::Kind::App, "posix.html"})}, assets);
    ASSERT_EQ(app.run({"answers"}), 0);
    // A timeout of 0ms is enough because the report must already be there once run returns; if it
    // is absent, the result is null and fails the size check.
    const Json answers = app.probe().report("answers", 0ms).value_or(Json());
    // Checking the size first keeps answers[i] in range in the loop below.
    ASSERT_EQ(answers.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(answers[i], (Json{{"ok", std::string(rows[i].answer)}}))
            << rows[i].function << " " << Json(rows[i].args()).dump();
}
