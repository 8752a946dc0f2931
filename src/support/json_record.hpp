// Reads records (fixed sets of named fields) from page JSON, as an object by key or as an array by
// position, with the exact failure texts the page receives, and writes their one-line debug text.
// Hand-written because the failure texts and the array rules are fixed and no JSON library gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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
};

template <class R>
struct RecordField {
    std::string_view key;
    Presence presence = Presence::required;
    bool secret = false;
    std::function<ReadResult<void>(const Json&, R&, const RecordContext&)> read;
    std::function<void(R&)> absent;  // defaulted fields: puts the value for absence in place
    std::function<void(std::string&, const R&, DebugMode)> debug;

    // Marks the field as a credential: masked in the debug text used for logging.
    RecordField secret_field() && {
        secret = true;
        return std::move(*this);
    }
};

template <class R>
struct RecordSpec {
    std::string_view name;  // the type name of failure and debug texts, "AudioControlConfig"
    std::vector<RecordField<R>> fields;
};

// ---- failure texts shared with other readers ----

// "invalid length {k}, expected struct {name} with {n} elements" ("1 element" when n is 1)
std::string invalid_length_struct(std::size_t k, std::string_view name, std::size_t n);
// "invalid length {k}, expected fewer elements in array" or "... expected {n} elements in sequence"
std::string invalid_length_extra(std::size_t k, std::size_t n, ExtraElements style);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);

// ---- debug text of values ----

void debug_value(std::string& out, const std::string& text);
void debug_value(std::string& out, bool value);
template <class T>
    requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
void debug_value(std::string& out, T value) {
    out += std::to_string(value);
}
template <class T>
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
    f.debug = [member, reader](std::string& out, const R& record, DebugMode mode) {
        detail::debug_with(reader, out, record.*member, mode);
    };
    return f;
}

// An optional field: absent or null gives no value.
template <class R, class T, class Reader>
RecordField<R> optional_field(std::string_view key, std::optional<T> R::*member, Reader reader) {
    RecordField<R> f;
    f.key = key;
    f.presence = Presence::optional;
    f.read = [member, reader](const Json& value, R& record, const RecordContext& ctx) -> ReadResult<void> {
        if (value.is_null()) {
            (record.*member).reset();
            return {};
        }
        auto read = detail::call_reader(reader, value, ctx);
        if (!read) return unexpected(std::move(read).error());
        record.*member = std::move(*read);
        return {};
    };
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

template <class R>
ReadResult<R> read_record(const RecordSpec<R>& spec, const Json& value, const RecordContext& ctx) {
    const auto& fields = spec.fields;
    R record{};
    if (value.is_object()) {
        // nlohmann's object keeps keys in byte order, which is the visiting order the rules fix.
        std::vector<bool> seen(fields.size(), false);
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string& key = it.key();
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].key != key) continue;
                if (seen[i]) return unexpected(duplicate_field(key));
                seen[i] = true;
                if (auto read = fields[i].read(it.value(), record, ctx); !read) return unexpected(std::move(read).error());
                break;
            }
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (seen[i]) continue;
            switch (fields[i].presence) {
            case Presence::required: return unexpected(missing_field(fields[i].key));
            case Presence::defaulted: fields[i].absent(record); break;
            case Presence::optional: break;
            }
        }
        return record;
    }
    if (value.is_array()) {
        const std::size_t k = value.size();
        const std::size_t n = fields.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (i < k) {
                if (auto read = fields[i].read(value[i], record, ctx); !read) return unexpected(std::move(read).error());
            } else if (fields[i].presence == Presence::defaulted) {
                fields[i].absent(record);
            } else {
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
        if (f.secret && mode == DebugMode::masked)
            out += masked_value;
        else
            f.debug(out, record, mode);
    }
    out += " }";
}

}  // namespace zorbel::support
