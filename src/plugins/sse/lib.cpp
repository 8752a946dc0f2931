#include "plugins/sse/lib.hpp"

#include <mutex>
#include <vector>

#include <boost/asio/execution_context.hpp>

#include "plugins/sse/commands.hpp"
#include "shell/command_table.hpp"

namespace zorbel::sse {

namespace {

// Stops the engine when the shell's runtime shuts down. Connection tasks still waiting then are
// never resumed, and the engine thread must not wake them on an executor that is going away.
class EngineStopper : public boost::asio::execution_context::service {
public:
    using key_type = EngineStopper;
    static inline boost::asio::execution_context::id id;

    explicit EngineStopper(boost::asio::execution_context& owner) : service(owner) {}
    void stop_with_runtime(std::weak_ptr<TransferEngine> engine) {
        std::lock_guard lock(mutex_);
        engines_.push_back(std::move(engine));
    }

private:
    void shutdown() override {
        std::lock_guard lock(mutex_);
        for (auto& weak : engines_)
            if (auto engine = weak.lock()) engine->shutdown();
        engines_.clear();
    }
    std::mutex mutex_;
    std::vector<std::weak_ptr<TransferEngine>> engines_;
};

// Each command runs as a task on the shell's runtime.
constexpr shell::Command<Task<void> (*)(shell::Invoke)> command_table[] = {
    {"registerListener", commands::register_listener},
    {"removeListener", commands::remove_listener},
    {"start_sse", commands::start_sse},
    {"stop_sse", commands::stop_sse},
};

}  // namespace

Connections new_connection_map() { return std::make_shared<runtime::AsyncMutex<ConnectionMap>>(); }
Listeners new_listener_map() { return std::make_shared<runtime::AsyncMutex<ListenerMap>>(); }

shell::Plugin plugin_init(EngineOptions engine) {
    shell::PluginBuilder builder("sse");
    builder.invoke_handler(plugin_invoke_handler)
        .commands(shell::command_names(command_table))
        .setup([engine = std::move(engine)](shell::AppHandle app, const shell::Json& config) {
            return plugin_setup(std::move(app), config, engine);
        });
    auto plugin = std::move(builder).build();
    if (!plugin) throw shell::FatalError(plugin.error());
    return std::move(*plugin);
}

bool plugin_invoke_handler(shell::Invoke& call) {
    return shell::dispatch_command(command_table, call, [](auto command, shell::Invoke& c) {
        auto app = c.app();
        // A coroutine keeps its by-value parameters in its own frame, so the call lives as long as the task.
        app.spawn(command(std::move(c)));
    });
}

support::Expected<void, std::string> plugin_setup(shell::AppHandle app, const shell::Json&, EngineOptions options) {
    auto engine = std::make_shared<TransferEngine>(std::move(options));
    boost::asio::execution_context& runtime_context = app.runtime().context();
    boost::asio::use_service<EngineStopper>(runtime_context).stop_with_runtime(engine);
    app.manage(std::make_shared<SseState>(SseState{new_connection_map(), new_listener_map(), std::move(engine)}));
    return {};
}

}  // namespace zorbel::sse
