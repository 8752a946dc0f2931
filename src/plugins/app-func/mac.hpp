// The command "get_mac_address": the hardware address of the machine's first network adapter.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/adapters.hpp"
#include "plugins/app-func/error.hpp"
#include "support/expected.hpp"

namespace zorbel::appfunc {

// Six bytes as upper-case hex pairs joined by colons: 0A:1B:2C:3D:4E:5F.
std::string format_mac_address(const std::array<std::uint8_t, 6>& bytes);

// The address of the first adapter, in the order given, whose first six bytes are not all zero.
std::optional<std::string> first_mac_address(const std::vector<platform::net::Adapter>& adapters);

// The machine's MAC address, queried afresh; "No MAC address found" when no adapter has one.
support::Expected<std::string, AppFuncError> get_mac_address();

}  // namespace zorbel::appfunc
