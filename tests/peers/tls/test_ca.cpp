#include "test_ca.hpp"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace zorbel::peers {
namespace {

struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;
using Bio = std::unique_ptr<BIO, Free>;

[[noreturn]] void fail(const char* what) {
    char text[256] = "no OpenSSL error";
    if (unsigned long e = ERR_get_error()) ERR_error_string_n(e, text, sizeof text);
    throw std::runtime_error(std::string("test certificates: ") + what + ": " + text);
}

void check(int ok, const char* what) {
    if (ok != 1) fail(what);
}

Key new_key() {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) fail("key generation");
    return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value);
    if (!ext) fail(value);
    int ok = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    check(ok, "add extension");
}

// issuer == nullptr makes the certificate sign itself.
Cert new_cert(EVP_PKEY* key, const char* common_name, const char* alt_names, bool is_ca,
              X509* issuer, EVP_PKEY* issuer_key) {
    Cert cert(X509_new());
    if (!cert) fail("X509_new");
    check(X509_set_version(cert.get(), 2), "version");
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial), "serial");
    serial[0] &= 0x7f;  // positive
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    if (!bn || !BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()))) fail("serial");
    BN_free(bn);
    // Back-dated an hour so clock skew between peers never makes a fresh certificate "not yet valid".
    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30))
        fail("validity");
    X509_NAME* name = X509_get_subject_name(cert.get());
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("Zorbel tests"), -1, -1, 0),
          "subject");
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0),
          "subject");
    X509* signer = issuer ? issuer : cert.get();
    check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)), "issuer");
    check(X509_set_pubkey(cert.get(), key), "public key");
    add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer) add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    if (is_ca) {
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    if (alt_names) add_ext(cert.get(), signer, NID_subject_alt_name, alt_names);
    if (X509_sign(cert.get(), issuer ? issuer_key : key, EVP_sha256()) <= 0) fail("sign");
    return cert;
}

std::string bio_text(BIO* bio) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(n));
}

std::string cert_pem(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert), "write certificate");
    return bio_text(bio.get());
}

std::string key_pem(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr), "write key");
    return bio_text(bio.get());
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("test certificates: cannot write " + path.string());
}

PemPair store(const std::filesystem::path& dir, const char* stem, X509* cert, EVP_PKEY* key) {
    PemPair pair{cert_pem(cert), key_pem(key), dir / (std::string(stem) + ".pem"),
                 dir / (std::string(stem) + ".key")};
    write_file(pair.cert_file, pair.cert_pem);
    write_file(pair.key_file, pair.key_pem);
    return pair;
}

}  // namespace

const TestCa& TestCa::get() {
    static const TestCa instance;
    return instance;
}

TestCa::TestCa() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorbel-tls.XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "test certificates: mkdtemp");
    dir = pattern;

    Key ca_key = new_key();
    Cert ca_cert = new_cert(ca_key.get(), "Zorbel Test CA", nullptr, true, nullptr, nullptr);
    ca = store(dir, "ca", ca_cert.get(), ca_key.get());

    Key leaf_key = new_key();
    Cert leaf = new_cert(leaf_key.get(), "localhost", "DNS:localhost,IP:127.0.0.1,IP:::1", false,
                         ca_cert.get(), ca_key.get());
    localhost = store(dir, "localhost", leaf.get(), leaf_key.get());

    Key wrong_key = new_key();
    Cert wrong = new_cert(wrong_key.get(), "wrong-host.invalid", "DNS:wrong-host.invalid", false,
                          ca_cert.get(), ca_key.get());
    wrong_host = store(dir, "wrong-host", wrong.get(), wrong_key.get());

    Key self_key = new_key();
    Cert self = new_cert(self_key.get(), "localhost", "DNS:localhost,IP:127.0.0.1,IP:::1", false,
                         nullptr, nullptr);
    self_signed = store(dir, "self-signed", self.get(), self_key.get());
}

TestCa::~TestCa() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace zorbel::peers
