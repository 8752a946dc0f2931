// The security settings of the program's own content: its stored content policy and the switches the
// shell reads when it prepares web views and serves local files.
#pragma once

#include <string_view>

#include "shell/assets/security.hpp"

namespace zorbel::config {

// default-src, img-src, script-src and connect-src, in that order; `web_origin` is the product's web
// origin ("https://host"). Everything else off or absent.
shell::assets::SecuritySettings security_settings(std::string_view web_origin);

}  // namespace zorbel::config
