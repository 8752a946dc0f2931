#include "platform/audio/libpulse.hpp"

#include "support/shared_library.hpp"

namespace zorbel::platform::audio {

const Libpulse& libpulse() {
    static const Libpulse table = [] {
        const support::SharedLibrary library("libpulse.so.0");
        Libpulse functions;
#define ZORBEL_LIBPULSE_RESOLVE(name) library.resolve(functions.name, "pa_" #name);
        ZORBEL_LIBPULSE_FUNCTIONS(ZORBEL_LIBPULSE_RESOLVE)
#undef ZORBEL_LIBPULSE_RESOLVE
        return functions;
    }();
    return table;
}

}  // namespace zorbel::platform::audio
