// The path texts against node's path.posix: every row of the committed table (tests/common), which a
// page also asks (tests/shell_webkit/path_group_test.cpp) and the path fuzz target checks before it starts.
#include <gtest/gtest.h>

#include "path_posix_table.hpp"

using zorbel::test::path_text_answer;
using zorbel::test::posix_path_rows;

TEST(PathText, AnswersAsPosixDoesForEveryRowOfTheTable) {
    for (const auto& row : posix_path_rows) {
        std::string args;
        for (const auto& a : row.args()) args += "\"" + a + "\" ";
        EXPECT_EQ(path_text_answer(row), row.answer) << row.function << " " << args;
    }
}
