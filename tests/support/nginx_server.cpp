#include "support/nginx_server.h"

#include "support/server_process.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zeph::test {

namespace {

bool accepts(int port)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that itself contains `from` is
    // not scanned again and cannot loop.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

// certificate_ can be made in dir_ here because dir_ is declared before it and so is constructed
// first.
NginxServer::NginxServer(const std::string& root) : root_(root), certificate_(makeLocalCertificate(dir_.path()))
{
    // start returns false only when nginx reported "Address already in use"; every other failure
    // throws from inside start, so only port clashes get another of the three attempts.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (start()) return;
    throw std::runtime_error("nginx did not start: " + readFile(dir_ / "error.log"));
}

NginxServer::~NginxServer()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        // Reaping after SIGKILL leaves no zombie behind the test.
        waitpid(pid_, nullptr, 0);
    }
}

bool NginxServer::start()
{
    // nginx cannot report a port it chose itself.
    port_ = closedPort();
    // closedPort releases each port it finds, so it can hand out the same one twice; the loop
    // keeps the two different.
    do tlsPort_ = closedPort();
    while (tlsPort_ == port_);
    std::string conf = readFile(supportScript("nginx.conf"));
    replaceAll(conf, "@DIR@", dir_.path());
    replaceAll(conf, "@ROOT@", root_);
    replaceAll(conf, "@PORT@", std::to_string(port_));
    replaceAll(conf, "@TLS_PORT@", std::to_string(tlsPort_));
    writeFile(dir_ / "nginx.conf", conf);
    // Emptying the log first means the check after a failed attempt reads only this attempt's
    // messages.
    writeFile(dir_ / "error.log", "");

    const std::string prefix = dir_.path() + "/", confFile = dir_ / "nginx.conf", errorLog = dir_ / "error.log";
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // one process (master_process off): nothing outlives the test
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // -p sets the prefix that relative paths in the config resolve against, and -e sends even
        // startup errors to the log read below.
        execlp("nginx", "nginx", "-p", prefix.c_str(), "-c", confFile.c_str(), "-e", errorLog.c_str(), (char*)nullptr);
        _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // 127 comes from the child's _exit after execlp found no nginx.
            if (WIFEXITED(status) && WEXITSTATUS(status) == 127) throw std::runtime_error("nginx is not installed");
            // pid_ is already -1 here, so the destructor skips this reaped process when the
            // constructor then tries again.
            if (readFile(dir_ / "error.log").find("Address already in use") != std::string::npos) return false;
            throw std::runtime_error("nginx did not start: " + readFile(dir_ / "error.log"));
        }
        // Both ports must accept before the server counts as up; otherwise it checks again every
        // 20 ms until the deadline.
        if (accepts(port_) && accepts(tlsPort_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("nginx did not answer within 30 seconds: " + readFile(dir_ / "error.log"));
}

std::string NginxServer::accessLog() const { return readFile(dir_ / "access.log"); }

std::string NginxServer::sentLog() const
{
    const std::string path = dir_ / "sent.log";
    // Empty until sent.log exists.
    return std::filesystem::exists(path) ? readFile(path) : "";
}

}  // namespace zeph::test
