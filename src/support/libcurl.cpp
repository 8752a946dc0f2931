/*
 * Builds the libcurl function table once, on the first call, from libcurl.so.4.
 */
#include "support/libcurl.hpp"

namespace zorbel::support {

const Libcurl& libcurl() {
    static const Libcurl table{ZORBEL_LOAD_FUNCTION_TABLE(LibcurlFunctions, "libcurl.so.4", curl_, ZORBEL_LIBCURL_FUNCTIONS)};
    return table;
}

}  // namespace zorbel::support
