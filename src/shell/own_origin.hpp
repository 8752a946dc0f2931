// What the back ends need to serve the program's own origin ("zorbel://localhost").
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorbel::shell {

inline constexpr std::string_view own_scheme = "zorbel";
inline constexpr std::string_view own_origin = "zorbel://localhost";

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

class OwnOrigin {
public:
    virtual ~OwnOrigin() = default;
    // Answers a request for `path_and_query` ("/index.html?x=1") on the program's own origin, from a web
    // view whose page has the origin `webview_origin` (empty when not known).
    virtual HttpResponse serve(std::string_view path_and_query, std::string_view webview_origin) const = 0;
};

}  // namespace zorbel::shell
