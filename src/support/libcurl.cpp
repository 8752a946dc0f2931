#include "support/libcurl.hpp"

#include "support/shared_library.hpp"

namespace zorbel::support {

const Libcurl& libcurl() {
    static const Libcurl table = [] {
        const SharedLibrary library("libcurl.so.4");
        Libcurl functions;
#define ZORBEL_LIBCURL_RESOLVE(name) library.resolve(functions.name, "curl_" #name);
        ZORBEL_LIBCURL_FUNCTIONS(ZORBEL_LIBCURL_RESOLVE)
#undef ZORBEL_LIBCURL_RESOLVE
        return functions;
    }();
    return table;
}

}  // namespace zorbel::support
