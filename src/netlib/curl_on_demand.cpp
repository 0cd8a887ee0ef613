// Loading libcurl with its dozens of dependencies at start-up costs the control panel about a
// third of its start time, for transfers that most sessions never make; so it is opened here,
// on the first transfer.
#include "netlib/curl_on_demand.h"

#include "platform/on_demand.h"

namespace zeph::net::detail {

namespace {

using ondemand::bind;

const CurlApi* load()
{
    static CurlApi a;
    void* lib = ondemand::open("libcurl.so.4");
    if (!lib) return nullptr;
    CURLcode (*globalInit)(long) = nullptr;
    bool ready = bind(lib, "curl_global_init", globalInit) && bind(lib, "curl_easy_init", a.easyInit) &&
                 bind(lib, "curl_easy_setopt", a.easySetopt) && bind(lib, "curl_easy_getinfo", a.easyGetinfo) &&
                 bind(lib, "curl_easy_perform", a.easyPerform) && bind(lib, "curl_easy_reset", a.easyReset) &&
                 bind(lib, "curl_easy_cleanup", a.easyCleanup) && bind(lib, "curl_easy_strerror", a.easyStrerror) &&
                 bind(lib, "curl_slist_append", a.slistAppend) && bind(lib, "curl_slist_free_all", a.slistFreeAll);
    // The library stays loaded for the life of the process, as if it had been linked.
    if (!ready || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return &a;
}

}  // namespace

const CurlApi* curl()
{
    static const CurlApi* const loaded = load();
    return loaded;
}

}  // namespace zeph::net::detail
