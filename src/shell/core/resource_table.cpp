#include "shell/core/resource_table.hpp"

#include "support/json_read.hpp"

namespace zorbel::shell {

bool ResourceTable::close(ResourceId rid) {
    std::shared_ptr<void> dropped;  // let go of outside the lock: a resource's destructor may reach the table
    std::lock_guard lock(mutex_);
    auto it = entries_.find(rid);
    if (it == entries_.end()) return false;
    dropped = std::move(it->second.value);
    entries_.erase(it);
    return true;
}

bool resource_commands(Invoke& call) {
    if (call.command() != "close") return false;
    auto rid = call.arg("rid", support::read_int<ResourceId>);
    if (!rid) call.reject(rid.error());
    else if (!resource_table(call.app())->close(*rid)) call.reject(ResourceTable::not_found(*rid));
    else call.resolve(nullptr);
    return true;
}

support::Expected<void, std::string> manage_resource_table(AppHandle app, const Json&) {
    app.manage(std::make_shared<ResourceTable>());
    return {};
}

}  // namespace zorbel::shell
