// The application's table of native resources pages hold (images, menus and their items), each under a
// numeric resource id. A resource belongs to the page that made it: only that page finds or closes it,
// and it is dropped when the page goes. Ids are never reused, so a closed id stays unknown; a lookup by
// the wrong type or from another page is unknown too. One table per application, kept in its state
// registry. Thread-safe: image decoding adds from the runtime's workers, the menu group reads on the
// main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <typeindex>

#include "shell/app.hpp"
#include "shell/page_scope.hpp"
#include "shell/plugin.hpp"
#include "support/expected.hpp"

namespace zorbel::shell {

using ResourceId = std::uint32_t;

class ResourceTable : public std::enable_shared_from_this<ResourceTable> {
public:
    // Adds `value` for `owner`. An owner that has gone keeps nothing: the value is dropped at once and
    // its id is one that no lookup finds.
    template <class T>
    ResourceId add(std::shared_ptr<T> value, PageScope& owner) {
        return insert(std::move(value), std::type_index(typeid(T)), owner);
    }
    // The resource under `rid` if it is a T that `caller` made; else "resource id N not found".
    template <class T>
    support::Expected<std::shared_ptr<T>, std::string> get(ResourceId rid, const PageScope& caller) const {
        auto value = find(rid, std::type_index(typeid(T)), caller.id());
        if (!value) return support::unexpected(not_found(rid));
        return std::static_pointer_cast<T>(std::move(value));
    }
    // Drops the resource under `rid`, of any type, that `caller` made; false when there is none.
    bool close(ResourceId rid, const PageScope& caller);

    static std::string not_found(ResourceId rid) { return "resource id " + std::to_string(rid) + " not found"; }

private:
    struct Entry {
        std::shared_ptr<void> value;
        std::type_index type;
        std::uint64_t owner;
    };
    // A page that holds resources: the clean-up that drops them when it goes, and their ids.
    struct Owner {
        PageScope::Hook hook;
        std::set<ResourceId> rids;
    };

    ResourceId insert(std::shared_ptr<void> value, std::type_index type, PageScope& owner);
    std::shared_ptr<void> find(ResourceId rid, std::type_index type, std::uint64_t page) const;
    void drop_page(std::uint64_t page);

    // Lock order: this mutex, then a page's (on_gone, and a Hook dropped under it). A page's clean-up
    // runs without its page's lock and takes this one.
    mutable std::mutex mutex_;
    std::map<ResourceId, Entry> entries_;
    std::map<std::uint64_t, Owner> owners_;  // by page id
    ResourceId next_ = 1;
};

// The application's table (made by the "resources" group's set-up hook).
inline std::shared_ptr<ResourceTable> resource_table(const AppHandle& app) { return app.state_ptr<ResourceTable>(); }

// The "resources" group: close {rid}. Its set-up puts the application's table in place.
Plugin resources_group();

}  // namespace zorbel::shell
