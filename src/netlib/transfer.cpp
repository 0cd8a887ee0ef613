/*
 * Wraps one libcurl easy handle, reached through the function table that is loaded on first use,
 * behind Transfer. reset() restores a fixed set of common options, and the setters add options for
 * one request. perform() installs the write and progress callbacks with a Run on its own stack,
 * runs the request and sorts the result into an Outcome. The free get() and head() reset a handle,
 * apply Limits and the http/https restriction, and perform once; the overloads without a handle
 * use a temporary one. Without the library, perform and the free functions return one Failed
 * outcome and the setters do nothing.
 */
#include "netlib/transfer.h"

#include "netlib/curl_on_demand.h"

#include <cstdlib>

namespace zeph::net {

using detail::CurlApi;

namespace {

// Not a time limit: only a peer that sends nothing for a minute is given up, so a stalled
// connection can never hang a transfer for ever. ZEPH_NET_STALL_SECONDS sets another limit (the
// tests of stalled servers shorten it).
long stallSeconds()
{
    const char* text = std::getenv("ZEPH_NET_STALL_SECONDS");
    // A missing, zero or negative value, or one without leading digits, falls back to 60; strtol
    // reads leading digits, so "15s" gives 15. It is read again on every reset.
    long seconds = text ? std::strtol(text, nullptr, 10) : 0;
    return seconds > 0 ? seconds : 60;
}
constexpr long kMaxRedirects = 10;

// CURLE_FAILED_INIT as the code with a fixed message, status 0 and no content type.
Outcome unloadable() { return {Outcome::Kind::Failed, 0, int(CURLE_FAILED_INIT), "Knihovnu libcurl nelze načíst.", ""}; }

}  // namespace

struct Transfer::Impl {
    // Looked up once per process by curl(); when it is null, easy stays null and every operation
    // does nothing or returns unloadable().
    const CurlApi* api = detail::curl();
    CURL* easy = nullptr;
    // Owned here while libcurl only points at it, so it is freed only after the handle has stopped
    // pointing at it: on replacement, on reset and at destruction.
    curl_slist* headerList = nullptr;
    // A member because libcurl does not copy CURLOPT_POSTFIELDS and reads this buffer during
    // perform.
    std::string postData;
    int64_t maxBytes = 0;
    bool progress = false;
    // libcurl writes the detailed text of a failure here; reset registers it again, since
    // easy_reset drops the setting.
    char error[CURL_ERROR_SIZE] = {};

    // One request in flight: what the callbacks need.
    struct Run {
        Impl* impl;
        Sink* sink;
        bool begun = false;
        bool stopped = false;
        int64_t received = 0;
        // Any count other than the one given aborts the request.
        size_t stop()
        {
            // Marks that the sink or the byte limit, not the network, ended the request, so
            // perform reports Stopped.
            stopped = true;
            return 0;
        }
    };

    template <typename T>
    void set(CURLoption option, T value)
    {
        // Options are ignored when there is no handle, so the setters do no harm when libcurl is
        // missing.
        if (easy) api->easySetopt(easy, option, value);
    }
    void setText(CURLoption option, const std::string& text) { set(option, text.c_str()); }  // copied by the library

    void freeHeaders()
    {
        if (headerList) api->slistFreeAll(headerList);
        headerList = nullptr;
    }

    long status() const
    {
        long code = 0;
        // 0 when no reply has come or there is no handle.
        if (easy) api->easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    static size_t onWrite(char* data, size_t size, size_t count, void* user)
    {
        auto* run = static_cast<Run*>(user);
        const size_t n = size * count;
        // Without a sink the body is accepted and discarded, which head() and perform(nullptr)
        // rely on.
        if (!run->sink) return n;
        if (!run->begun) {
            run->begun = true;
            curl_off_t length = -1;
            run->impl->api->easyGetinfo(run->impl->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (!run->sink->begin(run->impl->status(), int64_t(length))) return run->stop();
        }
        run->received += int64_t(n);
        // The count includes this piece, so a body of exactly maxBytes passes; with a limit of
        // 100, pieces of 60 and 50 stop on the second before the sink sees it.
        if (run->impl->maxBytes > 0 && run->received > run->impl->maxBytes) return run->stop();
        if (!run->sink->write(data, n)) return run->stop();
        return n;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* run = static_cast<Run*>(user);
        // A nonzero return makes libcurl abort the request; stopped records that it was the sink's
        // choice.
        if (!run->sink || run->sink->carryOn()) return 0;
        run->stopped = true;
        return 1;
    }
};

Transfer::Transfer() : impl_(std::make_unique<Impl>())
{
    // easyInit may also return null, and operator bool then reports the handle unusable.
    if (impl_->api) impl_->easy = impl_->api->easyInit();
    // Gives a fresh handle the common options at once.
    reset();
}

Transfer::~Transfer()
{
    if (!impl_->easy) return;
    // The handle is cleaned up first, since it may still point at the header list.
    impl_->api->easyCleanup(impl_->easy);
    impl_->freeHeaders();
}

Transfer::operator bool() const { return impl_->easy != nullptr; }

void Transfer::reset()
{
    Impl& i = *impl_;
    if (!i.easy) return;
    // easy_reset clears every option but keeps open connections, which is how requests on one
    // handle reuse them.
    i.api->easyReset(i.easy);
    i.freeHeaders();
    i.postData.clear();
    i.maxBytes = 0;
    i.progress = false;
    i.error[0] = 0;
    i.set(CURLOPT_ERRORBUFFER, i.error);
    i.set(CURLOPT_NOSIGNAL, 1L);
    // Together with LOW_SPEED_TIME: less than 1 byte a second for that many seconds aborts the
    // transfer, which is the stall limit.
    i.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    i.set(CURLOPT_LOW_SPEED_TIME, stallSeconds());
    i.set(CURLOPT_FOLLOWLOCATION, 1L);
    i.set(CURLOPT_MAXREDIRS, kMaxRedirects);
    // Redirects may lead only to http or https, whatever protocols the first request allows.
    i.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Certificates are always checked; an update server signed by a company's own authority is
    // trusted through the variable that the curl tool reads as well.
    if (const char* authorities = std::getenv("CURL_CA_BUNDLE"); authorities && *authorities)
        i.set(CURLOPT_CAINFO, authorities);
}

void Transfer::url(const std::string& address) { impl_->setText(CURLOPT_URL, address); }
void Transfer::protocols(const std::string& list) { impl_->setText(CURLOPT_PROTOCOLS_STR, list); }
void Transfer::userAgent(const std::string& agent) { impl_->setText(CURLOPT_USERAGENT, agent); }
void Transfer::proxy(const std::string& proxy) { impl_->setText(CURLOPT_PROXY, proxy); }
// An empty proxy string makes libcurl use no proxy, overriding the environment's proxy variables.
void Transfer::direct() { impl_->set(CURLOPT_PROXY, ""); }

void Transfer::connectTimeoutMs(long ms)
{
    // Zero or negative leaves the value in force until the next reset.
    if (ms > 0) impl_->set(CURLOPT_CONNECTTIMEOUT_MS, ms);
}

void Transfer::bufferSize(long bytes)
{
    if (bytes > 0) impl_->set(CURLOPT_BUFFERSIZE, bytes);
}

void Transfer::login(const std::string& user, const std::string& password)
{
    impl_->setText(CURLOPT_USERNAME, user);
    impl_->setText(CURLOPT_PASSWORD, password);
}

// "-" lets libcurl choose the local address for PORT.
void Transfer::activeFtp() { impl_->set(CURLOPT_FTPPORT, "-"); }

void Transfer::headers(const std::vector<std::string>& lines)
{
    Impl& i = *impl_;
    if (!i.easy) return;
    // The handle lets go of the old list before it is freed, so it never points at freed memory;
    // an empty vector leaves no custom headers.
    i.set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    i.freeHeaders();
    for (const std::string& line : lines) i.headerList = i.api->slistAppend(i.headerList, line.c_str());
    i.set(CURLOPT_HTTPHEADER, i.headerList);
}

void Transfer::noBody() { impl_->set(CURLOPT_NOBODY, 1L); }

void Transfer::post(const std::string& data)
{
    Impl& i = *impl_;
    i.postData = data;
    i.set(CURLOPT_POST, 1L);
    // The size is given explicitly, so data containing zero bytes is sent whole.
    i.set(CURLOPT_POSTFIELDS, i.postData.c_str());
    i.set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(i.postData.size()));
}

void Transfer::from(int64_t offset)
{
    // A plain range rather than libcurl's resume, which fails before the body when the server
    // ignores the range; so the sink sees the "200" and can take the whole body instead.
    if (offset > 0) impl_->setText(CURLOPT_RANGE, std::to_string(offset) + "-");
}

void Transfer::failOnHttpError() { impl_->set(CURLOPT_FAILONERROR, 1L); }
void Transfer::maxBytes(int64_t limit) { impl_->maxBytes = limit; }
void Transfer::progress() { impl_->progress = true; }

Outcome Transfer::perform(Sink* sink)
{
    Impl& i = *impl_;
    if (!i.easy) return unloadable();
    // Run lives on this stack for the call only, and its pointer is cleared from the handle
    // afterwards.
    Impl::Run run{&i, sink};
    i.set(CURLOPT_WRITEFUNCTION, &Impl::onWrite);
    i.set(CURLOPT_WRITEDATA, &run);
    if (i.progress) {
        // Installed only when progress() was called since the last reset; otherwise carryOn() is
        // never asked.
        i.set(CURLOPT_NOPROGRESS, 0L);
        i.set(CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
        i.set(CURLOPT_XFERINFODATA, &run);
    }
    // Cleared so that text from an earlier request is not reported for this one.
    i.error[0] = 0;
    const CURLcode res = i.api->easyPerform(i.easy);
    // The callbacks' data lives on this stack only.
    i.set(CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
    i.set(CURLOPT_XFERINFODATA, static_cast<void*>(nullptr));

    Outcome out;
    out.status = i.status();
    out.code = int(res);
    const char* type = nullptr;
    // The text belongs to the handle, so it is copied into the Outcome at once.
    if (i.api->easyGetinfo(i.easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) out.contentType = type;
    if (res == CURLE_OK) {
        out.kind = Outcome::Kind::Ok;
        return out;
    }
    // Prefers libcurl's detailed text and falls back to the generic text for the code.
    out.error = i.error[0] ? i.error : i.api->easyStrerror(res);
    // Stopped is checked first, because an abort by a callback comes back as a write or callback
    // error that would otherwise count as Failed.
    if (run.stopped) out.kind = Outcome::Kind::Stopped;
    else if (res == CURLE_HTTP_RETURNED_ERROR) out.kind = Outcome::Kind::HttpError;
    else if (res == CURLE_COULDNT_RESOLVE_HOST || res == CURLE_COULDNT_CONNECT) out.kind = Outcome::Kind::Unreachable;
    else if (res == CURLE_URL_MALFORMAT || res == CURLE_UNSUPPORTED_PROTOCOL) out.kind = Outcome::Kind::BadAddress;
    else out.kind = Outcome::Kind::Failed;
    return out;
}

int64_t Transfer::contentLength() const
{
    curl_off_t length = -1;
    // Stays -1 when there is no handle or nothing was announced.
    if (impl_->easy) impl_->api->easyGetinfo(impl_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return int64_t(length);
}

namespace {

Outcome request(Transfer& t, const std::string& url, Sink* sink, const Limits& limits, bool headOnly)
{
    if (!t) return unloadable();
    // Resetting first means no options carry over from the handle's previous request; only its
    // connections do.
    t.reset();
    t.url(url);
    t.protocols("http,https");
    t.failOnHttpError();
    if (limits.direct) t.direct();
    t.connectTimeoutMs(limits.connectTimeoutMs);
    t.bufferSize(limits.bufferBytes);
    t.from(limits.from);
    t.maxBytes(limits.maxBytes);
    // A HEAD gets no progress callbacks, since there is no sink to ask.
    if (headOnly) t.noBody();
    else t.progress();
    return t.perform(sink);
}

}  // namespace

Outcome get(Transfer& transfer, const std::string& url, Sink& sink, const Limits& limits)
{
    return request(transfer, url, &sink, limits, false);
}

Outcome head(Transfer& transfer, const std::string& url, const Limits& limits)
{
    return request(transfer, url, nullptr, limits, true);
}

Outcome get(const std::string& url, Sink& sink, const Limits& limits)
{
    // A temporary handle, so its connections close when it is destroyed on return.
    Transfer t;
    return get(t, url, sink, limits);
}

Outcome head(const std::string& url, const Limits& limits)
{
    Transfer t;
    return head(t, url, limits);
}

std::string escapeUrlPart(const std::string& text)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // unsigned char keeps bytes of 0x80 and above positive, so they index hex correctly.
    for (unsigned char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            // High nibble, then low nibble, in uppercase: a space (0x20) becomes "%20", and each
            // byte of a multibyte UTF-8 character is escaped on its own.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace zeph::net
