// What the program and its web-process extension (web_extension/) say to each other about handed-over
// bytes: shared by both sides, which are built apart (the extension runs inside the engine's web
// process), so this header needs nothing but the language.
//
// A byte reply too large for the scheme's response stream (the engine reads that 8 KiB per main-loop
// turn) is written to a sealed memory file and parked under a one-time token; the reply carries the
// token, typed `token_type`. The page's bridge hands the token to the extension's function, which sends
// `take_message` (the token as a string) to the program over the web view's message channel; the answer
// is `bytes_message` (the size as an unsigned 64-bit integer, the memory file as its one descriptor) or
// `missing_message` (a text).
#pragma once

namespace zorbel::shell::webkit::handover {

inline constexpr char token_type[] = "application/x-zorbel-bytes-token";
inline constexpr char take_message[] = "zorbel-take-bytes";
inline constexpr char bytes_message[] = "zorbel-bytes";
inline constexpr char missing_message[] = "zorbel-bytes-missing";
// The function the extension puts on every frame's window, for the bridge to take before any page
// script runs: (token, resolve, reject).
inline constexpr char take_function[] = "__zorbelTakeBytes";

}  // namespace zorbel::shell::webkit::handover
