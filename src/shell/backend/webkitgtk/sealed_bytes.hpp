// Bytes moved into a sealed memory file, to cross to the other process as a descriptor instead of
// through the engine's message encoding, which copies them on the receiving main thread. Shared by the
// program and its web-process extension, so it needs GLib alone.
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

// Below this, bytes go inside the message: copying them costs less than making, filling and reading a file.
inline constexpr std::size_t sealed_bytes_threshold = 256 * 1024;

// Moves `size` bytes at `data` into a sealed memory file; any thread. Nothing when there are fewer than
// sealed_bytes_threshold or no file can be made.
std::optional<SealedBytes> seal(const char* data, std::size_t size);
// The same for a string, which is left empty when its bytes were moved.
std::optional<SealedBytes> seal(std::string& bytes);
// Whether `files` holds one file of exactly `size` bytes, at most `limit`, that nobody can change any
// more: sealed against writing, growing and shrinking. A file from the other process is read only then,
// so what is made that large is the file's own size and reading it finds every byte.
bool sealed_file_holds(GUnixFDList* files, std::uint64_t size, std::uint64_t limit);
// Reads the `size` bytes of the one file in `files` into `into`; false when there is no such file or it
// is shorter.
bool read_sealed(GUnixFDList* files, std::uint64_t size, char* into);

}  // namespace zorbel::shell::webkit
