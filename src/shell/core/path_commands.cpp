/*
 * Registers the "path" command group. Each handler reads its arguments from the call, does the
 * work through path_text or base_directory, then resolves or rejects the call once. Only resolve
 * reads outside state, the process's working folder. resolve_directory looks up a base folder by
 * number for this application's identifier.
 */
#include "shell/core/path_commands.hpp"

#include <filesystem>
#include <vector>

#include "shell/app.hpp"
#include "shell/command_table.hpp"
#include "shell/core/base_directories.hpp"
#include "shell/core/path_text.hpp"
#include "support/json_read.hpp"

namespace zorbel::shell {

namespace {

// One non-string element rejects the whole list.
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

// Numbers outside uint16 fail in read_int; numbers that base_directory_name does not name are
// refused with the expected range.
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

void resolve_directory(Invoke& call) {
    auto args = call.args(arg("directory", read_directory), optional_arg("path", support::read_string));
    if (!args) return call.reject(args.error());
    const auto& [directory, path] = *args;
    auto base = base_directory(directory, FolderFacts::of_process(call.app().context().config.identifier));
    // Without a path, the base folder or its failure is the answer; with one, inside refuses an
    // absolute path or one that climbs above the base.
    if (!base || !path) return answer(call, base);
    answer(call, path_text::inside(*base, *path));
}

void resolve(Invoke& call) {
    auto paths = call.arg("paths", read_strings);
    if (!paths) return call.reject(paths.error());
    std::error_code ec;
    // The error_code form turns a failed lookup into a rejection instead of an exception.
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return call.reject("the working folder is not known: " + ec.message());
    call.resolve(path_text::resolve(cwd.string(), *paths));
}

void join(Invoke& call) {
    auto paths = call.arg("paths", read_strings);
    if (!paths) return call.reject(paths.error());
    call.resolve(path_text::join(*paths));
}

// A command on one path text; `Pick` turns it into the answer.
template <void (*Pick)(const Invoke&, const std::string&)>
void on_path(Invoke& call) {
    // Reading "path" here lets each Pick take a string; basename still reads its own optional
    // "ext".
    auto path = call.arg("path", support::read_string);
    if (!path) return call.reject(path.error());
    Pick(call, *path);
}

void normalize(const Invoke& call, const std::string& p) { call.resolve(path_text::normalize(p)); }
void dirname(const Invoke& call, const std::string& p) { call.resolve(path_text::dirname(p)); }
void is_absolute(const Invoke& call, const std::string& p) { call.resolve(path_text::is_absolute(p)); }

void extname(const Invoke& call, const std::string& p) {
    // Rejected rather than answered empty when there is no extension, as for ".profile" or "a.".
    if (auto ext = path_text::extname(p)) call.resolve(*ext);
    else call.reject("path `" + p + "` has no extension");
}

void basename(const Invoke& call, const std::string& p) {
    auto ext = call.optional_arg("ext", support::read_string);
    if (!ext) return call.reject(ext.error());
    // A missing ext acts as an empty suffix, which removes nothing.
    if (auto name = path_text::basename(p, ext->value_or(""))) call.resolve(*name);
    else call.reject("path `" + p + "` has no file name");
}

// The command name a page calls, mapped to its handler; the on_path entries share the reading of
// "path".
constexpr Command<CommandHandler> commands[] = {
    {"resolve_directory", resolve_directory},
    {"resolve", resolve},
    {"join", join},
    {"normalize", on_path<normalize>},
    {"dirname", on_path<dirname>},
    {"is_absolute", on_path<is_absolute>},
    {"extname", on_path<extname>},
    {"basename", on_path<basename>},
};

}  // namespace

Plugin path_group() { return command_group("path", commands); }

}  // namespace zorbel::shell
