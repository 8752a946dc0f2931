// The program itself and the product's main window, against a page served on the development origin
// the test build is configured with (http://localhost:<port>); and the program as `cmake --install` lays
// it out, with what a desktop shows it by.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "command.hpp"
#include "config/app_context.hpp"
#include "page_server.hpp"
#include "web_app.hpp"
#include "x11_probe.hpp"

extern char** environ;

namespace zorbel::webtest {
namespace {

using namespace std::chrono_literals;

// The program as a child process; killed if a test leaves it running.
class Child {
public:
    explicit Child(const char* path) {
        use_scratch_home();  // the child inherits its data folders
        char* argv[] = {const_cast<char*>(path), nullptr};
        if (posix_spawn(&pid_, path, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The wait status once the process ended within `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
};

// The main window loads the configured web origin; only a build configured for a local origin
// (http://localhost:<port>, whose port CMake hands over as ZORBEL_LOCAL_WEB_PORT) can be served here.
constexpr std::uint16_t local_web_port = ZORBEL_LOCAL_WEB_PORT;
bool serves_local_origin() { return local_web_port != 0; }

constexpr const char* acceptance_page = R"(<!doctype html><title>JDV2</title><script>
(async () => {
  const ipc = window.__ZORBEL_IPC__;
  const out = { shell: window.__ZORBEL_SHELL__ === true };
  try { out.version = await ipc.invoke('plugin:app|version'); } catch (e) { out.version = { error: String(e) }; }
  try { await ipc.invoke('greet'); out.greet = 'resolved'; } catch (e) { out.greet = e; }
  await fetch('/report/page', { method: 'POST', body: JSON.stringify(out) });
})();
</script>)";

// Waits for the program's main window and for the acceptance page's report of what the shell gave it;
// nullopt (with the failure added) when either does not come.
std::optional<::Window> wait_for_accepted_page(PageServer& server, X11Probe& x, const Child& program) {
    auto window = x.wait_for("Zorbel", program.pid(), 60s);
    if (!window) {
        ADD_FAILURE() << "no mapped window titled Zorbel";
        return std::nullopt;
    }
    auto report = server.wait_report("page", 60s);
    if (!report) {
        ADD_FAILURE() << "the page did not report";
        return std::nullopt;
    }
    EXPECT_EQ(Json::parse(*report), (Json{{"shell", true}, {"version", "2.12.0"}, {"greet", "Command greet not found"}}));
    return window;
}

// Closes the program's window as a user does; the program has to end with status 0.
void expect_ends_with_zero_on_close(X11Probe& x, ::Window window, Child& program) {
    x.close(window);
    auto status = program.wait(30s);
    ASSERT_TRUE(status) << "the program did not end after its window closed";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

TEST(ProgramTest, MapsOneMainWindowAnswersItsPageAndExitsWithZeroWhenClosed) {
    if (!serves_local_origin()) GTEST_SKIP() << "built for another web origin";
    PageServer server("127.0.0.1", local_web_port);
    server.page("/JDV2", acceptance_page);
    Child program(ZORBEL_PROGRAM);
    ASSERT_GT(program.pid(), 0);

    X11Probe x;
    auto window = wait_for_accepted_page(server, x, program);
    ASSERT_TRUE(window);

    EXPECT_EQ(x.top_levels(program.pid()).size(), 1u);
    auto g = x.geometry(*window);
    EXPECT_EQ(g.width, 1440);
    EXPECT_EQ(g.height, 750);

    expect_ends_with_zero_on_close(x, *window, program);
}

// Each start counts itself in the page's local storage and reports the count it found, under a name
// of its own so that one server serves every start.
constexpr const char* counting_page = R"(<!doctype html><title>JDV2</title><script>
(async () => {
  const seen = Number(localStorage.getItem('starts') || 0);
  localStorage.setItem('starts', String(seen + 1));
  await fetch('/report/start' + seen, { method: 'POST', body: JSON.stringify(seen) });
})();
</script>)";

// A desktop session ends its programs with SIGTERM or SIGHUP at logout, a terminal with SIGINT: the
// program ends as closing its window does, with status 0 and what the web view keeps written, so the
// next start finds it.
TEST(ProgramTest, EndsWithZeroAndKeepsItsDataOnEachRequestToEnd) {
    if (!serves_local_origin()) GTEST_SKIP() << "built for another web origin";
    PageServer server("127.0.0.1", local_web_port);
    server.page("/JDV2", counting_page);
    const std::pair<int, const char*> signals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    int start = 0;
    for (auto [signal, name] : signals) {
        SCOPED_TRACE(name);
        Child program(ZORBEL_PROGRAM);
        ASSERT_GT(program.pid(), 0);
        auto report = server.wait_report("start" + std::to_string(start), 60s);
        ASSERT_TRUE(report) << "start " << start << " did not find the count the one before it wrote";
        ++start;
        kill(program.pid(), signal);
        auto status = program.wait(30s);
        ASSERT_TRUE(status) << "the program did not end";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }
}

TEST(PageApiTest, TheMainWindowsPageGetsRepliesAndEveryChannelMessageInOrder) {
    if (!serves_local_origin()) GTEST_SKIP() << "built for another web origin";
    PageServer server("127.0.0.1", local_web_port);
    server.page("/JDV2", std::string("<!doctype html><script>") + page_prelude + R"(
(async () => {
  const out = { shell: window.__ZORBEL_SHELL__ === true };
  try { out.version = await ipc.invoke('plugin:app|version'); } catch (e) { out.version = { error: String(e) }; }
  try { await ipc.invoke('greet'); out.greet = 'resolved'; } catch (e) { out.greet = e; }
  // Two channels fed at once from the runtime's threads.
  out.lanes = await Promise.all([0, 1].map(() => new Promise((resolve) => {
    const got = [];
    const ch = new ipc.Channel((m) => got.push(m.n));
    ch.onend = (count) => resolve({ count, received: got.length, inOrder: got.every((n, i) => n === i) });
    ipc.invoke('plugin:probe|stream', { handler: ch, count: 3000, pad: 'p'.repeat(200) });
  })));
  await report('api', out);
})();
</script>)");
    WebApp app({config::main_window()});
    ASSERT_EQ(app.run({"api"}), 0);
    auto lane = Json{{"count", 3000}, {"received", 3000}, {"inOrder", true}};
    EXPECT_EQ(app.probe().report("api", 0ms),
              (Json{{"shell", true}, {"version", "2.12.0"}, {"greet", "Command greet not found"}, {"lanes", {lane, lane}}}));
}

// The desktop entry and the AppStream metadata pass the validators from Debian's packages.
TEST(DesktopFilesTest, PassTheirValidators) {
    const std::string desktop = ZORBEL_SOURCE_DIR "/desktop/com.zorbel.win.app.desktop";
    const std::string metainfo = ZORBEL_SOURCE_DIR "/desktop/com.zorbel.win.app.metainfo.xml";
    auto entry = test::run_command("desktop-file-validate '" + desktop + "' 2>&1");
    EXPECT_EQ(entry.status, 0) << entry.out;
    auto appstream = test::run_command("appstreamcli validate --no-net --pedantic '" + metainfo + "' 2>&1");
    EXPECT_EQ(appstream.status, 0) << appstream.out;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Width, height, bit depth and colour type from a PNG's header chunk.
std::array<unsigned, 4> png_header(const std::filesystem::path& path) {
    const std::string bytes = read_file(path);
    if (bytes.size() < 26 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {};
    auto be32 = [&](std::size_t at) {
        unsigned v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return {be32(16), be32(20), static_cast<unsigned char>(bytes[24]), static_cast<unsigned char>(bytes[25])};
}

// Whether a process started by `parent` (the engine's web process) has the file `path` mapped.
bool child_maps(pid_t parent, const std::string& path) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_file(entry.path() / "stat");
        // pid (comm) state ppid ...: the name may hold spaces, so fields are counted after its ")".
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && read_file(entry.path() / "maps").find(path) != std::string::npos) return true;
    }
    return false;
}

// `cmake --install` lays the program out under a prefix: the program with its extension beside it, the
// desktop entry, the metadata and the six icons in the hicolor theme. Started from there it maps its
// window with its extension loaded, answers its page as the built program does, and its window's class
// is the one the desktop entry names, so a desktop ties the running window to the entry.
TEST(InstallTest, TheInstalledProgramRunsWithItsExtensionUnderTheDesktopEntrysClass) {
    if (!serves_local_origin()) GTEST_SKIP() << "built for another web origin";
    std::string made = (std::filesystem::temp_directory_path() / "zorbel-install-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(made.data()));
    const std::filesystem::path prefix = made;
    struct Remove {
        std::filesystem::path path;
        ~Remove() { std::filesystem::remove_all(path); }
    } remove{prefix};
    auto install = test::run_command("'" ZORBEL_CMAKE "' --install '" ZORBEL_BUILD_DIR "' --prefix '" + made + "' 2>&1");
    ASSERT_EQ(install.status, 0) << install.out;

    const auto share = prefix / "share";
    const std::string entry = read_file(share / "applications/com.zorbel.win.app.desktop");
    EXPECT_EQ(entry, read_file(ZORBEL_SOURCE_DIR "/desktop/com.zorbel.win.app.desktop"));
    EXPECT_TRUE(std::filesystem::exists(share / "metainfo/com.zorbel.win.app.metainfo.xml"));
    for (unsigned size : {32u, 16u, 24u, 48u, 64u, 256u}) {
        const auto icon = share / "icons/hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps/com.zorbel.win.app.png";
        // 8-bit RGBA: 32 bits a pixel.
        EXPECT_EQ(png_header(icon), (std::array<unsigned, 4>{size, size, 8, 6})) << icon;
    }
    const auto extension = prefix / "bin/web-extensions/zorbel-web-extension.so";
    ASSERT_TRUE(std::filesystem::exists(extension));

    PageServer server("127.0.0.1", local_web_port);
    server.page("/JDV2", acceptance_page);
    Child program((prefix / "bin/zorbel").c_str());
    ASSERT_GT(program.pid(), 0);
    X11Probe x;
    auto window = wait_for_accepted_page(server, x, program);
    ASSERT_TRUE(window);
    EXPECT_TRUE(child_maps(program.pid(), extension.string())) << "no web process of the program loaded " << extension;

    std::smatch wanted;
    ASSERT_TRUE(std::regex_search(entry, wanted, std::regex("\nStartupWMClass=([^\n]*)")));
    auto xprop = test::run_command("xprop -id " + std::to_string(*window) + " WM_CLASS");
    EXPECT_NE(xprop.out.find(", \"" + wanted[1].str() + "\"\n"), std::string::npos) << xprop.out;

    expect_ends_with_zero_on_close(x, *window, program);
}

}  // namespace
}  // namespace zorbel::webtest
