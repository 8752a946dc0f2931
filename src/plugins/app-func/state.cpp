#include "plugins/app-func/state.hpp"

#include "platform/screen/screen.hpp"

namespace zorbel::appfunc {

std::shared_ptr<AppFuncState> init_desktop(const shell::AppHandle&, const AppFuncOptions& options) {
    // On the main thread, after the toolkit opened its display: the capture's X error handlers go in
    // here, not on the worker, where they would race with the toolkit's own.
    platform::screen::install_error_handlers();
    return std::make_shared<AppFuncState>(options);
}

}  // namespace zorbel::appfunc
