// nginx serving a folder on 127.0.0.1, started by a test from tests/support/nginx.conf: plain
// HTTP and HTTPS with a certificate made for this server (its own test authority), byte ranges,
// 404 for what is missing, and "/moved/X" redirected to "/X". Stopped with the object.
#pragma once

#include "support/server_process.h"
#include "support/test_env.h"

#include <string>
#include <sys/types.h>

namespace zeph::test {

class NginxServer {
public:
    // Throws when nginx or openssl is missing or nginx does not start.
    explicit NginxServer(const std::string& root);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string tlsHostPort() const { return "127.0.0.1:" + std::to_string(tlsPort_); }
    std::string url(const std::string& path) const { return "http://" + hostPort() + path; }
    std::string tlsUrl(const std::string& path) const { return "https://" + tlsHostPort() + path; }
    // The test authority's certificate, for CURL_CA_BUNDLE.
    std::string authorityFile() const { return certificate_.cert; }
    // "METHOD URI RANGE STATUS" per request so far ("-" for no range).
    std::string accessLog() const;
    // "URI BYTES" per answer so far: the body bytes it handed to the client.
    std::string sentLog() const;

private:
    bool start();  // false when a port was taken in the meantime

    TempDir dir_{"nginx"};
    std::string root_;
    LocalCertificate certificate_;
    pid_t pid_ = -1;
    int port_ = 0, tlsPort_ = 0;
};

}  // namespace zeph::test
