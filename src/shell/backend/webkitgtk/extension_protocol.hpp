// What the program and its web-process extension (web_extension/) say to each other over a web view's
// message channel. Shared by both sides, which are built apart (the extension runs inside the engine's
// web process), so this header needs nothing but the language.
//
// A page call is one message each way, where a scheme request costs the engine three messages and two
// turns of reading. The extension gives each document's window `call_function`, which the page bridge
// takes off the window before any page script runs: (command, body, key, settle). It sends
// `call_message` with parameters "(ssssbay)": the command, the calling document's origin and address
// (read from its unforgeable `location`, as the engine would set Origin and Referer), the invoke key,
// whether the body is bytes, and the body. The program answers with `reply_message`, parameters
// "(ustay)": the status, the content type, the size of the attached memory file (0: none) and the
// inline body. A large byte reply travels as a sealed memory file, the one descriptor of the message,
// and is read straight into an ArrayBuffer: the engine reads a scheme's response stream 8 KiB per
// main-loop turn. `settle` gets (status, value): the value a string of JSON text or an ArrayBuffer;
// status 0 with a plain text when the call could not be made or answered.
#pragma once

namespace zorbel::shell::webkit::extension {

inline constexpr char call_function[] = "__zorbelCall";
inline constexpr char call_message[] = "zorbel-call";
inline constexpr char call_type[] = "(ssssbay)";
inline constexpr char reply_message[] = "zorbel-reply";
inline constexpr char reply_type[] = "(ustay)";

}  // namespace zorbel::shell::webkit::extension
