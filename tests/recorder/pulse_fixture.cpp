/*
 * Implements the PulseAudio test helpers by running shell commands through run_command. pactl
 * loads and unloads null sinks, paplay plays files either blocking or on a thread of their own,
 * sox converts recordings to raw mono floats, and mkdtemp with rm -rf bounds a scratch folder.
 * NullSink keeps the module index pactl printed, so unload removes exactly that module and then
 * clears it. LogLines guards its lines with one mutex so writers and a reading test can run at
 * once.
 */
#include "pulse_fixture.hpp"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace zorbel::recorder::testing {


bool pulse_available() {
    // The variable alone does not show that the daemon answers, so pactl must also succeed; &&
    // skips pactl when the variable is unset.
    return std::getenv("PULSE_SERVER") != nullptr && run_command("pactl info >/dev/null 2>&1").status == 0;
}

namespace {
std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}
}  // namespace

NullSink::NullSink(std::uint32_t rate, unsigned channels, const std::string& format,
                   const std::string& description) {
    // Pid plus a process-wide counter gives each sink a distinct name, e.g. zorbel_test_4242_0
    // then zorbel_test_4242_1.
    static std::atomic<int> counter{0};
    name_ = "zorbel_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    const std::string shown = description.empty() ? name_ : description;
    auto loaded = run_command("pactl load-module module-null-sink sink_name=" + name_ +
                              " rate=" + std::to_string(rate) + " channels=" + std::to_string(channels) +
                              " format=" + format + " sink_properties=device.description=" + shown + " 2>&1");
    // 2>&1 merges pactl's error text into out, so the exception carries it.
    if (loaded.status != 0) throw std::runtime_error("cannot load a null sink: " + loaded.out);
    // An empty module_ is what marks the sink as not loaded.
    module_ = trim(loaded.out);
}

NullSink::~NullSink() { unload(); }

void NullSink::unload() {
    // Returns early once unloaded, so a test's own unload followed by the destructor runs pactl
    // once.
    if (module_.empty()) return;
    run_command("pactl unload-module " + module_ + " 2>&1");
    module_.clear();
}

TempDir::TempDir() {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/zorbel-recorder-test.XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
}

TempDir::~TempDir() { run_command("rm -rf '" + dir_ + "'"); }

void play(const std::string& sink, const std::string& file) {
    auto played = run_command("paplay -d " + sink + " '" + file + "' 2>&1");
    if (played.status != 0) throw std::runtime_error("paplay failed: " + played.out);
}

Playback::Playback(std::string sink, std::string file)
    : thread_([sink = std::move(sink), file = std::move(file)] { run_command("paplay -d " + sink + " '" + file + "'"); }) {}

Playback::~Playback() { join(); }

void Playback::join() {
    // The joinable check lets join be called by the test and again by the destructor.
    if (thread_.joinable()) thread_.join();
}

std::vector<float> read_with_sox(const std::string& file, std::uint32_t rate) {
    // The raw file sits beside the source and names the rate, e.g. take.wav.16000.f32.
    const std::string raw = file + "." + std::to_string(rate) + ".f32";
    auto converted = run_command("sox '" + file + "' -r " + std::to_string(rate) +
                                 " -c 1 -e floating-point -b 32 -t raw '" + raw + "' 2>&1");
    if (converted.status != 0) throw std::runtime_error("sox failed: " + converted.out);
    // Opening at the end makes tellg the byte size; divided by sizeof(float) it gives the sample
    // count.
    std::ifstream in(raw, std::ios::binary | std::ios::ate);
    std::vector<float> samples(static_cast<std::size_t>(in.tellg()) / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return samples;
}

LogSink LogLines::sink() {
    // The sink captures this, so the LogLines must outlive every holder of the returned sink.
    return [this](std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    };
}

std::vector<std::string> LogLines::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogLines::contains(const std::string& line) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
        if (l == line) return true;
    return false;
}

void LogLines::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace zorbel::recorder::testing
