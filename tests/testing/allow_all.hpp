// An authority that admits every call, for tests of the bridge and of plugins that are not about
// access. It lives with the tests only: an application without an authority refuses every plugin call.
#pragma once

#include "shell/access.hpp"

namespace zorbel::shell {

class AllowAll final : public Authority {
public:
    support::Expected<Admission, std::string> check(std::string_view, const Caller&) const override { return Admission{}; }
};

}  // namespace zorbel::shell
