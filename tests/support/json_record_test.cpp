// The generic record reader on a small record with every kind of field: object and array forms,
// values for absence, how over-long arrays are reported at the top and inside buffered content, and
// the full and masked debug texts; then an options record (aliases, preset values, unknown keys
// refused, object form only) and a record read field by field.
#include <gtest/gtest.h>

#include "support/json_record.hpp"

namespace zorbel::support {
namespace {

struct Inner {
    std::optional<bool> flag;
    std::int32_t n = 0;
};
struct Sample {
    std::string name;
    std::optional<std::uint32_t> size;
    std::optional<std::string> label;  // "none" when absent
    std::optional<Inner> inner;
    std::string secret;
};

const RecordSpec<Inner>& inner_spec() {
    static const RecordSpec<Inner> spec{"Inner",
                                        {optional_field("flag", &Inner::flag, read_bool),
                                         field("n", &Inner::n, read_int<std::int32_t>)}};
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
        }};
    return spec;
}

std::string read_as(const char* json, ExtraElements extra = ExtraElements::fewer_in_array) {
    auto r = read_record(sample_spec(), Json::parse(json), RecordContext{extra});
    return r ? debug_text(sample_spec(), *r) : "error: " + r.error();
}

TEST(JsonRecord, ReadsBothFormsWithTheRulesTexts) {
    struct Case {
        const char* json;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {R"({"name":"a","secret":"s"})",
         R"(Sample { name: "a", size: None, label: Some("none"), inner: None, secret: "s" })"},
        {R"({"secret":"s","name":"a\"\\\n","size":7,"label":null,"inner":{"n":-1},"other":{"x":[]}})",
         R"(Sample { name: "a\"\\\n", size: Some(7), label: None, inner: Some(Inner { flag: None, n: -1 }), secret: "s" })"},
        {R"(["a", 7, "l", [true, 2], "s"])",
         R"(Sample { name: "a", size: Some(7), label: Some("l"), inner: Some(Inner { flag: Some(true), n: 2 }), secret: "s" })"},
        // Keys are visited in byte order: "inner" fails before "size".
        {R"({"size":-1,"inner":5,"name":"a","secret":"s"})", "error: invalid type: integer `5`, expected struct Inner"},
        {R"({"size":-1,"name":"a","secret":"s"})", "error: invalid value: integer `-1`, expected u32"},
        {R"({"size":1.0,"name":"a","secret":"s"})", "error: invalid type: floating point `1.0`, expected u32"},
        {R"({"secret":null,"name":"a"})", "error: invalid type: null, expected a string"},
        {R"({"Name":"a"})", "error: missing field `name`"},
        {R"({"name":"a","inner":{"flag":1}})", "error: invalid type: integer `1`, expected a boolean"},
        {R"({"name":"a","inner":{}})", "error: missing field `n`"},
        // An optional position must be there; a missing one fails at the first field without a
        // value for absence.
        {R"(["a"])", "error: invalid length 1, expected struct Sample with 5 elements"},
        {R"([])", "error: invalid length 0, expected struct Sample with 5 elements"},
        {R"(["a", 7, "l", [null, 1, 0], "s"])", "error: invalid length 3, expected fewer elements in array"},
        {R"(["a", 7, "l", null, "s", 0])", "error: invalid length 6, expected fewer elements in array"},
        {R"(["a", 7, "l", [true], "s"])", "error: invalid length 1, expected struct Inner with 2 elements"},
        {R"("{\"name\":\"a\"}")", R"(error: invalid type: string "{\"name\":\"a\"}", expected struct Sample)"},
        {"null", "error: invalid type: null, expected struct Sample"},
        {"true", "error: invalid type: boolean `true`, expected struct Sample"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_as(c.json), c.expected) << c.json;
}

TEST(JsonRecord, BufferedContentReportsLongArraysInSequenceAllTheWayDown) {
    EXPECT_EQ(read_as(R"(["a", 7, "l", null, "s", 0])", ExtraElements::in_sequence),
              "error: invalid length 6, expected 5 elements in sequence");
    EXPECT_EQ(read_as(R"(["a", 7, "l", [null, 1, 0], "s"])", ExtraElements::in_sequence),
              "error: invalid length 3, expected 2 elements in sequence");
}

TEST(JsonRecord, MaskedDebugTextHidesSecretsOnly) {
    auto r = read_record(sample_spec(), Json::parse(R"({"name":"n","secret":"hunter2"})"));
    ASSERT_TRUE(r);
    const std::string masked = debug_text(sample_spec(), *r, DebugMode::masked);
    EXPECT_EQ(masked, R"(Sample { name: "n", size: None, label: Some("none"), inner: None, secret: <redacted> })");
    EXPECT_NE(debug_text(sample_spec(), *r).find("hunter2"), std::string::npos);
}

TEST(JsonRecord, DebugQuotesControlCharacters) {
    auto r = read_record(sample_spec(), Json::parse(R"({"name":"\t\r\u0001\u007f\u00e9","secret":""})"));
    ASSERT_TRUE(r);
    EXPECT_EQ(debug_text(sample_spec(), *r),
              "Sample { name: \"\\t\\r\\u{1}\\u{7f}\xc3\xa9\", size: None, label: Some(\"none\"), inner: None, secret: \"\" }");
}

// Options in the window options' manner: every field may be left out, a field has other names, an
// unknown key or a field under two names refuses the object, and only the object form is read.
struct Options {
    std::uint32_t width = 800;
    bool visible = true;
    std::optional<std::string> title;
};
const RecordSpec<Options>& options_spec() {
    static const RecordSpec<Options> spec{
        "Options",
        {
            preset_field("width", &Options::width, read_int<std::uint32_t>),
            preset_field("visible", &Options::visible, read_bool).also("is-visible", "is_visible"),
            optional_field("title", &Options::title, read_string).also("caption"),
        },
        RecordForms{.array = false, .deny_unknown = true},
    };
    return spec;
}

TEST(JsonRecord, OptionsTakeAliasesKeepPresetsAndRefuseUnknownKeys) {
    struct Case {
        const char* json;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"{}", R"(Options { width: 800, visible: true, title: None })"},
        {R"({"is_visible":false,"caption":"c","width":3})", R"(Options { width: 3, visible: false, title: Some("c") })"},
        {R"({"title":null})", R"(Options { width: 800, visible: true, title: None })"},
        // A preset field reads null like any other value: a boolean is not null.
        {R"({"visible":null})", "error: invalid type: null, expected a boolean"},
        // Reported under the field's own name, at the second of its names in key order.
        {R"({"is-visible":true,"visible":true})", "error: duplicate field `visible`"},
        {R"({"caption":"a","title":"b"})", "error: duplicate field `title`"},
        // Keys in byte order: "Width" comes before "title", so the bad title is never read.
        {R"({"title":5,"Width":1})",
         "error: unknown field `Width`, expected one of `width`, `visible`, `title`, `is-visible`, `is_visible`, "
         "`caption`"},
        {R"({"zzz":1,"width":-1})", "error: invalid value: integer `-1`, expected u32"},
        {"[1, true]", "error: invalid type: sequence, expected struct Options"},
    };
    for (const auto& c : cases) {
        auto r = read_record(options_spec(), Json::parse(c.json));
        EXPECT_EQ(r ? debug_text(options_spec(), *r) : "error: " + r.error(), c.expected) << c.json;
    }
    EXPECT_EQ(record_keys(options_spec()),
              (std::vector<std::string_view>{"width", "visible", "title", "is-visible", "is_visible", "caption"}));
}

// Read field by field: the first field that is missing or unreadable, in declared order, is the one
// reported, whatever the order of the keys.
struct Point {
    std::int32_t z = 0;
    std::int32_t a = 0;
    std::int32_t extra = 7;
};
const RecordSpec<Point>& point_spec() {
    static const RecordSpec<Point> spec{
        "Point",
        {
            field("z", &Point::z, read_int<std::int32_t>),
            field("a", &Point::a, read_int<std::int32_t>),
            preset_field("extra", &Point::extra, read_int<std::int32_t>),
        },
        RecordForms{.array = false, .order = RecordForms::Order::by_field},
    };
    return spec;
}

TEST(JsonRecord, ByFieldReportsTheFirstDeclaredFault) {
    auto text = [](const char* json) {
        auto r = read_record(point_spec(), Json::parse(json));
        return r ? std::to_string(r->z) + "," + std::to_string(r->a) + "," + std::to_string(r->extra) : r.error();
    };
    EXPECT_EQ(text(R"({"a":1,"z":2,"other":null})"), "2,1,7");
    EXPECT_EQ(text(R"({"a":1,"z":2,"extra":3})"), "2,1,3");
    EXPECT_EQ(text(R"({"a":"x"})"), "missing field `z`");
    EXPECT_EQ(text(R"({"a":"x","z":"y"})"), R"(invalid type: string "y", expected i32)");
    EXPECT_EQ(text(R"({"z":1,"extra":null})"), "missing field `a`");
    EXPECT_EQ(text("[1, 2]"), "invalid type: sequence, expected struct Point");
}

TEST(JsonRecord, UnknownVariantListsTheNamesInEitherForm) {
    constexpr std::array<std::pair<std::string_view, int>, 3> names{{{"a", 1}, {"b", 2}, {"c", 3}}};
    EXPECT_EQ(variant_named("b", names).value(), 2);
    EXPECT_EQ(variant_named("B", names).error(), "unknown variant `B`, expected one of `a`, `b`, `c`");
    EXPECT_EQ(variant_named("", names, NameList::or_last).error(), "unknown variant ``, expected `a`, `b` or `c`");
}

}  // namespace
}  // namespace zorbel::support
