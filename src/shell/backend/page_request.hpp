// The bytes that cross the seam between a back end and the shell: a request of a page as the engine
// handed it over, or a page call as a transport carried it, the answer that goes back, and the web view
// it came from. A back end fills these
// in and writes them out; what they mean is the shell's business (shell/page_router.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/ascii.hpp"

namespace zorbel::shell {

// A web view as the shell knows it: numbered by the shell when the back end opens it, never reused
// within a launch. 0 names none.
using WebviewId = std::uint64_t;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A request to one of the shell's schemes (PageRouter::schemes), as the engine made it.
struct PageRequest {
    std::string url;     // the full address, escapes as the engine kept them
    std::string method;  // empty when the engine reports none
    HeaderList headers;  // as the engine set them: Origin, Referer, Content-Type, the invoke key
    std::string body;    // raw bytes; only the first ones when read_rest is set
    // Set by a back end whose engine hands the body over as a stream, when more than the first bytes
    // are coming: appends the rest to `body`, stopping once it holds more than argument_size_limit
    // (shell/call_limits.hpp); false when the rest could not be read. It can take as long as the engine
    // takes to hand a hundred megabytes over, so it runs on a worker, at most once.
    std::function<bool(std::string& body)> read_rest;
    WebviewId webview = 0;  // the web view whose page made the request
    std::string view_url;   // the address that web view shows or is loading now, as the engine reports it
};

// A page call as a transport hands it to the shell, whatever carried it (a scheme request, a message
// of the web-process extension): who is calling, as the engine or the extension read it from the
// calling document (never from anything the page sends), and what it sends.
struct CallRequest {
    std::string command;  // the command's name, as the page gave it
    std::string origin;   // the calling document's origin ("null" for an opaque one); empty: none known
    std::string address;  // the calling document's address, without its fragment; empty: none known
    std::string key;      // the invoke key the page bridge presented
    bool bytes = false;   // the body is raw bytes (an ArrayBuffer), not JSON text
    std::string body;     // only the first bytes when read_rest is set
    // As PageRequest::read_rest: appends the rest of a body too large to read on the main thread.
    std::function<bool(std::string& body)> read_rest;
    WebviewId webview = 0;  // the web view whose page made the call
};

// The answer to a call: status 200 and the command's value; 400 and the JSON text of an error; 429 and
// the JSON text of the refusal when the page has too many calls waiting.
struct CallResponse {
    int status = 200;
    bool bytes = false;  // the body is raw bytes, not JSON text
    std::string body;
};

// Answers one call, exactly once, from any thread.
using CallAnswer = std::function<void(CallResponse)>;

// What goes back to the engine for one request.
struct PageResponse {
    int status = 200;
    std::string content_type;  // empty: none
    HeaderList headers;        // every other header
    std::string body;          // raw bytes
};

// Answers one request, exactly once, from any thread; the back end hands the response to the engine
// on the thread the engine wants.
using PageReply = std::function<void(PageResponse)>;

// The value of header `name`, compared without regard to case; the last one when the engine repeated it.
inline std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        if (support::ascii::iequals(it->first, name)) return std::string_view(it->second);
    return std::nullopt;
}

}  // namespace zorbel::shell
