// The bounds on what one page's calls may hold, and the texts a page gets when a call passes one. Shared
// by the shell's router and the program's web-process extension, which is built apart, so this header
// needs nothing but the language.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorbel::shell {

// A call's arguments, JSON text or bytes: the 100 MiB bodies pages move pass, a 200 MB one does not.
inline constexpr std::size_t argument_size_limit = std::size_t{128} << 20;
// Levels of arrays and objects in a call's JSON arguments: the limit of the program's other JSON readers.
inline constexpr std::size_t argument_depth_limit = 127;
// Calls of one page waiting for their answers: fifty times the 200 at once of the busiest page the
// tests know, while the bookkeeping of that many stays within tens of megabytes on either side.
inline constexpr std::size_t calls_in_flight_limit = 10000;

// A call that arrived but cannot be read: a memory file that is not sealed, or not of its announced
// size, a message of the wrong shape, an argument the extension cannot read.
inline constexpr char unreadable_call_text[] = "the call could not be read";

inline std::string too_large_text(std::string_view command) {
    return "the arguments of " + std::string(command) + " are larger than " +
           std::to_string(argument_size_limit >> 20) + " MiB";
}

inline std::string too_deep_text(std::string_view command) {
    return "the arguments of " + std::string(command) + " are nested deeper than " +
           std::to_string(argument_depth_limit) + " levels";
}

inline std::string too_many_calls_text() {
    return "too many calls in flight: at most " + std::to_string(calls_in_flight_limit) + " per page";
}

}  // namespace zorbel::shell
