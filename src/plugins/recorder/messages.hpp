// What a recorder's engine hands to its audio pump: sample batches on the audio channel and statuses
// on the status channel (both bounded at 100).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zorbel::recorder {

inline constexpr std::size_t kChannelCapacity = 100;

// Recordings are numbered 1, 2, ... per recorder. Batches and statuses carry the number, because the
// two channels are not ordered against each other: a consumer that meets a batch of a newer recording
// than the last one it saw knows that a new recording began, and one of an older recording is stale.
struct AudioBatch {
    std::uint64_t recording = 0;
    std::vector<float> samples;  // mono, at the recording's target rate; may be empty
};

struct RecorderStatus {
    enum class Kind { Started, Stopped, Error };
    Kind kind = Kind::Started;
    std::string error;  // the text of an Error
    std::uint64_t recording = 0;

    static RecorderStatus started(std::uint64_t recording) { return {Kind::Started, {}, recording}; }
    static RecorderStatus stopped(std::uint64_t recording) { return {Kind::Stopped, {}, recording}; }
    static RecorderStatus failed(std::string text, std::uint64_t recording) {
        return {Kind::Error, std::move(text), recording};
    }
    bool operator==(const RecorderStatus&) const = default;
};

}  // namespace zorbel::recorder
