// The one network client. Every transfer of the programs (the database catalogue, didi's
// packages, the engine's HTTP and FTP files, the information page) goes through a Transfer, so
// each of them gets the same common options: a stall limit instead of a time limit, no signals,
// certificates checked against the system's authorities or the PEM file named by
// CURL_CA_BUNDLE, the proxy that the environment names, and redirects followed (at most 10, to
// http and https only). libcurl is opened on the first transfer, never at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zeph::net {

// Where the body of a transfer goes.
class Sink {
public:
    virtual ~Sink() = default;
    // Once, before the first piece of a body: the reply's status (0 where the protocol has none)
    // and the length it announced (-1: none). false stops the transfer.
    virtual bool begin(long status, int64_t length) { return true; }
    // The next piece of the body; false stops the transfer.
    virtual bool write(const char* data, size_t size) = 0;
    // Asked about once a second, and after each piece, while get() runs; false stops it.
    virtual bool carryOn() { return true; }
};

// The whole body in memory.
class StringSink : public Sink {
public:
    std::string body;
    bool write(const char* data, size_t size) override
    {
        body.append(data, size);
        return true;
    }
};

struct Outcome {
    enum class Kind {
        Ok,
        Stopped,      // the sink (or a byte limit) stopped it
        HttpError,    // a status of 400 or more, where the request treats that as a failure
        Unreachable,  // the host name did not resolve or nothing answered
        BadAddress,   // an address the client cannot use (malformed, a protocol not allowed)
        Failed,       // anything else, a broken or stalled connection included
    };
    Kind kind = Kind::Failed;
    long status = 0;    // the last reply's HTTP status, 0 when none came
    int code = 0;       // the library's error number, 0 for Ok
    std::string error;  // its text, "" for Ok
    std::string contentType;  // the last reply's Content-Type, "" when none came
    bool ok() const { return kind == Kind::Ok; }
};

// An owning transfer handle. Requests on one handle reuse its open connections (one FTP log-in
// serves every file). Each request starts with reset(), which forgets the options of the last one.
class Transfer {
public:
    Transfer();  // !*this when libcurl cannot be loaded
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    explicit operator bool() const;

    // Back to the common options alone.
    void reset();

    void url(const std::string& address);
    void protocols(const std::string& list);  // "http,https", "ftp", ...
    void userAgent(const std::string& agent);
    void proxy(const std::string& proxy);  // this proxy instead of the environment's
    void direct();                         // no proxy at all, not even the environment's
    void connectTimeoutMs(long ms);        // 0: the library's own
    void bufferSize(long bytes);
    void login(const std::string& user, const std::string& password);
    void activeFtp();  // FTP data connections opened from our side (PORT) instead of passive
    void headers(const std::vector<std::string>& lines);
    void noBody();                       // HEAD, or an FTP command without a transfer
    void post(const std::string& data);  // sent as it stands
    void from(int64_t offset);           // > 0: the body from this byte on (a range request; a
                                         // server may ignore it and send "200" with the whole body)
    void failOnHttpError();              // a status of 400 or more fails with HttpError
    void maxBytes(int64_t limit);        // > 0: a longer body stops the transfer
    void progress();                     // the sink's carryOn() is asked as the transfer goes

    // Runs the request; the body goes to the sink (none: discarded).
    Outcome perform(Sink* sink);

    int64_t contentLength() const;  // what the last reply announced, -1 when nothing

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Bounds and choices of a plain get.
struct Limits {
    int64_t from = 0;          // > 0: a ranged fetch from this byte on
    int64_t maxBytes = 0;      // > 0: a longer body is a failure
    long connectTimeoutMs = 0;
    long bufferBytes = 0;      // 0: the library's own
    bool direct = false;       // no proxy, not even the environment's
};

// One GET of an http or https address into the sink; a status of 400 or more is a failure
// (its body never reaches the sink). The sink's carryOn() is asked as the transfer goes.
Outcome get(const std::string& url, Sink& sink, const Limits& limits = {});
// The same request as a HEAD.
Outcome head(const std::string& url, const Limits& limits = {});
// The same requests on a handle of the caller's, whose open connection the next request to the
// same server reuses: a round trip less for each on a distant link.
Outcome get(Transfer& transfer, const std::string& url, Sink& sink, const Limits& limits = {});
Outcome head(Transfer& transfer, const std::string& url, const Limits& limits = {});

// Percent-encoding of one part of an address: everything but letters, digits and "-._~".
std::string escapeUrlPart(const std::string& text);

}  // namespace zeph::net
