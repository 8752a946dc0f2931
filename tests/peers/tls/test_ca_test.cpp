// The test certificates as a verifying client judges them: each leaf is good for its own names only.
#include "test_ca.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace zorbel::peers {
namespace {

struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
using Cert = std::unique_ptr<X509, X509Free>;

Cert parse(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    Cert cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return cert;
}

// What a verifying client decides: X509_V_OK or the first verification error.
int verify(const PemPair& leaf, const char* host) {
    Cert anchor = parse(TestCa::get().ca.cert_pem);
    Cert cert = parse(leaf.cert_pem);
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, anchor.get());
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, cert.get(), nullptr);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host) != 1) X509_VERIFY_PARAM_set1_host(param, host, 0);
    X509_verify_cert(ctx);
    int result = X509_STORE_CTX_get_error(ctx);
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    return result;
}

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(TestCa, LeavesVerifyOnlyWhereTheyShould) {
    const auto& ca = TestCa::get();
    struct Case {
        const PemPair* leaf;
        const char* host;
        int expected;
    } cases[] = {
        {&ca.localhost, "localhost", X509_V_OK},
        {&ca.localhost, "127.0.0.1", X509_V_OK},
        {&ca.localhost, "::1", X509_V_OK},
        {&ca.localhost, "example.com", X509_V_ERR_HOSTNAME_MISMATCH},
        {&ca.wrong_host, "localhost", X509_V_ERR_HOSTNAME_MISMATCH},
        {&ca.wrong_host, "wrong-host.invalid", X509_V_OK},
        {&ca.self_signed, "localhost", X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verify(*c.leaf, c.host), c.expected) << c.leaf->cert_file << " for " << c.host;
}

TEST(TestCa, FilesHoldThePemTexts) {
    const auto& ca = TestCa::get();
    for (const PemPair* p : {&ca.ca, &ca.localhost, &ca.wrong_host, &ca.self_signed}) {
        EXPECT_EQ(p->cert_file.parent_path(), ca.dir);
        EXPECT_EQ(slurp(p->cert_file), p->cert_pem);
        EXPECT_EQ(slurp(p->key_file), p->key_pem);
        EXPECT_NE(p->key_pem.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
    }
}

}  // namespace
}  // namespace zorbel::peers
