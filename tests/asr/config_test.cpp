// Reading the page's speech-recognition settings: every record's JSON forms, values for absence and
// exact failure texts, the debug texts (full and masked), the deep copy, and the texts as a page
// receives them through the shell's argument readers.
#include <gtest/gtest.h>

#include "asr/config.hpp"
#include "shell/plugin.hpp"
#include "testing/test_app.hpp"

namespace zorbel::asr {
namespace {

// Holds one input together with the expected result as a single string, so successes and failures
// are checked by one comparison.
struct Case {
    const char* json;
    std::string expected;  // the debug text, or "error: " and the failure text
};

// The reader must return an expected-like value: it tests as true on success, dereferences to the
// record, and offers error() with a std::string on failure. Debug must also return std::string so
// both arms of the ternary match.
template <class Read, class Debug>
void check_table(const std::vector<Case>& cases, Read read, Debug debug) {
    for (const auto& c : cases) {
        auto result = read(Json::parse(c.json));
        // The JSON text is streamed as context, so a failing row names its own input.
        EXPECT_EQ(result ? debug(*result) : "error: " + result.error(), c.expected) << c.json;
    }
}

// The table shows these rules. Object and two-element array forms are equal. Absent keys and null
// both give None. Unknown keys, even camel-case spellings of known ones, are ignored. Only
// integers 0..4294967295 are accepted; floats are refused even when integral, and 1e3 shows as
// 1000.0. Arrays must have exactly two elements. A bad element type is reported before a bad
// length.
TEST(AudioControlConfigReading, FormsValuesAndFailures) {
    const std::string both = "AudioControlConfig { target_sample_rate: Some(16000), resolve_audio_block: Some(100) }";
    const std::string none = "AudioControlConfig { target_sample_rate: None, resolve_audio_block: None }";
    // The range cases pin both ends of u32: 0 and 4294967295 pass, while -1 and 4294967296 fail.
    const std::vector<Case> cases = {
        {R"({"target_sample_rate": 16000, "resolve_audio_block": 100})", both},
        {"[16000, 100]", both},
        {"{}", none},
        {"[null, null]", none},
        {R"({"resolve_audio_block": 200})", "AudioControlConfig { target_sample_rate: None, resolve_audio_block: Some(200) }"},
        {R"({"targetSampleRate": 8000, "resolve_audio_block": 100})",
         "AudioControlConfig { target_sample_rate: None, resolve_audio_block: Some(100) }"},
        {R"({"resolve_audio_block": 100, "note": {"x": [1, "y"]}})",
         "AudioControlConfig { target_sample_rate: None, resolve_audio_block: Some(100) }"},
        {R"({"target_sample_rate": 0, "resolve_audio_block": 4294967295})",
         "AudioControlConfig { target_sample_rate: Some(0), resolve_audio_block: Some(4294967295) }"},
        {R"({"target_sample_rate": 4294967296})", "error: invalid value: integer `4294967296`, expected u32"},
        {R"({"target_sample_rate": -1})", "error: invalid value: integer `-1`, expected u32"},
        {R"({"target_sample_rate": 16000.5})", "error: invalid type: floating point `16000.5`, expected u32"},
        {R"({"target_sample_rate": 16000.0})", "error: invalid type: floating point `16000.0`, expected u32"},
        {R"({"target_sample_rate": 1e3})", "error: invalid type: floating point `1000.0`, expected u32"},
        {R"({"target_sample_rate": "16000"})", R"(error: invalid type: string "16000", expected u32)"},
        {R"({"target_sample_rate": true})", "error: invalid type: boolean `true`, expected u32"},
        {R"({"target_sample_rate": false})", "error: invalid type: boolean `false`, expected u32"},
        {R"({"target_sample_rate": []})", "error: invalid type: sequence, expected u32"},
        {R"({"target_sample_rate": {}})", "error: invalid type: map, expected u32"},
        // "resolve_audio_block" sorts first, so its failure is the one reported.
        {R"({"target_sample_rate": -1, "resolve_audio_block": "x"})", R"(error: invalid type: string "x", expected u32)"},
        {"[]", "error: invalid length 0, expected struct AudioControlConfig with 2 elements"},
        {"[16000]", "error: invalid length 1, expected struct AudioControlConfig with 2 elements"},
        {"[16000, 100, 1]", "error: invalid length 3, expected fewer elements in array"},
        {R"(["x", 100, 1])", R"(error: invalid type: string "x", expected u32)"},
        {"null", "error: invalid type: null, expected struct AudioControlConfig"},
        {R"("{\"resolve_audio_block\":100}")",
         R"(error: invalid type: string "{\"resolve_audio_block\":100}", expected struct AudioControlConfig)"},
    };
    // debug_text is overloaded, so a lambda picks the AudioControlConfig overload; the bare name
    // could not be deduced as a template argument.
    check_table(cases, read_audio_control_config, [](const AudioControlConfig& c) { return debug_text(c); });
}

// A single, non-overloaded function, so it can be passed to check_table as the Debug argument.
std::string asr_debug(const ASRConfig& c) {
    return debug_text(c);
}

// In object form, absent optional fields take defaults: dev_pid 15372, cuid "cuid-1", format
// "pcm", sample 16000, with lm_id left None. An explicit null gives None instead. appid is an i32,
// so 2147483648 is refused. appid and appkey are required, and appid is reported first when both
// are missing.
TEST(AsrConfigReading, BaiduToken) {
    const std::string defaults =
        R"(Baidu { token: BaiduToken { appid: 12, appkey: "", dev_pid: Some(15372), lm_id: None, cuid: Some("cuid-1"), format: Some("pcm"), sample: Some(16000) } })";
    // The array form may stop after the two required elements. Zero or one element is refused as
    // too short, and more than seven as too long.
    const std::vector<Case> cases = {
        {R"({"type": "baidu", "token": {"appid": 12, "appkey": ""}})", defaults},
        {R"(["baidu", [12, ""]])", defaults},
        {R"({"type": "baidu", "token": {"appid": 12, "appkey": ""}, "extra": [1, 2]})", defaults},
        {R"(["baidu", [12, "", null, null, null, null, null]])",
         R"(Baidu { token: BaiduToken { appid: 12, appkey: "", dev_pid: None, lm_id: None, cuid: None, format: None, sample: None } })"},
        {R"({"type": "baidu", "token": {"appid": -1, "appkey": "", "lm_id": 0, "sample": 8000, "cuid": ""}})",
         R"(Baidu { token: BaiduToken { appid: -1, appkey: "", dev_pid: Some(15372), lm_id: Some(0), cuid: Some(""), format: Some("pcm"), sample: Some(8000) } })"},
        {R"({"type": "baidu", "token": {"appid": 1, "appkey": "k", "cuid": null, "whatever": {"x": 1}}})",
         R"(Baidu { token: BaiduToken { appid: 1, appkey: "k", dev_pid: Some(15372), lm_id: None, cuid: None, format: Some("pcm"), sample: Some(16000) } })"},
        {R"({"type": "baidu", "token": {"appid": 12.5, "appkey": ""}})", "error: invalid type: floating point `12.5`, expected i32"},
        {R"({"type": "baidu", "token": {"appid": 2147483648, "appkey": ""}})",
         "error: invalid value: integer `2147483648`, expected i32"},
        {R"({"type": "baidu", "token": {"appid": "12", "appkey": ""}})", R"(error: invalid type: string "12", expected i32)"},
        {R"({"type": "baidu", "token": {"appkey": ""}})", "error: missing field `appid`"},
        {R"({"type": "baidu", "token": {}})", "error: missing field `appid`"},
        {R"({"type": "baidu", "token": {"appid": 1}})", "error: missing field `appkey`"},
        {R"(["baidu", []])", "error: invalid length 0, expected struct BaiduToken with 7 elements"},
        {R"(["baidu", [12]])", "error: invalid length 1, expected struct BaiduToken with 7 elements"},
        {R"(["baidu", [12, "", 1, 2, "c", "f", 3, 4]])", "error: invalid length 8, expected 7 elements in sequence"},
        {R"({"type": "baidu", "token": "abc"})", R"(error: invalid type: string "abc", expected struct BaiduToken)"},
        {R"({"type": "baidu", "token": null})", "error: invalid type: null, expected struct BaiduToken"},
    };
    // Each row is parsed through the full envelope, so the tag and token wrapping are exercised
    // too.
    check_table(cases, read_asr_config, asr_debug);
}

// All four fields are required. A null string field counts as a wrong type, not a missing field.
// The array form accepts exactly four elements.
TEST(AsrConfigReading, TencentConfig) {
    const std::vector<Case> cases = {
        {R"({"type": "tencent", "token": {"appid": 1, "secret_id": "", "secret_key": "", "engine_model_type": ""}})",
         R"(Tencent { token: TencentConfig { appid: 1, secret_id: "", secret_key: "", engine_model_type: "" } })"},
        {R"(["tencent", [1, "id", "key", "16k_zh"]])",
         R"(Tencent { token: TencentConfig { appid: 1, secret_id: "id", secret_key: "key", engine_model_type: "16k_zh" } })"},
        {R"({"type": "tencent", "token": {"appid": 1, "secret_id": "", "engine_model_type": ""}})",
         "error: missing field `secret_key`"},
        {R"({"type": "tencent", "token": {"appid": 1, "secret_id": "", "secret_key": null, "engine_model_type": ""}})",
         "error: invalid type: null, expected a string"},
        {R"(["tencent", [1, "a", "b"]])", "error: invalid length 3, expected struct TencentConfig with 4 elements"},
        {R"(["tencent", [1, "a", "b", "c", "d"]])", "error: invalid length 5, expected 4 elements in sequence"},
    };
    check_table(cases, read_asr_config, asr_debug);
}

// Key order does not matter. Null optional records give None, while present but empty records such
// as [null] or {} give Some with every field None. Field names are case-sensitive. The
// ByteDanceToken array needs all four elements even though only app is required. Integers are i32,
// and show_utterances accepts only a JSON boolean.
TEST(AsrConfigReading, ByteDanceToken) {
    const std::string app_only =
        R"(ByteDance { token: ByteDanceToken { app: AppConfig { appid: "a", token: "t", cluster: "c" }, user: None, audio: None, request: None } })";
    // The first row puts "token" before "type", so the tag is found wherever it sits in the
    // object.
    const std::vector<Case> cases = {
        {R"({"token": {"app": {"appid": "a", "token": "t", "cluster": "c"}}, "type": "bytedance"})", app_only},
        {R"({"type": "bytedance", "token": {"app": {"appid": "a", "token": "t", "cluster": "c"}, "user": null, "audio": null, "request": null}})",
         app_only},
        {R"(["bytedance", [["a", "t", "c"], null, null, null]])", app_only},
        {R"(["bytedance", {"app": ["a", "t", "c"], "user": [null], "audio": {}, "request": {"show_utterances": null}}])",
         R"(ByteDance { token: ByteDanceToken { app: AppConfig { appid: "a", token: "t", cluster: "c" }, user: Some(UserConfig { uid: None }), audio: Some(AudioConfig { format: None, rate: None, bits: None, channel: None, language: None }), request: Some(RequestConfig { reqid: None, workflow: None, sequence: None, nbest: None, show_utterances: None, result_type: None }) } })"},
        {R"(["bytedance", {"app": ["", "", ""], "user": {"uid": "u"}, "audio": ["wav", -1, 0, 2, ""], "request": ["r", "w", -3, 5, false, "full"]}])",
         R"(ByteDance { token: ByteDanceToken { app: AppConfig { appid: "", token: "", cluster: "" }, user: Some(UserConfig { uid: Some("u") }), audio: Some(AudioConfig { format: Some("wav"), rate: Some(-1), bits: Some(0), channel: Some(2), language: Some("") }), request: Some(RequestConfig { reqid: Some("r"), workflow: Some("w"), sequence: Some(-3), nbest: Some(5), show_utterances: Some(false), result_type: Some("full") }) } })"},
        {R"({"type": "bytedance", "token": {"app": null}})", "error: invalid type: null, expected struct AppConfig"},
        {R"({"type": "bytedance", "token": {"user": {}}})", "error: missing field `app`"},
        {R"({"type": "bytedance", "token": {"app": {"cluster": "c"}}})", "error: missing field `appid`"},
        {R"({"type": "bytedance", "token": {"app": {"AppId": "a", "token": "t", "cluster": "c"}}})", "error: missing field `appid`"},
        {R"({"type": "bytedance", "token": {"app": ["a", "t", "c", "d"]}})", "error: invalid length 4, expected 3 elements in sequence"},
        {R"({"type": "bytedance", "token": {"app": ["a", "t"]}})", "error: invalid length 2, expected struct AppConfig with 3 elements"},
        {R"({"type": "bytedance", "token": {"app": ["a", "t", "c"], "user": []}})",
         "error: invalid length 0, expected struct UserConfig with 1 element"},
        {R"({"type": "bytedance", "token": {"app": ["a", "t", "c"], "user": [null, null]}})",
         "error: invalid length 2, expected 1 element in sequence"},
        {R"(["bytedance", [["a", "t", "c"], null, null]])", "error: invalid length 3, expected struct ByteDanceToken with 4 elements"},
        {R"({"type": "bytedance", "token": {"app": ["a", "t", "c"], "audio": {"rate": 2147483648}}})",
         "error: invalid value: integer `2147483648`, expected i32"},
        {R"({"type": "bytedance", "token": {"app": ["a", "t", "c"], "audio": {"rate": 16000.0}}})",
         "error: invalid type: floating point `16000.0`, expected i32"},
        {R"({"type": "bytedance", "token": {"app": ["a", "t", "c"], "audio": {"rate": "16000"}}})",
         R"(error: invalid type: string "16000", expected i32)"},
        {R"({"type": "bytedance", "token": {"app": ["a", "t", "c"], "request": {"show_utterances": "true"}}})",
         R"(error: invalid type: string "true", expected a boolean)"},
        {R"({"type": "bytedance", "token": {"app": ["a", "t", "c"], "request": {"show_utterances": 1}}})",
         "error: invalid type: integer `1`, expected a boolean"},
        {R"({"type": "bytedance", "token": {"app": ["a", "t", "c"], "audio": 7}})", "error: invalid type: integer `7`, expected struct AudioConfig"},
    };
    check_table(cases, read_asr_config, asr_debug);
}

// The tag must be a JSON string that exactly matches one of the lower-case names, with no
// trimming. In array form the first element is the tag and the next the record. Reported lengths
// count only the elements after the tag, so ["baidu"] is length 0. Scalars and JSON strings
// holding JSON are refused as a whole.
TEST(AsrConfigReading, Envelope) {
    // The tail shared by every unknown-tag message, naming the three accepted tags.
    const std::string variants = "expected one of `baidu`, `bytedance`, `tencent`";
    const std::vector<Case> cases = {
        {R"({"token": {"appid": 1, "appkey": ""}})", "error: missing field `type`"},
        {"[]", "error: missing field `type`"},
        {R"({"type": "Baidu", "token": {"appid": 1, "appkey": ""}})", "error: unknown variant `Baidu`, " + variants},
        {R"({"type": "xyz"})", "error: unknown variant `xyz`, " + variants},
        {R"({"type": " baidu", "token": null})", "error: unknown variant ` baidu`, " + variants},
        {R"({"type": 1, "token": {"appid": 1, "appkey": ""}})", "error: invalid type: integer `1`, expected variant identifier"},
        {R"([null, {}])", "error: invalid type: null, expected variant identifier"},
        {R"({"type": "baidu"})", "error: missing field `token`"},
        {R"(["baidu"])", "error: invalid length 0, expected struct variant ASRConfig::Baidu with 1 element"},
        {R"(["bytedance"])", "error: invalid length 0, expected struct variant ASRConfig::ByteDance with 1 element"},
        {R"(["tencent"])", "error: invalid length 0, expected struct variant ASRConfig::Tencent with 1 element"},
        {R"(["baidu", {"appid": 1, "appkey": ""}, 0])", "error: invalid length 2, expected 1 element in sequence"},
        // The record is read before the length is judged.
        {R"(["baidu", {}, 0])", "error: missing field `appid`"},
        {"5", "error: invalid type: integer `5`, expected internally tagged enum ASRConfig"},
        {"true", "error: invalid type: boolean `true`, expected internally tagged enum ASRConfig"},
        {R"("{\"type\":\"baidu\"}")",
         R"(error: invalid type: string "{\"type\":\"baidu\"}", expected internally tagged enum ASRConfig)"},
    };
    check_table(cases, read_asr_config, asr_debug);
}

// The user record is present but empty, so the clone must keep Some(UserConfig { uid: None })
// rather than collapse it to None. Changing the original's strings afterwards must leave the
// copy's text unchanged, which shows the strings are not shared.
TEST(AsrConfig, CloneKeepsPresenceAndSharesNothing) {
    auto original = *read_asr_config(Json::parse(
        R"({"type": "bytedance", "token": {"app": ["a", "t", "c"], "user": {}, "request": {"reqid": "r"}}})"));
    const std::string before = debug_text(original);
    ASRConfig copy = clone_asr_config(original);
    EXPECT_EQ(debug_text(copy), before);
    EXPECT_NE(before.find("user: Some(UserConfig { uid: None })"), std::string::npos);
    // The JSON above is tagged bytedance, so std::get finds that alternative.
    auto& token = std::get<ASRConfig::ByteDance>(original.variant).token;
    // The token was "t", so index 0 exists.
    token.app.token[0] = 'X';
    // Both request and its reqid were given in the JSON, so both optionals are engaged here.
    token.request->reqid->assign("changed");
    EXPECT_EQ(debug_text(copy), before);
}

// Masked mode writes <redacted> without quotes in place of Tencent's secret_id and secret_key,
// Baidu's appkey and ByteDance's app token. Appids, cluster, model type and the defaults stay
// visible.
TEST(AsrConfig, MaskedDebugTextHidesEveryCredential) {
    struct MaskCase {
        const char* json;
        std::string masked;
    };
    const std::vector<MaskCase> cases = {
        {R"(["tencent", [7, "AKID-secret-id", "the-secret-key", "16k_zh"]])",
         R"(Tencent { token: TencentConfig { appid: 7, secret_id: <redacted>, secret_key: <redacted>, engine_model_type: "16k_zh" } })"},
        {R"(["baidu", [7, "the-app-key"]])",
         R"(Baidu { token: BaiduToken { appid: 7, appkey: <redacted>, dev_pid: Some(15372), lm_id: None, cuid: Some("cuid-1"), format: Some("pcm"), sample: Some(16000) } })"},
        {R"(["bytedance", [["app-id", "the-access-token", "cl"], null, null, null]])",
         R"(ByteDance { token: ByteDanceToken { app: AppConfig { appid: "app-id", token: <redacted>, cluster: "cl" }, user: None, audio: None, request: None } })"},
    };
    for (const auto& c : cases) {
        auto config = read_asr_config(Json::parse(c.json));
        // ASSERT ends the test on a parse failure, so the dereferences below never reach an empty
        // result.
        ASSERT_TRUE(config) << config.error();
        EXPECT_EQ(debug_text(*config, DebugMode::masked), c.masked);
        // The optional overload wraps the same masked text in Some(...), so the mode is carried
        // through the wrapper.
        EXPECT_EQ(debug_text(std::optional<ASRConfig>(*config), DebugMode::masked), "Some(" + c.masked + ")");
    }
    // An empty optional prints None in the default mode.
    EXPECT_EQ(debug_text(std::optional<ASRConfig>()), "None");
}

// The readers composed with the shell's argument readers, as a recorder's configuration command
// uses them: "asrToken" (optional) is read before "audioControlConfig" (required).
TEST(AsrConfig, FailuresReachThePageThroughTheArgumentReaders) {
    // A plugin named "probe" whose handler handles only set_audio_control_command and returns
    // false for any other command.
    auto plugin = shell::PluginBuilder("probe")
                      .invoke_handler([](shell::Invoke& call) {
                          if (call.command() != "set_audio_control_command") return false;
                          // Both an absent key and a JSON null give an empty optional, not a
                          // failure. The third case fails only on audioControlConfig, and the
                          // fourth resolves with "None".
                          auto token = call.optional_arg("asrToken", read_asr_config);
                          // When asrToken fails, its error is moved into control and
                          // audioControlConfig is never read, so the page sees the first failure
                          // only.
                          auto control = token ? call.arg("audioControlConfig", read_audio_control_config)
                                               : support::unexpected(token.error());
                          // Rejected texts carry the prefix naming the argument and command, as
                          // the cases below expect.
                          if (!control)
                              call.reject(control.error());
                          else
                              call.resolve(debug_text(*token) + " " + debug_text(*control));
                          return true;
                      })
                      .build();
    // build() yields an expected-like value, so the plugin is checked before it is dereferenced.
    ASSERT_TRUE(plugin);
    shell::testing::TestApp app({*plugin});
    struct PageCase {
        const char* args;
        bool ok;
        std::string reply;
    };
    const std::string prefix = "invalid args `asrToken` for command `set_audio_control_command`: ";
    // The first two cases fail on asrToken even though audioControlConfig is invalid too, which
    // shows the read order. The third fails on audioControlConfig because a null token counts as
    // absent.
    const std::vector<PageCase> cases = {
        {R"({"asrToken": {"token": {}}, "audioControlConfig": null})", false, prefix + "missing field `type`"},
        {R"({"asrToken": ["baidu", {}], "audioControlConfig": [1, 2]})", false, prefix + "missing field `appid`"},
        {R"({"asrToken": null, "audioControlConfig": null})", false,
         "invalid args `audioControlConfig` for command `set_audio_control_command`: invalid type: null, expected struct "
         "AudioControlConfig"},
        {R"({"audioControlConfig": [16000, 100]})", true,
         "None AudioControlConfig { target_sample_rate: Some(16000), resolve_audio_block: Some(100) }"},
    };
    for (const auto& c : cases) {
        // Plugin commands are addressed as "plugin:<name>|<command>".
        auto reply = app.invoke("plugin:probe|set_audio_control_command", Json::parse(c.args));
        EXPECT_EQ(reply.ok, c.ok) << c.args;
        // Both the resolved and the rejected reply are compared as JSON strings.
        EXPECT_EQ(reply.value, Json(c.reply)) << c.args;
    }
}

}  // namespace
}  // namespace zorbel::asr
