// A shared library opened when the program first needs it instead of at start: for the few whose
// dependencies would cost every start (mapping and relocating them) although most runs never use them.
// Its functions are looked up by name into a table of pointers (libcurl.hpp, the PulseAudio back end).
// A build configured with ZORBEL_LOAD_ON_DEMAND=OFF defines ZORBEL_LINK_DIRECT, links the libraries and
// fills the same tables from the linked functions, opening nothing.
#pragma once

#include <stdexcept>
#include <string>

namespace zorbel::support {

class SharedLibrary {
public:
    // Opens `soname`, resolving all of its symbols now; throws std::runtime_error with the loader's reason.
    // `prefix` goes before every name given to resolve().
    explicit SharedLibrary(const char* soname, std::string prefix = {});

    // Points `function` at the library's symbol `prefix` + `name`; throws std::runtime_error when it has none.
    template <class F>
    void resolve(F& function, const char* name) const {
        function = reinterpret_cast<F>(symbol(prefix_ + name));
    }

private:
    void* symbol(const std::string& name) const;

    // Never closed: the library's threads and exit handlers may run until the process ends.
    void* handle_;
    std::string soname_;
    std::string prefix_;
};

}  // namespace zorbel::support

// A function table is a struct with one member per function of a list macro LIST(X), which calls X(name)
// for each; the library's own name of each function is `prefix` followed by `name`.
// ZORBEL_FUNCTION_TABLE_MEMBER(prefix, name) declares one member; ZORBEL_LOAD_FUNCTION_TABLE(Table,
// soname, prefix, LIST) is a filled Table: from the library opened now (a throw when it cannot be), or in
// a direct-link build from the linked functions. Call it once, into a function-local static.
#if ZORBEL_LINK_DIRECT
#define ZORBEL_FUNCTION_TABLE_MEMBER(prefix, name) decltype(&::prefix##name) name = &::prefix##name;
#define ZORBEL_LOAD_FUNCTION_TABLE(Table, soname, prefix, LIST) (Table{})
#else
#define ZORBEL_FUNCTION_TABLE_MEMBER(prefix, name) decltype(&::prefix##name) name = nullptr;
#define ZORBEL_FUNCTION_TABLE_RESOLVE(name) library.resolve(functions.name, #name);
#define ZORBEL_LOAD_FUNCTION_TABLE(Table, soname, prefix, LIST)          \
    ([] {                                                                \
        const ::zorbel::support::SharedLibrary library(soname, #prefix); \
        Table functions;                                                 \
        LIST(ZORBEL_FUNCTION_TABLE_RESOLVE)                              \
        return functions;                                                \
    }())
#endif
