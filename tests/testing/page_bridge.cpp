/*
 * Builds the request a page bridge call turns into and reads a response back into a Reply: the
 * command is percent-encoded into the ipc address, the body goes either as raw bytes or as JSON
 * text, and the reply is decoded by its content type.
 */
#include "page_bridge.hpp"

#include "shell/page_router.hpp"
#include "support/percent.hpp"

namespace zorbel::shell::testing {

PageRequest bridge_request(const PageCall& call, std::string_view key) {
    const auto& frame = call.caller;
    const bool bytes = std::holds_alternative<std::vector<std::uint8_t>>(call.body);
    PageRequest request;
    request.url = "ipc://localhost/" + support::percent_encode(call.command);
    request.method = "POST";
    // Without an explicit origin, the header is the origin of the frame's address, or "null" when
    // url_origin gives none, as for an empty address; an empty address also leaves out Referer.
    request.headers.emplace_back("Origin", frame.origin ? *frame.origin : std::string(url_origin(frame.url).value_or("null")));
    if (!frame.url.empty()) request.headers.emplace_back("Referer", frame.url);
    request.headers.emplace_back("Content-Type", bytes ? "application/octet-stream" : "application/json");
    request.headers.emplace_back(std::string(invoke_key_header), std::string(key));
    if (bytes) {
        const auto& raw = std::get<std::vector<std::uint8_t>>(call.body);
        request.body.assign(raw.begin(), raw.end());
    } else {
        request.body = std::get<Json>(call.body).dump();
    }
    return request;
}

Reply read_reply(const PageResponse& response) {
    if (response.content_type == "application/octet-stream")
        return Reply{response.status == 200, Json::binary(std::vector<std::uint8_t>(response.body.begin(), response.body.end()))};
    // Parsing without exceptions marks a non-JSON body as discarded, and it is then kept as a JSON
    // string, so a body `oops` becomes "oops"; ok holds only for status 200 exactly.
    auto value = Json::parse(response.body, nullptr, false);
    return Reply{response.status == 200, value.is_discarded() ? Json(response.body) : std::move(value)};
}

}  // namespace zorbel::shell::testing
