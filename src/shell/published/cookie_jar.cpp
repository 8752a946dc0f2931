/*
 * Locates an application's cookie file, creates it owner-only, and binds a libcurl easy handle to
 * it that never runs a transfer. Through the share handle, RELOAD fills the shared cookie store
 * from the file, FLUSH writes it back, and easy_cleanup writes it a last time.
 */
#include "shell/published/cookie_jar.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/libcurl.hpp"

namespace zorbel::shell::published::http {

std::optional<std::filesystem::path> default_cookie_jar(std::string_view identifier) {
    std::filesystem::path base;
    // Only an absolute XDG_DATA_HOME counts; otherwise HOME, then the password entry, gives the
    // base.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string home_dir = home && *home ? home : "";
        if (home_dir.empty())
            if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home_dir = pw->pw_dir;
        if (home_dir.empty()) return std::nullopt;
        base = std::filesystem::path(home_dir) / ".local" / "share";
    }
    // For HOME=/home/u and identifier "app": /home/u/.local/share/app/.cookies.
    return base / std::string(identifier) / ".cookies";
}

support::Expected<void, std::string> ensure_cookie_jar(const std::filesystem::path& jar) {
    std::error_code ec;
    std::filesystem::create_directories(jar.parent_path(), ec);
    // ec carries the failure; create_directories succeeds quietly when the folder already exists.
    if (ec) return support::unexpected("cannot create " + jar.parent_path().string() + ": " + ec.message());
    // Owner-only: the jar holds session tokens. curl keeps the mode when it rewrites the file.
    int fd = ::open(jar.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return support::unexpected("cannot create " + jar.string() + ": " + std::strerror(errno));
    ::close(fd);
    return {};
}

CookieJar::CookieJar(CURLSH* share, const std::filesystem::path& file) : handle_(support::libcurl().easy_init()) {
    if (!handle_) return;
    const std::string path = file.string();
    support::libcurl().easy_setopt(handle_, CURLOPT_SHARE, share);
    support::libcurl().easy_setopt(handle_, CURLOPT_COOKIEFILE, path.c_str());
    support::libcurl().easy_setopt(handle_, CURLOPT_COOKIEJAR, path.c_str());
    // RELOAD loads the file into the shared store now, since this handle never performs a
    // transfer.
    support::libcurl().easy_setopt(handle_, CURLOPT_COOKIELIST, "RELOAD");
}

CookieJar::~CookieJar() {
    if (handle_) support::libcurl().easy_cleanup(handle_);
}

void CookieJar::flush() {
    if (handle_) support::libcurl().easy_setopt(handle_, CURLOPT_COOKIELIST, "FLUSH");
}

}  // namespace zorbel::shell::published::http
