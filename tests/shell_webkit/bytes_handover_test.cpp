// Which replies are handed over in a sealed memory file, and who may take them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "shell/backend/webkitgtk/bytes_handover.hpp"
#include "shell/backend/webkitgtk/bytes_handover_protocol.hpp"

namespace zorbel::shell::webkit {
namespace {

// Each byte depends on its position, and the i / 251 term shifts the bytes every 251 positions, so
// the content does not repeat every 256 bytes and a shifted or truncated copy fails the
// comparison.
std::string pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i * 7 + i / 251);
    return out;
}

// The file's whole content, read through a descriptor of its own.
std::string content(const SealedBytes& bytes) {
    // g_unix_fd_list_get hands back a duplicate descriptor, so closing it below leaves the list's
    // own descriptor open. pread reads from offset 0 whatever the file position is.
    const int fd = g_unix_fd_list_get(bytes.file.get(), 0, nullptr);
    // One byte more than the announced size is asked for, so a file longer than announced reads as
    // a longer string and fails the comparison.
    std::string out(bytes.size + 1, '\0');
    const ssize_t n = pread(fd, out.data(), out.size(), 0);
    close(fd);
    // A failed read gives an empty string, which can only match an empty body.
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
}

// Sealing is decided by size, type and status together: a 200 octet-stream reply is sealed from
// handover_threshold on (one byte below is not), while a JSON reply or an error status stays
// inline even at 1 MiB.
TEST(BytesHandoverTest, OnlyLargeByteRepliesAreSealedAndTheirFileCannotChange) {
    struct Case {
        const char* name;
        int status;
        const char* type;
        std::size_t size;
        bool sealed;
    };
    for (const auto& c : std::vector<Case>{
             {"below", 200, "application/octet-stream", handover_threshold - 1, false},
             {"at", 200, "application/octet-stream", handover_threshold, true},
             {"large", 200, "application/octet-stream", (8u << 20) + 3, true},
             {"json", 200, "application/json", 1u << 20, false},
             {"error", 400, "application/octet-stream", 1u << 20, false},
         }) {
        SCOPED_TRACE(c.name);
        const std::string body = pattern(c.size);
        PageResponse response{c.status, c.type, {}, body};
        // seal takes the response by reference: when it seals, the body is moved into the file and
        // left empty (checked below), otherwise the body is left as it was.
        auto sealed = seal(response);
        ASSERT_EQ(sealed.has_value(), c.sealed);
        if (!sealed) {
            EXPECT_EQ(response.body, body);
            continue;
        }
        EXPECT_TRUE(response.body.empty());
        EXPECT_EQ(sealed->size, c.size);
        EXPECT_TRUE(content(*sealed) == body);
        const int fd = g_unix_fd_list_get(sealed->file.get(), 0, nullptr);
        // All four seals must be present. F_SEAL_SEAL means the set can no longer change, so no
        // one holding the file can lift the write seal.
        EXPECT_EQ(fcntl(fd, F_GET_SEALS) & (F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL),
                  F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
        // The write seal makes any write fail, even a single byte at offset 0.
        EXPECT_LT(pwrite(fd, "x", 1, 0), 0);
        close(fd);
    }
}

// park swaps a sealed reply's body for a token bound to one view, take hands the file over at most
// once to that same view, and drop forgets every token of a view.
TEST(BytesHandoverTest, ATokenIsGoodOnceForItsOwnViewUntilThatViewMovesOn) {
    // Only their addresses are used, as two distinct view keys.
    int a = 0, b = 0;  // two web views, by address
    BytesHandover handover;
    auto park = [&](const void* view, std::size_t size) {
        PageResponse response{200, "application/octet-stream", {}, pattern(size)};
        auto sealed = seal(response);
        EXPECT_TRUE(sealed);
        handover.park(view, std::move(*sealed), response);
        EXPECT_EQ(response.content_type, handover::token_type);
        EXPECT_EQ(response.body.size(), 32u);
        EXPECT_EQ(response.body.find_first_not_of("0123456789abcdef"), std::string::npos);
        return response.body;
    };
    // The three sizes differ, so the file taken later for b can be told apart from a's by its size
    // alone.
    const std::string first = park(&a, handover_threshold);
    const std::string second = park(&a, handover_threshold + 1);
    const std::string other = park(&b, handover_threshold + 2);
    EXPECT_NE(first, second);

    EXPECT_FALSE(handover.take(&b, first)) << "another view's token";
    std::string forged = first;
    // Changing the first hex digit always gives a well-formed token that park never issued.
    forged[0] = forged[0] == '0' ? '1' : '0';
    EXPECT_FALSE(handover.take(&a, forged)) << "a token never given";
    auto taken = handover.take(&a, first);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(content(*taken) == pattern(handover_threshold));
    // A successful take consumes the token.
    EXPECT_FALSE(handover.take(&a, first)) << "a second time";

    // Dropping a's tokens leaves b's parked file in place, as the last take shows.
    handover.drop(&a);
    EXPECT_FALSE(handover.take(&a, second)) << "after the view moved on";
    auto kept = handover.take(&b, other);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size, handover_threshold + 2);
}

TEST(BytesHandoverTest, OnlyPagesThatSayTheyReadTokensGetThem) {
    // A page gets tokens only when the token type is one of its accepted types; octet-stream
    // alone, or no headers at all, is not enough.
    EXPECT_TRUE(accepts_handover({{"accept", std::string("application/json, ") + handover::token_type}}));
    EXPECT_FALSE(accepts_handover({{"Accept", "application/json, application/octet-stream"}}));
    EXPECT_FALSE(accepts_handover({}));
}

}  // namespace
}  // namespace zorbel::shell::webkit
