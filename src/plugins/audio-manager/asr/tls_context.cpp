#include "asr/tls_context.hpp"

#include <boost/asio/ssl/context.hpp>

namespace zorbel::asr {

namespace ssl = boost::asio::ssl;

TlsContext TlsContext::system_trust_store() {
    static const TlsContext system = [] {
        auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
        boost::system::error_code ec;
        context->set_default_verify_paths(ec);
        if (!ec) context->set_verify_mode(ssl::verify_peer, ec);
        if (ec) return TlsContext(ec.message());
        return TlsContext(std::move(context));
    }();
    return system;
}

support::Expected<std::shared_ptr<ssl::context>, std::string> TlsContext::context() const {
    if (!context_) return support::unexpected(error_);
    return context_;
}

}  // namespace zorbel::asr
