/*
 * Opens a shared library by soname, binding all of its symbols at once and keeping them out of the
 * global namespace, and looks up symbols by name. Both steps throw std::runtime_error naming the
 * library when they fail.
 */
#include "support/shared_library.hpp"

#include <dlfcn.h>

namespace zorbel::support {

SharedLibrary::SharedLibrary(const char* soname, std::string prefix)
    : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)), soname_(soname), prefix_(std::move(prefix)) {
    if (!handle_) {
        const char* reason = dlerror();
        throw std::runtime_error(soname_ + " could not be loaded: " + (reason ? reason : "no reason given"));
    }
}

void* SharedLibrary::symbol(const std::string& name) const {
    dlerror();
    void* found = dlsym(handle_, name.c_str());
    if (!found) throw std::runtime_error(soname_ + " has no function " + name);
    return found;
}

}  // namespace zorbel::support
