// libcurl's URL handle as an owned value, and its parts as strings: how the HTTP client, the HTTP
// plugin's checks and the event-stream engine read a URL the way the transfer will.
#pragma once

#include <memory>
#include <string>

#include <curl/curl.h>

namespace zorbel::support {

struct CurlUrlFree {
    void operator()(CURLU* url) const;
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;

// A handle holding `text` (up to its first NUL byte), read as libcurl reads it, without a default
// scheme; null when libcurl cannot read it or is out of memory.
CurlUrl parse_curl_url(const std::string& text);

// One part of a URL (`flags` as curl_url_get takes them); empty when the URL has no such part.
std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0);

}  // namespace zorbel::support
