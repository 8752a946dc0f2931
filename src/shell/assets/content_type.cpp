/*
 * Picks a response's media type from fixed signatures at set offsets in its leading bytes, falling
 * back to a suffix table on the path. content_type() skips sniffing for .svg, so for those files
 * the path alone decides.
 */
#include "shell/assets/content_type.hpp"

#include <cstdint>
#include <cstring>

#include "support/ascii.hpp"

namespace zorbel::shell::assets {
namespace {

// Returns false when the buffer is too short to hold the signature at that offset, so short or
// empty input never reads past its end.
bool starts(std::span<const std::uint8_t> b, std::size_t at, std::string_view magic) {
    return b.size() >= at + magic.size() && std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
}

using support::ascii::iends_with;

}  // namespace

std::optional<std::string_view> sniff_type(std::span<const std::uint8_t> b) {
    using namespace std::string_view_literals;
    // Tests run in order and the first match returns; bytes that match no signature, text
    // included, give nullopt.
    if (starts(b, 0, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
    if (starts(b, 0, "\xff\xd8\xff"sv)) return "image/jpeg";
    if (starts(b, 0, "GIF87a") || starts(b, 0, "GIF89a")) return "image/gif";
    // Both containers share the same first four bytes; only the tag at offset 8 tells them apart.
    if (starts(b, 0, "RIFF") && starts(b, 8, "WEBP")) return "image/webp";
    if (starts(b, 0, "RIFF") && starts(b, 8, "WAVE")) return "audio/wav";
    if (starts(b, 0, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
    if (starts(b, 0, "BM")) return "image/bmp";
    if (starts(b, 0, "wOFF")) return "font/woff";
    if (starts(b, 0, "wOF2")) return "font/woff2";
    if (starts(b, 0, "\x00\x01\x00\x00\x00"sv) || starts(b, 0, "true")) return "font/ttf";
    if (starts(b, 0, "OTTO")) return "font/otf";
    // Needs at least 36 bytes, and only the two bytes at offset 34 are tested.
    if (b.size() > 35 && starts(b, 34, "LP")) return "application/vnd.ms-fontobject";
    // Only the tag at offset 4 is tested; the four bytes before it may be anything.
    if (starts(b, 4, "ftyp")) return "video/mp4";
    if (starts(b, 0, "ID3") || starts(b, 0, "\xff\xfb"sv) || starts(b, 0, "\xff\xf3"sv) || starts(b, 0, "\xff\xf2"sv)) return "audio/mpeg";
    if (starts(b, 0, "OggS")) return "audio/ogg";
    if (starts(b, 0, "\x1a\x45\xdf\xa3"sv)) return "video/webm";
    if (starts(b, 0, "%PDF-")) return "application/pdf";
    if (starts(b, 0, "\x00" "asm"sv)) return "application/wasm";
    if (starts(b, 0, "PK\x03\x04"sv)) return "application/zip";
    if (starts(b, 0, "\x1f\x8b"sv)) return "application/gzip";
    return std::nullopt;
}

std::string_view type_for_extension(std::string_view path) {
    // Suffixes carry their leading dot, so "a.mjs" does not hit ".js" and "a.woff2" does not hit
    // ".woff"; the first matching row is used.
    static constexpr std::pair<std::string_view, std::string_view> table[] = {
        {".html", "text/html"},       {".htm", "text/html"},          {".js", "text/javascript"},
        {".mjs", "text/javascript"},  {".css", "text/css"},           {".json", "application/json"},
        {".map", "application/json"}, {".svg", "image/svg+xml"},      {".png", "image/png"},
        {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},        {".gif", "image/gif"},
        {".webp", "image/webp"},      {".ico", "image/vnd.microsoft.icon"}, {".avif", "image/avif"},
        {".ttf", "font/ttf"},         {".otf", "font/otf"},           {".woff", "font/woff"},
        {".woff2", "font/woff2"},     {".eot", "application/vnd.ms-fontobject"},
        {".mp3", "audio/mpeg"},       {".wav", "audio/wav"},          {".ogg", "audio/ogg"},
        {".mp4", "video/mp4"},        {".webm", "video/webm"},        {".wasm", "application/wasm"},
        {".txt", "text/plain"},       {".md", "text/markdown"},       {".xml", "application/xml"},
        {".pdf", "application/pdf"},  {".csv", "text/csv"},
    };
    for (const auto& [ext, type] : table)
        if (iends_with(path, ext)) return type;
    return "application/octet-stream";
}

std::string_view content_type(std::string_view path, std::span<const std::uint8_t> bytes) {
    if (iends_with(path, ".svg")) return type_for_extension(path);
    auto sniffed = sniff_type(bytes);
    // Sniffed bytes outrank the suffix, so a PNG file saved as "logo.jpg" is served as image/png.
    return sniffed ? *sniffed : type_for_extension(path);
}

}  // namespace zorbel::shell::assets
