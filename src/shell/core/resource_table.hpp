// The application's table of native resources a page holds (images, menus and their items), each under a
// numeric resource id. Ids are never reused, so a closed id stays unknown; a lookup by the wrong type is
// unknown too. One table per application, kept in its state registry. Thread-safe: image decoding adds
// from the runtime's workers, the menu group reads on the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>

#include "shell/app.hpp"
#include "shell/plugin.hpp"
#include "support/expected.hpp"

namespace zorbel::shell {

using ResourceId = std::uint32_t;

class ResourceTable {
public:
    template <class T>
    ResourceId add(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        const ResourceId rid = next_++;
        entries_.emplace(rid, Entry{std::move(value), std::type_index(typeid(T))});
        return rid;
    }
    // The resource under `rid` if it is a T; else "resource id N not found".
    template <class T>
    support::Expected<std::shared_ptr<T>, std::string> get(ResourceId rid) const {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(rid);
        if (it == entries_.end() || it->second.type != std::type_index(typeid(T))) return support::unexpected(not_found(rid));
        return std::static_pointer_cast<T>(it->second.value);
    }
    // Drops the resource under `rid`, of any type; false when there is none.
    bool close(ResourceId rid);

    static std::string not_found(ResourceId rid) { return "resource id " + std::to_string(rid) + " not found"; }

private:
    struct Entry {
        std::shared_ptr<void> value;
        std::type_index type;
    };
    mutable std::mutex mutex_;
    std::map<ResourceId, Entry> entries_;
    ResourceId next_ = 1;
};

// The application's table (made by the "resources" group's set-up hook).
inline std::shared_ptr<ResourceTable> resource_table(const AppHandle& app) { return app.state_ptr<ResourceTable>(); }

// The "resources" group: close {rid}.
bool resource_commands(Invoke& call);
// Its set-up hook: puts the application's table in place.
support::Expected<void, std::string> manage_resource_table(AppHandle app, const Json& config);

}  // namespace zorbel::shell
