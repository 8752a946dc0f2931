/*
 * Loads libpulse's function table once, on the first call, and hands out that one table.
 */
#include "platform/audio/libpulse.hpp"

namespace zorbel::platform::audio {

const Libpulse& libpulse() {
    // A load that throws leaves the static unbuilt, so a later call tries the load again.
    static const Libpulse table = ZORBEL_LOAD_FUNCTION_TABLE(Libpulse, "libpulse.so.0", pa_, ZORBEL_LIBPULSE_FUNCTIONS);
    return table;
}

}  // namespace zorbel::platform::audio
