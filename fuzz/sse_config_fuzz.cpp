// The "config" argument of "start_sse" (`SseConfig`: a URL and optional header pairs): its object
// and array forms read alike, and every header read is exactly a pair of strings from the input.
// Input: JSON text, as a page sends an argument.
#include "plugins/sse/commands.hpp"
#include "record_forms.hpp"
#include "split.hpp"
#include "support/json_text.hpp"

namespace {

using namespace zorbel;
using support::Json;

std::optional<std::string> read_config(const Json& v) {
    auto r = sse::read_sse_config(v);
    if (!r) return std::nullopt;
    // No debug text is kept for this record: its values, written as JSON, stand in for one.
    Json out = {r->url, r->headers ? Json(*r->headers) : Json(nullptr)};
    return out.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = support::parse_json_text(fuzz::as_text(data, size));
    if (!value) return -1;
    const std::vector<fuzz::FieldShape> shape = {{"url", support::Presence::required},
                                                 {"headers", support::Presence::optional}};
    fuzz::check_forms(shape, *value, read_config);
    auto config = sse::read_sse_config(*value);
    if (!config) return 0;
    const Json& given = value->is_object() ? (*value)["url"] : (*value)[0];
    FUZZ_CHECK(given == config->url);
    if (config->headers) {
        const Json& list = value->is_object() ? (*value)["headers"] : (*value)[1];
        FUZZ_CHECK(list.size() == config->headers->size());
        for (std::size_t i = 0; i < list.size(); ++i)
            FUZZ_CHECK(list[i] == Json::array({(*config->headers)[i].first, (*config->headers)[i].second}));
    }
    return 0;
}
