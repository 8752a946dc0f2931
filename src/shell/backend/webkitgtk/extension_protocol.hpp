// What the program and its web-process extension (web_extension/) say to each other over a web view's
// message channel. Shared by both sides, which are built apart (the extension runs inside the engine's
// web process), so this header needs nothing but the language.
//
// A page call is one message each way, where a scheme request costs the engine three messages and two
// turns of reading. The program hands the extension the page bridge's text as its initialisation data
// (a string); the extension sets the bridge up in each new window object with a call function that no
// page script can reach: (command, body, key, settle). It sends
// `call_message` with parameters "(ssssbtay)": the command, the calling document's origin and address
// (read in a world of the extension's own, as the engine would set Origin and Referer), the invoke key,
// whether the body is bytes, the size of the attached memory file (0: none) and the inline body. The
// program answers with `reply_message`, parameters "(ustay)": the status, the content type, the size of
// the attached memory file and the inline body. A large body, either way, travels as a sealed memory
// file, the one descriptor of the message (sealed_bytes.hpp): the receiving side reads it where it
// wants (a worker of the program, straight into an ArrayBuffer in the page) instead of the engine
// copying it on the receiving main thread. `settle` gets (status, value): the value a string of JSON
// text or an ArrayBuffer; status 0 with a plain text when the call could not be made or answered.
#pragma once

namespace zorbel::shell::webkit::extension {

inline constexpr char call_message[] = "zorbel-call";
inline constexpr char call_type[] = "(ssssbtay)";
inline constexpr char reply_message[] = "zorbel-reply";
inline constexpr char reply_type[] = "(ustay)";

}  // namespace zorbel::shell::webkit::extension
