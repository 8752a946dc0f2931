// A shared library opened when the program first needs it instead of at start: for the few whose
// dependencies would cost every start (mapping and relocating them) although most runs never use them.
// Its functions are looked up by name into a table of pointers (libcurl.hpp, the PulseAudio back end).
#pragma once

#include <stdexcept>
#include <string>

namespace zorbel::support {

class SharedLibrary {
public:
    // Opens `soname`, resolving all of its symbols now; throws std::runtime_error with the loader's reason.
    explicit SharedLibrary(const char* soname);

    // Points `function` at the library's symbol `name`; throws std::runtime_error when it has none.
    template <class F>
    void resolve(F& function, const char* name) const {
        function = reinterpret_cast<F>(symbol(name));
    }

private:
    void* symbol(const char* name) const;

    // Never closed: the library's threads and exit handlers may run until the process ends.
    void* handle_;
    std::string soname_;
};

}  // namespace zorbel::support
