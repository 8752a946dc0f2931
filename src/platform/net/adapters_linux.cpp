// Adapters from getifaddrs: its AF_PACKET entries carry each interface's index and hardware address.
#include "platform/net/adapters.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <sys/socket.h>

namespace zorbel::platform::net {

// Copies at most six bytes; the value-initialised array supplies the zeros. An empty address gives
// six zero bytes, and an eight-byte address is cut to its first six.
std::array<std::uint8_t, 6> Adapter::first_six_bytes() const {
    std::array<std::uint8_t, 6> bytes{};
    std::copy_n(hardware_address.begin(), std::min(hardware_address.size(), bytes.size()), bytes.begin());
    return bytes;
}

support::Expected<std::vector<Adapter>, std::string> list_adapters() {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) return support::unexpected(std::string(std::strerror(errno)));
    // The list is owned from here, so it is freed on every return.
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(raw, &freeifaddrs);

    std::vector<Adapter> adapters;
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        // Entries without an address, or of another family, are skipped; only packet entries carry
        // the index and hardware address.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        Adapter adapter;
        adapter.name = entry->ifa_name != nullptr ? entry->ifa_name : "";
        adapter.index = static_cast<std::uint32_t>(link->sll_ifindex);
        // Clamps the reported length to the size of sll_addr, so a larger sll_halen cannot read
        // past the array.
        const std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
        adapter.hardware_address.assign(link->sll_addr, link->sll_addr + length);
        adapters.push_back(std::move(adapter));
    }
    // The kernel's dump order follows its index hash; the index itself is the system's order.
    std::stable_sort(adapters.begin(), adapters.end(),
                     [](const Adapter& a, const Adapter& b) { return a.index < b.index; });
    return adapters;
}

}  // namespace zorbel::platform::net
