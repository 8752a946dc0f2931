// Checks on text from the network before it becomes a value: strict UTF-8, and JSON text that holds
// exactly one value nested at most a given depth.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/expected.hpp"
#include "support/json_read.hpp"

namespace zorbel::support {

// Nothing on success; otherwise where the first invalid sequence starts.
Expected<void, std::string> check_utf8(std::string_view bytes);

// One JSON value with only space, tab, CR or LF around it; arrays and objects nested at most
// `max_depth` levels. Failures carry the reader's text.
Expected<Json, std::string> parse_json_text(std::string_view text, std::size_t max_depth = 127);

}  // namespace zorbel::support
