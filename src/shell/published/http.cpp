#include "shell/published/published.hpp"

namespace zorbel::shell::published {

// HTTP fetch for pages, limited to the configured scope. Registered in its place; its commands are
// served once the scope is wired in.
Plugin http_plugin() {
    Plugin p;
    p.name = "http";
    return p;
}

}  // namespace zorbel::shell::published
