// Serving the program's own origin from the asset table: request path to asset key, the fallbacks to
// the page shell, the policy header on HTML, content types and the cross-origin header.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/assets/asset_table.hpp"
#include "shell/assets/security.hpp"
#include "shell/own_origin.hpp"

namespace zorbel::shell::assets {

// The path of a request after cutting at "?"/"#", dropping one trailing "/" and percent-decoding
// (invalid UTF-8 replaced); "index.html" when nothing is left, else without its leading "/".
std::string request_path(std::string_view path_and_query);
// "/" + the path's segments; "/" and "\" separate, empty and "." segments go, ".." stays.
std::string asset_key(std::string_view path);
// Control characters as escapes, so that a request path cannot forge or split a log line.
std::string escape_controls(std::string_view text);

class AssetServer final : public OwnOrigin {
public:
    enum class LogLevel { debug, error };
    using Log = std::function<void(LogLevel, std::string_view)>;

    // `allow_origin` answers requests whose web view's origin is not known (see serve()). By default
    // error lines go to standard error and debug lines nowhere.
    AssetServer(AssetTable table, SecuritySettings security, std::string allow_origin, Log log = {});

    HttpResponse serve(std::string_view path_and_query) const;
    // `allow_origin`: the origin of the URL the asking web view was opened with; empty: the default.
    HttpResponse serve(std::string_view path_and_query, std::string_view allow_origin) const override;
    // A full URL; one not on the own origin ("zorbel://localhost") counts as the empty path.
    HttpResponse serve_url(std::string_view url, std::string_view allow_origin) const;

    const AssetTable& table() const noexcept { return table_; }
    const SecuritySettings& security() const noexcept { return security_; }

private:
    AssetTable table_;
    SecuritySettings security_;
    std::string allow_origin_;
    Log log_;
};

}  // namespace zorbel::shell::assets
