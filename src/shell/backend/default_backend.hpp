// The back end the program runs on.
#pragma once

#include <memory>

#include "shell/backend/backend.hpp"

namespace zorbel::shell {

std::unique_ptr<Backend> make_default_backend();

}  // namespace zorbel::shell
