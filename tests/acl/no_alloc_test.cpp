// The access check runs on every page call: an admitted call must not touch the heap.
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "config/access.hpp"
#include "test_origins.hpp"

namespace {
// Thread-local, so only allocations made on the thread that runs the probes are counted.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
}  // namespace

// Replaces global operator new for the whole test binary, and the default array form forwards
// here, so array allocations are counted too. A zero-size request asks malloc for one byte so that
// a usable pointer still comes back.
void* operator new(std::size_t n) {
    if (counting) ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Every delete form frees with free, to pair with the malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace zorbel::shell::acl {
namespace {

TEST(AccessCheckCost, AdmittedCallsAllocateNothing) {
    auto authority = config::build_access(test::test_origins());
    const std::string url = std::string(test::web) + "/JDV2?token=abc#x";
    struct Probe {
        const char* key;
        Caller caller;
        bool admitted;
    };
    const Probe probes[] = {
        {"plugin:window|title", {"main", "main", url, false}, true},
        {"plugin:desktop-micphone-recorder|start_record_command", {"sub-common-window", "x", "http://localhost:5173/a", false}, true},
        {"plugin:app|version", {"main", "main", "", true}, true},
        {"plugin:window|set_title", {"main", "main", url, false}, false},
        {"plugin:windows-speaker-recorder|start_record_command", {"sub-common-window", "sub-common-webview", url, false}, false},
    };
    for (const auto& p : probes) {
        // Counting is switched on only around the calls under test, so building the authority and
        // the probe table stays out of the tally.
        allocations = 0;
        counting = true;
        bool admitted = authority->admits(p.key, p.caller);
        std::size_t grants = 0;
        // Walking the admitting grants must also be allocation-free, and a grant counts here when
        // it names at least one window. The result must agree with admits: some grant for an
        // admitted key, none for a refused one.
        for (const auto& g : authority->admitting(p.key, p.caller)) grants += g.windows.size() > 0;
        counting = false;
        EXPECT_EQ(admitted, p.admitted) << p.key;
        EXPECT_EQ(grants > 0, p.admitted) << p.key;
        EXPECT_EQ(allocations, 0u) << p.key;
    }
    allocations = 0;
    counting = true;
    // check on an admitted call is held to the same zero-allocation rule as admits.
    auto ok = authority->check("plugin:window|title", probes[0].caller);
    counting = false;
    EXPECT_TRUE(ok);
    EXPECT_EQ(allocations, 0u);
}

}  // namespace
}  // namespace zorbel::shell::acl
