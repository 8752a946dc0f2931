// What the page bridge hands the web-process extension's call function, read without running any
// script: the command and the key must be strings, the body a string or the bytes of an ArrayBuffer or
// a typed array. Anything else (a symbol, a BigInt, a proxy, an object whose conversion would run page
// code or throw) is refused, never converted. Needs JavaScriptCore alone, so it is tested without an
// engine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <jsc/jsc.h>

#include "shell/backend/webkitgtk/glib_ptr.hpp"

namespace zorbel::shell::webkit::extension {

struct CallArguments {
    std::string command, key;  // UTF-8 without NUL characters, as the message's strings carry them
    bool bytes = false;
    // The body: the UTF-8 of its text (held in `text`), or the bytes in the engine's buffer, valid while
    // the call runs.
    GBytesPtr text;
    std::string_view body;
};

std::optional<CallArguments> read_call_arguments(JSCValue* command, JSCValue* body, JSCValue* key);

}  // namespace zorbel::shell::webkit::extension
