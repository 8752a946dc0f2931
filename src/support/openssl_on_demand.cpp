// The OpenSSL functions the program calls (Boost.Asio's TLS streams, HMAC, random bytes, base64),
// defined here as forwarders to libssl and libcrypto, which are opened with the first call. Linked, the
// two libraries cost every start 1.7 MiB of memory and their relocation, although most runs never open
// a TLS connection. The program exports none of these names, so libraries that link OpenSSL themselves
// (libcurl, once loaded) bind to the real functions. Each forwarder looks its function up once.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "support/shared_library.hpp"

namespace {

// Returns the address of `name` in libssl or in one of its dependencies. The library object is a
// function-local static, so it is opened on the first call from any forwarder. C++ lets one thread
// construct it while the others wait. If the constructor throws because libssl.so.3 cannot be
// loaded, the next call tries to open it again. Every forwarder shares this one handle.
void* openssl_function(const char* name) {
    // libssl's handle finds libcrypto's functions too: it is among libssl's dependencies.
    static const zorbel::support::SharedLibrary library("libssl.so.3");
    void* function = nullptr;
    // Only names that the headers declare as functions reach this call, because the forwarder's
    // decltype(&::name) does not compile for a name OpenSSL defines as a macro. The name is the
    // stringized identifier from the macro, for example "SSL_new".
    library.resolve(function, name);
    // The address stays untyped here. The forwarder casts it to the pointer type taken from the
    // header's declaration, so the symbol's name alone decides which function is called, and the
    // header's prototype and the library's must agree.
    return function;
}

}  // namespace

// Defines an extern "C" function with OpenSSL's own name and parameters, so code compiled against
// the OpenSSL headers links to it. For example, (int, RAND_bytes, (unsigned char* buf, int num),
// (buf, num)) gives int RAND_bytes(unsigned char* buf, int num), whose body looks up "RAND_bytes"
// and returns real(buf, num). A definition whose parameters disagree with the header's declaration
// of the same C name fails to compile. `real` is a function-local static, so the lookup runs once,
// on the first call. Returning a void call is valid C++, so void functions use the same body.
#define ZORBEL_OPENSSL_FORWARD(result, name, parameters, arguments)                               \
    extern "C" result name parameters {                                                          \
        static const auto real = reinterpret_cast<decltype(&::name)>(openssl_function(#name)); \
        return real arguments;                                                                   \
    }

// libcrypto
ZORBEL_OPENSSL_FORWARD(long, BIO_ctrl, (BIO* b, int cmd, long larg, void* parg), (b, cmd, larg, parg))
ZORBEL_OPENSSL_FORWARD(size_t, BIO_ctrl_pending, (BIO* b), (b))
ZORBEL_OPENSSL_FORWARD(int, BIO_free, (BIO* b), (b))
ZORBEL_OPENSSL_FORWARD(int, BIO_new_bio_pair, (BIO** b1, size_t w1, BIO** b2, size_t w2), (b1, w1, b2, w2))
ZORBEL_OPENSSL_FORWARD(int, BIO_read, (BIO* b, void* data, int length), (b, data, length))
ZORBEL_OPENSSL_FORWARD(int, BIO_write, (BIO* b, const void* data, int length), (b, data, length))
ZORBEL_OPENSSL_FORWARD(void, ERR_clear_error, (void), ())
ZORBEL_OPENSSL_FORWARD(unsigned long, ERR_get_error, (void), ())
ZORBEL_OPENSSL_FORWARD(const char*, ERR_lib_error_string, (unsigned long e), (e))
ZORBEL_OPENSSL_FORWARD(const char*, ERR_reason_error_string, (unsigned long e), (e))
ZORBEL_OPENSSL_FORWARD(int, EVP_EncodeBlock, (unsigned char* t, const unsigned char* f, int n), (t, f, n))
ZORBEL_OPENSSL_FORWARD(const EVP_MD*, EVP_sha1, (void), ())
ZORBEL_OPENSSL_FORWARD(unsigned char*, HMAC,
                       (const EVP_MD* md, const void* key, int key_length, const unsigned char* data,
                        size_t data_length, unsigned char* out, unsigned int* out_length),
                       (md, key, key_length, data, data_length, out, out_length))
ZORBEL_OPENSSL_FORWARD(int, RAND_bytes, (unsigned char* buf, int num), (buf, num))
ZORBEL_OPENSSL_FORWARD(int, X509_VERIFY_PARAM_set1_host, (X509_VERIFY_PARAM* p, const char* name, size_t length),
                       (p, name, length))
ZORBEL_OPENSSL_FORWARD(int, X509_VERIFY_PARAM_set1_ip_asc, (X509_VERIFY_PARAM* p, const char* ip), (p, ip))
ZORBEL_OPENSSL_FORWARD(void, X509_VERIFY_PARAM_set_hostflags, (X509_VERIFY_PARAM* p, unsigned int flags), (p, flags))
ZORBEL_OPENSSL_FORWARD(const char*, X509_verify_cert_error_string, (long n), (n))

// libssl
ZORBEL_OPENSSL_FORWARD(long, SSL_CTX_ctrl, (SSL_CTX* c, int cmd, long larg, void* parg), (c, cmd, larg, parg))
ZORBEL_OPENSSL_FORWARD(void, SSL_CTX_free, (SSL_CTX* c), (c))
ZORBEL_OPENSSL_FORWARD(void*, SSL_CTX_get_default_passwd_cb_userdata, (SSL_CTX* c), (c))
ZORBEL_OPENSSL_FORWARD(void*, SSL_CTX_get_ex_data, (const SSL_CTX* c, int index), (c, index))
ZORBEL_OPENSSL_FORWARD(SSL_verify_cb, SSL_CTX_get_verify_callback, (const SSL_CTX* c), (c))
ZORBEL_OPENSSL_FORWARD(SSL_CTX*, SSL_CTX_new, (const SSL_METHOD* method), (method))
ZORBEL_OPENSSL_FORWARD(void, SSL_CTX_set_default_passwd_cb_userdata, (SSL_CTX* c, void* u), (c, u))
ZORBEL_OPENSSL_FORWARD(int, SSL_CTX_set_default_verify_paths, (SSL_CTX* c), (c))
ZORBEL_OPENSSL_FORWARD(int, SSL_CTX_set_ex_data, (SSL_CTX* c, int index, void* data), (c, index, data))
ZORBEL_OPENSSL_FORWARD(uint64_t, SSL_CTX_set_options, (SSL_CTX* c, uint64_t options), (c, options))
ZORBEL_OPENSSL_FORWARD(void, SSL_CTX_set_verify, (SSL_CTX* c, int mode, SSL_verify_cb callback), (c, mode, callback))
ZORBEL_OPENSSL_FORWARD(int, SSL_accept, (SSL* s), (s))
ZORBEL_OPENSSL_FORWARD(int, SSL_connect, (SSL* s), (s))
ZORBEL_OPENSSL_FORWARD(long, SSL_ctrl, (SSL* s, int cmd, long larg, void* parg), (s, cmd, larg, parg))
ZORBEL_OPENSSL_FORWARD(void, SSL_free, (SSL* s), (s))
ZORBEL_OPENSSL_FORWARD(X509_VERIFY_PARAM*, SSL_get0_param, (SSL* s), (s))
ZORBEL_OPENSSL_FORWARD(int, SSL_get_error, (const SSL* s, int code), (s, code))
ZORBEL_OPENSSL_FORWARD(void*, SSL_get_ex_data, (const SSL* s, int index), (s, index))
ZORBEL_OPENSSL_FORWARD(int, SSL_get_shutdown, (const SSL* s), (s))
ZORBEL_OPENSSL_FORWARD(SSL_verify_cb, SSL_get_verify_callback, (const SSL* s), (s))
ZORBEL_OPENSSL_FORWARD(long, SSL_get_verify_result, (const SSL* s), (s))
ZORBEL_OPENSSL_FORWARD(SSL*, SSL_new, (SSL_CTX* c), (c))
ZORBEL_OPENSSL_FORWARD(int, SSL_read, (SSL* s, void* buf, int num), (s, buf, num))
ZORBEL_OPENSSL_FORWARD(void, SSL_set_bio, (SSL* s, BIO* r, BIO* w), (s, r, w))
ZORBEL_OPENSSL_FORWARD(int, SSL_set_ex_data, (SSL* s, int index, void* data), (s, index, data))
ZORBEL_OPENSSL_FORWARD(void, SSL_set_verify, (SSL* s, int mode, SSL_verify_cb callback), (s, mode, callback))
ZORBEL_OPENSSL_FORWARD(int, SSL_shutdown, (SSL* s), (s))
ZORBEL_OPENSSL_FORWARD(int, SSL_write, (SSL* s, const void* buf, int num), (s, buf, num))
ZORBEL_OPENSSL_FORWARD(const SSL_METHOD*, TLS_client_method, (void), ())
ZORBEL_OPENSSL_FORWARD(const SSL_METHOD*, TLS_method, (void), ())
ZORBEL_OPENSSL_FORWARD(const SSL_METHOD*, TLS_server_method, (void), ())
