#include "plugins/app-func/state.hpp"

namespace zorbel::appfunc {

AppFuncState init_desktop(const shell::AppHandle&) { return AppFuncState{}; }

}  // namespace zorbel::appfunc
