#include "plugins/recorder/plugin/plugin.hpp"

#include <utility>

#include "plugins/recorder/plugin/commands.hpp"
#include "plugins/recorder/plugin/listener.hpp"
#include "plugins/recorder/plugin/mode.hpp"
#include "support/json_read.hpp"

namespace zorbel::recorder {

namespace {

template <class T>
void answer(const shell::Invoke& call, const CommandOutcome<T>& outcome) {
    if (outcome)
        call.resolve(Json(*outcome));
    else
        call.reject(outcome.error().display());
}

// Each task reads its arguments in the command's order; the first that cannot be read is the answer.
// The call is a parameter of the task's frame: it is kept until the task ends, right after it answers
// (see shell::Invoke on how long a call is kept).

Task<void> start_record_command(TwinHooks twin, shell::Invoke call) {
    auto state = twin.fetch(call.app());
    answer(call, co_await start_record(*state));
}

Task<void> stop_record_command(TwinHooks twin, shell::Invoke call) {
    auto is_reset = call.optional_arg("isReset", support::read_bool);
    if (!is_reset) {
        call.reject(is_reset.error());
        co_return;
    }
    auto state = twin.fetch(call.app());
    answer(call, co_await stop_record(*twin.policy, *state, *is_reset));
}

Task<void> change_mode_command(TwinHooks twin, shell::Invoke call) {
    auto mode = call.arg("mode", support::read_string);
    if (!mode) {
        call.reject(mode.error());
        co_return;
    }
    auto state = twin.fetch(call.app());
    std::string upper = upper_case(*mode);
    answer(call, co_await change_mode(*twin.policy, *state, std::move(upper)));
}

Task<void> set_audio_control_command(TwinHooks twin, shell::Invoke call) {
    auto asr_token = call.optional_arg("asrToken", asr::read_asr_config);
    if (!asr_token) {
        call.reject(asr_token.error());
        co_return;
    }
    auto audio_control_config = call.arg("audioControlConfig", asr::read_audio_control_config);
    if (!audio_control_config) {
        call.reject(audio_control_config.error());
        co_return;
    }
    auto state = twin.fetch(call.app());
    answer(call, co_await set_audio_control(*twin.policy, *state, std::move(*asr_token), *audio_control_config));
}

}  // namespace

bool plugin_invoke_handler(const TwinHooks& twin, shell::Invoke& call) {
    const std::string& name = call.command();
    if (name == "registerListener") {
        auto event = call.arg("event", support::read_string);
        if (!event) {
            call.reject(event.error());
            return true;
        }
        auto handler = call.channel_arg("handler");
        if (!handler) {
            call.reject(handler.error());
            return true;
        }
        register_listener(*twin.fetch(call.app())->listener, std::move(*handler));
        call.resolve(nullptr);
        return true;
    }
    if (name == "removeListener") {
        auto event = call.arg("event", support::read_string);
        if (!event) {
            call.reject(event.error());
            return true;
        }
        remove_listener(*twin.fetch(call.app())->listener);
        call.resolve(nullptr);
        return true;
    }

    Task<void> (*command)(TwinHooks, shell::Invoke) = nullptr;
    if (name == "start_record_command")
        command = start_record_command;
    else if (name == "stop_record_command")
        command = stop_record_command;
    else if (name == "change_mode_command")
        command = change_mode_command;
    else if (name == "set_audio_control_command")
        command = set_audio_control_command;
    if (!command) return false;
    auto app = call.app();
    app.spawn(command(twin, std::move(call)));
    return true;
}

support::Expected<void, std::string> plugin_setup(const TwinHooks& twin, shell::AppHandle app, const shell::Json&,
                                                  asr::WsOptions ws_options) {
    twin.manage(app, init_desktop(app, *twin.policy, std::move(ws_options)));
    return {};
}

shell::Plugin build_recorder_plugin(TwinHooks twin, asr::WsOptions ws_options) {
    auto plugin = shell::PluginBuilder(std::string(twin.policy->plugin_name))
                      .invoke_handler([twin](shell::Invoke& call) { return plugin_invoke_handler(twin, call); })
                      .setup([twin, ws_options = std::move(ws_options)](shell::AppHandle app, const shell::Json& config) {
                          return plugin_setup(twin, std::move(app), config, ws_options);
                      })
                      .build();
    // Only a reserved name fails, and neither twin's name is one.
    if (!plugin) throw shell::FatalError(plugin.error());
    return std::move(*plugin);
}

}  // namespace zorbel::recorder
