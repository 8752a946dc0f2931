#include "asr/tls_context.hpp"

#include <boost/asio/ssl/context.hpp>

namespace zorbel::asr {

namespace ssl = boost::asio::ssl;

// The system's store is loaded by the first connection that asks for it, not when the options naming
// it are made: parsing every certificate of the store takes tens of milliseconds, which the program's
// start (where its plugins' options are made) would otherwise spend before its first window. A
// TlsContext with neither a context nor an error stands for that store.
TlsContext TlsContext::system_trust_store() { return TlsContext(std::string()); }

support::Expected<std::shared_ptr<ssl::context>, std::string> TlsContext::context() const {
    if (context_) return context_;
    if (!error_.empty()) return support::unexpected(error_);
    static const TlsContext system = [] {
        auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
        boost::system::error_code ec;
        context->set_default_verify_paths(ec);
        if (!ec) context->set_verify_mode(ssl::verify_peer, ec);
        if (ec) return TlsContext(ec.message().empty() ? std::string("the system certificate store failed to load") : ec.message());
        return TlsContext(std::move(context));
    }();
    return system.context();
}

}  // namespace zorbel::asr
