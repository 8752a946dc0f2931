// Which byte replies travel as a sealed memory file, and that the file holds them exactly, for good.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "shell/backend/webkitgtk/sealed_bytes.hpp"

namespace zorbel::shell::webkit {
namespace {

// Fills `size` bytes with i * 7 + i / 251, truncated to a char: i = 0 gives 0, i = 1 gives 7, i =
// 251 gives 1758, stored as 222; the extra term shifts the pattern every 251 bytes, so a block
// copied to the wrong place reads back different.
std::string pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i * 7 + i / 251);
    return out;
}

TEST(SealedBytesTest, LargeRepliesMoveIntoAFileThatHoldsThemExactlyAndCannotChange) {
    // Zero, one below the threshold, exactly at it, and 8 MiB plus 3 bytes.
    for (std::size_t size : {std::size_t(0), sealed_bytes_threshold - 1, sealed_bytes_threshold, std::size_t(8u << 20) + 3}) {
        SCOPED_TRACE(size);
        const std::string expected = pattern(size);
        std::string bytes = expected;
        auto sealed = seal(bytes);
        // seal gives a file exactly when the reply is at least the threshold.
        ASSERT_EQ(sealed.has_value(), size >= sealed_bytes_threshold);
        if (!sealed) {
            EXPECT_TRUE(bytes == expected) << "bytes left inline must stay as they were";
            continue;
        }
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(sealed->size, size);
        const int fd = g_unix_fd_list_get(sealed->file.get(), 0, nullptr);
        ASSERT_GE(fd, 0);
        // One byte more than expected is asked for, so a file longer than the reply shows up as a
        // mismatch.
        std::string read(size + 1, '\0');
        const ssize_t n = pread(fd, read.data(), read.size(), 0);
        read.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        EXPECT_TRUE(read == expected);
        // All four seals have to be set: the file can be neither written, shrunk nor grown, and
        // its seals cannot change.
        const int seals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
        EXPECT_EQ(fcntl(fd, F_GET_SEALS) & seals, seals);
        EXPECT_LT(pwrite(fd, "x", 1, 0), 0);
        EXPECT_NE(ftruncate(fd, 1), 0);
        close(fd);
    }
}

}  // namespace
}  // namespace zorbel::shell::webkit
