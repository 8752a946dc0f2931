/*
 * Finishes a PluginBuilder's plugin, refusing names the shell reserves.
 */
#include "shell/plugin.hpp"

namespace zorbel::shell {

support::Expected<Plugin, std::string> PluginBuilder::build() {
    for (const char* reserved : reserved_plugin_names)
        if (plugin_.name == reserved)
            return support::unexpected("plugin identifier `" + plugin_.name + "` is reserved");
    // Moves the plugin out, leaving the builder spent.
    return std::move(plugin_);
}

}  // namespace zorbel::shell
