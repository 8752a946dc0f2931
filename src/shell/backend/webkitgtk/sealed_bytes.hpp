// A byte reply moved into a sealed memory file, to travel as a descriptor instead of through a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <gio/gunixfdlist.h>

#include "shell/backend/webkitgtk/glib_ptr.hpp"

namespace zorbel::shell::webkit {

// The file, held as the one descriptor of a list the engine's messages carry.
struct SealedBytes {
    GObjectPtr<GUnixFDList> file;
    std::uint64_t size = 0;
};

// Below this, bytes go inline: copying them costs less than making, filling and reading a file.
inline constexpr std::size_t sealed_bytes_threshold = 256 * 1024;

// Moves `bytes` (at least sealed_bytes_threshold of them) into a sealed memory file, leaving `bytes`
// empty; any thread. Nothing, and `bytes` as they were, when they are fewer or no file can be made.
std::optional<SealedBytes> seal(std::string& bytes);

}  // namespace zorbel::shell::webkit
