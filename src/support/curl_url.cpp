/*
 * Reaches libcurl's URL API through libcurl(): parsing keeps a handle only when libcurl accepts
 * the text, and each part is copied out before curl's own string is freed.
 */
#include "support/curl_url.hpp"

#include "support/libcurl.hpp"

namespace zorbel::support {

void CurlUrlFree::operator()(CURLU* url) const { libcurl().url_cleanup(url); }

CurlUrl parse_curl_url(const std::string& text) {
    CurlUrl url(libcurl().url());
    if (url && libcurl().url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) url.reset();
    return url;
}

std::string url_part(CURLU* url, CURLUPart part, unsigned flags) {
    char* text = nullptr;
    // A failed read and a null string both give the empty result, so callers cannot tell a missing
    // part from a failure.
    if (libcurl().url_get(url, part, &text, flags) != CURLUE_OK || !text) return {};
    std::string out(text);
    libcurl().free(text);
    return out;
}

}  // namespace zorbel::support
