/*
 * Moves large byte replies into sealed memory files and hands their descriptors to the web
 * process. seal empties the response body into a file; park stores that file under a fresh token
 * tied to the view and puts the token in the response; answer serves the take message through
 * take; drop forgets a view's files.
 */
#include "shell/backend/webkitgtk/bytes_handover.hpp"

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "shell/backend/webkitgtk/bytes_handover_protocol.hpp"
#include "support/random_hex.hpp"

namespace zorbel::shell::webkit {

namespace {

// Retries when a signal interrupts the write; an error or a zero-byte write gives false, an empty
// string true at once.
bool write_all(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool accepts_handover(const HeaderList& headers) {
    auto accept = find_header(headers, "Accept");
    // A substring match: the token type anywhere in Accept counts; no Accept header gives false.
    return accept && accept->find(handover::token_type) != std::string_view::npos;
}

std::optional<SealedBytes> seal(PageResponse& response) {
    // Example: a 300 KiB octet-stream reply with status 200 is sealed; a 200 KiB one or a JSON
    // reply is not.
    if (response.status != 200 || response.content_type != "application/octet-stream" ||
        response.body.size() < handover_threshold)
        return std::nullopt;
    const int fd = memfd_create("zorbel-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return std::nullopt;
    // Sealed, so that what the page reads is what was written, whatever happens to this side's copy.
    if (!write_all(fd, response.body) ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // The list takes the descriptor over, so it is not closed here.
    SealedBytes out{GObjectPtr<GUnixFDList>(g_unix_fd_list_new_from_array(&fd, 1)), response.body.size()};
    // Swapping with an empty string releases the body's memory, which clear would keep.
    std::string().swap(response.body);
    return out;
}

void BytesHandover::park(const void* view, SealedBytes bytes, PageResponse& response) {
    auto token = support::random_hex(16);
    if (!token) throw std::runtime_error("no random source for a reply token");
    parked_.insert_or_assign(*token, Parked{view, std::move(bytes)});
    response.content_type = handover::token_type;
    response.body = std::move(*token);
}

std::optional<SealedBytes> BytesHandover::take(const void* view, std::string_view token) {
    auto it = parked_.find(std::string(token));
    // A token shown by another view is refused and stays parked.
    if (it == parked_.end() || it->second.view != view) return std::nullopt;
    SealedBytes out = std::move(it->second.bytes);
    parked_.erase(it);
    return out;
}

void BytesHandover::drop(const void* view) {
    std::erase_if(parked_, [view](const auto& entry) { return entry.second.view == view; });
}

bool BytesHandover::answer(WebKitWebView* view, WebKitUserMessage* message) {
    // Other messages are left to the caller; a malformed token still gets the missing reply.
    if (g_strcmp0(webkit_user_message_get_name(message), handover::take_message) != 0) return false;
    GVariant* token = webkit_user_message_get_parameters(message);
    std::optional<SealedBytes> bytes;
    if (token && g_variant_is_of_type(token, G_VARIANT_TYPE_STRING))
        bytes = take(view, g_variant_get_string(token, nullptr));
    // The replies are floating: sending one takes it.
    if (!bytes)
        webkit_user_message_send_reply(message, webkit_user_message_new(handover::missing_message,
                                                                        g_variant_new_string("no bytes are held under this token")));
    else
        webkit_user_message_send_reply(message, webkit_user_message_new_with_fd_list(
                                                    handover::bytes_message, g_variant_new_uint64(bytes->size), bytes->file.get()));
    return true;
}

}  // namespace zorbel::shell::webkit
