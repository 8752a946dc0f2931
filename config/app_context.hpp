// The program's configuration record, built once at start on a thread of its own.
#pragma once

#include <string_view>

#include "shell/context.hpp"

namespace zorbel::config {

inline constexpr std::string_view product_name = "Zorbel";
inline constexpr std::string_view product_version = "2.12.0";
inline constexpr std::string_view identifier = "com.zorbel.win.app";

// Builds the whole record. Throws shell::FatalError if one of its literals fails to parse.
shell::AppContext build_app_context();

// The configured main window.
shell::WindowConfig main_window();

}  // namespace zorbel::config
