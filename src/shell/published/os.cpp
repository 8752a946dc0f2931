#include <sys/utsname.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>

#include "shell/app.hpp"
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
    return "Object.defineProperty(window, '__ZORBEL_OS_FACTS__', { value: Object.freeze(" + data.dump() + ") });";
}

std::optional<std::string> locale() {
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

}  // namespace

Plugin os_plugin() {
    auto f = facts();
    Plugin p;
    p.name = "os";
    p.js_init_script = page_script(f);
    p.invoke_handler = [f](Invoke& call) {
        const auto& c = call.command();
        if (c == "platform") call.resolve(f.platform);
        else if (c == "version") call.resolve(f.version);
        else if (c == "os_type") call.resolve(f.os_type);
        else if (c == "family") call.resolve(f.family);
        else if (c == "arch") call.resolve(f.arch);
        else if (c == "exe_extension") call.resolve(f.exe_extension);
        else if (c == "locale") {
            auto l = locale();
            call.resolve(l ? Json(*l) : Json());
        } else if (c == "hostname") {
            char host[256] = {};
            call.resolve(gethostname(host, sizeof host - 1) == 0 ? Json(host) : Json());
        } else return false;
        return true;
    };
    return p;
}

}  // namespace zorbel::shell::published
