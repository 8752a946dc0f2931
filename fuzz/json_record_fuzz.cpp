// The generic record reader on a record with every kind of field (required, optional, with a value
// for absence, nested, credentials among them): a record read from its object form reads the same
// from its array form and back, and its masked debug text never shows a credential planted in it.
// Input: JSON text, as a page sends an argument.
#include "record_forms.hpp"
#include "split.hpp"
#include "support/json_text.hpp"

namespace {

using namespace zorbel::support;

// A login record: every presence, a nested record, and credentials at each presence and depth.
struct Scope {
    std::int32_t level = 0;
    std::optional<std::string> pin;
    std::optional<bool> admin;
};
struct Login {
    std::optional<std::string> host;
    std::string user;
    std::string api_key;
    std::optional<Scope> scope;
    std::optional<std::string> password;
    std::optional<std::int64_t> retries;
    std::optional<std::uint32_t> port;
};

const RecordSpec<Scope>& scope_spec() {
    static const RecordSpec<Scope> spec{
        "Scope",
        {field("level", &Scope::level, read_int<std::int32_t>),
         defaulted_field("pin", &Scope::pin, read_string, std::optional<std::string>()).secret_field(),
         optional_field("admin", &Scope::admin, read_bool)}};
    return spec;
}

const RecordSpec<Login>& login_spec() {
    static const RecordSpec<Login> spec{
        "Login",
        {
            defaulted_field("host", &Login::host, read_string, std::optional<std::string>("localhost")),
            field("user", &Login::user, read_string),
            field("api_key", &Login::api_key, read_string).secret_field(),
            optional_field("scope", &Login::scope, record_reader(scope_spec())),
            optional_field("password", &Login::password, read_string).secret_field(),
            defaulted_field("retries", &Login::retries, read_int<std::int64_t>, std::optional<std::int64_t>(3)),
            optional_field("port", &Login::port, read_int<std::uint32_t>),
        }};
    return spec;
}

std::optional<std::string> read_login(const Json& value, const RecordContext& ctx) {
    auto r = read_record(login_spec(), value, ctx);
    if (!r) return std::nullopt;
    return debug_text(login_spec(), *r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = parse_json_text(zorbel::fuzz::as_text(data, size));
    if (!value) return -1;
    const auto shape = zorbel::fuzz::shape_of(login_spec());
    for (const RecordContext ctx : {RecordContext{ExtraElements::fewer_in_array}, RecordContext{ExtraElements::in_sequence}}) {
        zorbel::fuzz::check_forms(shape, *value, [&](const Json& v) { return read_login(v, ctx); });
        // Nested records take either form as well.
        if (value->is_object() && value->contains("scope") && (*value)["scope"].is_structured()) {
            if (auto scope = zorbel::fuzz::other_form(zorbel::fuzz::shape_of(scope_spec()), (*value)["scope"])) {
                Json swapped = *value;
                swapped["scope"] = *scope;
                const auto a = read_login(*value, ctx), b = read_login(swapped, ctx);
                FUZZ_CHECK(!a || (b && *a == *b), value->dump(), swapped.dump());
            }
        }
    }

    auto record = read_record(login_spec(), *value);
    if (!record) {
        FUZZ_CHECK(!record.error().empty());
        return 0;
    }
    // Plant the credential through the fields' own readers, in every secret field the record has.
    const std::string secret = zorbel::fuzz::planted_secret(data, size);
    const RecordContext ctx;
    for (const auto& f : login_spec().fields)
        if (f.secret) FUZZ_CHECK(f.read(Json(secret), *record, ctx));
    if (record->scope) {
        for (const auto& f : scope_spec().fields)
            if (f.secret) FUZZ_CHECK(f.read(Json(secret), *record->scope, ctx));
    }
    zorbel::fuzz::check_masked(secret, debug_text(login_spec(), *record, DebugMode::full),
                               debug_text(login_spec(), *record, DebugMode::masked));
    return 0;
}
