// frontend_asset_server <port>: serves the compiled-in front end on 127.0.0.1:<port> through the
// program's own serving code (the asset table, its fallbacks and the security-policy header), for the
// browser tests. Runs until its standard input closes.
#include <charconv>
#include <iostream>
#include <string>

#include "config/app_context.hpp"
#include "config/assets/embedded.hpp"
#include "config/origins.hpp"
#include "config/security_policy.hpp"
#include "loopback_server.hpp"
#include "shell/assets/serve.hpp"

using namespace zorbel;

int main(int argc, char** argv) {
    std::uint16_t port = 0;
    if (argc != 2 || std::from_chars(argv[1], argv[1] + std::string_view(argv[1]).size(), port).ec != std::errc{}) {
        std::cerr << "usage: frontend_asset_server <port>\n";
        return 2;
    }
    // Fallbacks are logged too: the browser tests look for asset requests answered by the page shell.
    shell::assets::AssetServer assets(shell::assets::AssetTable(config::embedded_assets()),
                                      config::security_settings(config::web_origin), std::string(config::web_origin),
                                      [](shell::assets::AssetServer::LogLevel, std::string_view line) {
                                          std::cerr << line << std::endl;
                                      });
    test::http::LoopbackServer server(port, [&](const test::http::SeenRequest& request) {
        if (request.method != "GET" && request.method != "HEAD")
            return std::optional(test::http::Answer{405, {{"Content-Type", "text/plain"}}, "method not allowed"});
        auto served = assets.serve(request.target);
        return std::optional(test::http::Answer{served.status, std::move(served.headers), std::move(served.body)});
    });
    std::cout << "serving http://127.0.0.1:" << port << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}
