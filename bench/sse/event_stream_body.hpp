// The event stream the event-stream benchmarks read: numbered events of 100 bytes each on the wire,
// an id line and one data line. peer-eventsource-parser.mjs builds the same bytes.
#pragma once

#include <string>

namespace zorbel::sse::bench {

inline std::string hundred_byte_event(int i) {
    std::string head = "id: " + std::to_string(i) + "\ndata: ";
    return head + std::string(100 - head.size() - 2, 'x') + "\n\n";
}

inline std::string stream_body(int events) {
    std::string body;
    for (int i = 0; i < events; ++i) body += hundred_byte_event(i);
    return body;
}

}  // namespace zorbel::sse::bench
