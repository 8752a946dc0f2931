// A loopback ByteDance recognition service for tests: it takes the full client request, answers it,
// and answers every audio frame with a result naming the block, recording all it received. It can also
// play a service that ends every session at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ws_peer.hpp"

namespace zorbel::peers {

class ByteDancePeer {
public:
    struct Session {
        UpgradeRequest request;
        std::optional<nlohmann::json> full_request;  // the first message, decoded
        std::vector<std::string> audio;              // each audio frame's PCM, gunzipped
        bool bad_frame = false;                      // a message that was not a well-formed client frame
    };

    // With TLS the peer presents `cert_pem`/`key_pem` (the test CA's "localhost" leaf).
    explicit ByteDancePeer(PeerOptions options = {});
    ~ByteDancePeer();

    std::uint16_t port() const { return peer_.port(); }
    std::vector<Session> sessions() const;
    // Waits until `blocks` audio frames have arrived over all sessions.
    bool wait_for_audio(std::size_t blocks, std::chrono::milliseconds timeout = 15s) const;

    // While on, every new connection is ended as soon as it is upgraded, by turns with a reset and
    // with a closing handshake, and is not recorded as a session. Connections upgraded before a switch
    // are handled by the rule before it.
    void end_sessions_at_once(bool on);
    // TCP connections accepted so far, ended ones included.
    std::size_t tcp_connections() const { return peer_.tcp_connections(); }

    // The result text sent for the n-th audio block of a session, counted from 1.
    static std::string result_text(std::size_t n) { return "block " + std::to_string(n); }

private:
    void admit(PeerConnection connection);
    void serve(PeerConnection connection, std::size_t index);

    WsPeer peer_;
    std::atomic<bool> stop_{false};
    // Held by the acceptor from taking a connection until it has been handled; guards the two below.
    std::mutex accept_mutex_;
    bool ending_ = false;
    bool reset_next_ = true;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<Session> sessions_;
    std::size_t audio_total_ = 0;
    std::vector<std::thread> servers_;
    std::thread acceptor_;
};

}  // namespace zorbel::peers
