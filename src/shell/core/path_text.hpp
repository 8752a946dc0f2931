// Path texts taken apart and joined the way a page's path helpers expect (POSIX separators, no file
// system access except the working folder for `resolve`), and a path kept inside a base folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected.hpp"

namespace zorbel::shell::path_text {

// "." and ".." resolved, repeated separators folded; "" becomes ".". The answer ends in a separator
// exactly when the path did (besides the root "/"): "a/./" gives "a/", "a/." gives "a".
// A relative path keeps the ".." that climb above its start ("../a"); a root absorbs them ("/..": "/").
std::string normalize(std::string_view path);
// The non-empty parts joined with "/" and normalized; "." when nothing is left.
std::string join(const std::vector<std::string>& parts);
// An absolute path: the parts applied from left to right on `base` (an absolute part starts again),
// normalized, without a trailing separator.
std::string resolve(std::string_view base, const std::vector<std::string>& parts);
// The folder part: "/a/b" gives "/a", "a" gives ".", "/" gives "/". Trailing separators are ignored.
std::string dirname(std::string_view path);
// The last part, trailing separators ignored, with `suffix` taken off its end when it is a proper
// suffix; nullopt when there is no last part ("", "/", a path ending in "..").
std::optional<std::string> basename(std::string_view path, std::string_view suffix = {});
// The extension of the last part without its dot ("a/b.tar.gz": "gz"); nullopt when it has none
// (no dot, only a leading dot as in ".profile", or a trailing dot).
std::optional<std::string> extname(std::string_view path);
bool is_absolute(std::string_view path);
// `relative` under `base`, normalized; a failure text when `relative` is absolute or climbs above `base`.
support::Expected<std::string, std::string> inside(std::string_view base, std::string_view relative);

}  // namespace zorbel::shell::path_text
