/*
 * Parses semantic version text and recognises the installer's package-kind markers. parse_semver
 * cuts off the build part after the first '+', then the pre-release after the first '-' of what
 * remains, and then needs two dots to split three decimal numbers, each checked by parse_number.
 */
#include "shell/context.hpp"

#include <charconv>
#include <stdexcept>

namespace zorbel::shell {

namespace {
std::uint64_t parse_number(std::string_view part, std::string_view whole) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Rejects empty parts, non-digits, trailing text, values beyond 64 bits and leading zeros: "0"
    // passes, "01" and "1a" throw.
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || (part.size() > 1 && part[0] == '0'))
        throw std::invalid_argument("invalid semantic version: " + std::string(whole));
    return value;
}
}  // namespace

SemVer parse_semver(std::string_view text) {
    SemVer v;
    std::string_view core = text;
    // '+' is cut first, so a '-' inside the build stays there: "1.2.3-rc.1+b-7" gives pre "rc.1"
    // and build "b-7".
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        v.build = std::string(core.substr(plus + 1));
        core = core.substr(0, plus);
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(core.substr(dash + 1));
        core = core.substr(0, dash);
    }
    auto d1 = core.find('.');
    auto d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
    if (d2 == std::string_view::npos) throw std::invalid_argument("invalid semantic version: " + std::string(text));
    v.major = parse_number(core.substr(0, d1), text);
    v.minor = parse_number(core.substr(d1 + 1, d2 - d1 - 1), text);
    v.patch = parse_number(core.substr(d2 + 1), text);
    return v;
}

std::optional<std::string> package_kind(std::string_view marker) {
    // Only an exact, case-sensitive match counts.
    for (std::string_view kind : {"DEB", "RPM", "APP", "MSI", "NSS"})
        if (marker == kind) return std::string(kind);
    return std::nullopt;
}

}  // namespace zorbel::shell
