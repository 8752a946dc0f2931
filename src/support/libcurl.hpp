// libcurl's functions, from a table filled when the program first transfers something or reads a URL
// with it: libcurl's dependencies (a second TLS library, LDAP, SASL, SSH, RTMP and theirs) are a tenth
// of the libraries a start would otherwise map and relocate before the window shows. Call
// `libcurl().easy_setopt(...)` where the library's own name is `curl_easy_setopt`.
#pragma once

#include <curl/curl.h>

namespace zorbel::support {

#define ZORBEL_LIBCURL_FUNCTIONS(X)                                                                          \
    X(global_init) X(easy_init) X(easy_cleanup) X(easy_setopt) X(easy_getinfo) X(easy_pause) X(easy_strerror) \
    X(free) X(multi_init) X(multi_cleanup) X(multi_add_handle) X(multi_remove_handle) X(multi_perform)        \
    X(multi_poll) X(multi_wakeup) X(multi_info_read) X(share_init) X(share_setopt) X(share_cleanup)           \
    X(slist_append) X(slist_free_all) X(url) X(url_cleanup) X(url_get) X(url_set) X(url_strerror)

struct Libcurl {
#define ZORBEL_LIBCURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
    ZORBEL_LIBCURL_FUNCTIONS(ZORBEL_LIBCURL_MEMBER)
#undef ZORBEL_LIBCURL_MEMBER
};

// The table, from any thread; the first call loads libcurl. Throws std::runtime_error when it cannot.
const Libcurl& libcurl();

}  // namespace zorbel::support
