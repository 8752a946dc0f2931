// The PulseAudio back end of the audio device interface (libpulse with a threaded main loop).
#pragma once

#include <memory>
#include <string>

#include "platform/audio/audio.hpp"

namespace zorbel::platform::audio {

struct PulseOptions {
    // Stand in for the server's default sink and source when not empty (the server's defaults are
    // shared by every client; this lets one client use devices of its own).
    std::string sink;
    std::string source;
    std::string client_name = "Zorbel";
};

// Each query opens a short connection and each stream owns one, so a failed server connection never
// outlives the stream or query that met it. The server is found as libpulse finds it ($PULSE_SERVER,
// client.conf), without autospawn.
std::shared_ptr<Host> make_pulse_host(PulseOptions options = {});

}  // namespace zorbel::platform::audio
