// The options of create_webview_window as a page sends them, read as the web-view group reads them: no
// input escapes as an exception or undefined behaviour; what is accepted names its label and address,
// the label passes the window-label rule, the address is at most max_window_url bytes and http, https or
// the program's own content, and nothing of it reaches past the window (browser arguments, extensions, a
// proxy); what is refused is refused by the reader with its text, or for a missing label or URL or an
// address a page may not open.
// Input: JSON text, the `options` argument.
#include <string>

#include "fuzz_check.hpp"
#include "shell/core/window_groups.hpp"
#include "shell/own_origin.hpp"
#include "split.hpp"
#include "support/ascii.hpp"
#include "support/json_text.hpp"

namespace {

using namespace zorbel::shell;

bool page_address(const WebviewUrl& url) {
    if (url.kind == WebviewUrl::Kind::App) return true;
    const std::string lower = zorbel::support::ascii::lower_case(url.value);
    if (lower.starts_with("http://") || lower.starts_with("https://")) return true;
    return url.value == own_origin || (url.value.starts_with(own_origin) &&
                                       std::string_view("/?#").find(url.value[own_origin.size()]) != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto options = zorbel::support::parse_json_text(zorbel::fuzz::as_text(data, size));
    if (!options) return -1;
    const auto config = read_page_window(*options);
    const auto plain = read_window_config(*options);
    if (!config) {
        // The reader's own refusal, or one of the page's rules on what it accepted.
        const std::string& text = config.error();
        FUZZ_CHECK(plain ? text == "missing field `label`" || text == "missing field `url`" ||
                               (text.starts_with("the address `") && !page_address(plain->url))
                         : text == plain.error(),
                   text);
        return 0;
    }
    FUZZ_CHECK(plain && options->contains("label") && options->contains("url"), options->dump());
    FUZZ_CHECK(check_window_label(config->label).has_value(), config->label);
    FUZZ_CHECK(config->label == plain->label, config->label);
    FUZZ_CHECK(config->url == plain->url && config->url.value.size() <= max_window_url, config->url.value);
    FUZZ_CHECK(page_address(config->url), config->url.value);
    FUZZ_CHECK(!config->additional_browser_args && !config->proxy_url && !config->browser_extensions_enabled,
               options->dump());
    return 0;
}
