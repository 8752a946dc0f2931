// Tencent Cloud real-time recognition: the signed URL (HMAC-SHA1 over host, path and sorted query,
// Base64, percent-encoded) and the connection request built from it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "asr/config.hpp"
#include "asr/endpoint.hpp"
#include "support/expected.hpp"

namespace zorbel::asr {

struct TencentSignedUrl {
    std::map<std::string, std::string> params;  // the eight query parameters, in byte order of names
    std::string query;        // name=value joined by "&", nothing escaped
    std::string signed_text;  // authority + "/asr/v2/" + appid + "?" + query
    std::string signature;    // Base64 of the HMAC-SHA1, percent-encoded
    std::string url;          // scheme + signed_text + "&signature=" + signature
};

// Seconds since the Unix epoch; a clock before the epoch fails with
// "second time provided was later than self".
support::Expected<std::uint64_t, std::string> unix_seconds(std::chrono::system_clock::time_point now);

TencentSignedUrl tencent_signed_url(const TencentConfig& config, const Endpoint& endpoint, std::uint64_t seconds);

// The request target as the URL Standard serializes the query: bytes it may not carry raw are
// percent-encoded; tab and line breaks are removed; a "#" ends the query (what follows is a
// fragment, which a request never carries).
std::string url_standard_target(const std::string& path_and_query);

support::Expected<WsRequest, std::string> tencent_connect_request(const TencentConfig& config, const Endpoint& endpoint,
                                                                  std::chrono::system_clock::time_point now);

}  // namespace zorbel::asr
