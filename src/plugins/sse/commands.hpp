// The entry points of the "sse" commands: each reads its arguments in order, runs its operation and
// answers the page.
#pragma once

#include "plugins/sse/lib.hpp"
#include "support/json_read.hpp"

namespace zorbel::sse {

// Reads `SseConfig` from an object {"url", "headers"} or a two-element array [url, headers].
support::ReadResult<SseConfig> read_sse_config(const shell::Json& value);

namespace commands {
Task<void> register_listener(shell::Invoke call);
Task<void> remove_listener(shell::Invoke call);
Task<void> start_sse(shell::Invoke call);
Task<void> stop_sse(shell::Invoke call);
}  // namespace commands

}  // namespace zorbel::sse
