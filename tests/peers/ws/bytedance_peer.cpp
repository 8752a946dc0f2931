#include "bytedance_peer.hpp"

#include "bytedance_wire.hpp"

namespace zorbel::peers {

ByteDancePeer::ByteDancePeer(PeerOptions options) : peer_(std::move(options)) {
    acceptor_ = std::thread([this] {
        while (!stop_) {
            std::lock_guard lock(accept_mutex_);
            if (auto connection = peer_.accept(50ms)) admit(std::move(*connection));
        }
    });
}

void ByteDancePeer::end_sessions_at_once(bool on) {
    std::lock_guard lock(accept_mutex_);
    while (auto connection = peer_.accept(0ms)) admit(std::move(*connection));
    ending_ = on;
}

void ByteDancePeer::admit(PeerConnection connection) {
    if (ending_) {
        if (reset_next_)
            connection.reset();
        else
            connection.close();
        reset_next_ = !reset_next_;
        return;
    }
    std::lock_guard lock(mutex_);
    sessions_.push_back(Session{connection.request(), std::nullopt, {}, false});
    servers_.emplace_back(&ByteDancePeer::serve, this, std::move(connection), sessions_.size() - 1);
}

ByteDancePeer::~ByteDancePeer() {
    stop_ = true;
    acceptor_.join();
    for (auto& t : servers_) t.join();
}

std::vector<ByteDancePeer::Session> ByteDancePeer::sessions() const {
    std::lock_guard lock(mutex_);
    return sessions_;
}

bool ByteDancePeer::wait_for_audio(std::size_t blocks, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return audio_total_ >= blocks; });
}

void ByteDancePeer::serve(PeerConnection connection, std::size_t index) {
    std::size_t blocks = 0;
    std::string reqid;
    while (!stop_) {
        auto message = connection.next(50ms);
        if (!message) {
            if (connection.wait_ended(0ms)) break;
            continue;
        }
        auto frame = message->text ? std::nullopt : bytedance::decode_client_frame(message->data);
        std::unique_lock lock(mutex_);
        Session& session = sessions_[index];
        if (!frame) {
            session.bad_frame = true;
            continue;
        }
        nlohmann::json reply;
        if (frame->header[1] >> 4 == 1) {
            session.full_request = nlohmann::json::parse(frame->payload, nullptr, false);
            if (session.full_request->is_discarded()) session.bad_frame = true;
            else reqid = session.full_request->value("/request/reqid"_json_pointer, "");
            reply = {{"code", 1000}, {"message", "Success"}, {"reqid", reqid}, {"sequence", 1}};
        } else {
            session.audio.push_back(frame->payload);
            ++audio_total_;
            ++blocks;
            reply = {{"code", 1000},
                     {"message", "Success"},
                     {"reqid", reqid},
                     {"result", {{{"text", result_text(blocks)}}}},
                     {"sequence", static_cast<int>(blocks) + 1}};
        }
        cv_.notify_all();
        lock.unlock();
        connection.send_binary(bytedance::full_response(reply.dump()));
    }
}

}  // namespace zorbel::peers
