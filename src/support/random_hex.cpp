/*
 * Fills a buffer from getrandom, retrying after interrupted calls and short reads, then writes
 * each byte as two hex digits. A request for zero bytes yields an empty string, and any other
 * failure yields nullopt.
 */
#include "support/random_hex.hpp"

#include <cerrno>
#include <vector>

#include <sys/random.h>

#include "support/ascii.hpp"

namespace zorbel::support {

std::optional<std::string> random_hex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    for (std::size_t got = 0; got < bytes;) {
        const ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    std::string out;
    out.reserve(bytes * 2);
    for (auto b : raw) ascii::append_hex(out, b);
    return out;
}

}  // namespace zorbel::support
