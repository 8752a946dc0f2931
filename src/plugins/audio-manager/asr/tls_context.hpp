// The TLS client context of wss connections: the trust anchors and peer verification. The caller
// builds it and hands it to its connections through WsOptions, as Beast's TLS clients take theirs.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "support/expected.hpp"

namespace boost::asio::ssl {
class context;
}

namespace zorbel::asr {

// A shared handle: copies refer to one OpenSSL context, which many connections on many threads may use
// at once, since nothing changes it once it is built. Each connection holds the context for as long as
// its stream lives.
class TlsContext {
public:
    // What the system trusts: its default certificate store, with peer verification. Built once, on
    // first use; every call returns that same context. The program's connections use nothing else.
    static TlsContext system_trust_store();

    // A client context the caller has set up (tests: one that trusts their own certificate authority).
    // Connections verify the peer whatever its verify mode says.
    explicit TlsContext(std::shared_ptr<boost::asio::ssl::context> context) : context_(std::move(context)) {}

    // The context for a new connection, or why it could not be built.
    support::Expected<std::shared_ptr<boost::asio::ssl::context>, std::string> context() const;

private:
    explicit TlsContext(std::string error) : error_(std::move(error)) {}

    std::shared_ptr<boost::asio::ssl::context> context_;
    std::string error_;
};

}  // namespace zorbel::asr
