// Large byte replies handed to the page in a sealed memory file instead of the scheme's response
// stream, which the engine reads 8 KiB per main-loop turn (a 100 MiB reply took four seconds that way).
// How the bridge, the web-process extension and the program talk: bytes_handover_protocol.hpp.
//
// The file is written on the thread that answered (`seal`), parked on the main thread under a one-time
// token when the reply goes out (`park`), and taken by the extension's message (`answer`). A token is
// good once, only for the web view it was made for, and only while that view's document lasts: the
// window registry drops a view's parked bytes when its page moves on or it closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit2.h>

#include "shell/backend/page_request.hpp"
#include "shell/backend/webkitgtk/glib_ptr.hpp"

namespace zorbel::shell::webkit {

// Bytes in a sealed memory file, held as the one descriptor of a list the engine's messages carry.
struct SealedBytes {
    GObjectPtr<GUnixFDList> file;
    std::uint64_t size = 0;
};

// Below this a reply goes through the response stream: a few read turns cost less than the extra
// message round trip.
inline constexpr std::size_t handover_threshold = 256 * 1024;

// Whether a request's Accept header says its page reads token replies.
bool accepts_handover(const HeaderList& headers);
// Moves a byte reply of at least handover_threshold bytes into a sealed memory file; any thread. Nothing
// (and `response` as it was) for a reply of another kind or size, or when no memory file can be made.
std::optional<SealedBytes> seal(PageResponse& response);

// Main thread only.
class BytesHandover {
public:
    // Parks `bytes` for `view` and turns `response` into the reply that carries their token.
    void park(const void* view, SealedBytes bytes, PageResponse& response);
    // The bytes parked under `token` for `view`, taken out; nothing for any other view or a second time.
    std::optional<SealedBytes> take(const void* view, std::string_view token);
    // Forgets every bytes `view` holds.
    void drop(const void* view);
    // Answers `message` of `view`'s web process when it asks for parked bytes; false for any other message.
    bool answer(WebKitWebView* view, WebKitUserMessage* message);

private:
    struct Parked {
        const void* view;  // compared, never dereferenced
        SealedBytes bytes;
    };
    std::unordered_map<std::string, Parked> parked_;
};

}  // namespace zorbel::shell::webkit
