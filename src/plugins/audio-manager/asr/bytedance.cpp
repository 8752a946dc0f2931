/*
 * Encodes and decodes ByteDance binary frames. Each frame is a four-byte header of packed nibbles,
 * then a four-byte big-endian length, then a gzip payload. A session first sends one full request
 * carrying the JSON settings, then one audio frame per block, compressed with the session's own
 * compressor. Server frames are split by message type into a ByteDanceResponse and turned into
 * JSON for the callback. bytedance_ops wires these into the provider table together with a bearer
 * Authorization header, which is rejected if it holds bytes HTTP forbids.
 */
#include "asr/bytedance.hpp"

#include "asr/provider.hpp"
#include "support/json_text.hpp"
#include "support/uuid.hpp"

namespace zorbel::asr {

namespace {

// Most significant byte first: 0x00000102 appends 00 00 01 02.
void put_u32_be(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Indexes b without checks, so callers must pass at least four bytes, as every caller below does
// through subspan(…, 4).
std::uint32_t get_u32_be(std::span<const std::uint8_t> b) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
}

// T is deduced from both arguments, so the fallback must have the optional's exact type:
// std::string("raw") rather than a bare literal.
template <class T>
Json or_default(const std::optional<T>& value, T fallback) {
    return value ? Json(*value) : Json(std::move(fallback));
}

}  // namespace

Bytes bytedance_header(std::uint8_t version, std::uint8_t message_type, std::uint8_t flags, std::uint8_t serialization,
                       std::uint8_t compression, std::uint8_t reserved, std::span<const std::uint8_t> extension) {
    // The size counts 4-byte words including the fixed four bytes. An empty extension gives 1 and
    // an 8-byte extension gives 3. The value fits the 4-bit field for extensions up to 56 bytes.
    const auto header_size = static_cast<std::uint8_t>(extension.size() / 4 + 1);
    Bytes out;
    out.reserve(4 + extension.size());
    // Version 1 with no extension packs to 0x11.
    out.push_back(static_cast<std::uint8_t>(((version & 0x0F) << 4) | (header_size & 0x0F)));
    out.push_back(static_cast<std::uint8_t>(((message_type & 0x0F) << 4) | (flags & 0x0F)));
    out.push_back(static_cast<std::uint8_t>(((serialization & 0x0F) << 4) | (compression & 0x0F)));
    out.push_back(reserved);
    out.insert(out.end(), extension.begin(), extension.end());
    return out;
}

std::array<std::uint8_t, 4> bytedance_audio_header() {
    // With no extension bytedance_header returns exactly four bytes, so indexing h[0..3] is in
    // range.
    const Bytes h = bytedance_header(1, 2, 0, 1, 1, 0);
    return {h[0], h[1], h[2], h[3]};
}

Json bytedance_request_json(const ByteDanceToken& token) {
    // A missing sub-record becomes a default-constructed one, so each of its fields falls through
    // to the fallback written below.
    const UserConfig user = token.user.value_or(UserConfig{});
    const AudioConfig audio = token.audio.value_or(AudioConfig{});
    const RequestConfig request = token.request.value_or(RequestConfig{});
    // nlohmann's object keeps keys in byte order, so dump() writes them sorted, as the service expects.
    Json out = Json::object();
    // The app fields are required by bytedance_token_spec and get no fallback.
    out["app"] = {{"appid", token.app.appid}, {"cluster", token.app.cluster}, {"token", token.app.token}};
    out["audio"] = {
        {"bits", or_default(audio.bits, 16)},
        {"channel", or_default(audio.channel, 1)},
        {"format", or_default(audio.format, std::string("raw"))},
        {"language", or_default(audio.language, std::string("zh-CN"))},
        {"rate", or_default(audio.rate, 16000)},
    };
    out["request"] = {
        {"nbest", or_default(request.nbest, 1)},
        {"reqid", request.reqid ? Json(*request.reqid) : Json(support::uuid_v4_text())},
        {"result_type", or_default(request.result_type, std::string("single"))},
        {"sequence", or_default(request.sequence, 1)},
        {"show_utterances", or_default(request.show_utterances, true)},
        {"workflow", or_default(request.workflow, std::string("audio_in,resample,partition,vad,fe,decode"))},
    };
    out["user"] = {{"uid", user.uid ? Json(*user.uid) : Json(support::uuid_v4_text())}};
    return out;
}

Bytes bytedance_full_request(const ByteDanceToken& token) {
    const std::string text = bytedance_request_json(token).dump();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // Type 1 (full client request), JSON, gzip. Resizing to eight leaves four placeholder bytes
    // for the length, which is known only after compression.
    Bytes out = bytedance_header(1, 1, 0, 1, 1, 0);
    out.resize(8);
    support::GzipCompressor compressor;
    // Compressing into memory fails only when zlib cannot allocate its state.
    if (auto done = compressor.compress(bytes, out); !done) throw std::bad_alloc();
    // n counts only the gzip bytes appended after the eight-byte prefix. It is written big-endian
    // into bytes 4 to 7.
    const auto n = static_cast<std::uint32_t>(out.size() - 8);
    out[4] = static_cast<std::uint8_t>(n >> 24);
    out[5] = static_cast<std::uint8_t>(n >> 16);
    out[6] = static_cast<std::uint8_t>(n >> 8);
    out[7] = static_cast<std::uint8_t>(n);
    return out;
}

// Unlike the full request, a compression failure here comes back as an error instead of a throw.
// The compressor is the caller's and is kept across blocks.
support::Expected<Bytes, std::string> bytedance_audio_frame(support::GzipCompressor& compressor,
                                                            std::span<const std::uint8_t> pcm) {
    const auto header = bytedance_audio_header();
    Bytes out(header.begin(), header.end());
    out.resize(8);
    if (auto done = compressor.compress(pcm, out); !done) return support::unexpected(std::move(done).error());
    const auto n = static_cast<std::uint32_t>(out.size() - 8);
    Bytes length;
    put_u32_be(length, n);
    // Same layout as the full request: the length of the compressed block overwrites the four
    // placeholder bytes.
    std::copy(length.begin(), length.end(), out.begin() + 4);
    return out;
}

// Copies the whole response once, then hands the copy to the moving overload.
Json ByteDanceResponse::to_json() const& {
    return ByteDanceResponse(*this).to_json();
}

// Optional keys that were not set are left out. payload_size is always written, 0 when the frame
// had no size field.
Json ByteDanceResponse::to_json() && {
    Json out = Json::object();
    if (code) out["code"] = *code;
    if (payload_msg) out["payload_msg"] = std::move(*payload_msg);
    out["payload_size"] = payload_size;
    if (seq) out["seq"] = *seq;
    return out;
}

// Validates the header, then reads the body by message type. Type 15 carries a code and a size,
// type 11 a sequence and an optional size, and type 9 a size alone. Any other type returns an
// empty response. When the compression nibble is 1, the payload is gunzipped up to
// max_payload_size. It is then checked as UTF-8 and parsed as JSON for serialization 1, or kept as
// a string for any other non-zero serialization.
support::Expected<ByteDanceResponse, std::string> parse_bytedance_response(std::span<const std::uint8_t> frame) {
    using support::unexpected;
    if (frame.size() < 4) return unexpected("malformed frame: " + std::to_string(frame.size()) + " bytes, header needs 4");
    // The low nibble of byte 0 is the header length in words. Zero could not hold even the fixed
    // four bytes.
    const std::size_t header_words = frame[0] & 0x0F;
    if (header_words == 0) return unexpected(std::string("malformed frame: header size 0"));
    // A nibble of 2 needs 8 bytes, so a 6-byte frame fails here.
    if (header_words * 4 > frame.size()) {
        return unexpected("malformed frame: header of " + std::to_string(header_words * 4) + " bytes in a frame of " +
                          std::to_string(frame.size()));
    }
    // Only the high nibbles of bytes 1 and 2 and the low nibble of byte 2 are read. The flags
    // nibble is ignored.
    const unsigned message_type = frame[1] >> 4;
    const unsigned serialization = frame[2] >> 4;
    const unsigned compression = frame[2] & 0x0F;
    const auto body = frame.subspan(header_words * 4);

    ByteDanceResponse out;
    std::optional<std::span<const std::uint8_t>> payload;
    auto too_short = [&](std::size_t need) {
        return unexpected("malformed frame: message type " + std::to_string(message_type) + " needs " +
                          std::to_string(need) + " bytes after the header, found " + std::to_string(body.size()));
    };
    switch (message_type) {
    case 15:
        if (body.size() < 8) return too_short(8);
        out.code = get_u32_be(body.subspan(0, 4));
        out.payload_size = get_u32_be(body.subspan(4, 4));
        payload = body.subspan(8);
        break;
    case 11:
        if (body.size() < 4) return too_short(4);
        // The four bytes are reinterpreted as signed, so 0xFFFFFFFF reads as -1.
        out.seq = static_cast<std::int32_t>(get_u32_be(body.subspan(0, 4)));
        // An acknowledgement with 4 to 7 body bytes has no size field and so no payload. It comes
        // back with seq alone.
        if (body.size() >= 8) {
            out.payload_size = get_u32_be(body.subspan(4, 4));
            payload = body.subspan(8);
        }
        break;
    case 9:
        if (body.size() < 4) return too_short(4);
        out.payload_size = get_u32_be(body.subspan(0, 4));
        payload = body.subspan(4);
        break;
    default: break;
    }
    // Frames of another type, and short acknowledgements, stop here with payload_size 0 and no
    // payload_msg.
    if (!payload) return out;

    Bytes inflated;
    std::span<const std::uint8_t> data = *payload;
    // data then points into inflated, which must outlive every later use of data and text. Any
    // compression nibble other than 1 takes the bytes as they are.
    if (compression == 1) {
        auto unpacked = support::gzip_decompress(data, max_payload_size);
        if (!unpacked) return unexpected(std::move(unpacked).error());
        inflated = std::move(*unpacked);
        data = inflated;
    }
    // For serialization 0 the payload is still decompressed first, so a broken gzip member fails
    // even though nothing is kept.
    if (serialization == 0) return out;
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    // Every non-zero serialization must be valid UTF-8, including those kept as a plain string.
    if (auto valid = support::check_utf8(text); !valid) return unexpected(std::move(valid).error());
    if (serialization == 1) {
        auto value = support::parse_json_text(text);
        if (!value) return unexpected(std::move(value).error());
        out.payload_msg = std::move(*value);
    } else {
        out.payload_msg = Json(std::string(text));
    }
    return out;
}

support::Expected<Json, std::string> bytedance_result(std::span<const std::uint8_t> frame) {
    auto response = parse_bytedance_response(frame);
    if (!response) return support::unexpected(std::move(response).error());
    // Moved, not copied: the payload's tree may be as large as the payload bound allows.
    return std::move(*response).to_json();
}

support::Expected<WsRequest, std::string> bytedance_connect_request(const ByteDanceToken& token,
                                                                    const Endpoint& endpoint) {
    // The token is appended after "Bearer; " with the semicolon kept. Each byte of the whole value
    // is checked before the request is built.
    std::string value = "Bearer; " + token.app.token;
    for (unsigned char c : value) {
        // What HTTP allows in a field value: TAB and visible bytes, obs-text included, never DEL or
        // another control byte (a line feed would split the request).
        if (!(c == 0x09 || (c >= 0x20 && c != 0x7F))) return support::unexpected(std::string("failed to parse header value"));
    }
    WsRequest request;
    request.endpoint = endpoint;
    request.target = std::string(bytedance_path);
    request.headers.emplace_back("Authorization", std::move(value));
    return request;
}

namespace {

// Throws std::bad_variant_access unless the config holds the ByteDance variant.
const ByteDanceToken& token_of(const ASRConfig& config) {
    return std::get<ASRConfig::ByteDance>(config.variant).token;
}

}  // namespace

// A bearer header; the full client request first; every block a gzip frame of its own.
const ProviderOps bytedance_ops{
    .endpoint = default_bytedance_endpoint,
    .connect_request = [](const ASRConfig& config, const Endpoint& endpoint, const Clock&) {
        return bytedance_connect_request(token_of(config), endpoint);
    },
    .start_message = [](const ASRConfig& config) -> std::optional<StartMessage> {
        return bytedance_full_request(token_of(config));
    },
    .audio_message = [](support::GzipCompressor& compressor, Bytes block) {
        return bytedance_audio_frame(compressor, block);
    },
    .text_result = json_text_result,
    .binary_result = bytedance_result,
};

}  // namespace zorbel::asr
