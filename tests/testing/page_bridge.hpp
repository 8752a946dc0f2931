// A page's side of one call, for tests: the request the page bridge and the engine send together (the
// bridge's address, body and key header; the engine's Origin and Referer for the calling frame), and
// the reply as the bridge reads it back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/backend/page_request.hpp"
#include "shell/invoke.hpp"

namespace zorbel::shell::testing {

// The calling frame as the engine would describe it.
struct CallerSpec {
    std::string webview = "main";                    // a window's own web view carries the window's label
    std::string url = "http://localhost:5173/JDV2";  // the frame's address: the request's Referer
    std::optional<std::string> origin;               // the Origin header; by default the origin of `url`
};

// One call as the page bridge makes it.
struct PageCall {
    std::string command;
    InvokeBody body = Json::object();
    CallerSpec caller = {};
    std::optional<std::string> key;  // the key presented; by default the one the page was given
};

struct Reply {
    bool ok = false;
    Json value;  // the reply value, or the error text as a JSON string; raw bytes as a binary value
};

// The request for `call`, presenting `key`.
PageRequest bridge_request(const PageCall& call, std::string_view key);
// The reply as the bridge reads it: ok for status 200, the body's JSON (a text that is none, as a string);
// a body of type "application/octet-stream" as a binary value, which the page gets as an ArrayBuffer.
Reply read_reply(const PageResponse& response);

}  // namespace zorbel::shell::testing
