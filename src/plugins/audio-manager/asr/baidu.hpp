// Baidu real-time recognition: the connection request (a fresh serial number in the query) and the
// START frame that opens a session.
#pragma once

#include <string>

#include "asr/config.hpp"
#include "asr/endpoint.hpp"

namespace zorbel::asr {

// The target "/realtime_asr?sn=<uuid4>" on the endpoint.
WsRequest baidu_connect_request(const Endpoint& endpoint);

// {"data":{"appid":…,"appkey":…,"cuid":…,"dev_pid":…,"format":…,"lm_id":…,"sample":…},"type":"START"}
// with the fallbacks of fields without a value; a null cuid draws a fresh UUID.
std::string baidu_start_frame(const BaiduToken& token);

}  // namespace zorbel::asr
