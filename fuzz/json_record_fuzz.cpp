// The generic record reader on a record with every kind of field (required, optional, with a value
// for absence, nested, credentials among them): a record read from its object form reads the same
// from its array form and back, and its masked debug text never shows a credential planted in it.
// Input: JSON text, as a page sends an argument.
#include "record_forms.hpp"
#include "split.hpp"
#include "support/json_text.hpp"

namespace {

using namespace zorbel::support;

struct Inner {
    std::optional<bool> flag;
    std::int32_t n = 0;
    std::optional<std::string> pin;
};
struct Sample {
    std::string name;
    std::optional<std::uint32_t> size;
    std::optional<std::string> label;
    std::optional<Inner> inner;
    std::string secret;
    std::optional<std::string> password;
    std::optional<std::int64_t> count;
};

const RecordSpec<Inner>& inner_spec() {
    static const RecordSpec<Inner> spec{"Inner",
                                        {optional_field("flag", &Inner::flag, read_bool),
                                         field("n", &Inner::n, read_int<std::int32_t>),
                                         defaulted_field("pin", &Inner::pin, read_string, std::optional<std::string>())
                                             .secret_field()}};
    return spec;
}

const RecordSpec<Sample>& sample_spec() {
    static const RecordSpec<Sample> spec{
        "Sample",
        {
            field("name", &Sample::name, read_string),
            optional_field("size", &Sample::size, read_int<std::uint32_t>),
            defaulted_field("label", &Sample::label, read_string, std::optional<std::string>("none")),
            optional_field("inner", &Sample::inner, record_reader(inner_spec())),
            field("secret", &Sample::secret, read_string).secret_field(),
            optional_field("password", &Sample::password, read_string).secret_field(),
            defaulted_field("count", &Sample::count, read_int<std::int64_t>, std::optional<std::int64_t>(7)),
        }};
    return spec;
}

std::optional<std::string> read_sample(const Json& value, const RecordContext& ctx) {
    auto r = read_record(sample_spec(), value, ctx);
    if (!r) return std::nullopt;
    return debug_text(sample_spec(), *r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = parse_json_text(zorbel::fuzz::as_text(data, size));
    if (!value) return -1;
    const auto shape = zorbel::fuzz::shape_of(sample_spec());
    for (const RecordContext ctx : {RecordContext{ExtraElements::fewer_in_array}, RecordContext{ExtraElements::in_sequence}}) {
        zorbel::fuzz::check_forms(shape, *value, [&](const Json& v) { return read_sample(v, ctx); });
        // Nested records take either form as well.
        if (value->is_object() && value->contains("inner") && (*value)["inner"].is_structured()) {
            if (auto inner = zorbel::fuzz::other_form(zorbel::fuzz::shape_of(inner_spec()), (*value)["inner"])) {
                Json swapped = *value;
                swapped["inner"] = *inner;
                const auto a = read_sample(*value, ctx), b = read_sample(swapped, ctx);
                FUZZ_CHECK(!a || (b && *a == *b), value->dump(), swapped.dump());
            }
        }
    }

    auto record = read_record(sample_spec(), *value);
    if (!record) {
        FUZZ_CHECK(!record.error().empty());
        return 0;
    }
    // Plant the credential through the fields' own readers, in every secret field the record has.
    const std::string secret = zorbel::fuzz::planted_secret(data, size);
    const RecordContext ctx;
    for (const auto& f : sample_spec().fields)
        if (f.secret) FUZZ_CHECK(f.read(Json(secret), *record, ctx));
    if (record->inner) {
        for (const auto& f : inner_spec().fields)
            if (f.secret) FUZZ_CHECK(f.read(Json(secret), *record->inner, ctx));
    }
    zorbel::fuzz::check_masked(secret, debug_text(sample_spec(), *record, DebugMode::full),
                               debug_text(sample_spec(), *record, DebugMode::masked));
    return 0;
}
