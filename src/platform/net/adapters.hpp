// Network adapters as the operating system lists them, with their link-layer (hardware) addresses.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/expected.hpp"

namespace zorbel::platform::net {

struct Adapter {
    std::string name;
    std::uint32_t index = 0;
    // The adapter's hardware address, as long as the system reports it (empty when it has none).
    std::vector<std::uint8_t> hardware_address;

    // The first six bytes of the address, zero-filled when it is shorter.
    std::array<std::uint8_t, 6> first_six_bytes() const;
};

// Every adapter of the calling thread's network namespace, in the system's order (by interface
// index). Fails with the system's error text when the list cannot be read.
support::Expected<std::vector<Adapter>, std::string> list_adapters();

}  // namespace zorbel::platform::net
