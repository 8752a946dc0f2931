// The "image" group: new {rgba, width, height}, from_bytes {bytes}, from_path {path} -> rid;
// rgba {rid} -> the pixels; size {rid} -> {"width", "height"}.
#pragma once

#include "shell/invoke.hpp"

namespace zorbel::shell {

bool image_commands(Invoke& call);

}  // namespace zorbel::shell
