// The ByteDance wire format: any bytes as a server frame (an accepted frame always has a JSON form
// the session can write); frames built here from the fuzzer's fields and payload read back as those
// fields and that payload; and an audio frame carries its length and a gzip member of its samples.
// Input: the raw frame, then (read from the same bytes) the fields of a built frame and its payload.
#include <fuzzer/FuzzedDataProvider.h>

#include <optional>
#include <string>
#include <vector>

#include "asr/bytedance.hpp"
#include "fuzz_check.hpp"
#include "support/json_text.hpp"

namespace {

using namespace zorbel;
using support::Bytes;
using support::Json;

void put_u32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t get_u32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

void check_any_frame(std::span<const std::uint8_t> frame) {
    auto parsed = asr::parse_bytedance_response(frame);
    if (!parsed) {
        FUZZ_CHECK(!parsed.error().empty());
        return;
    }
    // What the session hands on is written as JSON text: it must always be writable.
    (void)parsed->to_json().dump();
}

// A server frame of message type 9, 11 or 15 with the given fields, read back field by field.
void check_built_frame(FuzzedDataProvider& in) {
    static constexpr std::uint8_t types[] = {9, 11, 15};
    const std::uint8_t type = in.PickValueInArray(types);
    const auto serialization = in.ConsumeIntegralInRange<std::uint8_t>(0, 2);
    const bool gzip = in.ConsumeBool();
    const auto flags = in.ConsumeIntegralInRange<std::uint8_t>(0, 15);
    const auto extension = in.ConsumeBytes<std::uint8_t>(4 * in.ConsumeIntegralInRange<std::size_t>(0, 3));
    const auto number = in.ConsumeIntegral<std::uint32_t>();
    const auto size_field = in.ConsumeIntegral<std::uint32_t>();
    const bool with_payload = type != 11 || in.ConsumeBool();
    const std::string payload = in.ConsumeRemainingBytesAsString();
    if (extension.size() % 4 != 0) return;

    Bytes frame = asr::bytedance_header(1, type, flags, serialization, gzip ? 1 : 0, 0, extension);
    if (type != 9) put_u32(frame, number);
    if (with_payload) {
        put_u32(frame, size_field);
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
        if (gzip) {
            auto packed = support::gzip_compress(bytes);
            FUZZ_CHECK(packed);
            frame.insert(frame.end(), packed->begin(), packed->end());
        } else {
            frame.insert(frame.end(), bytes.begin(), bytes.end());
        }
    }

    auto parsed = asr::parse_bytedance_response(frame);
    std::optional<Json> expected;
    bool refused = false;
    if (with_payload && serialization != 0) {
        if (!support::check_utf8(payload)) refused = true;
        else if (serialization == 2) expected = Json(payload);
        else if (auto value = support::parse_json_text(payload)) expected = std::move(*value);
        else refused = true;
    }
    if (refused) {
        FUZZ_CHECK(!parsed, parsed->to_json().dump());
        return;
    }
    FUZZ_CHECK(parsed, parsed.error());
    FUZZ_CHECK(parsed->payload_msg == expected);
    FUZZ_CHECK(parsed->payload_size == (with_payload ? size_field : 0));
    FUZZ_CHECK(parsed->code == (type == 15 ? std::optional<std::uint32_t>(number) : std::nullopt));
    FUZZ_CHECK(parsed->seq == (type == 11 ? std::optional<std::int32_t>(static_cast<std::int32_t>(number)) : std::nullopt));
}

// An audio frame: the audio header, the member's length, and a member that inflates to the samples.
void check_audio_frame(std::span<const std::uint8_t> pcm) {
    static support::GzipCompressor compressor;
    auto frame = asr::bytedance_audio_frame(compressor, pcm);
    FUZZ_CHECK(frame, frame.error());
    const auto header = asr::bytedance_audio_header();
    FUZZ_CHECK(frame->size() >= 8 && std::equal(header.begin(), header.end(), frame->begin()));
    FUZZ_CHECK(get_u32(*frame, 4) == frame->size() - 8);
    auto samples = support::gzip_decompress(std::span(*frame).subspan(8), pcm.size());
    FUZZ_CHECK(samples && std::equal(samples->begin(), samples->end(), pcm.begin(), pcm.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> whole(data, size);
    check_any_frame(whole);
    check_audio_frame(whole);
    FuzzedDataProvider in(data, size);
    check_built_frame(in);
    return 0;
}
