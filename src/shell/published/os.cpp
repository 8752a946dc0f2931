/*
 * Publishes fixed facts about the host as the os plugin: a page script freezes them onto window,
 * and each command answers with one of them. The facts are read once, when the plugin is built,
 * and copied into the handler, so later changes to the system are not seen. Only locale is read
 * from the environment again on each call.
 */
#include <sys/utsname.h>

#include <clocale>
#include <cstdlib>

#include "shell/app.hpp"
#include "shell/command_table.hpp"
#include "shell/published/published.hpp"

namespace zorbel::shell::published {

namespace {

struct Facts {
    std::string eol = "\n";
    std::string os_type = "linux";
    std::string platform = "linux";
    std::string family = "unix";
    std::string version;
    std::string arch;
    std::string exe_extension;
};

Facts facts() {
    Facts f;
    utsname u{};
    // If uname fails, version and arch stay empty strings.
    if (uname(&u) == 0) {
        f.version = u.release;
        f.arch = u.machine;
    }
    return f;
}

std::string page_script(const Facts& f) {
    Json data = {{"eol", f.eol},         {"os_type", f.os_type}, {"platform", f.platform},
                 {"family", f.family},   {"version", f.version}, {"arch", f.arch},
                 {"exe_extension", f.exe_extension}};
    // defineProperty without writable or configurable, together with freeze, leaves the facts
    // fixed for the page's scripts.
    return "Object.defineProperty(window, '__ZORBEL_OS_FACTS__', { value: Object.freeze(" + data.dump() + ") });";
}

std::optional<std::string> locale() {
    // The first variable set to something other than empty, C or POSIX wins, in this order of
    // precedence; LANG=en_US.UTF-8 gives "en-US".
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v && std::string_view(v) != "C" && std::string_view(v) != "POSIX") {
            std::string tag(v);
            tag = tag.substr(0, tag.find('.'));
            std::replace(tag.begin(), tag.end(), '_', '-');
            return tag;
        }
    }
    return std::nullopt;
}

Json platform(const Facts& f) { return f.platform; }
Json version(const Facts& f) { return f.version; }
Json os_type(const Facts& f) { return f.os_type; }
Json family(const Facts& f) { return f.family; }
Json arch(const Facts& f) { return f.arch; }
Json exe_extension(const Facts& f) { return f.exe_extension; }
Json locale_tag(const Facts&) {
    auto l = locale();
    // When no such variable is set, the answer is JSON null.
    return l ? Json(*l) : Json();
}

// Each command answers with one fact of the system.
constexpr Command<Json (*)(const Facts&)> commands[] = {
    {"platform", platform}, {"version", version}, {"os_type", os_type},
    {"family", family},     {"arch", arch},       {"exe_extension", exe_extension},
    {"locale", locale_tag},
};

}  // namespace

Plugin os_plugin() {
    auto f = facts();
    Plugin p;
    p.name = "os";
    p.js_init_script = page_script(f);
    p.invoke_handler = [f](Invoke& call) {
        return dispatch_command(commands, call, [&f](auto answer, Invoke& c) { c.resolve(answer(f)); });
    };
    p.commands = command_names(commands);
    return p;
}

}  // namespace zorbel::shell::published
