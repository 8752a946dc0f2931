// The program's reading of its web-process extension's call messages, each with what the web process
// could attach: real memory files, sealed or not, sparse, shorter or longer than announced, past the
// argument limit, a pipe, two files; parameters built as values or decoded from any serialised bytes.
// Every message is either refused or read whole: a call is read only when its file is sealed, of its
// announced size and within the limit (or, with no file, its inline body is within it), and what is read
// is exactly the file's bytes or the inline body, never more than the limit, with the command, caller and
// key the message names.
// Input: the choices below, then bytes for the file and the inline body.
#include <fuzzer/FuzzedDataProvider.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "shell/backend/webkitgtk/call_message.hpp"
#include "shell/backend/webkitgtk/extension_protocol.hpp"
#include "shell/backend/webkitgtk/glib_ptr.hpp"
#include "shell/page_router.hpp"

namespace {

namespace webkit = zorbel::shell::webkit;

// Small, so that files at and past it cost little to make and read.
constexpr std::uint64_t limit = 4096;
constexpr int fixed = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK;

struct Attached {
    webkit::GObjectPtr<GUnixFDList> files{g_unix_fd_list_new()};
    std::uint64_t size = 0;    // the one memory file's size
    std::string content;       // its bytes, sparse ones included, when it is no larger than the limit
    bool one_sealed = false;   // exactly one file, a memory file with the three seals
    void add(int fd) {
        g_unix_fd_list_append(files.get(), fd, nullptr);
        close(fd);
    }
};

// A memory file of `bytes` grown to `size`, with `seals`.
int memory_file(const std::string& bytes, std::uint64_t size, int seals) {
    const int fd = memfd_create("call-message-fuzz", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) std::abort();
    if (!bytes.empty() && pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) std::abort();
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) std::abort();
    if (seals && fcntl(fd, F_ADD_SEALS, seals) != 0) std::abort();
    return fd;
}

void attach(FuzzedDataProvider& in, Attached& out) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: break;
        case 1: {
            std::string bytes = in.ConsumeRandomLengthString(2 * limit);
            // Grown past what was written: not at all, a little, to the limit and past it, or far.
            const std::uint64_t sizes[] = {bytes.size(), bytes.size() + in.ConsumeIntegralInRange<std::uint64_t>(1, 64),
                                           limit, limit + 1, std::uint64_t{1} << 30, std::uint64_t{1} << 34};
            const std::uint64_t size = std::max<std::uint64_t>(bytes.size(), sizes[in.ConsumeIntegralInRange(0, 5)]);
            const int seals = in.ConsumeIntegralInRange(0, 15) & (fixed | F_SEAL_SEAL);
            out.add(memory_file(bytes, size, seals));
            out.one_sealed = (seals & fixed) == fixed;
            out.size = size;
            if (size <= limit) {
                bytes.resize(size, '\0');
                out.content = std::move(bytes);
            }
            break;
        }
        case 2: {
            int ends[2];
            if (pipe(ends) != 0) std::abort();
            close(ends[1]);
            out.add(ends[0]);
            break;
        }
        default:
            out.add(memory_file("a", 1, fixed));
            out.add(memory_file("b", 1, fixed));
            break;
    }
}

// A string the message's "s" can hold: valid UTF-8 without NUL.
std::string message_string(FuzzedDataProvider& in) {
    std::string text = in.ConsumeRandomLengthString(24);
    for (auto& c : text) c = static_cast<char>(0x20 + (static_cast<unsigned char>(c) % 0x5F));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Attached attached;
    attach(in, attached);
    const bool serialised = in.ConsumeBool();
    const bool bytes = in.ConsumeBool();
    const std::string command = message_string(in), key = message_string(in);
    const std::uint64_t file_size = attached.size;
    const std::uint64_t announced_choices[] = {file_size, file_size + 1, file_size ? file_size - 1 : 0, 0,
                                               in.ConsumeIntegral<std::uint64_t>()};
    const std::uint64_t announced_here = announced_choices[in.ConsumeIntegralInRange(0, 4)];
    const std::string inline_here = in.ConsumeRandomLengthString(2 * limit);

    GVariant* parameters = nullptr;
    if (serialised) {
        // What a web process could make the engine decode: any bytes read as the call's type.
        const std::string raw = in.ConsumeRemainingBytesAsString();
        webkit::GBytesPtr held(g_bytes_new(raw.data(), raw.size()));
        parameters = g_variant_new_from_bytes(G_VARIANT_TYPE(webkit::extension::call_type), held.get(), FALSE);
    } else {
        GVariant* body = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, inline_here.data(), inline_here.size(), 1);
        parameters = g_variant_new("(ssssbt@ay)", command.c_str(), "http://localhost:5173", "http://localhost:5173/page",
                                   key.c_str(), bytes, static_cast<guint64>(announced_here), body);
    }
    const webkit::GVariantPtr message(g_variant_ref_sink(parameters));
    // What the message says, read back from the value itself.
    const char *sent_command, *sent_origin, *sent_address, *sent_key;
    gboolean sent_bytes = FALSE;
    guint64 announced = 0;
    GVariant* body_value = nullptr;
    g_variant_get(parameters, "(&s&s&s&sbt@ay)", &sent_command, &sent_origin, &sent_address, &sent_key, &sent_bytes,
                  &announced, &body_value);
    gsize inline_size = 0;
    const webkit::GVariantPtr sent_body(body_value);
    const auto* inline_data = static_cast<const char*>(g_variant_get_fixed_array(sent_body.get(), &inline_size, 1));
    const std::string sent_inline(inline_data ? inline_data : "", inline_size);

    const bool has_files = g_unix_fd_list_get_length(attached.files.get()) > 0;
    const bool expected = announced > 0
                              ? sent_inline.empty() && attached.one_sealed && announced == file_size && announced <= limit
                              : !has_files && sent_inline.size() <= limit;
    auto request = webkit::read_call_message(parameters, attached.files.get(), g_variant_unref, limit);
    FUZZ_CHECK(request.has_value() == expected, std::to_string(announced), std::to_string(file_size));
    if (request) {
        std::string body = request->body;
        if (request->read_rest) FUZZ_CHECK(request->read_rest(body));
        FUZZ_CHECK(body.size() <= limit);
        FUZZ_CHECK(body == (announced > 0 ? attached.content : sent_inline));
        // The call says what the message says, as it says it.
        FUZZ_CHECK(request->command == sent_command && request->origin == sent_origin && request->address == sent_address);
        FUZZ_CHECK(request->key == sent_key && request->bytes == static_cast<bool>(sent_bytes));
    }
    return 0;
}
