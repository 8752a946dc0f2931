// The well-known folders a page asks for by number (1 Audio ... 23 Template), found as a Linux desktop
// program finds them: the XDG base-directory variables with their defaults under the home folder, the
// XDG user directories of user-dirs.dirs, and the application's identifier for its own folders.
// Read afresh on every call (GLib's getters cache their first answer for the life of the process).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/expected.hpp"

namespace zorbel::shell {

enum class BaseDirectory {
    Audio = 1, Cache, Config, Data, LocalData, Document, Download, Picture, Public, Video, Resource, Temp,
    AppConfig, AppData, AppLocalData, AppCache, AppLog, Desktop, Executable, Font, Home, Runtime, Template,
};
inline constexpr int base_directory_count = 23;

// What the folders are found from.
struct FolderFacts {
    // An environment variable's value; nullopt when it is not set.
    std::function<std::optional<std::string>(std::string_view name)> env;
    // The home folder of the user's account entry, for when HOME is not set.
    std::function<std::optional<std::string>()> account_home;
    std::string identifier;      // the application's, names its own folders
    std::string executable_dir;  // the folder of the running program, where its resources lie

    // The process's environment and account entry, and the running program's folder.
    static FolderFacts of_process(std::string identifier);
};

// The name a failure text gives a directory, "AppConfig"; empty for a number outside 1..23.
std::string_view base_directory_name(int number);

// The folder `number` stands for, as an absolute path. A folder the system does not name (no user
// directory of that kind, no runtime folder) is a failure text.
support::Expected<std::string, std::string> base_directory(int number, const FolderFacts& facts);

}  // namespace zorbel::shell
