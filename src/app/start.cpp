#include "app/start.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>

#include "app/plugins.hpp"
#include "config/app_context.hpp"
#include "shell/backend/default_backend.hpp"
#include "support/log_line.hpp"

namespace zorbel::app {

namespace {

// The configuration is built on a thread of its own with a stack of a fixed, generous size, so that how
// deep its construction goes (the grant tables, the window record, the parsed URL patterns) never depends
// on the main thread's stack limit, which the platform and the user's ulimit choose; the main thread only
// waits for it.
constexpr std::size_t config_stack_size = 8 * 1024 * 1024;

support::Expected<void, std::string> app_setup_hook(shell::AppHandle) { return {}; }

// The application itself serves no command: the shell answers "Command <name> not found".
bool app_invoke_handler(shell::Invoke&) { return false; }

struct ConfigJob {
    const std::function<shell::AppContext()>* build;
    std::optional<shell::AppContext> result;
};

void* config_thread_main(void* arg) {
    auto* job = static_cast<ConfigJob*>(arg);
    pthread_setname_np(pthread_self(), "gen-config");
    try {
        job->result = (*job->build)();
    } catch (const std::exception& e) {
        support::log_line(stderr, std::string("thread 'gen-config' failed: ") + e.what());
    } catch (...) {
        support::log_line(stderr, "thread 'gen-config' failed");
    }
    return nullptr;
}

}  // namespace

void assemble(shell::Builder& builder) {
    builder.plugin(app_func_plugin());
    builder.plugin(os_plugin());
    builder.plugin(http_plugin());
    builder.plugin(shell_plugin());
    builder.plugin(micphone_recorder_plugin());
    builder.plugin(sse_plugin());
    builder.setup(app_setup_hook);
    builder.plugin(speaker_recorder_plugin());
    builder.invoke_handler(app_invoke_handler);
}

std::optional<shell::AppContext> build_on_config_thread(const std::function<shell::AppContext()>& build) {
    ConfigJob job{&build, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, config_stack_size);
    pthread_t thread;
    int err = pthread_create(&thread, &attr, config_thread_main, &job);
    pthread_attr_destroy(&attr);
    if (err != 0) throw shell::FatalError(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
    pthread_join(thread, nullptr);
    return std::move(job.result);
}

int run(StartOptions options) {
    if (!options.build_context) options.build_context = config::build_app_context;
    if (!options.make_backend) options.make_backend = shell::make_default_backend;
    try {
        shell::Builder builder;
        assemble(builder);
        auto context = build_on_config_thread(options.build_context);
        if (!context) {
            support::log_line(stderr, "the generated configuration failed during its creation");
            return 101;
        }
        auto app = std::move(builder).build(std::move(*context), options.make_backend());
        if (!app) throw shell::FatalError("error while running the application: " + app.error());
        return app->run();
    } catch (const shell::FatalError& e) {
        support::log_line(stderr, e.what());
        return 101;
    }
}

}  // namespace zorbel::app
