// The access check the command bridge runs before any plugin handler sees a call.
#pragma once

#include <string>
#include <string_view>

#include "support/expected.hpp"

namespace zorbel::shell {

// Who is calling, as the engine reports it; never taken from anything the page sends.
struct Caller {
    std::string_view window;   // window label
    std::string_view webview;  // web-view label
    std::string_view url;      // the calling frame's URL (its origin at least)
    bool local = false;        // the frame belongs to the program's own origin
};

class Authority {
public:
    virtual ~Authority() = default;
    // `key` is the full command text ("plugin:window|title"). An error holds the refusal text.
    virtual support::Expected<void, std::string> check(std::string_view key, const Caller& caller) const = 0;
};

// Admits every call: for tests of the bridge and of plugins that are not about access.
class AllowAll final : public Authority {
public:
    support::Expected<void, std::string> check(std::string_view, const Caller&) const override { return {}; }
};

}  // namespace zorbel::shell
