// What the web-process extension's call function reads of its arguments, over real JavaScriptCore
// values: strings and bytes as they are; every other value refused without running a line of script
// (a symbol body once made the web process read a null string and die).
#include <gtest/gtest.h>

#include "shell/backend/webkitgtk/web_extension/call_arguments.hpp"

namespace zorbel::shell::webkit::extension {
namespace {

TEST(CallArgumentsTest, StringsAndBytesAreReadAndEveryOtherValueIsRefusedUnconverted) {
    // Kept to the end of the process: ending its VM runs libstdc++ code of this (instrumented) binary
    // over the library's objects, which the undefined-behaviour checker takes for the wrong type.
    static JSCContext* const shared = jsc_context_new();
    GObjectPtr<JSCContext> context = add_ref(shared);
    // Reading a value must never call into it: each conversion below counts itself.
    GObjectPtr<JSCValue> setup(jsc_context_evaluate(context.get(), R"(
      var conversions = 0;
      var counted = { toString() { ++conversions; return 'x'; }, valueOf() { ++conversions; return 1; },
                      [Symbol.toPrimitive]() { ++conversions; return 'x'; } };
      var throwing = { toString() { ++conversions; throw new Error('no'); } };
      var trap = new Proxy({}, { get() { ++conversions; return () => 'x'; } });
      var revoked = Proxy.revocable(new Uint8Array(4), {}); revoked.revoke(); revoked = revoked.proxy;
    )", -1));
    ASSERT_FALSE(jsc_context_get_exception(context.get()));
    auto value = [&](const char* script) { return GObjectPtr<JSCValue>(jsc_context_evaluate(context.get(), script, -1)); };
    GObjectPtr<JSCValue> command = value("'plugin:probe|echo'"), key = value("'0123'");

    struct Case {
        const char* name;
        const char* body;
        std::optional<std::string> read;  // none: refused
        bool bytes = false;
    };
    const std::vector<Case> cases = {
        {"text", R"('{"value":"ü\u0000✓"}')", std::string("{\"value\":\"\xC3\xBC\0\xE2\x9C\x93\"}", 18)},
        {"empty_text", "''", std::string()},
        {"array_buffer", "new Uint8Array([1, 2, 255]).buffer", std::string("\x01\x02\xFF", 3), true},
        {"typed_array_view", "new Uint16Array([0x4241, 0x4443]).subarray(1)", std::string("CD"), true},
        // A buffer whose bytes were moved elsewhere reads as no bytes.
        {"detached", "(() => { const b = new ArrayBuffer(8); if (b.transfer) b.transfer(); else return new ArrayBuffer(0); return b; })()",
         std::string(), true},
        {"data_view", "new DataView(new ArrayBuffer(2))", std::nullopt},
        {"symbol", "Symbol('body')", std::nullopt},
        {"bigint", "10n", std::nullopt},
        {"number", "42", std::nullopt},
        {"undefined", "undefined", std::nullopt},
        {"null", "null", std::nullopt},
        {"string_object", "new String('x')", std::nullopt},
        {"converting_object", "counted", std::nullopt},
        {"throwing_conversion", "throwing", std::nullopt},
        {"proxy", "trap", std::nullopt},
        {"proxy_of_bytes", "new Proxy(new Uint8Array(4), {})", std::nullopt},
        {"revoked_proxy", "revoked", std::nullopt},
        {"function", "(function () { ++conversions; })", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GObjectPtr<JSCValue> body = value(c.body);
        ASSERT_FALSE(jsc_context_get_exception(context.get()));
        auto read = read_call_arguments(command.get(), body.get(), key.get());
        ASSERT_EQ(read.has_value(), c.read.has_value());
        if (!read) continue;
        EXPECT_EQ(read->command, "plugin:probe|echo");
        EXPECT_EQ(read->key, "0123");
        EXPECT_EQ(read->bytes, c.bytes);
        EXPECT_EQ(read->body, *c.read);
    }
    // The command and the key are strings, with no NUL the message could not carry.
    GObjectPtr<JSCValue> text = value("'{}'");
    for (const char* name : {"Symbol()", "10n", "counted", "throwing", "trap", "'a\\u0000b'", "undefined"}) {
        SCOPED_TRACE(name);
        GObjectPtr<JSCValue> odd = value(name);
        EXPECT_FALSE(read_call_arguments(odd.get(), text.get(), key.get()));
        EXPECT_FALSE(read_call_arguments(command.get(), text.get(), odd.get()));
    }
    GObjectPtr<JSCValue> conversions = value("conversions");
    EXPECT_EQ(jsc_value_to_int32(conversions.get()), 0);
    EXPECT_FALSE(jsc_context_get_exception(context.get()));
}

}  // namespace
}  // namespace zorbel::shell::webkit::extension
