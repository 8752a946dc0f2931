#include "shell/core/path_commands.hpp"

#include <filesystem>
#include <vector>

#include "shell/app.hpp"
#include "shell/core/base_directories.hpp"
#include "shell/core/path_text.hpp"
#include "support/json_read.hpp"

namespace zorbel::shell {

namespace {

support::ReadResult<std::vector<std::string>> read_strings(const Json& value) {
    if (!value.is_array()) return support::unexpected(support::invalid_type(value, "a sequence"));
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& item : value) {
        auto text = support::read_string(item);
        if (!text) return support::unexpected(std::move(text).error());
        out.push_back(std::move(*text));
    }
    return out;
}

support::ReadResult<int> read_directory(const Json& value) {
    auto number = support::read_int<std::uint16_t>(value);
    if (!number) return support::unexpected(std::move(number).error());
    if (base_directory_name(*number).empty())
        return support::unexpected("unknown base directory " + std::to_string(*number) + ", expected 1 to " +
                                   std::to_string(base_directory_count));
    return static_cast<int>(*number);
}

// Answers with `value`, or rejects with the first failure.
template <class T>
void answer(const Invoke& call, const support::Expected<T, std::string>& value) {
    if (value) call.resolve(*value);
    else call.reject(value.error());
}

support::Expected<std::string, std::string> resolve_directory(const Invoke& call) {
    auto directory = call.arg("directory", read_directory);
    if (!directory) return support::unexpected(std::move(directory).error());
    auto path = call.optional_arg("path", support::read_string);
    if (!path) return support::unexpected(std::move(path).error());
    auto base = base_directory(*directory, FolderFacts::of_process(call.app().context().config.identifier));
    if (!base || !*path) return base;
    return path_text::inside(*base, **path);
}

support::Expected<std::string, std::string> resolve(const Invoke& call) {
    auto paths = call.arg("paths", read_strings);
    if (!paths) return support::unexpected(std::move(paths).error());
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return support::unexpected("the working folder is not known: " + ec.message());
    return path_text::resolve(cwd.string(), *paths);
}

// A command on one path text; `pick` turns it into the answer.
template <class Pick>
void on_path(const Invoke& call, Pick pick) {
    auto path = call.arg("path", support::read_string);
    if (!path) return call.reject(path.error());
    pick(*path);
}

}  // namespace

bool path_commands(Invoke& call) {
    const auto& cmd = call.command();
    if (cmd == "resolve_directory") answer(call, resolve_directory(call));
    else if (cmd == "resolve") answer(call, resolve(call));
    else if (cmd == "join") {
        auto paths = call.arg("paths", read_strings);
        if (paths) call.resolve(path_text::join(*paths));
        else call.reject(paths.error());
    } else if (cmd == "normalize") on_path(call, [&](const std::string& p) { call.resolve(path_text::normalize(p)); });
    else if (cmd == "dirname") on_path(call, [&](const std::string& p) { call.resolve(path_text::dirname(p)); });
    else if (cmd == "is_absolute") on_path(call, [&](const std::string& p) { call.resolve(path_text::is_absolute(p)); });
    else if (cmd == "extname") {
        on_path(call, [&](const std::string& p) {
            if (auto ext = path_text::extname(p)) call.resolve(*ext);
            else call.reject("path `" + p + "` has no extension");
        });
    } else if (cmd == "basename") {
        on_path(call, [&](const std::string& p) {
            auto ext = call.optional_arg("ext", support::read_string);
            if (!ext) return call.reject(ext.error());
            if (auto name = path_text::basename(p, ext->value_or(""))) call.resolve(*name);
            else call.reject("path `" + p + "` has no file name");
        });
    } else {
        return false;
    }
    return true;
}

}  // namespace zorbel::shell
