#include "asr/endpoint.hpp"

namespace zorbel::asr {

std::string Endpoint::authority() const {
    const std::uint16_t default_port = tls ? 443 : 80;
    // An IPv6 literal needs brackets wherever a port may follow it.
    std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port == default_port) return name;
    return name + ":" + std::to_string(port);
}

std::string WsRequest::url() const {
    return (endpoint.tls ? "wss://" : "ws://") + endpoint.authority() + target;
}

Endpoint default_bytedance_endpoint() {
    return {"openspeech.bytedance.com", 443, true};
}

Endpoint default_tencent_endpoint() {
    return {"asr.cloud.tencent.com", 443, true};
}

// Over TLS: a plain connection would carry the START frame, and with it the app key, in the clear.
Endpoint default_baidu_endpoint() {
    return {"vop.baidu.com", 443, true};
}

}  // namespace zorbel::asr
