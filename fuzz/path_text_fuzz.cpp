// The path texts on arbitrary paths. Before the first input, every row of node's path.posix table
// (tests/common/path_posix_table.inc) must hold. Then, for each input: normalize gives a normal path (no
// empty or "." part, ".." only leading a relative path, absolute and trailing separator as the input
// had them) and is idempotent; joining is normalizing the parts joined, and gives the same with each part
// normalized first (but an absolute part after the first); resolve is normalize from the root; a path is
// inside a folder exactly when its normal form does not climb.
// Input: "first\nsecond\n..." — the parts of a join, each also a path of its own.
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "path_posix_table.hpp"
#include "shell/core/path_text.hpp"
#include "split.hpp"

namespace {

namespace path = zorbel::shell::path_text;

void check_normal_form(const std::string& input, const std::string& normal) {
    FUZZ_CHECK(!normal.empty(), input);
    FUZZ_CHECK(path::is_absolute(normal) == path::is_absolute(input), input, normal);
    if (input.empty()) FUZZ_CHECK(normal == ".", input, normal);
    else if (normal != "/") FUZZ_CHECK(normal.ends_with('/') == input.ends_with('/'), input, normal);
    if (normal == "." || normal == "./" || normal == "/") return;
    std::string_view rest(normal);
    if (rest.starts_with('/')) rest.remove_prefix(1);
    if (rest.ends_with('/')) rest.remove_suffix(1);
    bool leading = !path::is_absolute(normal);
    for (std::size_t start = 0; start <= rest.size();) {
        auto end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view part = rest.substr(start, end - start);
        start = end + 1;
        FUZZ_CHECK(!part.empty() && part != ".", input, normal);
        if (part == "..") FUZZ_CHECK(leading, input, normal);
        else leading = false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const auto& row : zorbel::test::posix_path_rows) {
        const std::string answer = zorbel::test::path_text_answer(row);
        std::string args;
        for (const auto& a : row.args()) args += "\"" + a + "\" ";
        FUZZ_CHECK(answer == row.answer, row.function, args, answer, row.answer);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = zorbel::fuzz::as_text(data, size);
    std::vector<std::string> parts, normal_parts;
    std::string joined;
    while (!rest.empty() && parts.size() < 16) {
        parts.emplace_back(zorbel::fuzz::next_line(rest));
        const std::string& p = parts.back();
        const std::string normal = path::normalize(p);
        check_normal_form(p, normal);
        FUZZ_CHECK(path::normalize(normal) == normal, p, normal);
        // A part stands for its normal form, except an absolute one after the first: a root in the
        // middle of a join is a separator, and the ".." after it still climb.
        const bool keep = p.empty() || (!joined.empty() && path::is_absolute(p));
        normal_parts.push_back(keep ? p : normal);

        const std::string resolved = path::resolve("/", {p});
        std::string expected = path::normalize("/" + p);
        if (expected.size() > 1 && expected.ends_with('/')) expected.pop_back();
        FUZZ_CHECK(resolved == expected, p, resolved, expected);

        const auto inside = path::inside("/base", p);
        const bool climbs = normal == ".." || normal.starts_with("../");
        FUZZ_CHECK(inside.has_value() == (!path::is_absolute(p) && !climbs), p);
        if (inside) {
            std::string_view within(normal);
            if (within.ends_with('/')) within.remove_suffix(1);
            const std::string want = within == "." ? "/base" : "/base/" + std::string(within);
            FUZZ_CHECK(*inside == want, p, *inside, want);
        }

        if (p.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += p;
    }
    const std::string by_join = path::join(parts);
    FUZZ_CHECK(by_join == (joined.empty() ? "." : path::normalize(joined)), joined, by_join);
    FUZZ_CHECK(path::join(normal_parts) == by_join, joined, by_join, path::join(normal_parts));
    return 0;
}
