// The Content-Type of an own-origin response: what the bytes reveal, else what the path's extension
// names. A fixed table: the served files are a known handful of web types.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace zorbel::shell::assets {

// The type the leading bytes reveal (images, fonts, media, archives), or nullopt.
std::optional<std::string_view> sniff_type(std::span<const std::uint8_t> bytes);
// The type of the path's extension; "application/octet-stream" for an unknown one.
std::string_view type_for_extension(std::string_view path);
// Sniffed type, except for ".svg" paths and bytes that reveal nothing or plain text.
std::string_view content_type(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace zorbel::shell::assets
