// Checks on text from the network before it becomes a value: strict UTF-8, and JSON text that holds
// exactly one value nested at most a given depth; and the mending of what a page's JSON.stringify
// writes for a lone UTF-16 surrogate.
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
// The failure text of parse_json_text for a value nested deeper than `max_depth`.
std::string json_too_deep_text(std::size_t max_depth);

// JSON.stringify writes a lone UTF-16 surrogate of a page's string as an escape ("\ud800"), which
// names no character and which the JSON reader refuses. Rewrites each escape of a surrogate that is
// not half of an escaped pair, in place, to "\ufffd" (U+FFFD), as a browser does when it encodes such
// a string. Everything else stays, raw bytes included. One pass; writes nothing when there is none.
void replace_lone_surrogate_escapes(std::string& text);

}  // namespace zorbel::support
