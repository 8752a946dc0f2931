/*
 * Finds and formats the machine's MAC address: get_mac_address lists the adapters afresh,
 * first_mac_address picks the first adapter whose first six bytes are not all zero, and
 * format_mac_address writes them as colon-joined upper-case hex.
 */
#include "plugins/app-func/mac.hpp"

#include <algorithm>

#include "support/ascii.hpp"

namespace zorbel::appfunc {

std::string format_mac_address(const std::array<std::uint8_t, 6>& bytes) {
    std::string text;
    // Six two-digit pairs plus five colons make 17 characters.
    text.reserve(17);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) text += ':';
        support::ascii::append_hex(text, bytes[i], support::ascii::HexCase::upper);
    }
    return text;
}

std::optional<std::string> first_mac_address(const std::vector<platform::net::Adapter>& adapters) {
    for (const auto& adapter : adapters) {
        const auto bytes = adapter.first_six_bytes();
        // An all-zero address is skipped, so the next adapter is tried.
        if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; })) {
            return format_mac_address(bytes);
        }
    }
    return std::nullopt;
}

support::Expected<std::string, AppFuncError> get_mac_address() {
    auto adapters = platform::net::list_adapters();
    // The platform's listing error is not passed on; the page gets a fixed message.
    if (!adapters) return support::unexpected(AppFuncError::message("Internal API error"));
    if (auto address = first_mac_address(*adapters)) return *address;
    return support::unexpected(AppFuncError::message("No MAC address found"));
}

}  // namespace zorbel::appfunc
