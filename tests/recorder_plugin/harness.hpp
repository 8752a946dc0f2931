// What the recorder plugin tests share: both twins in a headless app driven as a page drives them,
// the standard output and error they write, loopback speech peers, and the PulseAudio tools.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "asr/ws_options.hpp"
#include "plugins/desktop-micphone-recorder/lib.hpp"
#include "plugins/recorder/plugin/state.hpp"
#include "plugins/windows-speaker-recorder/lib.hpp"
#include "testing/test_app.hpp"

namespace zorbel::recorder::test {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using shell::testing::PageChannel;
using shell::testing::Reply;

// Everything the process writes to file descriptors 1 and 2 (all threads) while the object lives; a
// failing test gets it replayed.
class OutputCapture {
public:
    enum Stream { out = 0, err = 1 };
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    std::vector<std::string> lines(Stream stream) const;
    // Lines written from now on only.
    void mark();
    // Waits until a whole line satisfying `match` has been written since the last mark.
    std::optional<std::string> wait_for(Stream stream, const std::function<bool(const std::string&)>& match,
                                        std::chrono::milliseconds timeout = 10s) const;
    bool wait_for_line(Stream stream, const std::string& line, std::chrono::milliseconds timeout = 10s) const;

private:
    std::string text(Stream stream) const;
    std::FILE* files_[2] = {};
    int saved_[2] = {-1, -1};
    long marks_[2] = {0, 0};
};

struct Twin {
    std::string name;
    bool microphone = false;
};
inline const Twin speaker_twin{"windows-speaker-recorder", false};
inline const Twin microphone_twin{"desktop-micphone-recorder", true};
inline const std::vector<Twin> twins{speaker_twin, microphone_twin};

// Both recorder plugins, microphone first as the program registers them, in a headless app; their
// sessions connect with `ws_options`.
class Recorders {
public:
    explicit Recorders(asr::WsOptions ws_options = {});
    ~Recorders();

    Reply call(const Twin& twin, const std::string& command, Json args = Json::object(),
               std::chrono::milliseconds timeout = 30s);
    // Registers a new page channel as the twin's listener.
    PageChannel listen(const Twin& twin);
    RecorderState& state(const Twin& twin);
    std::string mode(const Twin& twin);
    bool session_open(const Twin& twin);
    shell::testing::TestApp& app() { return app_; }

private:
    shell::testing::TestApp app_;
};

// The next message of `kind` on the channel; messages of other kinds are skipped.
std::optional<Json> next_of(const PageChannel& channel, const std::string& kind,
                            std::chrono::milliseconds timeout = 10s);
// The next message of any kind, parsed.
std::optional<Json> next_message(const PageChannel& channel, std::chrono::milliseconds timeout = 10s);

// An "asrToken" for ByteDance, and options whose sessions go to a loopback port over plain WebSocket.
Json bytedance_token(const std::string& access_token = "s3cr3t-access-token");
asr::WsOptions sessions_at(std::uint16_t port);

// ---- PulseAudio (the daemon of scripts/lib/services.sh) ----

// True when a PulseAudio server answers; tests that need one skip otherwise.
bool pulse_available();
// Runs a shell command; its standard output, or nullopt when it failed.
std::optional<std::string> shell_output(const std::string& command);
// A scratch directory for generated sound files, removed with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// A module loaded for one test and unloaded at its end (unless already unloaded).
class PulseModule {
public:
    explicit PulseModule(const std::string& arguments);
    ~PulseModule();
    bool loaded() const { return id_.has_value(); }
    bool unload();

private:
    std::optional<std::string> id_;
};

// Makes a device the server's default for one test and puts the previous default back.
class DefaultDevice {
public:
    DefaultDevice(bool source, const std::string& name);
    ~DefaultDevice();

private:
    bool source_;
    std::string previous_;
};

// Plays a sound file into a sink with paplay; waits for the end on destruction (or finish()).
class Playback {
public:
    Playback(const std::string& file, const std::string& sink);
    ~Playback();
    bool finish();

private:
    int pid_ = -1;
};

// 16-bit samples of a raw little-endian PCM byte string.
std::vector<float> pcm16_samples(const std::string& bytes);
std::vector<float> read_raw_pcm16(const std::string& file);

}  // namespace zorbel::recorder::test
