/*
 * Picks the WebKitGTK back end as the one make_default_backend hands out.
 */
#include "shell/backend/default_backend.hpp"

#include "shell/backend/webkitgtk/webkit_backend.hpp"

namespace zorbel::shell {

std::unique_ptr<Backend> make_default_backend() { return std::make_unique<webkit::WebKitBackend>(); }

}  // namespace zorbel::shell
