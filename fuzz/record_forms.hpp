// What the record targets share: a record's object form rewritten as its array form and back, the
// check that both forms read alike, and a secret planted where no input can guess it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "support/json_record.hpp"

namespace zorbel::fuzz {

using support::Json;
using support::Presence;

struct FieldShape {
    std::string key;
    Presence presence;
};

template <class R>
std::vector<FieldShape> shape_of(const support::RecordSpec<R>& spec) {
    std::vector<FieldShape> out;
    for (const auto& f : spec.fields) out.push_back({std::string(f.key), f.presence});
    return out;
}

// The array form of an object: every position up to the last one the object gives or the array
// needs (a required or optional field's position must be there; a missing optional one is null).
// None when a value for absence would sit before a later position: the array form cannot say that.
inline std::optional<Json> as_array(const std::vector<FieldShape>& shape, const Json& object) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (object.contains(shape[i].key) || shape[i].presence != Presence::defaulted) length = i + 1;
    Json out = Json::array();
    for (std::size_t i = 0; i < length; ++i) {
        if (auto it = object.find(shape[i].key); it != object.end()) out.push_back(*it);
        else if (shape[i].presence == Presence::optional) out.push_back(nullptr);
        else return std::nullopt;
    }
    return out;
}

// The object form of an array that is no longer than the record.
inline std::optional<Json> as_object(const std::vector<FieldShape>& shape, const Json& array) {
    if (array.size() > shape.size()) return std::nullopt;
    Json out = Json::object();
    for (std::size_t i = 0; i < array.size(); ++i) out[shape[i].key] = array[i];
    return out;
}

// The other form of a record's JSON, when there is one.
inline std::optional<Json> other_form(const std::vector<FieldShape>& shape, const Json& value) {
    if (value.is_object()) return as_array(shape, value);
    if (value.is_array()) return as_object(shape, value);
    return std::nullopt;
}

// `read`: JSON -> the record's full debug text, or none when it is refused. A record read in one form
// reads the same in the other.
template <class Read>
void check_forms(const std::vector<FieldShape>& shape, const Json& value, Read read) {
    const std::optional<std::string> first = read(value);
    if (!first) return;
    const auto other = other_form(shape, value);
    if (!other) return;
    const std::optional<std::string> second = read(*other);
    FUZZ_CHECK(second && *second == *first, value.dump(), other->dump(), *first, second ? *second : "refused");
}

// A credential no input contains: derived from the input's own bytes, so that the fuzzer cannot
// learn it from comparisons and write it into a field that is not secret.
inline std::string planted_secret(const std::uint8_t* data, std::size_t size) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
    std::string out = "planted-";
    for (int shift = 60; shift >= 0; shift -= 4) out += "0123456789abcdef"[(h >> shift) & 0xF];
    return out;
}

// The masked text shows no planted credential, and the full text does (the record holds it).
inline void check_masked(const std::string& secret, const std::string& full, const std::string& masked) {
    FUZZ_CHECK(full.find(secret) != std::string::npos, full);
    FUZZ_CHECK(masked.find(secret) == std::string::npos, masked);
}

}  // namespace zorbel::fuzz
