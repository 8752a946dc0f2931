// Reads records (fixed sets of named fields) from page JSON, as an object by key or as an array by
// position, with the exact failure texts the page receives, and writes their one-line debug text.
// Hand-written because the failure texts and the array rules are fixed and no JSON library gives them.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/json_read.hpp"

namespace zorbel::support {

// How an array longer than its record is reported. A record read on its own (a command argument)
// says "expected fewer elements in array"; a record nested in a tagged union, whose content the
// union buffers first, says "expected {N} elements in sequence". Nested records inherit it.
enum class ExtraElements { fewer_in_array, in_sequence };

struct RecordContext {
    ExtraElements extra = ExtraElements::fewer_in_array;
};

// Debug text for logs may hide credentials; the full form shows every value.
enum class DebugMode { full, masked };

// The text a masked field shows in place of its value.
inline constexpr std::string_view masked_value = "<redacted>";

enum class Presence {
    required,   // must be present and readable; null is an invalid type
    optional,   // absent key or null: no value; in the array form its position must still be there
    defaulted,  // missing key or position: a value for absence; null: no value
    preset,     // missing key or position: the member keeps the value the record starts with; present: read as
                // a required field (null goes to the reader)
};

template <class R>
struct RecordField {
    std::string_view key;
    Presence presence = Presence::required;
    bool secret = false;
    std::vector<std::string_view> aliases;  // other keys of the same field in the object form
    std::function<ReadResult<void>(const Json&, R&, const RecordContext&)> read;
    std::function<void(R&)> absent;  // defaulted fields: puts the value for absence in place
    // Empty when the value has no debug text (a float, an enumeration): such a record has no debug text.
    std::function<void(std::string&, const R&, DebugMode)> debug;

    // Marks the field as a credential: masked in the debug text used for logging.
    RecordField secret_field() && {
        secret = true;
        return std::move(*this);
    }
    // Other keys the object form takes for this field ("user-agent" beside "userAgent"). A field given
    // under two of its keys is a duplicate, reported under `key`.
    template <class... Keys>
    RecordField also(Keys... keys) && {
        (aliases.emplace_back(keys), ...);
        return std::move(*this);
    }
    bool named(std::string_view k) const {
        return k == key || std::find(aliases.begin(), aliases.end(), k) != aliases.end();
    }
};

// Which forms a record is read from, and in what order an object's members are read.
struct RecordForms {
    // An array read by position beside the object form; false: anything but an object is an invalid type.
    bool array = true;
    // A key no field has refuses the object: "unknown field `k`, expected one of `a`, `b`" listing
    // record_keys(). Otherwise such keys are passed over.
    bool deny_unknown = false;
    // By key: the object's members in key order (byte order), each missing field reported after all
    // present ones are read. By field: the fields in declared order, each present one read or missing
    // one reported before the next, then any unknown key.
    enum class Order { by_key, by_field } order = Order::by_key;
};

template <class R>
struct RecordSpec {
    std::string_view name;  // the type name of failure and debug texts, "AudioControlConfig"
    std::vector<RecordField<R>> fields;
    RecordForms forms{};
};

// ---- failure texts shared with other readers ----

// "invalid length {k}, expected struct {name} with {n} elements" ("1 element" when n is 1)
std::string invalid_length_struct(std::size_t k, std::string_view name, std::size_t n);
// "invalid length {k}, expected fewer elements in array" or "... expected {n} elements in sequence"
std::string invalid_length_extra(std::size_t k, std::size_t n, ExtraElements style);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "unknown field `{key}`, expected one of `a`, `b`"
std::string unknown_field(std::string_view key, std::span<const std::string_view> keys);

// ---- debug text of values ----

void debug_value(std::string& out, const std::string& text);
// Only a bool itself: a number or a pointer has no debug text of its own here.
template <class T>
    requires std::is_same_v<T, bool>
void debug_value(std::string& out, T value) {
    out += value ? "true" : "false";
}
template <class T>
    requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
void debug_value(std::string& out, T value) {
    out += std::to_string(value);
}
template <class T>
    requires requires(std::string& out, const T& value) { debug_value(out, value); }
void debug_value(std::string& out, const std::optional<T>& value) {
    if (!value) {
        out += "None";
        return;
    }
    out += "Some(";
    debug_value(out, *value);
    out += ')';
}

// ---- reading and debug text of records ----

template <class R>
ReadResult<R> read_record(const RecordSpec<R>& spec, const Json& value, const RecordContext& ctx = {});

// Every key the object form takes: the fields' keys in declared order, then their aliases in order.
template <class R>
std::vector<std::string_view> record_keys(const RecordSpec<R>& spec) {
    std::vector<std::string_view> keys;
    for (const auto& f : spec.fields) keys.push_back(f.key);
    for (const auto& f : spec.fields) keys.insert(keys.end(), f.aliases.begin(), f.aliases.end());
    return keys;
}

template <class R>
void debug_record(std::string& out, const RecordSpec<R>& spec, const R& record, DebugMode mode);

template <class R>
std::string debug_text(const RecordSpec<R>& spec, const R& record, DebugMode mode = DebugMode::full) {
    std::string out;
    debug_record(out, spec, record, mode);
    return out;
}

// A reader of a nested record, usable as a field's reader; it passes the context on and knows the
// nested record's debug text.
template <class R>
struct RecordReader {
    const RecordSpec<R>* spec;
    ReadResult<R> operator()(const Json& value, const RecordContext& ctx = {}) const {
        return read_record(*spec, value, ctx);
    }
    void debug(std::string& out, const R& record, DebugMode mode) const { debug_record(out, *spec, record, mode); }
};
template <class R>
RecordReader<R> record_reader(const RecordSpec<R>& spec) {
    return RecordReader<R>{&spec};
}

namespace detail {

template <class Reader>
auto call_reader(const Reader& reader, const Json& value, const RecordContext& ctx) {
    if constexpr (std::is_invocable_v<const Reader&, const Json&, const RecordContext&>)
        return reader(value, ctx);
    else
        return reader(value);
}

template <class Reader, class T>
concept HasDebug = requires(const Reader& r, std::string& out, const T& v) { r.debug(out, v, DebugMode::full); };

template <class Reader, class T>
concept Debuggable = HasDebug<Reader, T> || requires(std::string& out, const T& v) { debug_value(out, v); };

template <class Reader, class T>
void debug_with(const Reader& reader, std::string& out, const T& value, DebugMode mode) {
    if constexpr (HasDebug<Reader, T>)
        reader.debug(out, value, mode);
    else
        debug_value(out, value);
}

template <class Reader, class T>
void debug_optional_with(const Reader& reader, std::string& out, const std::optional<T>& value, DebugMode mode) {
    if (!value) {
        out += "None";
        return;
    }
    out += "Some(";
    debug_with(reader, out, *value, mode);
    out += ')';
}

}  // namespace detail

// A required field: its key (or position) must be present and its value readable by `reader`
// (`Json const& -> ReadResult<T>`, or a RecordReader for a nested record).
template <class R, class T, class Reader>
RecordField<R> field(std::string_view key, T R::*member, Reader reader) {
    RecordField<R> f;
    f.key = key;
    f.presence = Presence::required;
    f.read = [member, reader](const Json& value, R& record, const RecordContext& ctx) -> ReadResult<void> {
        auto read = detail::call_reader(reader, value, ctx);
        if (!read) return unexpected(std::move(read).error());
        record.*member = std::move(*read);
        return {};
    };
    if constexpr (detail::Debuggable<Reader, T>)
        f.debug = [member, reader](std::string& out, const R& record, DebugMode mode) {
            detail::debug_with(reader, out, record.*member, mode);
        };
    return f;
}

// A field with a value for absence that the record itself holds: a missing key or array position
// leaves the member as the record starts (`bool resizable = true;`); a present value, null included,
// is read by `reader`.
template <class R, class T, class Reader>
RecordField<R> preset_field(std::string_view key, T R::*member, Reader reader) {
    RecordField<R> f = field(key, member, std::move(reader));
    f.presence = Presence::preset;
    f.absent = [](R&) {};
    return f;
}

// An optional field: absent or null gives no value.
template <class R, class T, class Reader>
RecordField<R> optional_field(std::string_view key, std::optional<T> R::*member, Reader reader) {
    // A required field's reading, with null read as no value before it.
    RecordField<R> f = field(key, member, reader);
    f.presence = Presence::optional;
    f.read = [member, read = std::move(f.read)](const Json& value, R& record, const RecordContext& ctx) {
        if (!value.is_null()) return read(value, record, ctx);
        (record.*member).reset();
        return ReadResult<void>();
    };
    f.debug = nullptr;
    if constexpr (detail::Debuggable<Reader, T>)
        f.debug = [member, reader](std::string& out, const R& record, DebugMode mode) {
            detail::debug_optional_with(reader, out, record.*member, mode);
        };
    return f;
}

// An optional field with a value for absence: a missing key or array position takes `when_absent`
// (which may itself be no value); an explicit null still gives no value.
template <class R, class T, class Reader>
RecordField<R> defaulted_field(std::string_view key, std::optional<T> R::*member, Reader reader,
                               std::optional<T> when_absent) {
    RecordField<R> f = optional_field(key, member, std::move(reader));
    f.presence = Presence::defaulted;
    f.absent = [member, when_absent = std::move(when_absent)](R& record) { record.*member = when_absent; };
    return f;
}

namespace detail {

// The field a key of the object form names; fields.size() when none does.
template <class R>
std::size_t field_named(const std::vector<RecordField<R>>& fields, std::string_view key) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].named(key)) return i;
    return fields.size();
}

// A field that an object or an array leaves out: its value for absence, or the failure.
template <class R>
bool take_absent(const RecordField<R>& field, R& record) {
    switch (field.presence) {
    case Presence::required: return false;
    case Presence::defaulted:
    case Presence::preset: field.absent(record); return true;
    case Presence::optional: return true;
    }
    return false;
}

template <class R>
ReadResult<R> read_object_by_key(const RecordSpec<R>& spec, const Json& value, const RecordContext& ctx) {
    const auto& fields = spec.fields;
    R record{};
    // nlohmann's object keeps keys in byte order, which is the visiting order the rules fix.
    std::vector<bool> seen(fields.size(), false);
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        const std::size_t i = field_named(fields, key);
        if (i == fields.size()) {
            if (spec.forms.deny_unknown) return unexpected(unknown_field(key, record_keys(spec)));
            continue;
        }
        if (seen[i]) return unexpected(duplicate_field(fields[i].key));
        seen[i] = true;
        if (auto read = fields[i].read(it.value(), record, ctx); !read) return unexpected(std::move(read).error());
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!seen[i] && !take_absent(fields[i], record)) return unexpected(missing_field(fields[i].key));
    return record;
}

template <class R>
ReadResult<R> read_object_by_field(const RecordSpec<R>& spec, const Json& value, const RecordContext& ctx) {
    R record{};
    for (const auto& field : spec.fields) {
        auto found = value.find(field.key);
        for (std::string_view alias : field.aliases) {
            auto it = value.find(alias);
            if (it == value.end()) continue;
            if (found != value.end()) return unexpected(duplicate_field(field.key));
            found = it;
        }
        if (found != value.end()) {
            if (auto read = field.read(found.value(), record, ctx); !read) return unexpected(std::move(read).error());
        } else if (!take_absent(field, record)) {
            return unexpected(missing_field(field.key));
        }
    }
    if (spec.forms.deny_unknown)
        for (auto it = value.begin(); it != value.end(); ++it)
            if (field_named(spec.fields, it.key()) == spec.fields.size())
                return unexpected(unknown_field(it.key(), record_keys(spec)));
    return record;
}

}  // namespace detail

template <class R>
ReadResult<R> read_record(const RecordSpec<R>& spec, const Json& value, const RecordContext& ctx) {
    const auto& fields = spec.fields;
    if (value.is_object()) {
        if (spec.forms.order == RecordForms::Order::by_field) return detail::read_object_by_field(spec, value, ctx);
        return detail::read_object_by_key(spec, value, ctx);
    }
    if (value.is_array() && spec.forms.array) {
        R record{};
        const std::size_t k = value.size();
        const std::size_t n = fields.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (i < k) {
                if (auto read = fields[i].read(value[i], record, ctx); !read) return unexpected(std::move(read).error());
            } else if (fields[i].presence == Presence::optional || !detail::take_absent(fields[i], record)) {
                return unexpected(invalid_length_struct(k, spec.name, n));
            }
        }
        if (k > n) return unexpected(invalid_length_extra(k, n, ctx.extra));
        return record;
    }
    std::string expected = "struct ";
    expected += spec.name;
    return unexpected(invalid_type(value, expected));
}

template <class R>
void debug_record(std::string& out, const RecordSpec<R>& spec, const R& record, DebugMode mode) {
    out += spec.name;
    out += " { ";
    bool first = true;
    for (const auto& f : spec.fields) {
        if (!first) out += ", ";
        first = false;
        out += f.key;
        out += ": ";
        assert(f.debug && "a record with a field of no debug text has no debug text");
        if (f.secret && mode == DebugMode::masked)
            out += masked_value;
        else
            f.debug(out, record, mode);
    }
    out += " }";
}

}  // namespace zorbel::support
