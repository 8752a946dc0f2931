/*
 * Registers the shell plugin. Its page script forwards clicks on new-tab links to the open
 * command, which hands a checked link to xdg-open. The script only watches clicks, and the command
 * checks the path against its own pattern before spawning, so a page that calls the command
 * directly meets the same check.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <regex>
#include <thread>

#include "shell/app.hpp"
#include "shell/command_table.hpp"
#include "shell/published/published.hpp"
#include "support/json_read.hpp"

extern char** environ;

namespace zorbel::shell::published {

namespace {

// Sends clicks on links that open in a new tab ("_blank") to the system's browser or mail client.
constexpr const char* link_script = R"js((function () {
  function ready(fn) {
    if (document.readyState === 'complete' || document.readyState === 'interactive') fn();
    else document.addEventListener('DOMContentLoaded', fn, true);
  }
  ready(function () {
    document.body.addEventListener('click', function (e) {
      var target = e.target;
      while (target != null) {
        if (target.matches('a')) {
          if (target.href && ['http://', 'https://', 'mailto:', 'tel:'].some(function (v) {
                return target.href.startsWith(v);
              }) && target.target === '_blank') {
            window.__ZORBEL_IPC__.invoke('plugin:shell|open', { path: target.href });
            e.preventDefault();
          }
          break;
        }
        target = target.parentElement;
      }
    });
  });
})();)js";

// Only what the link script forwards may be opened: web links, mail and telephone addresses.
bool openable(const std::string& path) {
    static const std::regex allowed(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    return std::regex_match(path, allowed);
}

support::Expected<void, std::string> open_with_system(const std::string& path) {
    const char* argv[] = {"xdg-open", path.c_str(), nullptr};
    pid_t pid = 0;
    // posix_spawnp searches PATH for xdg-open and passes this process's environment. Its return
    // value is an error number, not errno.
    int err = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (err != 0) return support::unexpected(std::string("failed to open ") + path + ": " + std::strerror(err));
    // The command resolves as soon as the process has started, and xdg-open's exit status is never
    // reported. The detached thread only collects that status, so no zombie is left.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();  // reap it without blocking the loop
    return {};
}

// Rejects with the argument reader's text first, then with the pattern's text; the path reaches
// the system only after both checks pass.
void open_path(Invoke& call) {
    auto path = call.arg("path", support::read_string);
    if (!path) return call.reject(path.error());
    if (!openable(*path))
        return call.reject("Scoped command argument at position 0 was found, but failed regex validation ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+");
    if (auto opened = open_with_system(*path); !opened) call.reject(opened.error());
    else call.resolve(nullptr);
}

constexpr Command<CommandHandler> commands[] = {
    {"open", open_path},
};

}  // namespace

Plugin shell_plugin() {
    auto plugin = PluginBuilder("shell")
                      .js_init_script(link_script)
                      .invoke_handler([](Invoke& call) { return dispatch_command(commands, call); })
                      .commands(command_names(commands))
                      .build();
    return std::move(*plugin);
}

}  // namespace zorbel::shell::published
