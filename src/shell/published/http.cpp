// HTTP fetch for pages, limited to the scope the admitting grants carry. A request is described by
// "fetch", sent by "fetch_send", its body taken by "fetch_read_body"; "fetch_cancel" stops it.
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "shell/app.hpp"
#include "shell/command_table.hpp"
#include "shell/published/cookie_jar.hpp"
#include "shell/published/http_client.hpp"
#include "shell/published/http_request.hpp"
#include "shell/published/published.hpp"
#include "support/json_read.hpp"
#include "support/log_line.hpp"

namespace zorbel::shell::published {

namespace {

using runtime::Task;
using namespace http;

// The pages' requests and responses by id. Callbacks of exchanges hold it, so it owns no client.
// Each entry belongs to the page whose "fetch" made it: only that page reaches it (to any other page its
// id is unknown), and when that page goes, its entries are forgotten and their transfers stopped, sent
// or not.
class Table {
public:
    struct Entry {
        std::optional<std::pair<Request, UrlGate>> unsent;  // a request until it is sent
        std::shared_ptr<Exchange> exchange;
        bool response = false;
        std::uint32_t partner = 0;  // a request's response id, a response's request id
        std::uint64_t page = 0;     // PageScope::id() of the owning page
    };

    // Lock order: this mutex, then a page's (PageScope::on_gone and a hook's release take it).
    std::mutex mutex;  // guards the fields below; never held while an exchange runs callbacks
    std::map<std::uint32_t, Entry> entries;
    std::unordered_map<std::uint64_t, PageScope::Hook> pages;  // one clean-up per page with entries

    // The entry `id` if `page` made it.
    std::map<std::uint32_t, Entry>::iterator find(std::uint32_t id, std::uint64_t page) {
        auto it = entries.find(id);
        return it != entries.end() && it->second.page == page ? it : entries.end();
    }
    std::uint32_t add(Entry entry) {
        do ++last_id_;
        while (last_id_ == 0 || entries.contains(last_id_));
        entries.emplace(last_id_, std::move(entry));
        return last_id_;
    }
    // Forgets `id` if it still names `exchange`.
    void forget(std::uint32_t id, const Exchange* exchange) {
        if (auto it = entries.find(id); it != entries.end() && it->second.exchange.get() == exchange) entries.erase(it);
    }

    // With the mutex held: makes sure `page`'s entries go with it. False when it has gone already.
    static bool watch(const std::shared_ptr<Table>& table, PageScope& page) {
        if (table->pages.contains(page.id())) return true;
        auto hook = page.on_gone([weak = std::weak_ptr<Table>(table), id = page.id()] {
            if (auto self = weak.lock()) self->drop_page(id);
        });
        if (!hook) return false;
        table->pages.emplace(page.id(), std::move(*hook));
        return true;
    }

private:
    // The page went: its entries are forgotten and their transfers stopped (waiting callbacks get
    // "request cancelled").
    void drop_page(std::uint64_t page) {
        std::vector<std::shared_ptr<Exchange>> stopped;
        {
            std::lock_guard lock(mutex);
            pages.erase(page);
            for (auto it = entries.begin(); it != entries.end();) {
                if (it->second.page != page) {
                    ++it;
                    continue;
                }
                if (it->second.exchange) stopped.push_back(std::move(it->second.exchange));
                it = entries.erase(it);
            }
        }
        for (auto& exchange : stopped) exchange->cancel();
    }

    std::uint32_t last_id_ = 0;
};

// The plugin's state.
struct Fetches {
    explicit Fetches(Client::Options options) : client(std::move(options)) {}
    Client client;
    std::shared_ptr<Table> table = std::make_shared<Table>();
};

// The answer to a call whose page went before it ran; nobody reads it.
constexpr std::string_view page_gone = "the page has gone away";

std::string no_request(std::uint32_t id) { return "no request with id " + std::to_string(id); }
std::string no_response(std::uint32_t id) { return "no response with id " + std::to_string(id); }

// What a command task keeps of its call: the means of answering it. Keeping the call itself would
// keep the whole application alive on a runtime thread.
using Answer = std::shared_ptr<Responder>;

void fetch(const Answer& answer, Fetches& state, ClientConfig config, const std::optional<CommandScope>& scope,
           PageScope& page) {
    auto prepared = prepare(std::move(config), scope ? &*scope : nullptr);
    if (!prepared) return answer->reject(prepared.error());
    std::uint32_t id = 0;
    {
        std::lock_guard lock(state.table->mutex);
        if (!Table::watch(state.table, page)) return answer->reject(page_gone);
        id = state.table->add(Table::Entry{std::move(*prepared), nullptr, false, 0, page.id()});
    }
    answer->resolve(id);
}

void fetch_send(const Answer& answer, Fetches& state, std::uint32_t rid, std::uint64_t page) {
    const auto& table = state.table;
    std::shared_ptr<Exchange> exchange;
    {
        std::lock_guard lock(table->mutex);
        auto it = table->find(rid, page);
        if (it == table->entries.end() || it->second.response) return answer->reject(no_request(rid));
        if (!it->second.unsent) return answer->reject("request " + std::to_string(rid) + " was already sent");
        auto [request, gate] = std::move(*it->second.unsent);
        it->second.unsent.reset();
        exchange = state.client.start(std::move(request), std::move(gate));
        it->second.exchange = exchange;
    }
    exchange->on_head([answer, table, rid, raw = exchange.get()](support::Expected<Head, std::string> head) {
        std::uint32_t response_id = 0;
        {
            std::lock_guard lock(table->mutex);
            auto it = table->entries.find(rid);
            const bool current = it != table->entries.end() && it->second.exchange.get() == raw;
            if (!head || !current) {
                if (current) table->entries.erase(it);
                return answer->reject(head ? std::string(cancelled_text) : head.error());
            }
            response_id = table->add(Table::Entry{std::nullopt, it->second.exchange, true, rid, it->second.page});
            it->second.partner = response_id;
        }
        answer->resolve(head_json(*head, response_id));
    });
}

void fetch_read_body(const Answer& answer, Fetches& state, std::uint32_t rid, std::uint64_t page) {
    const auto& table = state.table;
    std::shared_ptr<Exchange> exchange;
    std::uint32_t request_id = 0;
    {
        std::lock_guard lock(table->mutex);
        auto it = table->find(rid, page);
        if (it == table->entries.end() || !it->second.response) return answer->reject(no_response(rid));
        exchange = it->second.exchange;
        request_id = it->second.partner;
        table->entries.erase(it);  // a body is read once
    }
    // The body goes to the page as raw bytes (an ArrayBuffer), moved from the transfer's buffer into the
    // response: a large download is never spelt out as JSON numbers.
    exchange->on_body([answer, table, request_id, raw = exchange.get()](support::Expected<Body, std::string> body) {
        {
            std::lock_guard lock(table->mutex);
            table->forget(request_id, raw);
        }
        if (!body) answer->reject(body.error());
        else answer->resolve_bytes(std::move(*body));
    });
}

// Takes a request id or a response id: either stops the transfer and forgets both.
void fetch_cancel(const Answer& answer, Fetches& state, std::uint32_t rid, std::uint64_t page) {
    const auto& table = state.table;
    std::shared_ptr<Exchange> exchange;
    {
        std::lock_guard lock(table->mutex);
        auto it = table->find(rid, page);
        if (it == table->entries.end()) return answer->reject(no_request(rid));
        exchange = it->second.exchange;
        const std::uint32_t partner = it->second.partner;
        table->entries.erase(it);
        if (exchange) table->forget(partner, exchange.get());
    }
    if (exchange) exchange->cancel();
    answer->resolve(nullptr);
}

// Each command reads the call's arguments where the call is, then leaves the work to a task on the runtime.

void fetch_command(Invoke& call) {
    auto config = call.arg("clientConfig", read_client_config);
    if (!config) return call.reject(config.error());
    std::optional<CommandScope> scope;
    if (call.scope()) scope = *call.scope();
    auto app = call.app();
    app.spawn([answer = Answer(call.responder()), state = app.state_ptr<Fetches>(), config = std::move(*config),
               scope = std::move(scope), page = call.page()]() mutable -> Task<void> {
        fetch(answer, *state, std::move(config), scope, *page);
        co_return;
    });
}

// fetch_send, fetch_read_body and fetch_cancel: a command on the request or response `rid`.
template <void (*command)(const Answer&, Fetches&, std::uint32_t, std::uint64_t)>
void on_rid(Invoke& call) {
    auto rid = call.arg("rid", support::read_int<std::uint32_t>);
    if (!rid) return call.reject(rid.error());
    auto app = call.app();
    app.spawn([answer = Answer(call.responder()), state = app.state_ptr<Fetches>(), id = *rid,
               page = call.page()->id()]() -> Task<void> {
        command(answer, *state, id, page);
        co_return;
    });
}

constexpr Command<CommandHandler> commands[] = {
    {"fetch", fetch_command},
    {"fetch_send", on_rid<fetch_send>},
    {"fetch_read_body", on_rid<fetch_read_body>},
    {"fetch_cancel", on_rid<fetch_cancel>},
};

support::Expected<void, std::string> setup(AppHandle app, const Json&) {
    const auto& config = app.context().config;
    Client::Options options;
    options.user_agent = config.product_name.value_or(config.identifier) + "/" + config.version.value_or("0.0.0");
    if (auto jar = default_cookie_jar(config.identifier)) {
        // Without a jar file cookies still work, for this run only.
        if (auto made = ensure_cookie_jar(*jar); made) options.cookie_jar = *jar;
        else support::log_line(stderr, "http: cookies will not be kept: " + made.error());
    } else {
        support::log_line(stderr, "http: cookies will not be kept: no home folder");
    }
    app.manage(std::make_shared<Fetches>(std::move(options)));
    return {};
}

}  // namespace

Plugin http_plugin() {
    auto plugin = PluginBuilder("http")
                      .setup(setup)
                      .invoke_handler([](Invoke& call) { return dispatch_command(commands, call); })
                      .commands(command_names(commands))
                      .build();
    return std::move(*plugin);
}

}  // namespace zorbel::shell::published
