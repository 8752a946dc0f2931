/*
 * Picks the headless back end, with no display, as the default.
 */
#include "shell/backend/default_backend.hpp"
#include "shell/backend/headless.hpp"

namespace zorbel::shell {

std::unique_ptr<Backend> make_default_backend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace zorbel::shell
