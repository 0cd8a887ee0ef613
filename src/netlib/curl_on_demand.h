// libcurl's entry points, looked up in the library when the first transfer needs them. Private
// to netlib: everything else transfers through transfer.h.
#pragma once

#include <curl/curl.h>

namespace zeph::net::detail {

struct CurlApi {
    CURL* (*easyInit)();
    CURLcode (*easySetopt)(CURL*, CURLoption, ...);
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
    CURLcode (*easyPerform)(CURL*);
    void (*easyReset)(CURL*);
    void (*easyCleanup)(CURL*);
    const char* (*easyStrerror)(CURLcode);
    curl_slist* (*slistAppend)(curl_slist*, const char*);
    void (*slistFreeAll)(curl_slist*);
};

// The library opened and initialised once for the process; null when it cannot be loaded.
const CurlApi* curl();

}  // namespace zeph::net::detail
