// Certificates for loopback TLS peers, made when a test first asks for them: a CA, a leaf it signs
// for "localhost", 127.0.0.1 and ::1, a leaf it signs for another host name, and an untrusted
// self-signed leaf. Each comes as PEM text and as files in a private temporary folder.
#pragma once

#include <filesystem>
#include <string>

namespace zorbel::peers {

struct PemPair {
    std::string cert_pem;
    std::string key_pem;
    std::filesystem::path cert_file;
    std::filesystem::path key_file;
};

class TestCa {
public:
    // The process's certificates, made once on first use (thread-safe); the folder goes at exit.
    static const TestCa& get();

    TestCa();
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    std::filesystem::path dir;
    PemPair ca;           // self-signed, CA:TRUE; the trust anchor a client is given
    PemPair localhost;    // signed by `ca`: DNS localhost, IP 127.0.0.1, IP ::1
    PemPair wrong_host;   // signed by `ca`, for DNS wrong-host.invalid only
    PemPair self_signed;  // names like `localhost` but signed by itself, so nobody trusts it
};

}  // namespace zorbel::peers
