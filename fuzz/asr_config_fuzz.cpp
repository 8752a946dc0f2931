// The speech client's argument readers ("asrToken" as `ASRConfig`, "audioControlConfig"): the tagged
// object and its array form read alike, and so do each provider's credential record in either form;
// the masked debug text a recorder logs never shows a credential planted in a record.
// Input: JSON text, as a page sends an argument.
#include "asr/config.hpp"
#include "record_forms.hpp"
#include "split.hpp"
#include "support/json_text.hpp"

namespace {

using namespace zorbel;
using fuzz::FieldShape;
using support::Json;

std::optional<std::string> read_asr(const Json& v) {
    auto r = asr::read_asr_config(v);
    if (!r) return std::nullopt;
    return asr::debug_text(*r);
}

std::optional<std::string> read_control(const Json& v) {
    auto r = asr::read_audio_control_config(v);
    if (!r) return std::nullopt;
    return asr::debug_text(*r);
}

const std::vector<FieldShape>* token_shape(const Json& tag) {
    static const auto baidu = fuzz::shape_of(asr::baidu_token_spec());
    static const auto bytedance = fuzz::shape_of(asr::bytedance_token_spec());
    static const auto tencent = fuzz::shape_of(asr::tencent_config_spec());
    if (tag == "baidu") return &baidu;
    if (tag == "bytedance") return &bytedance;
    if (tag == "tencent") return &tencent;
    return nullptr;
}

// {"type": t, "token": x} and [t, x]; and, inside either, the token record in its other form.
void check_asr_forms(const Json& value) {
    const std::vector<FieldShape> outer = {{"type", support::Presence::required}, {"token", support::Presence::required}};
    fuzz::check_forms(outer, value, read_asr);
    const auto first = read_asr(value);
    if (!first) return;
    const bool object = value.is_object();
    const Json& tag = object ? value["type"] : value[0];
    const Json& token = object ? value["token"] : value[1];
    const auto* shape = token_shape(tag);
    FUZZ_CHECK(shape, value.dump());
    auto swapped_token = fuzz::other_form(*shape, token);
    if (!swapped_token) return;
    Json swapped = value;
    (object ? swapped["token"] : swapped[1]) = *swapped_token;
    const auto second = read_asr(swapped);
    FUZZ_CHECK(second && *second == *first, value.dump(), swapped.dump());
}

void check_masked(const asr::ASRConfig& read, const std::string& secret) {
    asr::ASRConfig config = asr::clone_asr_config(read);
    if (auto* b = std::get_if<asr::ASRConfig::Baidu>(&config.variant)) b->token.appkey = secret;
    if (auto* b = std::get_if<asr::ASRConfig::ByteDance>(&config.variant)) b->token.app.token = secret;
    if (auto* t = std::get_if<asr::ASRConfig::Tencent>(&config.variant)) {
        // Each of the two credentials on its own, so that one masked cannot hide the other shown.
        t->token.secret_id = secret;
        fuzz::check_masked(secret, asr::debug_text(config), asr::debug_text(config, support::DebugMode::masked));
        t->token.secret_id = std::get<asr::ASRConfig::Tencent>(read.variant).token.secret_id;
        t->token.secret_key = secret;
    }
    fuzz::check_masked(secret, asr::debug_text(config), asr::debug_text(config, support::DebugMode::masked));
    const std::optional<asr::ASRConfig> some = config;
    fuzz::check_masked(secret, asr::debug_text(some), asr::debug_text(some, support::DebugMode::masked));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = support::parse_json_text(fuzz::as_text(data, size));
    if (!value) return -1;
    check_asr_forms(*value);
    fuzz::check_forms(fuzz::shape_of(asr::audio_control_config_spec()), *value, read_control);
    if (auto config = asr::read_asr_config(*value)) {
        // The copy a recorder keeps reads as the original.
        FUZZ_CHECK(asr::debug_text(asr::clone_asr_config(*config)) == asr::debug_text(*config));
        check_masked(*config, fuzz::planted_secret(data, size));
    }
    return 0;
}
