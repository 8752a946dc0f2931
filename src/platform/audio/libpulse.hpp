// libpulse's functions, from a table filled when the program first opens a capture stream: libpulse's
// dependencies (its common library, libsndfile with FLAC, Vorbis, Opus, MP3 and theirs) would otherwise
// be mapped and relocated by every start, before the window shows. Call `libpulse().context_new(...)`
// where the library's own name is `pa_context_new`.
#pragma once

#include <pulse/pulseaudio.h>

#include "support/shared_library.hpp"

namespace zorbel::platform::audio {

#define ZORBEL_LIBPULSE_FUNCTIONS(X)                                                                             \
    X(channel_map_init_extend) X(context_connect) X(context_disconnect) X(context_errno)                           \
    X(context_get_server_info) X(context_get_sink_info_by_name) X(context_get_source_info_by_name)                \
    X(context_get_state) X(context_new) X(context_set_state_callback) X(context_unref) X(operation_cancel)        \
    X(operation_unref) X(sample_spec_valid) X(stream_connect_record) X(stream_cork) X(stream_disconnect)          \
    X(stream_drop) X(stream_flush) X(stream_get_context) X(stream_get_state) X(stream_new) X(stream_peek)         \
    X(stream_readable_size) X(stream_set_read_callback) X(stream_set_state_callback) X(stream_unref) X(strerror)  \
    X(threaded_mainloop_free) X(threaded_mainloop_get_api) X(threaded_mainloop_lock) X(threaded_mainloop_new)     \
    X(threaded_mainloop_start) X(threaded_mainloop_stop) X(threaded_mainloop_unlock) X(usec_to_bytes)

struct Libpulse {
#define ZORBEL_LIBPULSE_MEMBER(name) ZORBEL_FUNCTION_TABLE_MEMBER(pa_, name)
    ZORBEL_LIBPULSE_FUNCTIONS(ZORBEL_LIBPULSE_MEMBER)
#undef ZORBEL_LIBPULSE_MEMBER
};

// The table, from any thread; the first call loads libpulse. Throws std::runtime_error when it cannot.
const Libpulse& libpulse();

}  // namespace zorbel::platform::audio
