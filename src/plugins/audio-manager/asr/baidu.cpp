#include "asr/baidu.hpp"

#include "support/uuid.hpp"

namespace zorbel::asr {

WsRequest baidu_connect_request(const Endpoint& endpoint) {
    WsRequest request;
    request.endpoint = endpoint;
    request.target = "/realtime_asr?sn=" + support::uuid_v4_text();
    return request;
}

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

}  // namespace zorbel::asr
