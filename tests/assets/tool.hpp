// Running the command-line tools the tests cross-check against (brotli, openssl).
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "command.hpp"

namespace zorbel::test {

// Returns standard output only and drops the exit status, so a failed tool shows up as a mismatch
// in whatever it is compared with.
inline std::string run(const std::string& command) { return run_command(command).out; }

// A scratch folder removed with the object.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // mkdtemp fills in the XXXXXX of this buffer in place and creates the folder.
        std::string tmpl = (std::filesystem::temp_directory_path() / "zorbel-assets-XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    // Creates any parent folders the name needs; writing the same name again replaces the file, as
    // the stream test does for each entry.
    std::filesystem::path write(const std::string& name, std::span<const std::uint8_t> bytes) const {
        auto p = path / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p;
    }
};

inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace zorbel::test
