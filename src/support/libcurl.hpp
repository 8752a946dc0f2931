// libcurl's functions, from a table filled when the program first transfers something or reads a URL
// with it: libcurl's dependencies (a second TLS library, LDAP, SASL, SSH, RTMP and theirs) are a tenth
// of the libraries a start would otherwise map and relocate before the window shows. Call
// `libcurl().easy_setopt(...)` where the library's own name is `curl_easy_setopt`.
//
// easy_setopt and easy_getinfo carry libcurl's compile-time type checks, which curl.h gives C callers
// only (curl/typecheck-gcc.h): the option's group decides the value's type, and a call whose option is
// known at compile time and whose value does not fit draws a -Wattribute-warning. Like libcurl's own,
// the checks need an optimizing compile (-O1 and up); the test build compiles every call site once more
// at -O1 for them (tests/libcurl_checks).
#pragma once

#include <curl/curl.h>
#if defined(__GNUC__) && __has_include(<curl/typecheck-gcc.h>)
#include <curl/typecheck-gcc.h>
// Only its option groups are used here: its call wrappers are C.
#undef curl_easy_setopt
#undef curl_easy_getinfo
#define ZORBEL_LIBCURL_TYPECHECKS 1
#endif

#include <cstdio>
#include <type_traits>

#include "support/shared_library.hpp"

namespace zorbel::support {

#define ZORBEL_LIBCURL_FUNCTIONS(X)                                                                          \
    X(global_init) X(easy_init) X(easy_cleanup) X(easy_setopt) X(easy_getinfo) X(easy_pause) X(easy_strerror) \
    X(free) X(multi_init) X(multi_cleanup) X(multi_add_handle) X(multi_remove_handle) X(multi_perform)        \
    X(multi_poll) X(multi_wakeup) X(multi_info_read) X(share_init) X(share_setopt) X(share_cleanup)           \
    X(slist_append) X(slist_free_all) X(url) X(url_cleanup) X(url_get) X(url_set) X(url_strerror)

struct LibcurlFunctions {
#define ZORBEL_LIBCURL_MEMBER(name) ZORBEL_FUNCTION_TABLE_MEMBER(curl_, name)
    ZORBEL_LIBCURL_FUNCTIONS(ZORBEL_LIBCURL_MEMBER)
#undef ZORBEL_LIBCURL_MEMBER
};

namespace libcurl_check {

// The compile-time reports: a call to one of these that optimization cannot remove is a value that does
// not fit its option. The texts are libcurl's.
#define ZORBEL_LIBCURL_MISFIT(id, text) \
    [[gnu::warning(text), gnu::noinline]] inline void id() { __asm__(""); }
ZORBEL_LIBCURL_MISFIT(setopt_long, "curl_easy_setopt expects a long argument for this option")
ZORBEL_LIBCURL_MISFIT(setopt_off_t, "curl_easy_setopt expects a curl_off_t argument for this option")
ZORBEL_LIBCURL_MISFIT(setopt_string, "curl_easy_setopt expects a string ('char *' or char[]) argument for this option")
ZORBEL_LIBCURL_MISFIT(setopt_write_callback, "curl_easy_setopt expects a curl_write_callback argument for this option")
ZORBEL_LIBCURL_MISFIT(setopt_read_callback, "curl_easy_setopt expects a curl_read_callback argument for this option")
ZORBEL_LIBCURL_MISFIT(setopt_xferinfo_callback, "curl_easy_setopt expects a curl_xferinfo_callback argument for this option")
ZORBEL_LIBCURL_MISFIT(setopt_function, "curl_easy_setopt expects a function pointer argument for this option")
ZORBEL_LIBCURL_MISFIT(setopt_pointer, "curl_easy_setopt expects a pointer argument for this option")
ZORBEL_LIBCURL_MISFIT(setopt_error_buffer, "curl_easy_setopt expects a char buffer of CURL_ERROR_SIZE as argument for this option")
ZORBEL_LIBCURL_MISFIT(setopt_slist, "curl_easy_setopt expects a 'struct curl_slist *' argument for this option")
ZORBEL_LIBCURL_MISFIT(setopt_share, "curl_easy_setopt expects a CURLSH* argument for this option")
ZORBEL_LIBCURL_MISFIT(setopt_blob, "curl_easy_setopt expects a 'struct curl_blob *' argument for this option")
ZORBEL_LIBCURL_MISFIT(getinfo_string, "curl_easy_getinfo expects a pointer to 'char *' for this info")
ZORBEL_LIBCURL_MISFIT(getinfo_long, "curl_easy_getinfo expects a pointer to long for this info")
ZORBEL_LIBCURL_MISFIT(getinfo_double, "curl_easy_getinfo expects a pointer to double for this info")
ZORBEL_LIBCURL_MISFIT(getinfo_slist, "curl_easy_getinfo expects a pointer to 'struct curl_slist *' for this info")
ZORBEL_LIBCURL_MISFIT(getinfo_off_t, "curl_easy_getinfo expects a pointer to curl_off_t for this info")
ZORBEL_LIBCURL_MISFIT(getinfo_pointer, "curl_easy_getinfo expects a pointer to a pointer for this info")
#undef ZORBEL_LIBCURL_MISFIT

template <class V>
inline constexpr bool is_null = std::is_null_pointer_v<V>;
// A pointer to T or const T (T[] arrives as T*), or nullptr.
template <class V, class... T>
inline constexpr bool points_to = is_null<V> || (std::is_same_v<V, T*> || ...) || (std::is_same_v<V, const T*> || ...);
template <class V>
inline constexpr bool is_function_pointer =
    is_null<V> || (std::is_pointer_v<V> && std::is_function_v<std::remove_pointer_t<V>>);

}  // namespace libcurl_check

struct Libcurl : LibcurlFunctions {
#ifdef ZORBEL_LIBCURL_TYPECHECKS
    template <class Value>
    [[gnu::always_inline]] CURLcode easy_setopt(CURL* handle, CURLoption option, Value value) const {
        namespace c = libcurl_check;
        // curl_easy_setopt's checks, in its order (curl/typecheck-gcc.h); then, for options it has no
        // group for, the type the option's number range names.
        if (__builtin_constant_p(option)) {
            if (curlcheck_long_option(option)) {
                if (!std::is_integral_v<Value> || std::is_same_v<Value, bool>) c::setopt_long();
            } else if (curlcheck_off_t_option(option)) {
                if (!std::is_same_v<Value, curl_off_t>) c::setopt_off_t();
            } else if (curlcheck_string_option(option)) {
                if (!c::points_to<Value, char, signed char, unsigned char>) c::setopt_string();
            } else if (curlcheck_write_cb_option(option)) {
                if (!(c::is_null<Value> || std::is_same_v<Value, curl_write_callback>)) c::setopt_write_callback();
            } else if (option == CURLOPT_READFUNCTION) {
                if (!(c::is_null<Value> || std::is_same_v<Value, curl_read_callback>)) c::setopt_read_callback();
            } else if (option == CURLOPT_XFERINFOFUNCTION) {
                if (!(c::is_null<Value> || std::is_same_v<Value, curl_xferinfo_callback>)) c::setopt_xferinfo_callback();
            } else if (curlcheck_cb_data_option(option)) {
                if (!(c::is_null<Value> || std::is_pointer_v<Value>)) c::setopt_pointer();
            } else if (option == CURLOPT_ERRORBUFFER) {
                if (!c::points_to<Value, char> || std::is_same_v<Value, const char*>) c::setopt_error_buffer();
            } else if (option == CURLOPT_STDERR) {
                if (!c::points_to<Value, FILE>) c::setopt_pointer();
            } else if (curlcheck_postfields_option(option)) {
                if (!c::points_to<Value, void, char, unsigned char>) c::setopt_string();
            } else if (curlcheck_slist_option(option)) {
                if (!c::points_to<Value, curl_slist>) c::setopt_slist();
            } else if (option == CURLOPT_SHARE) {
                if (!c::points_to<Value, CURLSH>) c::setopt_share();
            } else if (option >= CURLOPTTYPE_BLOB) {
                if (!c::points_to<Value, curl_blob>) c::setopt_blob();
            } else if (option >= CURLOPTTYPE_FUNCTIONPOINT && option < CURLOPTTYPE_OFF_T) {
                if (!c::is_function_pointer<Value>) c::setopt_function();
            } else if (option >= CURLOPTTYPE_OBJECTPOINT && option < CURLOPTTYPE_FUNCTIONPOINT) {
                if (!(c::is_null<Value> || std::is_pointer_v<Value>)) c::setopt_pointer();
            }
        }
        return LibcurlFunctions::easy_setopt(handle, option, value);
    }

    template <class Out>
    [[gnu::always_inline]] CURLcode easy_getinfo(CURL* handle, CURLINFO info, Out* out) const {
        namespace c = libcurl_check;
        if (__builtin_constant_p(info)) {
            if (curlcheck_string_info(info)) {
                if (!std::is_same_v<Out, char*> && !std::is_same_v<Out, const char*>) c::getinfo_string();
            } else if (curlcheck_long_info(info)) {
                if (!std::is_same_v<Out, long>) c::getinfo_long();
            } else if (curlcheck_double_info(info)) {
                if (!std::is_same_v<Out, double>) c::getinfo_double();
            } else if (curlcheck_slist_info(info)) {
                if (!std::is_same_v<Out, curl_slist*>) c::getinfo_slist();
            } else if (curlcheck_off_t_info(info)) {
                if (!std::is_same_v<Out, curl_off_t>) c::getinfo_off_t();
            } else if (info == CURLINFO_PRIVATE) {
                if (!std::is_pointer_v<Out>) c::getinfo_pointer();
            }
        }
        return LibcurlFunctions::easy_getinfo(handle, info, out);
    }
#endif
};

// The table, from any thread; the first call loads libcurl. Throws std::runtime_error when it cannot.
const Libcurl& libcurl();

}  // namespace zorbel::support
