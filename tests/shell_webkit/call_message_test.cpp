// The program's reading of its web-process extension's call messages, over real memory files: a file
// is read only when it is sealed, of its announced size and within the argument limit; anything else is
// a call that cannot be read, never a value made of the announced size.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "shell/backend/webkitgtk/call_message.hpp"
#include "shell/backend/webkitgtk/extension_protocol.hpp"
#include "shell/backend/webkitgtk/glib_ptr.hpp"
#include "shell/page_router.hpp"

namespace zorbel::shell::webkit {
namespace {

using Files = GObjectPtr<GUnixFDList>;

// Lowercase letters cycling a to z, so any byte out of place shows up in the comparison.
std::string pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + i % 26);
    return out;
}

// A memory file holding `bytes`, then grown (sparse) to `size`, with `seals`.
int memory_file(const std::string& bytes, std::uint64_t size, int seals) {
    // MFD_ALLOW_SEALING is required for F_ADD_SEALS to succeed. Seals go on last because the write
    // and grow seals would block the pwrite and ftruncate above. When size exceeds bytes.size(),
    // the tail is a hole that reads as zeros and takes no memory.
    const int fd = memfd_create("call-message-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    if (seals) {
        EXPECT_EQ(fcntl(fd, F_ADD_SEALS, seals), 0);
    }
    return fd;
}

// g_unix_fd_list_append stores its own duplicate, so the descriptor passed in is closed here and
// the list alone keeps the file.
Files files_of(std::vector<int> fds) {
    Files list(g_unix_fd_list_new());
    for (int fd : fds) {
        EXPECT_GE(g_unix_fd_list_append(list.get(), fd, nullptr), 0);
        close(fd);
    }
    return list;
}

// A call message's parameters (extension_protocol.hpp), floating.
GVariant* call_parameters(const std::string& inline_body, std::uint64_t file_size, bool bytes = true) {
    GVariant* body = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, inline_body.data(), inline_body.size(), 1);
    // The fields in order are command, origin, address, key, the bytes flag, the announced file
    // size and the inline body. The first four are what the request fields are checked against
    // below.
    return g_variant_new("(ssssbt@ay)", "plugin:probe|echo", "http://localhost:5173", "http://localhost:5173/page",
                         "key", bytes, static_cast<guint64>(file_size), body);
}

// F_SEAL_SEAL is left out: only the first case adds it, and the others show it is not required.
constexpr int all_seals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK;

// The 300 KiB body is large enough that a file may be handed back in part, with read_rest to fetch
// the rest.
TEST(CallMessageTest, AMemoryFileIsReadOnlyWhenSealedOfItsAnnouncedSizeAndWithinTheLimit) {
    const std::string body = pattern(300 * 1024);
    struct Case {
        const char* name;
        std::function<Files()> files;
        std::uint64_t announced;
        std::string inline_body;
        bool read;
    };
    const std::uint64_t limit = argument_size_limit;
    // Only "sealed", "sealed_at_the_limit" and "inline" are read. Every other case is refused:
    // writes still possible, fewer than the three seals, a sparse file past the limit, one byte
    // over the limit, a size other than the announced one, two files or none, a file together with
    // an inline body or with size 0 announced, and a pipe.
    const std::vector<Case> cases = {
        {"sealed", [&] { return files_of({memory_file(body, body.size(), all_seals | F_SEAL_SEAL)}); }, body.size(), "", true},
        {"sealed_at_the_limit", [&] { return files_of({memory_file("", limit, all_seals)}); }, limit, "", true},
        {"not_sealed", [&] { return files_of({memory_file(body, body.size(), 0)}); }, body.size(), "", false},
        {"sealed_against_writes_only", [&] { return files_of({memory_file(body, body.size(), F_SEAL_WRITE)}); }, body.size(), "", false},
        {"free_to_be_written", [&] { return files_of({memory_file(body, body.size(), F_SEAL_GROW | F_SEAL_SHRINK)}); }, body.size(), "", false},
        {"sparse_1GiB", [&] { return files_of({memory_file(body, 1ull << 30, all_seals)}); }, 1ull << 30, "", false},
        {"sparse_16GiB", [&] { return files_of({memory_file(body, 16ull << 30, all_seals)}); }, 16ull << 30, "", false},
        {"one_byte_over_the_limit", [&] { return files_of({memory_file("", limit + 1, all_seals)}); }, limit + 1, "", false},
        {"shorter_than_announced", [&] { return files_of({memory_file(body, body.size(), all_seals)}); }, body.size() + 1, "", false},
        {"longer_than_announced", [&] { return files_of({memory_file(body, body.size(), all_seals)}); }, body.size() - 1, "", false},
        {"two_files", [&] { return files_of({memory_file(body, body.size(), all_seals), memory_file(body, body.size(), all_seals)}); },
         body.size(), "", false},
        {"no_file", [] { return Files(); }, body.size(), "", false},
        {"a_file_and_an_inline_body", [&] { return files_of({memory_file(body, body.size(), all_seals)}); }, body.size(), "x", false},
        {"a_file_not_announced", [&] { return files_of({memory_file(body, body.size(), all_seals)}); }, 0, "x", false},
        {"a_pipe", [] {
             // A pipe's read end has no seals and no fixed size, so it is refused like an unsealed
             // file.
             int ends[2];
             EXPECT_EQ(pipe(ends), 0);
             close(ends[1]);
             return files_of({ends[0]});
         }, body.size(), "", false},
        {"inline", [] { return Files(); }, 0, body, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Files files = c.files();
        // ref_sink takes ownership of the floating variant, so the reset below drops the test's
        // only reference.
        GVariantPtr parameters(g_variant_ref_sink(call_parameters(c.inline_body, c.announced)));
        // Records whether read_call_message gave the parameters back through the release callback.
        bool released = false;
        auto request = read_call_message(parameters.get(), files.get(), [&](GVariant* v) {
            released = true;
            g_variant_unref(v);
        });
        // The caller's reference goes before the request is used, so the request's body must not
        // depend on it.
        parameters.reset();
        ASSERT_EQ(request.has_value(), c.read);
        if (!request) continue;
        EXPECT_EQ(request->command, "plugin:probe|echo");
        EXPECT_EQ(request->origin, "http://localhost:5173");
        EXPECT_EQ(request->address, "http://localhost:5173/page");
        EXPECT_EQ(request->key, "key");
        EXPECT_TRUE(request->bytes);
        if (c.announced == limit) continue;  // 128 MiB of zeros: admitted is what this case shows
        std::string read = request->body;
        // read_rest is handed the text read so far and must leave the whole body in it. It is
        // present exactly when the first part fell short.
        ASSERT_EQ(request->read_rest != nullptr, read.size() < body.size());
        if (request->read_rest) {
            ASSERT_TRUE(request->read_rest(read));
            request->read_rest = nullptr;
        }
        EXPECT_TRUE(read == body);
        // By this point the release callback has run for an inline body and not for a file.
        EXPECT_EQ(released, !c.inline_body.empty());
    }
}

TEST(CallMessageTest, AMessageOfAnotherShapeIsNoCall) {
    GVariantPtr wrong(g_variant_ref_sink(g_variant_new("(ss)", "plugin:probe|echo", "{}")));
    // A tuple of another type, or no parameters at all, gives no request rather than a partial
    // one.
    EXPECT_FALSE(read_call_message(wrong.get(), nullptr, g_variant_unref));
    EXPECT_FALSE(read_call_message(nullptr, nullptr, g_variant_unref));
    // An inline body over the limit is refused before anything is copied.
    GVariantPtr large(g_variant_ref_sink(call_parameters(std::string(2048, 'x'), 0)));
    // The fourth argument replaces argument_size_limit. The bound is inclusive: 2048 bytes is
    // refused under 1024 and admitted under exactly 2048, just as a file of exactly the limit is
    // admitted.
    EXPECT_FALSE(read_call_message(large.get(), nullptr, g_variant_unref, 1024));
    EXPECT_TRUE(read_call_message(large.get(), nullptr, g_variant_unref, 2048));
}

}  // namespace
}  // namespace zorbel::shell::webkit
