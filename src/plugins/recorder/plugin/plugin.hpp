// The recorder plugins as the shell takes them: one command handler and one set-up hook shared by the
// twins, each twin adding its name, its state type and its policy through `recorder_plugin<State>`.
#pragma once

#include <memory>

#include "plugins/recorder/plugin/state.hpp"
#include "shell/app.hpp"
#include "shell/invoke.hpp"
#include "shell/plugin.hpp"

namespace zorbel::recorder {

// How the shared half reaches one twin: its policy, and its state in the shell's registry, which is
// keyed by the twin's own state type.
struct TwinHooks {
    const TwinPolicy* policy = nullptr;
    std::shared_ptr<RecorderState> (*fetch)(const shell::AppHandle& app) = nullptr;
    void (*manage)(const shell::AppHandle& app, RecorderState state) = nullptr;
};

// "registerListener" and "removeListener" run in place; "start_record_command",
// "stop_record_command", "change_mode_command" and "set_audio_control_command" become tasks on the
// shell's runtime that read their arguments and answer. Other names are left to the shell.
bool plugin_invoke_handler(const TwinHooks& twin, shell::Invoke& call);

// Builds the state through init_desktop, its sessions connecting with `ws_options`, and hands it to
// the registry. The configuration is unused.
support::Expected<void, std::string> plugin_setup(const TwinHooks& twin, shell::AppHandle app,
                                                  const shell::Json& config, asr::WsOptions ws_options);

shell::Plugin build_recorder_plugin(TwinHooks twin, asr::WsOptions ws_options);

// `State` is the twin's state type, a RecorderState constructible from one. The program passes the
// default options (the providers' services, the system trust store and clock); tests point sessions
// at loopback peers.
template <class State>
shell::Plugin recorder_plugin(const TwinPolicy& policy, asr::WsOptions ws_options) {
    static_assert(std::is_base_of_v<RecorderState, State>);
    return build_recorder_plugin(
        TwinHooks{
            &policy,
            [](const shell::AppHandle& app) -> std::shared_ptr<RecorderState> { return app.state_ptr<State>(); },
            [](const shell::AppHandle& app, RecorderState state) { app.manage(std::make_shared<State>(std::move(state))); },
        },
        std::move(ws_options));
}

}  // namespace zorbel::recorder
