#include "shell/core/resource_table.hpp"

#include <vector>

#include "shell/command_table.hpp"
#include "support/json_read.hpp"

namespace zorbel::shell {

ResourceId ResourceTable::insert(std::shared_ptr<void> value, std::type_index type, PageScope& owner) {
    std::lock_guard lock(mutex_);
    const ResourceId rid = next_++;
    auto it = owners_.find(owner.id());
    if (it == owners_.end()) {
        // The first resource of this page: its clean-up drops them all. A page that has gone already
        // gets none, and `value` is let go of with the caller's reference.
        auto hook = owner.on_gone([weak = weak_from_this(), page = owner.id()] {
            if (auto table = weak.lock()) table->drop_page(page);
        });
        if (!hook) return rid;
        it = owners_.emplace(owner.id(), Owner{std::move(*hook), {}}).first;
    }
    it->second.rids.insert(rid);
    entries_.emplace(rid, Entry{std::move(value), type, owner.id()});
    return rid;
}

std::shared_ptr<void> ResourceTable::find(ResourceId rid, std::type_index type, std::uint64_t page) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(rid);
    if (it == entries_.end() || it->second.type != type || it->second.owner != page) return nullptr;
    return it->second.value;
}

bool ResourceTable::close(ResourceId rid, const PageScope& caller) {
    std::shared_ptr<void> dropped;  // let go of outside the lock: a resource's destructor may reach the table
    std::lock_guard lock(mutex_);
    auto it = entries_.find(rid);
    if (it == entries_.end() || it->second.owner != caller.id()) return false;
    dropped = std::move(it->second.value);
    owners_[caller.id()].rids.erase(rid);
    entries_.erase(it);
    return true;
}

void ResourceTable::drop_page(std::uint64_t page) {
    // Destroyed after the lock is released, in this order: the resources, then the page's record.
    Owner owner;
    std::vector<std::shared_ptr<void>> dropped;
    std::lock_guard lock(mutex_);
    auto it = owners_.find(page);
    if (it == owners_.end()) return;
    owner = std::move(it->second);
    owners_.erase(it);
    dropped.reserve(owner.rids.size());
    for (ResourceId rid : owner.rids) {
        auto entry = entries_.find(rid);
        dropped.push_back(std::move(entry->second.value));
        entries_.erase(entry);
    }
}

namespace {

void close_resource(Invoke& call) {
    auto rid = call.arg("rid", support::read_int<ResourceId>);
    if (!rid) call.reject(rid.error());
    else if (!resource_table(call.app())->close(*rid, *call.page())) call.reject(ResourceTable::not_found(*rid));
    else call.resolve(nullptr);
}

constexpr Command<CommandHandler> commands[] = {
    {"close", close_resource},
};

}  // namespace

Plugin resources_group() { return command_group<ResourceTable>("resources", commands); }

}  // namespace zorbel::shell
