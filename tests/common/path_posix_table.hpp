// node's path.posix answers for normalize, join and resolve (path_posix_table.inc, made by
// make_path_posix_table.js), and the path text function each row is held against. The rows are literal
// data, so the table costs the compiler next to nothing.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/path_text.hpp"

namespace zorbel::test {

struct PosixPathRow {
    std::string_view function;  // "normalize", "join" or "resolve"
    std::array<std::string_view, 3> given;
    std::size_t count;  // of `given`
    std::string_view answer;

    std::vector<std::string> args() const { return {given.begin(), given.begin() + count}; }
};

inline constexpr PosixPathRow posix_path_rows[] = {
#include "path_posix_table.inc"
};

// The path texts' answer for `row`; resolve's first argument is its base.
inline std::string path_text_answer(const PosixPathRow& row) {
    namespace path = shell::path_text;
    const auto args = row.args();
    if (row.function == "normalize") return path::normalize(args.at(0));
    if (row.function == "join") return path::join(args);
    return path::resolve(args.at(0), {args.begin() + 1, args.end()});
}

}  // namespace zorbel::test
