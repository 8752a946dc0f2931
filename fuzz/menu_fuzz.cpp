// Sequences of menu changes made the way the menu group makes them, without a window: nodes made by the
// factory, items named by [rid, kind] or given as options and put into containers (one node in many
// places, or twice in one), items taken out, searches, snapshots, and resources closed. A plain model of
// the graph, walked naively, is the oracle. Properties: a change is refused exactly when the model says
// it would close a cycle or take a menu past its entries or depth bound, and a refused change leaves the
// model's picture as it was; after every step each live container's entry count is its expanded tree's,
// within the bounds, and a node lives exactly while the table or a live container holds it; a snapshot
// holds as many entries as its container counts, and a search finds what a depth-first walk finds first.
// Input: bytes read as operations (see the switch below).
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "shell/core/menu_model.hpp"

namespace {

using namespace zorbel::shell;

constexpr std::size_t max_nodes = 48;

// Reads the input front to back; zero once it runs out.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

struct ModelNode {
    MenuKind kind;
    std::string id;
    std::vector<std::size_t> items;  // indices into the model
    bool in_table = true;
    ResourceId rid = 0;
    std::weak_ptr<MenuNode> real;
};

bool container(MenuKind kind) { return kind == MenuKind::menu || kind == MenuKind::submenu; }

struct Model {
    std::vector<ModelNode> nodes;

    // Nodes the table holds, and what they hold.
    std::vector<bool> alive() const {
        std::vector<bool> out(nodes.size());
        auto mark = [&](auto& self, std::size_t i) -> void {
            if (out[i]) return;
            out[i] = true;
            for (std::size_t c : nodes[i].items) self(self, c);
        };
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].in_table) mark(mark, i);
        return out;
    }
    bool reaches(std::size_t from, std::size_t to) const {
        if (from == to) return true;
        for (std::size_t c : nodes[from].items)
            if (reaches(c, to)) return true;
        return false;
    }
    // Entries below each node, and its depth in levels of containers, each node measured once.
    struct Measures {
        std::vector<std::uint64_t> entries;
        std::vector<std::size_t> depth;
    };
    Measures measure() const {
        Measures m{std::vector<std::uint64_t>(nodes.size()), std::vector<std::size_t>(nodes.size())};
        std::vector<bool> done(nodes.size());
        auto visit = [&](auto& self, std::size_t i) -> void {
            if (done[i]) return;
            done[i] = true;
            std::size_t below = 0;
            for (std::size_t c : nodes[i].items) {
                self(self, c);
                m.entries[i] += 1 + m.entries[c];
                below = std::max(below, m.depth[c]);
            }
            m.depth[i] = container(nodes[i].kind) ? below + 1 : 0;
        };
        for (std::size_t i = 0; i < nodes.size(); ++i) visit(visit, i);
        return m;
    }
    std::optional<std::size_t> find(std::size_t i, const std::string& id) const {
        for (std::size_t c : nodes[i].items) {
            if (nodes[c].id == id) return c;
            if (auto found = find(c, id)) return found;
        }
        return std::nullopt;
    }
};

std::size_t count(const std::vector<MenuEntry>& entries) {
    std::size_t n = entries.size();
    for (const auto& e : entries) n += count(e.children);
    return n;
}

void check_invariants(const Model& model) {
    const auto alive = model.alive();
    const auto measures = model.measure();
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const auto& m = model.nodes[i];
        auto real = m.real.lock();
        FUZZ_CHECK(bool(real) == alive[i], "node " + std::to_string(i) + (alive[i] ? " died" : " outlived its holders"));
        if (!real || !container(m.kind)) continue;
        const std::uint64_t entries = measures.entries[i];
        FUZZ_CHECK(entries <= max_menu_entries && measures.depth[i] <= max_menu_depth, "a menu passed a bound");
        FUZZ_CHECK(real->entries() == entries, "entries " + std::to_string(real->entries()) + " of node " +
                                                   std::to_string(i) + ", expanded " + std::to_string(entries));
        FUZZ_CHECK(real->items().size() == m.items.size(), "items of node " + std::to_string(i));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto table = std::make_shared<ResourceTable>();
    auto page = std::make_shared<PageScope>();
    std::uint64_t next_id = 0;
    MenuFactory factory{*table, next_id, *page, nullptr};
    Model model;
    Bytes in(data, size);

    auto make = [&](MenuKind kind, std::string id) {
        Json options{{"id", id}, {"text", "t"}};
        if (kind == MenuKind::predefined) options["item"] = "Separator";
        auto node = factory.make(kind, options);
        FUZZ_CHECK(node, node ? "" : node.error());
        model.nodes.push_back(ModelNode{kind, id, {}, true, (*node)->rid, *node});
    };
    // The node at `i` as the commands find it: by its rid, in the calling page's table.
    auto lookup = [&](std::size_t i) { return table->get<MenuNode>(model.nodes[i].rid, *page); };

    while (!in.done()) {
        const std::uint8_t op = in.next();
        if (model.nodes.empty() || op % 6 == 0) {
            if (model.nodes.size() >= max_nodes) continue;
            static constexpr MenuKind kinds[] = {MenuKind::submenu, MenuKind::item, MenuKind::check,
                                                 MenuKind::predefined, MenuKind::menu};
            const std::uint8_t k = in.next();
            make(kinds[k % 5], "id" + std::to_string(k / 5 % 4));
            continue;
        }
        const std::size_t target = in.next() % model.nodes.size();
        const ModelNode t = model.nodes[target];
        switch (op % 6) {
        case 1: {  // append / insert: items by [rid, kind] or as options of a new item
            if (!container(t.kind)) break;
            const std::size_t at = in.next() % (t.items.size() + 1);
            const std::size_t n = in.next() % 4 + 1;
            Json items = Json::array();
            std::vector<std::optional<std::size_t>> named;  // nullopt: a new item
            for (std::size_t k = 0; k < n; ++k) {
                const std::uint8_t pick = in.next();
                if (pick == 255) {
                    items.push_back(Json{{"id", "new"}, {"text", "n"}});
                    named.push_back(std::nullopt);
                } else {
                    const std::size_t i = pick % model.nodes.size();
                    items.push_back(Json::array({model.nodes[i].rid, menu_kind_name(model.nodes[i].kind)}));
                    named.push_back(i);
                }
            }
            // What the model says: the names resolve, no cycle, the bounds hold.
            bool resolves = t.in_table, menu_item = false, cycle = false;
            for (const auto& i : named)
                if (i) {
                    resolves = resolves && model.nodes[*i].in_table;
                    menu_item = menu_item || model.nodes[*i].kind == MenuKind::menu;
                    cycle = cycle || model.reaches(*i, target);
                }
            Model after = model;
            std::vector<std::size_t> added;
            for (const auto& i : named) {
                if (!i) after.nodes.push_back(ModelNode{MenuKind::item, "new", {}, true, 0, {}});
                added.push_back(i ? *i : after.nodes.size() - 1);
            }
            bool over = false;
            if (resolves && !menu_item && !cycle) {
                auto& list = after.nodes[target].items;
                list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
                const auto alive = after.alive();
                const auto measures = after.measure();
                for (std::size_t i = 0; i < after.nodes.size(); ++i)
                    if (alive[i] && container(after.nodes[i].kind))
                        over = over || measures.entries[i] > max_menu_entries || measures.depth[i] > max_menu_depth;
            }
            // What the program says, by the commands' steps.
            auto node = lookup(target);
            std::string refused;
            if (!node) refused = node.error();
            else if (auto made = factory.items(items); !made) refused = made.error();
            else {
                // The model learns the real nodes of new items before the change is judged.
                for (std::size_t k = 0; k < named.size(); ++k)
                    if (!named[k]) after.nodes[added[k]].real = (*made)[k];
                if (auto put = (*node)->insert(at, std::move(*made)); !put) refused = put.error();
            }
            const bool accepted = refused.empty();
            FUZZ_CHECK(accepted == (resolves && !menu_item && !cycle && !over), "insert judged otherwise", refused);
            if (cycle && resolves && !menu_item) FUZZ_CHECK(refused == "a menu cannot contain itself", refused);
            if (over && !cycle)
                FUZZ_CHECK(refused.starts_with("a menu would hold ") || refused.starts_with("a menu would nest "), refused);
            if (accepted) {
                // New items are in the table like any node made by a call.
                for (std::size_t k = 0; k < named.size(); ++k)
                    if (!named[k]) after.nodes[added[k]].rid = after.nodes[added[k]].real.lock()->rid;
                model = std::move(after);
            } else {
                // New items made before the refusal stay in the table, as they do for the commands.
                for (std::size_t k = 0; k < named.size(); ++k)
                    if (!named[k])
                        if (auto real = after.nodes[added[k]].real.lock()) {
                            model.nodes.push_back(ModelNode{MenuKind::item, "new", {}, true, real->rid, real});
                        }
            }
            break;
        }
        case 2: {  // remove_at
            const std::size_t at = in.next() % (t.items.size() + 1);
            auto node = lookup(target);
            if (!node || !container(t.kind) || at >= t.items.size()) break;
            auto taken = (*node)->take(at);
            FUZZ_CHECK(taken == model.nodes[t.items[at]].real.lock(), "took another item");
            model.nodes[target].items.erase(model.nodes[target].items.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        }
        case 3: {  // get
            const std::string id = "id" + std::to_string(in.next() % 5);
            auto node = lookup(target);
            if (!node || !container(t.kind)) break;
            auto found = (*node)->find(id);
            const auto expected = model.find(target, id);
            FUZZ_CHECK(expected ? found == model.nodes[*expected].real.lock() : found == nullptr, "get found another item");
            break;
        }
        case 4: {  // snapshot (its entries, checked against the model below)
            auto node = lookup(target);
            if (node && container(t.kind))
                FUZZ_CHECK(count(menu_snapshot(**node)) == (*node)->entries(), "a snapshot's size");
            break;
        }
        case 5:  // resources|close
            FUZZ_CHECK(table->close(t.rid, *page) == t.in_table, "close");
            model.nodes[target].in_table = false;
            break;
        }
        check_invariants(model);
    }
    return 0;
}
