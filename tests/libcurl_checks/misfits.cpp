// Calls whose values do not fit their options, as mistakes are made: each must draw libcurl's report
// named after it (expect_reports.cmake compiles this file at -O1 and looks for every one).
#include "support/libcurl.hpp"

using zorbel::support::libcurl;

// Emitted (external), so that its calls are compiled.
void misfits(CURL* easy, const char* text, int* number, curl_slist* headers) {
    auto on_header = [](char*, size_t size, size_t count, void*) { return size * count; };
    long status = 0;
    char* url = nullptr;
    libcurl().easy_setopt(easy, CURLOPT_MAXREDIRS, text);         // expect: expects a long argument
    libcurl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, true);    // expect: expects a long argument
    libcurl().easy_setopt(easy, CURLOPT_URL, 10L);                // expect: expects a string
    libcurl().easy_setopt(easy, CURLOPT_COOKIELIST, headers);     // expect: expects a string
    libcurl().easy_setopt(easy, CURLOPT_HTTPHEADER, text);        // expect: expects a 'struct curl_slist *'
    libcurl().easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, 10);    // expect: expects a curl_off_t
    libcurl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);  // expect: expects a curl_write_callback
    libcurl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, number);   // expect: expects a curl_write_callback
    libcurl().easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, text);  // expect: expects a curl_xferinfo_callback
    libcurl().easy_setopt(easy, CURLOPT_WRITEDATA, 1L);           // expect: expects a pointer argument
    libcurl().easy_setopt(easy, CURLOPT_CAINFO_BLOB, text);       // expect: expects a 'struct curl_blob *'
    libcurl().easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &status);  // expect: expects a pointer to 'char *'
    libcurl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &url);   // expect: expects a pointer to long
}
