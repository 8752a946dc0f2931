// The page's speech-recognition settings: the provider configuration `ASRConfig` with its credential
// records, and the audio control settings; their readers (failure texts as the page receives them),
// deep copy and debug text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "support/json_record.hpp"

namespace zorbel::asr {

using support::DebugMode;
using support::Json;
using support::ReadResult;

struct AudioControlConfig {
    std::optional<std::uint32_t> target_sample_rate;  // Hz
    std::optional<std::uint32_t> resolve_audio_block;  // milliseconds
};

struct BaiduToken {
    std::int32_t appid = 0;
    std::string appkey;
    std::optional<std::int32_t> dev_pid;
    std::optional<std::int32_t> lm_id;
    std::optional<std::string> cuid;
    std::optional<std::string> format;
    std::optional<std::int32_t> sample;
};

struct TencentConfig {
    std::int32_t appid = 0;
    std::string secret_id;
    std::string secret_key;
    std::string engine_model_type;
};

struct AppConfig {
    std::string appid;
    std::string token;
    std::string cluster;
};

struct UserConfig {
    std::optional<std::string> uid;
};

struct AudioConfig {
    std::optional<std::string> format;
    std::optional<std::int32_t> rate;
    std::optional<std::int32_t> bits;
    std::optional<std::int32_t> channel;
    std::optional<std::string> language;
};

struct RequestConfig {
    std::optional<std::string> reqid;
    std::optional<std::string> workflow;
    std::optional<std::int32_t> sequence;
    std::optional<std::int32_t> nbest;
    std::optional<bool> show_utterances;
    std::optional<std::string> result_type;
};

struct ByteDanceToken {
    AppConfig app;
    std::optional<UserConfig> user;
    std::optional<AudioConfig> audio;
    std::optional<RequestConfig> request;
};

// The provider of a session and its credentials; the variants in their declaration order.
struct ASRConfig {
    struct Baidu {
        BaiduToken token;
    };
    struct ByteDance {
        ByteDanceToken token;
    };
    struct Tencent {
        TencentConfig token;
    };
    std::variant<Baidu, ByteDance, Tencent> variant;
};

// Field tables of the records; the order of the fields is their declaration order.
const support::RecordSpec<AudioControlConfig>& audio_control_config_spec();
const support::RecordSpec<BaiduToken>& baidu_token_spec();
const support::RecordSpec<TencentConfig>& tencent_config_spec();
const support::RecordSpec<ByteDanceToken>& bytedance_token_spec();

// Readers of the argument values ("audioControlConfig", "asrToken"); they give the failure part of
// the shell's "invalid args ..." text. A missing or null "asrToken" is the caller's optional.
ReadResult<AudioControlConfig> read_audio_control_config(const Json& value);
ReadResult<ASRConfig> read_asr_config(const Json& value);

// A deep copy: shares nothing with `config`, keeps every absent field absent.
ASRConfig clone_asr_config(const ASRConfig& config);

// "AudioControlConfig { target_sample_rate: Some(16000), resolve_audio_block: None }".
std::string debug_text(const AudioControlConfig& config);
// "Tencent { token: TencentConfig { ... } }". The full form shows credentials; log lines use the
// masked form, which hides appkey, secret_id, secret_key and the ByteDance access token.
std::string debug_text(const ASRConfig& config, DebugMode mode = DebugMode::full);
std::string debug_text(const BaiduToken& token, DebugMode mode = DebugMode::full);
std::string debug_text(const TencentConfig& config, DebugMode mode = DebugMode::full);
std::string debug_text(const ByteDanceToken& token, DebugMode mode = DebugMode::full);
// "None" or "Some(<config>)", as the microphone recorder logs the configuration it receives.
std::string debug_text(const std::optional<ASRConfig>& config, DebugMode mode = DebugMode::full);

}  // namespace zorbel::asr
