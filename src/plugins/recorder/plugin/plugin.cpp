/*
 * Routes the shell's command calls for both recorder twins to the recorder operations.
 * plugin_invoke_handler looks a call's name up in one command table. The four recorder commands go
 * through spawned, which moves the call into a task on the shell's runtime, while the two listener
 * commands run in place and answer at once. plugin_setup builds the twin's state with init_desktop
 * and stores it through the twin's manage hook, and every command reaches that state through the
 * twin's fetch hook.
 */
#include "plugins/recorder/plugin/plugin.hpp"

#include <utility>

#include "plugins/recorder/plugin/commands.hpp"
#include "plugins/recorder/plugin/listener.hpp"
#include "plugins/recorder/plugin/mode.hpp"
#include "shell/command_table.hpp"
#include "support/json_read.hpp"

namespace zorbel::recorder {

namespace {

// A success resolves the call with the value converted to Json; a failure rejects it with the
// error's display text.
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
    // An unreadable isReset rejects the call before any state is fetched.
    auto is_reset = call.optional_arg("isReset", support::read_bool);
    if (!is_reset) co_return call.reject(is_reset.error());
    auto state = twin.fetch(call.app());
    answer(call, co_await stop_record(*twin.policy, *state, *is_reset));
}

Task<void> change_mode_command(TwinHooks twin, shell::Invoke call) {
    auto mode = call.arg("mode", support::read_string);
    if (!mode) co_return call.reject(mode.error());
    auto state = twin.fetch(call.app());
    // Upper-casing lets the page send "asr" or "Volume" and still match the "ASR" and "VOLUME"
    // tests in the mode switch and the pump.
    std::string upper = upper_case(*mode);
    answer(call, co_await change_mode(*twin.policy, *state, std::move(upper)));
}

Task<void> set_audio_control_command(TwinHooks twin, shell::Invoke call) {
    // The asrToken argument is read into an optional ASR configuration, and audioControlConfig is
    // required. A failure in either rejects the whole call.
    auto args = call.args(shell::optional_arg("asrToken", asr::read_asr_config),
                          shell::arg("audioControlConfig", asr::read_audio_control_config));
    if (!args) co_return call.reject(args.error());
    auto state = twin.fetch(call.app());
    // The ASR configuration is moved into set_audio_control, while the audio control configuration
    // is passed straight from the tuple.
    answer(call, co_await set_audio_control(*twin.policy, *state, std::move(std::get<0>(*args)), std::get<1>(*args)));
}

// Runs a command as a task on the shell's runtime; the task keeps the call (see above).
template <Task<void> (*command)(TwinHooks, shell::Invoke)>
void spawned(const TwinHooks& twin, shell::Invoke& call) {
    // The app is taken before the call is moved into the task, because the moved-from call cannot
    // be asked for it afterwards.
    auto app = call.app();
    app.spawn(command(twin, std::move(call)));
}

void register_listener_command(const TwinHooks& twin, shell::Invoke& call) {
    auto args = call.args(shell::arg("event", support::read_string), shell::channel_arg("handler"));
    if (!args) return call.reject(args.error());
    // The channel from the second argument replaces any listener already in the twin's slot.
    register_listener(*twin.fetch(call.app())->listener, std::move(std::get<1>(*args)));
    call.resolve(nullptr);
}

void remove_listener_command(const TwinHooks& twin, shell::Invoke& call) {
    auto event = call.arg("event", support::read_string);
    if (!event) return call.reject(event.error());
    remove_listener(*twin.fetch(call.app())->listener);
    call.resolve(nullptr);
}

// The same table drives dispatch here and the name list given to the builder, so a name added here
// is both routed and announced.
constexpr shell::Command<void (*)(const TwinHooks&, shell::Invoke&)> commands[] = {
    {"start_record_command", spawned<start_record_command>},
    {"stop_record_command", spawned<stop_record_command>},
    {"set_audio_control_command", spawned<set_audio_control_command>},
    {"change_mode_command", spawned<change_mode_command>},
    {"registerListener", register_listener_command},
    {"removeListener", remove_listener_command},
};

}  // namespace

bool plugin_invoke_handler(const TwinHooks& twin, shell::Invoke& call) {
    return shell::dispatch_command(commands, call, [&twin](auto command, shell::Invoke& c) { command(twin, c); });
}

support::Expected<void, std::string> plugin_setup(const TwinHooks& twin, shell::AppHandle app, const shell::Json&,
                                                  asr::WsOptions ws_options) {
    // Always reports success; the state is handed to the registry through the twin's manage hook.
    twin.manage(app, init_desktop(app, *twin.policy, std::move(ws_options)));
    return {};
}

shell::Plugin build_recorder_plugin(TwinHooks twin, asr::WsOptions ws_options) {
    // Each lambda captures the hooks by value, and these hold only pointers. The setup lambda
    // keeps its own ws_options and copies them into every plugin_setup call.
    auto plugin = shell::PluginBuilder(std::string(twin.policy->plugin_name))
                      .invoke_handler([twin](shell::Invoke& call) { return plugin_invoke_handler(twin, call); })
                      .commands(shell::command_names(commands))
                      .setup([twin, ws_options = std::move(ws_options)](shell::AppHandle app, const shell::Json& config) {
                          return plugin_setup(twin, std::move(app), config, ws_options);
                      })
                      .build();
    // Only a reserved name fails, and neither twin's name is one.
    if (!plugin) throw shell::FatalError(plugin.error());
    return std::move(*plugin);
}

}  // namespace zorbel::recorder
