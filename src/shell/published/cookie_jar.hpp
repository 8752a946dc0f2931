// The HTTP client's cookie jar: where an application keeps its cookies, and the handle that reads
// them into libcurl's shared cookie store and writes them back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "support/expected.hpp"

namespace zorbel::shell::published::http {

// The cookie jar of an application: "<data folder>/<identifier>/.cookies", where the data folder is
// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share. nullopt when there is no home.
std::optional<std::filesystem::path> default_cookie_jar(std::string_view identifier);
// Creates the jar's folder and an empty jar (owner-only) unless they exist.
support::Expected<void, std::string> ensure_cookie_jar(const std::filesystem::path& jar);

// One handle owns the file: it loads the jar into `share`'s cookie store as it is made, writes new
// cookies on flush() and the whole store once more as it goes. Used by the engine thread alone; it
// goes before the store it shares.
class CookieJar {
public:
    CookieJar(CURLSH* share, const std::filesystem::path& file);
    ~CookieJar();
    CookieJar(const CookieJar&) = delete;
    CookieJar& operator=(const CookieJar&) = delete;

    // New cookies reach the file.
    void flush();

private:
    CURL* handle_ = nullptr;  // null when libcurl could not make one: cookies then stay in memory
};

}  // namespace zorbel::shell::published::http
