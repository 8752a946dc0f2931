/*
 * Redirects the process's standard output and error into temporary files so tests can wait for and
 * read lines written since a mark, and replays both streams when a test fails. Drives both
 * recorder twins through a headless app by command name and reads their locked shared state.
 * Filters page-channel messages by type within a deadline, builds a ByteDance token and loopback
 * session options, and wraps PulseAudio command-line tools in scoped objects (module, default
 * device, playback) that undo themselves on destruction. Decodes raw little-endian 16-bit PCM into
 * float samples.
 */
#include "harness.hpp"

#include "command.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

// Passed to posix_spawnp so paplay inherits this process's environment.
extern char** environ;

namespace zorbel::recorder::test {

// ---- OutputCapture ----

OutputCapture::OutputCapture() {
    // Buffered stdio output is flushed before the redirect so text written earlier does not end up
    // in the capture files.
    std::fflush(stdout);
    std::fflush(stderr);
    // Stream value s maps to file descriptor s + 1: out is 1, err is 2. The original descriptor is
    // duplicated first so the destructor can restore it.
    for (int s : {out, err}) {
        files_[s] = std::tmpfile();
        saved_[s] = ::dup(s + 1);
        ::dup2(::fileno(files_[s]), s + 1);
    }
}

OutputCapture::~OutputCapture() {
    std::fflush(stdout);
    std::fflush(stderr);
    // Resetting both marks makes text() return everything captured, not just what followed the
    // last mark.
    marks_[out] = marks_[err] = 0;
    // Both streams are read before the descriptors are restored and the files closed, because the
    // files are gone afterwards.
    const std::string replay[2] = {text(out), text(err)};
    for (int s : {out, err}) {
        ::dup2(saved_[s], s + 1);
        ::close(saved_[s]);
        std::fclose(files_[s]);
    }
    // The replay goes to the restored standard output only when the current test has already
    // failed.
    if (::testing::Test::HasFailure()) {
        std::fprintf(stdout, "---- standard output ----\n%s---- standard error ----\n%s", replay[0].c_str(),
                     replay[1].c_str());
        std::fflush(stdout);
    }
}

std::string OutputCapture::text(Stream stream) const {
    std::fflush(stdout);
    std::fflush(stderr);
    std::string all;
    char buffer[65536];
    // Reading starts at the mark. pread at an explicit offset leaves the shared file position
    // alone, so writers keep appending where they were.
    off_t at = marks_[stream];
    // Reads 64 KiB chunks until pread returns 0 at the end of the file, or a negative value on
    // error.
    for (ssize_t n; (n = ::pread(::fileno(files_[stream]), buffer, sizeof buffer, at)) > 0; at += n)
        all.append(buffer, static_cast<std::size_t>(n));
    return all;
}

void OutputCapture::mark() {
    // Advances each mark by the bytes captured past it, moving the mark to the current end. For
    // example, a mark at 100 with 40 new bytes becomes 140.
    for (int s : {out, err}) marks_[s] += static_cast<long>(text(static_cast<Stream>(s)).size());
}

std::vector<std::string> OutputCapture::lines(Stream stream) const {
    std::vector<std::string> lines;
    const std::string all = text(stream);
    // Only text ending in a newline counts. A trailing partial line is left out until its newline
    // arrives.
    for (std::size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(all.substr(start, end - start));
    return lines;
}

std::optional<std::string> OutputCapture::wait_for(Stream stream, const std::function<bool(const std::string&)>& match,
                                                   std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Rescans every line since the mark on each pass. The deadline is checked after the scan, so
    // even a zero timeout scans once.
    for (;;) {
        for (const auto& line : lines(stream))
            if (match(line)) return line;
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        // Polls every 5 ms.
        std::this_thread::sleep_for(5ms);
    }
}

bool OutputCapture::wait_for_line(Stream stream, const std::string& line, std::chrono::milliseconds timeout) const {
    return wait_for(
               stream, [&](const std::string& l) { return l == line; }, timeout)
        .has_value();
}

// ---- Recorders ----

Recorders::Recorders(asr::WsOptions ws_options)
    : app_({micphone::plugin_init(ws_options), speaker::plugin_init(ws_options)}) {}
Recorders::~Recorders() = default;

Reply Recorders::call(const Twin& twin, const std::string& command, Json args, std::chrono::milliseconds timeout) {
    // Commands are addressed as "plugin:<twin name>|<command>".
    return app_.invoke("plugin:" + twin.name + "|" + command, std::move(args), {}, timeout);
}

PageChannel Recorders::listen(const Twin& twin) {
    auto channel = app_.page_channel();
    // Registers the channel's handler for the "recorder" event. Failure throws, so tests never
    // hold a channel that receives nothing.
    auto reply = call(twin, "registerListener", {{"event", "recorder"}, {"handler", channel.arg()}});
    if (!reply.ok) throw std::runtime_error("registerListener failed: " + reply.value.dump());
    return channel;
}

RecorderState& Recorders::state(const Twin& twin) {
    // The microphone twin maps to the DesktopMicphoneRecorder state and every other twin to
    // WindowsSpeakerRecorder.
    if (twin.microphone) return app_.handle().state<micphone::DesktopMicphoneRecorder>();
    return app_.handle().state<speaker::WindowsSpeakerRecorder>();
}

std::string Recorders::mode(const Twin& twin) { return *state(twin).mode->blocking_lock(); }

bool Recorders::session_open(const Twin& twin) { return state(twin).asr_session->blocking_lock()->has_value(); }

// ---- page messages ----

std::optional<Json> next_message(const PageChannel& channel, std::chrono::milliseconds timeout) {
    auto text = channel.next(timeout);
    if (!text) return std::nullopt;
    // nlohmann's parse throws on text that is not valid JSON.
    return Json::parse(*text);
}

std::optional<Json> next_of(const PageChannel& channel, const std::string& kind, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The remaining time is recomputed on each message, so skipped messages use up the same
        // overall timeout.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return std::nullopt;
        auto message = next_message(channel, left);
        if (!message) return std::nullopt;
        // Messages of other types are consumed and discarded.
        if ((*message)["type"] == kind) return message;
    }
}

// ---- speech peers ----

Json bytedance_token(const std::string& access_token) {
    // The audio block fixes raw audio at 16000 Hz, 16 bits and 1 channel.
    return {{"type", "bytedance"},
            {"token",
             {{"app", {{"appid", "zorbel-test"}, {"token", access_token}, {"cluster", "volcengine_streaming_common"}}},
              {"audio", {{"format", "raw"}, {"rate", 16000}, {"bits", 16}, {"channel", 1}}}}}};
}

asr::WsOptions sessions_at(std::uint16_t port) {
    asr::WsOptions options;
    options.endpoint = asr::Endpoint{"127.0.0.1", port, false};
    options.timeout = 5s;
    return options;
}

// ---- PulseAudio ----

std::optional<std::string> shell_output(const std::string& command) {
    auto result = zorbel::test::run_command(command);
    // Any nonzero exit status yields nullopt, whatever was printed.
    if (result.status != 0) return std::nullopt;
    while (!result.out.empty() && (result.out.back() == '\n' || result.out.back() == ' ')) result.out.pop_back();
    return std::move(result.out);
}

// Output is discarded, so only the exit status of pactl info matters.
bool pulse_available() { return shell_output("pactl info >/dev/null 2>&1").has_value(); }

ScratchDir::ScratchDir() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/zorbel-recorder-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
}

ScratchDir::~ScratchDir() {
    // Errors are swallowed so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

// pactl prints the new module's index. On failure id_ stays empty and loaded() is false.
PulseModule::PulseModule(const std::string& arguments) { id_ = shell_output("pactl load-module " + arguments); }

PulseModule::~PulseModule() { unload(); }

bool PulseModule::unload() {
    if (!id_) return false;
    auto done = shell_output("pactl unload-module " + *id_);
    // Cleared even when the unload fails, so the destructor does not try again.
    id_.reset();
    return done.has_value();
}

DefaultDevice::DefaultDevice(bool source, const std::string& name) : source_(source) {
    const std::string kind = source ? "source" : "sink";
    // When the current default cannot be read, previous_ is empty and nothing is restored. The
    // result of the set command is not checked.
    previous_ = shell_output("pactl get-default-" + kind).value_or("");
    shell_output("pactl set-default-" + kind + " " + name);
}

DefaultDevice::~DefaultDevice() {
    if (!previous_.empty())
        shell_output(std::string("pactl set-default-") + (source_ ? "source " : "sink ") + previous_);
}

Playback::Playback(const std::string& file, const std::string& sink) {
    std::string device = "--device=" + sink;
    char* argv[] = {const_cast<char*>("paplay"), device.data(), const_cast<char*>(file.c_str()), nullptr};
    pid_t pid = -1;
    // posix_spawnp searches PATH. If the spawn fails, pid_ stays -1 and finish() returns false.
    if (::posix_spawnp(&pid, "paplay", nullptr, nullptr, argv, environ) == 0) pid_ = pid;
}

Playback::~Playback() { finish(); }

bool Playback::finish() {
    if (pid_ < 0) return false;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Reset so a second finish(), or the destructor, does not wait again.
    pid_ = -1;
    // True only for a normal exit with status 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<float> pcm16_samples(const std::string& bytes) {
    // An odd trailing byte is dropped.
    std::vector<float> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto lo = static_cast<std::uint8_t>(bytes[2 * i]);
        const auto hi = static_cast<std::uint8_t>(bytes[2 * i + 1]);
        // Little-endian: the bytes 0x34 0x12 give 4660 and 0xFF 0xFF gives -1. Samples stay in
        // -32768..32767 and are not scaled.
        samples[i] = static_cast<float>(static_cast<std::int16_t>(lo | (hi << 8)));
    }
    return samples;
}

std::vector<float> read_raw_pcm16(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    // An unreadable file gives an empty string and therefore no samples.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return pcm16_samples(bytes);
}

}  // namespace zorbel::recorder::test
