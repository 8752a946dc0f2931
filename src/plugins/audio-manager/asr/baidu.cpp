/*
 * Builds what a Baidu session sends before any audio: a connection request whose query carries a
 * new UUID on each call, and the JSON START frame. baidu_ops ties both into the provider table and
 * reuses shared handlers for audio and text results, and the ByteDance frame parser for binary
 * replies.
 */
#include "asr/baidu.hpp"

#include "asr/bytedance.hpp"
#include "asr/provider.hpp"
#include "support/uuid.hpp"

namespace zorbel::asr {

WsRequest baidu_connect_request(const Endpoint& endpoint) {
    WsRequest request;
    request.endpoint = endpoint;
    request.target = "/realtime_asr?sn=" + support::uuid_v4_text();
    return request;
}

// Fallbacks fill only fields that are empty. When a field is absent, baidu_token_spec's defaults
// differ for two of them: lm_id stays empty there and is sent here as 0. The dump writes "data"
// before "type" because the object's keys come out sorted.
std::string baidu_start_frame(const BaiduToken& token) {
    Json data = {
        {"appid", token.appid},
        {"appkey", token.appkey},
        {"cuid", token.cuid ? *token.cuid : support::uuid_v4_text()},
        {"dev_pid", token.dev_pid.value_or(15372)},
        {"format", token.format.value_or("pcm")},
        {"lm_id", token.lm_id.value_or(0)},
        {"sample", token.sample.value_or(16000)},
    };
    Json frame = {{"data", std::move(data)}, {"type", "START"}};
    return frame.dump();
}

// A fresh serial number in the URL; the START frame first; audio as it is.
const ProviderOps baidu_ops{
    .endpoint = default_baidu_endpoint,
    .connect_request = [](const ASRConfig&, const Endpoint& endpoint,
                          const Clock&) -> support::Expected<WsRequest, std::string> {
        return baidu_connect_request(endpoint);
    },
    .start_message = [](const ASRConfig& config) -> std::optional<StartMessage> {
        // std::get throws std::bad_variant_access unless the config holds the Baidu variant.
        return baidu_start_frame(std::get<ASRConfig::Baidu>(config.variant).token);
    },
    .audio_message = pcm_unchanged,
    .text_result = json_text_result,
    .binary_result = bytedance_result,
};

}  // namespace zorbel::asr
