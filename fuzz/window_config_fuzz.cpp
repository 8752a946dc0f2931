// The window-configuration reader on arbitrary JSON: no input escapes as an exception or undefined
// behaviour; fields read independently (an accepted object is accepted key by key); and a key read
// under any other name of its field (the aliases) gives the same result.
// Input: JSON text, as a page or the compiled configuration hands it over.
#include <map>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "shell/window_config.hpp"
#include "split.hpp"
#include "support/json_text.hpp"

namespace {

using zorbel::shell::read_window_config;
using Json = nlohmann::json;

// Every name of the same field, found through the reader's own duplicate check.
const std::map<std::string, std::vector<std::string>>& names_of_field() {
    static const auto table = [] {
        std::map<std::string, std::vector<std::string>> out;
        const auto& keys = zorbel::shell::window_config_keys();
        for (const auto& a : keys) {
            for (const auto& b : keys) {
                if (a == b) continue;
                auto both = read_window_config(Json{{a, nullptr}, {b, nullptr}});
                if (!both && both.error().starts_with("duplicate field")) out[a].push_back(b);
            }
        }
        return out;
    }();
    return table;
}

bool known_failure(const std::string& text) {
    for (const char* start : {"invalid type: ", "invalid value: ", "invalid length ", "unknown field `",
                              "unknown variant `", "duplicate field `", "missing field `",
                              "data did not match any variant of untagged enum "})
        if (text.starts_with(start)) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = zorbel::support::parse_json_text(zorbel::fuzz::as_text(data, size));
    if (!value) return -1;
    const auto whole = read_window_config(*value);
    if (!whole) {
        FUZZ_CHECK(known_failure(whole.error()), whole.error());
        return 0;
    }
    for (const auto& [key, field] : value->items()) {
        const auto alone = read_window_config(Json{{key, field}});
        FUZZ_CHECK(alone, key, alone ? "" : alone.error());
    }
    const auto& names = names_of_field();
    Json renamed = Json::object();
    for (const auto& [key, field] : value->items()) {
        auto other = names.find(key);
        renamed[other == names.end() ? key : other->second.front()] = field;
    }
    const auto again = read_window_config(renamed);
    FUZZ_CHECK(again && *again == *whole, renamed.dump(), again ? "" : again.error());
    return 0;
}
