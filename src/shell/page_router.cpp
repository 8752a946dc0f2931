#include "shell/page_router.hpp"

#include <utility>

#include <boost/asio/post.hpp>

#include "shell/app.hpp"
#include "shell/call_limits.hpp"
#include "support/json_text.hpp"
#include "support/percent.hpp"

namespace zorbel::shell {

namespace {

constexpr std::string_view unknown_webview = "the call came from no known web view";

// Every answer to a page call: readable by the calling origin, never cached.
HeaderList cors_headers(const std::string& allow_origin) {
    return {{"Access-Control-Allow-Origin", allow_origin}, {"Cache-Control", "no-store"}};
}

// A call refused before it reached a command: the text as a JSON string.
CallResponse refusal(int status, std::string_view text) { return CallResponse{status, false, Json(std::string(text)).dump()}; }

PageResponse rejection(int status, const std::string& allow_origin, std::string_view text) {
    return PageResponse{status, "application/json", cors_headers(allow_origin), refusal(status, text).body};
}

// The command name: the request's path after its "/", percent-decoded; nullopt when it is not a path
// or not a valid escape sequence.
std::optional<std::string> command_name(std::string_view url) {
    auto origin = url_origin(url);
    if (!origin) return std::nullopt;
    std::string_view path = url.substr(origin->size());
    path = path.substr(0, path.find_first_of("?#"));
    if (!path.starts_with('/')) return std::nullopt;
    return support::percent_decode_strict(path.substr(1));
}

}  // namespace

support::Expected<InvokeBody, std::string> read_call_body(bool bytes, std::string text, std::string_view command) {
    if (text.size() > argument_size_limit) return support::unexpected(too_large_text(command));
    if (bytes) return InvokeBody(std::vector<std::uint8_t>(text.begin(), text.end()));
    if (text.empty()) return InvokeBody(Json::object());
    // Any string a page can build arrives: a lone surrogate as U+FFFD, not as a refusal.
    support::replace_lone_surrogate_escapes(text);
    auto args = support::parse_json_text(text, argument_depth_limit);
    if (args) return InvokeBody(std::move(*args));
    if (args.error() == support::json_too_deep_text(argument_depth_limit)) return support::unexpected(too_deep_text(command));
    return support::unexpected("the arguments of " + std::string(command) + " are not valid JSON");
}

std::optional<std::string_view> url_origin(std::string_view url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
    auto authority_end = url.find_first_of("/?#", scheme_end + 3);
    auto origin = url.substr(0, authority_end);
    if (origin.size() == scheme_end + 3) return std::nullopt;
    return origin;
}

std::string caller_url(std::optional<std::string_view> origin, std::optional<std::string_view> referer) {
    if (origin && !origin->empty()) {
        if (*origin == "null") return "null";
        if (referer && url_origin(*referer) == *origin) return std::string(*referer);
        return std::string(*origin) + "/";
    }
    // Without an Origin header only the Referer speaks for the frame.
    if (referer && url_origin(*referer)) return std::string(*referer);
    return "null";
}

WebviewId PageRouter::open_webview(std::string window, std::string label, std::shared_ptr<PageSink> document) {
    const WebviewId id = next_webview_++;
    webviews_.emplace(id, Webview{std::move(window), std::move(label), 0, std::move(document),
                                  std::make_shared<PageScope>()});
    return id;
}

void PageRouter::start_document(WebviewId webview, std::shared_ptr<PageSink> document) {
    auto found = webviews_.find(webview);
    if (found == webviews_.end()) return;
    ++found->second.document;
    found->second.sink = std::move(document);
    found->second.in_flight = std::make_shared<std::atomic<std::size_t>>(0);
    auto old = std::exchange(found->second.page, std::make_shared<PageScope>());
    // Ended once the new document is in place, so nothing a clean-up does can reach the old one.
    old->end();
}

void PageRouter::close_webview(WebviewId webview) {
    auto found = webviews_.find(webview);
    if (found == webviews_.end()) return;
    auto waiting = std::move(found->second.waiting);
    auto page = std::move(found->second.page);
    webviews_.erase(found);
    page->end();
    for (auto& call : waiting) call.request.reply(CallReply{false, Json(std::string(unknown_webview)).dump()});
}

void PageRouter::request(PageRequest request, PageReply reply) {
    const auto scheme_end = request.url.find(':');
    if (scheme_end != std::string::npos && std::string_view(request.url).substr(0, scheme_end) == ipc_scheme)
        return scheme_call(std::move(request), std::move(reply));
    reply(own_origin_response(request));
}

void PageRouter::scheme_call(PageRequest request, PageReply reply) {
    const auto origin = find_header(request.headers, "Origin");
    const std::string allow_origin = origin ? std::string(*origin) : "*";
    std::string_view method = request.method;
    if (method.empty()) method = "GET";
    if (method == "OPTIONS") {
        PageResponse preflight{204, {}, cors_headers(allow_origin), {}};
        preflight.headers.emplace_back("Access-Control-Allow-Methods", "POST");
        preflight.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type, " + std::string(invoke_key_header));
        preflight.headers.emplace_back("Access-Control-Max-Age", "600");
        return reply(std::move(preflight));
    }
    if (method != "POST") return reply(rejection(405, allow_origin, "page calls are POST requests"));
    // Before the command's name, as call() would: a request of no known web view says only that.
    if (!webviews_.contains(request.webview) || app_.expired())
        return reply(rejection(400, allow_origin, unknown_webview));
    auto command = command_name(request.url);
    if (!command) return reply(rejection(400, allow_origin, "the command name is not a valid path"));

    CallRequest page_call;
    page_call.command = std::move(*command);
    page_call.origin = origin.value_or("");
    page_call.address = find_header(request.headers, "Referer").value_or("");
    page_call.key = find_header(request.headers, invoke_key_header).value_or("");
    // The content type tells how to read the body: a JSON value, or bytes for an ArrayBuffer.
    page_call.bytes = find_header(request.headers, "Content-Type").value_or("").starts_with("application/octet-stream");
    page_call.body = std::move(request.body);
    page_call.read_rest = std::move(request.read_rest);
    page_call.webview = request.webview;
    // The content type tells the bridge how to read the answer, as the status tells it a value from an error.
    call(std::move(page_call), [reply = std::move(reply), allow_origin](CallResponse done) {
        reply(PageResponse{done.status, done.bytes ? "application/octet-stream" : "application/json",
                           cors_headers(allow_origin), std::move(done.body)});
    });
}

void PageRouter::call(CallRequest request, CallAnswer answer) {
    auto found = webviews_.find(request.webview);
    auto app = app_.lock();
    if (found == webviews_.end() || !app) return answer(refusal(400, unknown_webview));
    Webview& webview = found->second;

    // A page that keeps ever more calls waiting would hold the loop and memory without end.
    if (webview.in_flight->load(std::memory_order_relaxed) >= calls_in_flight_limit)
        return answer(refusal(429, too_many_calls_text()));
    webview.in_flight->fetch_add(1, std::memory_order_relaxed);

    CallerInfo caller;
    caller.window = webview.window;
    caller.webview = webview.label;
    caller.url = caller_url(request.origin, request.address);
    caller.local = request.origin == own_origin;

    auto reply = [answer = std::move(answer), in_flight = webview.in_flight](CallReply done) {
        in_flight->fetch_sub(1, std::memory_order_relaxed);
        answer(CallResponse{done.ok ? 200 : 400, done.bytes, std::move(done.body)});
    };
    detail::InvokeRequest call{std::move(caller), std::move(request.command), {}, std::move(request.key),
                               webview.sink, webview.page, std::move(reply)};

    // A small body is read here, unless an earlier call of this web view is still waiting: calls reach
    // the application in the order they came.
    const bool small = request.body.size() <= inline_body_limit && !request.read_rest;
    if (small && webview.waiting.empty()) {
        auto body = read_call_body(request.bytes, std::move(request.body), call.command);
        if (!body) return call.reply(CallReply{false, Json(body.error()).dump()});
        call.body = std::move(*body);
        return app->dispatch(std::move(call));
    }

    const std::uint64_t id = next_waiting_++;
    const WebviewId from = request.webview;
    std::string command_name = call.command;
    webview.waiting.push_back(Waiting{id, false, std::nullopt, std::move(call)});
    if (small) return body_read(from, id, read_call_body(request.bytes, std::move(request.body), command_name), false);
    // The router lives as long as the application's back end: the answer finds it only while the
    // application is there, and only on the main thread.
    auto read = [this, weak = std::weak_ptr<detail::AppCore>(app), from, id, bytes = request.bytes, text = std::move(request.body),
                 rest = std::move(request.read_rest), command_name = std::move(command_name)]() mutable {
        support::Expected<InvokeBody, std::string> body = support::unexpected(std::string(unreadable_call_text));
        if (!rest || rest(text)) body = read_call_body(bytes, std::move(text), command_name);
        auto app = weak.lock();
        if (!app) return;
        app->backend->post([this, weak, from, id, body = std::move(body)]() mutable {
            if (weak.lock()) body_read(from, id, std::move(body), true);
        });
    };
    boost::asio::post(app->runtime->executor(), std::move(read));
}

void PageRouter::body_read(WebviewId webview, std::uint64_t id, support::Expected<InvokeBody, std::string> body,
                           bool off_main) {
    auto found = webviews_.find(webview);
    if (found == webviews_.end()) return;
    for (auto& waiting : found->second.waiting) {
        if (waiting.id != id) continue;
        waiting.ready = true;
        waiting.request.read_off_main = off_main;
        if (body) waiting.request.body = std::move(*body);
        else waiting.refusal = std::move(body).error();
        break;
    }
    dispatch_ready(webview);
}

void PageRouter::dispatch_ready(WebviewId webview) {
    for (;;) {
        // Looked up afresh each time: a command may close the web view it came from.
        auto found = webviews_.find(webview);
        auto app = app_.lock();
        if (found == webviews_.end() || !app) return;
        auto& waiting = found->second.waiting;
        if (waiting.empty() || !waiting.front().ready) return;
        Waiting next = std::move(waiting.front());
        waiting.pop_front();
        if (next.refusal) next.request.reply(CallReply{false, Json(*next.refusal).dump()});
        else app->dispatch(std::move(next.request));
    }
}

PageResponse PageRouter::own_origin_response(const PageRequest& request) const {
    std::string_view url = request.url;
    auto origin = url_origin(url);
    auto app = app_.lock();
    if (!origin || *origin != own_origin || !app) return PageResponse{404, "text/plain", {}, "not found"};
    std::string_view rest = url.substr(origin->size());
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    if (rest.empty()) rest = "/";
    // The header Access-Control-Allow-Origin names the origin of the page of the asking web view.
    const std::string page_origin(url_origin(request.view_url).value_or(""));
    const auto& assets = app->context.assets;
    HttpResponse served = assets ? assets->serve(rest, page_origin)
                                 : HttpResponse{500, {{"Content-Type", "text/plain"}}, "asset not found: " + std::string(rest)};
    PageResponse response{served.status, {}, {}, std::move(served.body)};
    for (auto& [name, value] : served.headers) {
        if (support::ascii::iequals(name, "Content-Type")) response.content_type = std::move(value);
        else response.headers.emplace_back(std::move(name), std::move(value));
    }
    return response;
}

}  // namespace zorbel::shell
