/*
 * Describes each ASR configuration record as a RecordSpec: field names, readers, and which fields
 * are required, optional, defaulted or secret. Each spec is built once and reused for reading JSON
 * and for debug text. read_asr_config accepts the provider union in two shapes: an object with
 * "type" and "token" keys, or an array holding the tag and then the record. In both shapes the tag
 * is resolved before the record is read. debug_text renders records through the same specs,
 * wrapping the union's variant name around its token.
 */
#include "asr/config.hpp"

#include <array>
#include <string_view>

namespace zorbel::asr {

using support::defaulted_field;
using support::field;
using support::optional_field;
using support::read_bool;
using support::read_int;
using support::read_string;
using support::record_reader;
using support::RecordSpec;

namespace {
// Readers fixed to the 32-bit widths the record fields hold; the spec lists mix them with
// read_string and read_bool.
constexpr auto read_i32 = read_int<std::int32_t>;
constexpr auto read_u32 = read_int<std::uint32_t>;
}  // namespace

const RecordSpec<AudioControlConfig>& audio_control_config_spec() {
    // A function-local static is built on first use, and C++ makes that initialisation
    // thread-safe. Every reader and debug_text call shares this one instance.
    static const RecordSpec<AudioControlConfig> spec{
        "AudioControlConfig",
        {
            optional_field("target_sample_rate", &AudioControlConfig::target_sample_rate, read_u32),
            optional_field("resolve_audio_block", &AudioControlConfig::resolve_audio_block, read_u32),
        }};
    return spec;
}

const RecordSpec<BaiduToken>& baidu_token_spec() {
    static const RecordSpec<BaiduToken> spec{
        "BaiduToken",
        {
            field("appid", &BaiduToken::appid, read_i32),
            field("appkey", &BaiduToken::appkey, read_string).secret_field(),
            defaulted_field("dev_pid", &BaiduToken::dev_pid, read_i32, std::optional<std::int32_t>(15372)),
            defaulted_field("lm_id", &BaiduToken::lm_id, read_i32, std::optional<std::int32_t>()),
            defaulted_field("cuid", &BaiduToken::cuid, read_string, std::optional<std::string>("cuid-1")),
            defaulted_field("format", &BaiduToken::format, read_string, std::optional<std::string>("pcm")),
            defaulted_field("sample", &BaiduToken::sample, read_i32, std::optional<std::int32_t>(16000)),
        }};
    return spec;
}

const RecordSpec<TencentConfig>& tencent_config_spec() {
    static const RecordSpec<TencentConfig> spec{
        "TencentConfig",
        {
            field("appid", &TencentConfig::appid, read_i32),
            field("secret_id", &TencentConfig::secret_id, read_string).secret_field(),
            field("secret_key", &TencentConfig::secret_key, read_string).secret_field(),
            field("engine_model_type", &TencentConfig::engine_model_type, read_string),
        }};
    return spec;
}

namespace {

// The app, user, audio and request records are read only when nested inside a ByteDanceToken, so
// their specs stay local to this file.
const RecordSpec<AppConfig>& app_config_spec() {
    static const RecordSpec<AppConfig> spec{
        "AppConfig",
        {
            field("appid", &AppConfig::appid, read_string),
            field("token", &AppConfig::token, read_string).secret_field(),
            field("cluster", &AppConfig::cluster, read_string),
        }};
    return spec;
}

const RecordSpec<UserConfig>& user_config_spec() {
    static const RecordSpec<UserConfig> spec{"UserConfig", {optional_field("uid", &UserConfig::uid, read_string)}};
    return spec;
}

const RecordSpec<AudioConfig>& audio_config_spec() {
    static const RecordSpec<AudioConfig> spec{
        "AudioConfig",
        {
            optional_field("format", &AudioConfig::format, read_string),
            optional_field("rate", &AudioConfig::rate, read_i32),
            optional_field("bits", &AudioConfig::bits, read_i32),
            optional_field("channel", &AudioConfig::channel, read_i32),
            optional_field("language", &AudioConfig::language, read_string),
        }};
    return spec;
}

const RecordSpec<RequestConfig>& request_config_spec() {
    static const RecordSpec<RequestConfig> spec{
        "RequestConfig",
        {
            optional_field("reqid", &RequestConfig::reqid, read_string),
            optional_field("workflow", &RequestConfig::workflow, read_string),
            optional_field("sequence", &RequestConfig::sequence, read_i32),
            optional_field("nbest", &RequestConfig::nbest, read_i32),
            optional_field("show_utterances", &RequestConfig::show_utterances, read_bool),
            optional_field("result_type", &RequestConfig::result_type, read_string),
        }};
    return spec;
}

}  // namespace

const RecordSpec<ByteDanceToken>& bytedance_token_spec() {
    static const RecordSpec<ByteDanceToken> spec{
        "ByteDanceToken",
        {
            field("app", &ByteDanceToken::app, record_reader(app_config_spec())),
            optional_field("user", &ByteDanceToken::user, record_reader(user_config_spec())),
            optional_field("audio", &ByteDanceToken::audio, record_reader(audio_config_spec())),
            optional_field("request", &ByteDanceToken::request, record_reader(request_config_spec())),
        }};
    return spec;
}

ReadResult<AudioControlConfig> read_audio_control_config(const Json& value) {
    return support::read_record(audio_control_config_spec(), value);
}

namespace {

// The variants in declaration order: each tag with its index, and the names failure texts give them.
constexpr std::array<std::pair<std::string_view, std::size_t>, 3> variant_tags{
    {{"baidu", 0}, {"bytedance", 1}, {"tencent", 2}}};
// Indexed by the tag's index, so its order must match variant_tags and the cases of
// read_variant_record.
constexpr std::array<std::string_view, 3> variant_names{"Baidu", "ByteDance", "Tencent"};

// A non-string tag fails as an invalid type. A string is looked up in variant_tags and yields the
// variant's index.
ReadResult<std::size_t> read_tag(const Json& value) {
    if (!value.is_string()) return support::unexpected(support::invalid_type(value, "variant identifier"));
    return support::variant_named(value.get_ref<const std::string&>(), variant_tags);
}

// The record of a union's variant sits in content the union has buffered: over-long arrays inside
// it are reported "in sequence".
ReadResult<ASRConfig> read_variant_record(std::size_t index, const Json& value) {
    const support::RecordContext nested{support::ExtraElements::in_sequence};
    // wrap passes a read failure through unchanged, and otherwise moves the record into the
    // matching ASRConfig alternative.
    auto wrap = [](auto read, auto make) -> ReadResult<ASRConfig> {
        if (!read) return support::unexpected(std::move(read).error());
        return ASRConfig{make(std::move(*read))};
    };
    switch (index) {
    case 0:
        return wrap(support::read_record(baidu_token_spec(), value, nested),
                    [](BaiduToken t) { return ASRConfig::Baidu{std::move(t)}; });
    case 1:
        return wrap(support::read_record(bytedance_token_spec(), value, nested),
                    [](ByteDanceToken t) { return ASRConfig::ByteDance{std::move(t)}; });
    // Index 2, Tencent, lands here, as would any index other than 0 or 1.
    default:
        return wrap(support::read_record(tencent_config_spec(), value, nested),
                    [](TencentConfig t) { return ASRConfig::Tencent{std::move(t)}; });
    }
}

}  // namespace

ReadResult<ASRConfig> read_asr_config(const Json& value) {
    if (value.is_object()) {
        // The tag first, whatever the order of the keys: a bad tag is reported before a bad record.
        auto type = value.find("type");
        if (type == value.end()) return support::unexpected(support::missing_field("type"));
        auto tag = read_tag(*type);
        if (!tag) return support::unexpected(std::move(tag).error());
        auto token = value.find("token");
        // In the object form, keys other than "type" and "token" are never looked at.
        if (token == value.end()) return support::unexpected(support::missing_field("token"));
        return read_variant_record(*tag, *token);
    }
    if (value.is_array()) {
        // An empty array reports the missing tag, the same failure as an object without "type".
        if (value.empty()) return support::unexpected(support::missing_field("type"));
        auto tag = read_tag(value[0]);
        if (!tag) return support::unexpected(std::move(tag).error());
        const std::size_t rest = value.size() - 1;
        // ["baidu"] alone fails here, naming ASRConfig::Baidu as the variant that expected one
        // element.
        if (rest == 0) {
            return support::unexpected("invalid length 0, expected struct variant ASRConfig::" +
                                       std::string(variant_names[*tag]) + " with 1 element");
        }
        // The record is read before the length is checked. So ["tencent", {bad}, 1] reports the
        // bad record, while ["tencent", {valid}, 1], with rest 2, fails on the extra element.
        auto read = read_variant_record(*tag, value[1]);
        if (!read) return read;
        if (rest > 1) return support::unexpected(support::invalid_length_extra(rest, 1, support::ExtraElements::in_sequence));
        return read;
    }
    // Strings, numbers, booleans and null fail here, naming the union in the failure text.
    return support::unexpected(support::invalid_type(value, "internally tagged enum ASRConfig"));
}

ASRConfig clone_asr_config(const ASRConfig& config) {
    // Every member is a value type (strings, integers, optionals): the copy owns all of its text.
    return config;
}

std::string debug_text(const AudioControlConfig& config) {
    return support::debug_text(audio_control_config_spec(), config);
}

std::string debug_text(const BaiduToken& token, DebugMode mode) {
    return support::debug_text(baidu_token_spec(), token, mode);
}

std::string debug_text(const TencentConfig& config, DebugMode mode) {
    return support::debug_text(tencent_config_spec(), config, mode);
}

std::string debug_text(const ByteDanceToken& token, DebugMode mode) {
    return support::debug_text(bytedance_token_spec(), token, mode);
}

// All three variants print in one shape, for example Baidu { token: … }, using the variant's own
// record text with the given mode.
std::string debug_text(const ASRConfig& config, DebugMode mode) {
    return std::visit(
        [mode](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            std::string_view name = std::is_same_v<V, ASRConfig::Baidu>       ? "Baidu"
                                    : std::is_same_v<V, ASRConfig::ByteDance> ? "ByteDance"
                                                                                : "Tencent";
            return std::string(name) + " { token: " + debug_text(v.token, mode) + " }";
        },
        config.variant);
}

// An empty optional prints None. A present one prints Some(…) around the config's text.
std::string debug_text(const std::optional<ASRConfig>& config, DebugMode mode) {
    return config ? "Some(" + debug_text(*config, mode) + ")" : "None";
}

}  // namespace zorbel::asr
