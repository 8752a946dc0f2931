// The program's reading of a call message from its web-process extension (extension_protocol.hpp): the
// message's parameters and the memory file it may carry become the call the shell reads. What
// the web process sends is its word only: a memory file is read only when it is sealed, of its announced
// size and within argument_size_limit. Needs GLib alone, so it runs without an engine.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <gio/gunixfdlist.h>

#include "shell/backend/page_request.hpp"
#include "shell/call_limits.hpp"

namespace zorbel::shell::webkit {

// The call that `parameters` and `files` carry; nullopt when they are not a call that can be read. A
// large inline body is copied out on a worker, after which `release` gets its value to let go of where
// the engine's copy lives (for the main thread, which that copy belongs to). A memory file is read on a
// worker too; its reader gives false when it finds fewer bytes.
std::optional<CallRequest> read_call_message(GVariant* parameters, GUnixFDList* files,
                                             std::function<void(GVariant*)> release,
                                             std::uint64_t size_limit = argument_size_limit);

}  // namespace zorbel::shell::webkit
