// The router's reader of every call body, on arbitrary text and on values nested around the depth
// limit: JSON within the limit reads as nlohmann reads it (after the mending of lone surrogate escapes),
// JSON nested deeper is refused with the one depth text, anything else with the one syntax text; bytes
// arrive as they are.
// Input: a choice of shape, a nesting depth and the text.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "json_depth.hpp"
#include "shell/call_limits.hpp"
#include "shell/page_router.hpp"
#include "support/json_text.hpp"

namespace {

using zorbel::shell::Json;
using zorbel::shell::argument_depth_limit;

using zorbel::fuzz::depth_of;

// `core` inside `levels` arrays or objects, chosen by the bits of `kinds`.
std::string nested(std::uint64_t kinds, std::size_t levels, const std::string& core) {
    std::string open, close;
    for (std::size_t i = 0; i < levels; ++i) {
        if ((kinds >> (i % 64)) & 1) {
            open += '[';
            close.insert(close.begin(), ']');
        } else {
            open += "{\"k\":";
            close.insert(close.begin(), '}');
        }
    }
    return open + core + close;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool shaped = in.ConsumeBool();
    const auto levels = in.ConsumeIntegralInRange<std::size_t>(argument_depth_limit - 4, argument_depth_limit + 4);
    const auto kinds = in.ConsumeIntegral<std::uint64_t>();
    const std::string core = in.ConsumeRemainingBytesAsString();
    const std::string text = shaped ? nested(kinds, levels, core) : core;

    // Bytes are never read as JSON.
    auto raw = zorbel::shell::read_call_body(true, text, "c");
    FUZZ_CHECK(raw && std::get<std::vector<std::uint8_t>>(*raw) == std::vector<std::uint8_t>(text.begin(), text.end()));

    auto got = zorbel::shell::read_call_body(false, text, "c");
    if (text.empty()) {
        FUZZ_CHECK(got && std::get<Json>(*got) == Json::object());
        return 0;
    }
    std::string mended = text;
    zorbel::support::replace_lone_surrogate_escapes(mended);
    const Json reference = Json::parse(mended, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
    const std::string not_json = "the arguments of c are not valid JSON", too_deep = zorbel::shell::too_deep_text("c");
    if (reference.is_discarded() || text.find('\0') != std::string::npos) {
        // Refused; as too deep only when it opens more levels than the limit before its fault.
        const auto opened = static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return c == '[' || c == '{'; }));
        FUZZ_CHECK(!got && (got.error() == not_json || (got.error() == too_deep && opened > argument_depth_limit)), text,
                   got ? "read" : got.error());
        return 0;
    }
    if (depth_of(reference) > argument_depth_limit) {
        FUZZ_CHECK(!got && got.error() == too_deep, text);
        return 0;
    }
    FUZZ_CHECK(got && std::get<Json>(*got) == reference, text, got ? std::get<Json>(*got).dump() : got.error());
    return 0;
}
