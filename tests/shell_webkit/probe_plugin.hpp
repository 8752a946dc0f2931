// A plugin for the web-view tests and benchmarks: tells a page what the shell saw of its call, echoes
// its arguments, streams page-channel messages, and collects what the page reports.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace zorbel::webtest {

using shell::Json;

struct ProbeState {
    // Reports by name, as the page sent them with "report".
    std::optional<Json> report(const std::string& name, std::chrono::milliseconds timeout);
    // True once every name has been reported; false after the timeout or once the loop ended.
    bool wait_for(const std::vector<std::string>& names, std::chrono::milliseconds timeout);
    // The test's loop has ended: wakes every waiter.
    void mark_loop_ended();
    bool wait_loop_ended(std::chrono::milliseconds timeout);
    // Called on the main thread after each report.
    std::function<void(const std::string& name, const Json& value)> on_report;

    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, Json> reports;
    bool loop_ended = false;
    // Main thread only: what "hold" keeps for "poke".
    std::optional<shell::Channel> held_channel;
    std::optional<shell::Invoke> held_call;
};

// Plugin "probe" with the commands:
//   whoami                      -> {"window","webview","url","local"} as the shell saw the call
//   echo {value}                -> value; with a bytes body -> {"bytes": n, "sum": sum of the bytes}
//   bytes {size}                -> raw bytes 0, 1, ..., 255, 0, 1, ... of that size (an ArrayBuffer)
//   bytes_json {size}           -> the same bytes as a JSON array of numbers
//   fail {text}                 -> rejected with text
//   stream {handler, count, pad?} -> true, then count messages {"n": i, "pad": pad} from a runtime
//                                  thread and the channel's end notice
//   hold {handler}              -> answered only by the next poke, which also sends on the channel
//   poke                        -> {"sent": whether the held channel still reached its page}
//   report {name, value}        -> null; the value lands in ProbeState::reports
shell::Plugin probe_plugin(std::shared_ptr<ProbeState> state);

}  // namespace zorbel::webtest
