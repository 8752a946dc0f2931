// "get_mac_address": the choice among adapters, and the answer in network namespaces made here and on
// the host, against what `ip` shows.
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "command.hpp"
#include "plugins/app-func/lib.hpp"
#include "plugins/app-func/mac.hpp"
#include "testing/test_app.hpp"

namespace zorbel::appfunc {
namespace {

using platform::net::Adapter;

// The cases pin down first_mac_address: adapters are tried in list order, not by index or name,
// and each address is cut or zero-padded to six bytes and skipped if those six are all zero. The
// answer is upper-case hex pairs joined by colons. For example, {0xC0,0xA8,0,1} pads to
// C0:A8:00:01:00:00, while ib0 is skipped because its non-zero bytes lie beyond the first six.
TEST(MacAddress, FirstAdapterWithANonZeroAddressInItsFirstSixBytes) {
    struct Case {
        const char* what;
        std::vector<Adapter> adapters;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"empty list", {}, std::nullopt},
        {"only zero addresses", {{"lo", 1, {0, 0, 0, 0, 0, 0}}, {"tun0", 2, {}}}, std::nullopt},
        {"zero address first is skipped",
         {{"lo", 1, {0, 0, 0, 0, 0, 0}}, {"eth0", 2, {0x0A, 0x00, 0x0F, 0xFF, 0x10, 0x01}}},
         "0A:00:0F:FF:10:01"},
        {"list order decides", {{"b", 7, {2, 0, 0, 0, 0, 1}}, {"a", 3, {2, 0, 0, 0, 0, 2}}}, "02:00:00:00:00:01"},
        {"longer address gives its first six bytes", {{"ib0", 2, {0, 0, 0, 0, 0, 0, 0xAB, 0xCD}}, {"x", 3, {1, 2, 3, 4, 5, 6, 7, 8}}},
         "01:02:03:04:05:06"},
        {"shorter address is zero-filled", {{"ipip0", 2, {0xC0, 0xA8, 0x00, 0x01}}}, "C0:A8:00:01:00:00"},
        {"lower-case never appears", {{"e", 2, {0xab, 0xcd, 0xef, 0x9a, 0xbc, 0xde}}}, "AB:CD:EF:9A:BC:DE"},
    };
    for (const auto& c : cases) EXPECT_EQ(first_mac_address(c.adapters), c.expected) << c.what;
}

// Appends 2>&1 so a failing command's error text comes back too, and marks any non-zero exit with
// a leading "FAILED: ", which callers detect with rfind("FAILED", 0) == 0.
std::string run(const std::string& command) {
    auto result = zorbel::test::run_command(command + " 2>&1");
    return result.status == 0 ? result.out : "FAILED: " + result.out;
}

// A network namespace of this test's own, removed afterwards.
class NamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time from sharing
        // one namespace.
        name_ = "zorbel-appfunc-" + std::to_string(getpid());
        const std::string out = run("ip netns add " + name_);
        // When `ip netns add` fails, the fixture's tests are skipped rather than failed, with ip's
        // text as the reason.
        if (out.rfind("FAILED", 0) == 0) GTEST_SKIP() << "network namespaces cannot be made here: " << out;
    }
    void TearDown() override {
        // Also runs after a skip; deleting a namespace that was never made only yields a FAILED
        // text, which is ignored.
        if (!name_.empty()) run("ip netns del " + name_);
    }

    void ip(const std::string& args) {
        const std::string out = run("ip -n " + name_ + " " + args);
        ASSERT_EQ(out.rfind("FAILED", 0), std::string::npos) << out;
    }

    // The command's answer as seen from a thread that lives in the namespace.
    support::Expected<std::string, AppFuncError> mac_in_namespace() {
        std::optional<support::Expected<std::string, AppFuncError>> result;
        std::string failure;
        // setns changes the network namespace of the calling thread only, so a short-lived thread
        // enters it and the test's own thread stays on the host; join() makes result and failure
        // readable afterwards.
        std::thread([&] {
            // `ip netns add` keeps each named namespace as a file under /run/netns, and setns
            // needs a descriptor of that file.
            const int fd = open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) failure = "cannot enter the namespace";
            if (fd >= 0) close(fd);
            if (failure.empty()) result = get_mac_address();
        }).join();
        if (!result) ADD_FAILURE() << failure;
        return result ? std::move(*result) : support::unexpected(AppFuncError::message(failure));
    }

    std::string name_;
};

// A fresh namespace holds only lo, whose address is all zeros, so no adapter qualifies.
TEST_F(NamespaceTest, LoopbackOnlyHasNoAddress) {
    auto mac = mac_in_namespace();
    ASSERT_FALSE(mac);
    EXPECT_EQ(mac.error().display(), "Custom error: No MAC address found");
}

TEST_F(NamespaceTest, VethAddressComesBackInUpperCase) {
    // Both ends of the pair land in the namespace; zb-a has the lower index (20 against 21), so
    // its address is the answer.
    ip("link add zb-a index 20 address 0a:1b:2c:3d:4e:5f type veth peer name zb-b index 21 "
       "address 02:00:00:00:00:02");
    auto mac = mac_in_namespace();
    ASSERT_TRUE(mac) << mac.error().display();
    EXPECT_EQ(*mac, "0A:1B:2C:3D:4E:5F");
}

// Created first, named first and in the kernel's hash order first (300 % 256 < 50), yet index 50
// comes first in the system's order.
TEST_F(NamespaceTest, AdaptersAreTakenInIndexOrder) {
    ip("link add a-first index 300 address 0a:00:0f:ff:10:01 type veth peer name b-second index 301 "
       "address 02:00:00:00:00:03");
    ip("link add z-last index 50 address 0a:1b:2c:3d:4e:5f type veth peer name y-peer index 51 "
       "address 02:00:00:00:00:04");
    // Indices run 1 (lo, zero address), 50, 51, 300, 301, so z-last is the first adapter with a
    // non-zero address.
    auto mac = mac_in_namespace();
    ASSERT_TRUE(mac) << mac.error().display();
    EXPECT_EQ(*mac, "0A:1B:2C:3D:4E:5F");
}

// The first address that `ip -o link` lists (in index order) whose first six bytes are not zero.
std::optional<std::string> first_address_from_ip_link() {
    std::vector<std::pair<std::uint32_t, Adapter>> links;
    std::istringstream lines(run("ip -o link"));
    // Each line of `ip -o link` starts with the index and a colon, which std::stoul reads and
    // stops at; the link kind and the address follow " link/".
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(" link/");
        if (at == std::string::npos) continue;
        std::istringstream words(line.substr(at));
        std::string kind, address;
        words >> kind >> address;
        Adapter adapter;
        adapter.index = static_cast<std::uint32_t>(std::stoul(line));
        // Hardware addresses are hex pairs joined by colons; tunnels show an IPv4 address instead.
        const char separator = address.find(':') != std::string::npos ? ':' : '.';
        const int base = separator == ':' ? 16 : 10;
        std::istringstream parts(address);
        for (std::string part; std::getline(parts, part, separator);) {
            if (part.empty() || part.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) break;
            adapter.hardware_address.push_back(static_cast<std::uint8_t>(std::stoul(part, nullptr, base)));
        }
        links.emplace_back(adapter.index, adapter);
    }
    // Sorting by index mirrors the order the command takes adapters in, whatever order ip prints
    // them; the same selection then runs over ip's view.
    std::stable_sort(links.begin(), links.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<Adapter> adapters;
    for (auto& [index, adapter] : links) adapters.push_back(adapter);
    return first_mac_address(adapters);
}

TEST(MacAddressCommand, HostAnswerIsWhatIpLinkShowsAndArgumentsAreIgnored) {
    shell::testing::TestApp app({plugin_init()});
    const auto expected = first_address_from_ip_link();
    // The same answer is expected with no arguments and with unrelated ones, including a "quality"
    // that screen_shot would refuse.
    for (const auto& args : {shell::Json::object(), shell::Json{{"anything", 1}, {"quality", "x"}}}) {
        auto reply = app.invoke("plugin:app-func|get_mac_address", args);
        if (expected) {
            EXPECT_TRUE(reply.ok);
            EXPECT_EQ(reply.value, *expected);
        } else {
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(reply.value, "Custom error: No MAC address found");
        }
    }
}

}  // namespace
}  // namespace zorbel::appfunc
