/*
 * Builds Tencent's connection request. The clock is read once and turned into Unix seconds, which
 * fill the query's time-based values. The sorted query is signed with the secret key, and the
 * request target carries that same path and query plus the signature.
 */
#include "asr/tencent.hpp"

#include "asr/bytedance.hpp"
#include "asr/provider.hpp"
#include "support/ascii.hpp"
#include "support/base64.hpp"
#include "support/hmac.hpp"

namespace zorbel::asr {

support::Expected<std::uint64_t, std::string> unix_seconds(std::chrono::system_clock::time_point now) {
    const auto since = now.time_since_epoch();
    if (since < std::chrono::system_clock::duration::zero())
        return support::unexpected(std::string("second time provided was later than self"));
    // duration_cast truncates, so 1.9 s past the epoch gives 1.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

TencentSignedUrl tencent_signed_url(const TencentConfig& config, const Endpoint& endpoint, std::uint64_t seconds) {
    TencentSignedUrl out;
    // One string serves as nonce, timestamp and voice_id.
    const std::string t = std::to_string(seconds);
    // std::map keeps the names in byte order whatever order they are listed in, so the query comes
    // out sorted; expired is 1800 s after the timestamp, e.g. 1000 gives 2001800? no: 1000 gives
    // 2800.
    out.params = {
        {"engine_model_type", config.engine_model_type},
        {"expired", std::to_string(seconds + 1800)},
        {"needvad", "1"},
        {"nonce", t},
        {"secretid", config.secret_id},
        {"timestamp", t},
        {"voice_format", "1"},
        {"voice_id", t},
    };
    for (const auto& [name, value] : out.params) {
        if (!out.query.empty()) out.query += '&';
        // Values go in raw, so the signed text holds exactly the configured bytes.
        out.query += name + "=" + value;
    }
    // The signed text has no scheme, and authority() drops a default port: host
    // asr.cloud.tencent.com, port 443 with TLS, appid 7 gives
    // "asr.cloud.tencent.com/asr/v2/7?engine_model_type=...".
    out.signed_text = endpoint.authority() + "/asr/v2/" + std::to_string(config.appid) + "?" + out.query;
    const auto mac = support::hmac_sha1(config.secret_key, out.signed_text);
    // Base64 output may hold +, / and =, so it is percent-encoded before it joins the query.
    out.signature = support::percent_encode(support::base64_encode(mac));
    out.url = (endpoint.tls ? "wss://" : "ws://") + out.signed_text + "&signature=" + out.signature;
    return out;
}

std::string url_standard_target(const std::string& path_and_query) {
    std::string out;
    out.reserve(path_and_query.size());
    // Only bytes after the first '?' count as query; that '?' itself is copied as a path byte.
    const std::size_t query_start = path_and_query.find('?');
    for (std::size_t i = 0; i < path_and_query.size(); ++i) {
        const auto c = static_cast<unsigned char>(path_and_query[i]);
        if (c == '\t' || c == '\n' || c == '\r') continue;
        const bool in_query = query_start != std::string::npos && i > query_start;
        // In the path a '#' is escaped as %23 rather than ending anything.
        if (in_query && c == '#') break;
        // The query set of a special scheme (C0 controls, space, ", #, <, >, ') plus DEL and every
        // non-ASCII byte; the path set adds ?, `, {, }.
        bool encode = c < 0x21 || c > 0x7E || c == '"' || c == '#' || c == '<' || c == '>';
        if (in_query)
            encode = encode || c == '\'';
        else
            encode = encode || c == '`' || c == '{' || c == '}';
        // '%' is not in either set, so text that is already percent-encoded passes through
        // unchanged.
        if (encode) {
            out += '%';
            support::ascii::append_hex(out, c, support::ascii::HexCase::upper);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

support::Expected<WsRequest, std::string> tencent_connect_request(const TencentConfig& config, const Endpoint& endpoint,
                                                                  std::chrono::system_clock::time_point now) {
    auto seconds = unix_seconds(now);
    if (!seconds) return support::unexpected(std::move(seconds).error());
    const TencentSignedUrl signed_url = tencent_signed_url(config, endpoint, *seconds);
    WsRequest request;
    request.endpoint = endpoint;
    // The signature's own escapes survive this pass, so only raw bytes in configured values, such
    // as a space in secret_id, differ from the signed text.
    request.target = url_standard_target("/asr/v2/" + std::to_string(config.appid) + "?" + signed_url.query +
                                         "&signature=" + signed_url.signature);
    return request;
}

// A signed URL; no first message (the URL carries the parameters); audio as it is.
const ProviderOps tencent_ops{
    .endpoint = default_tencent_endpoint,
    .connect_request = [](const ASRConfig& config, const Endpoint& endpoint, const Clock& clock) {
        // The table's contract guarantees a Tencent configuration, so std::get finds its
        // alternative.
        return tencent_connect_request(std::get<ASRConfig::Tencent>(config.variant).token, endpoint, clock());
    },
    .start_message = [](const ASRConfig&) -> std::optional<StartMessage> { return std::nullopt; },
    .audio_message = pcm_unchanged,
    .text_result = json_text_result,
    .binary_result = bytedance_result,
};

}  // namespace zorbel::asr
