/*
 * Support for test peers that run as separate processes. It gives the path of a support script,
 * makes a self-signed certificate with openssl, and finds a free loopback port. ServerProcess
 * forks a program with stdout on a pipe and reads the first line as the port the program listens
 * on. It kills the program if no port arrives, or when the object goes.
 */
#include "support/server_process.h"

#include "support/test_env.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zeph::test {

std::string supportScript(const std::string& name) { return sourceDir() + "/tests/support/" + name; }

LocalCertificate makeLocalCertificate(const std::string& folder)
{
    LocalCertificate c{folder + "/cert.pem", folder + "/key.pem"};
    RunResult made = run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", c.key, "-out", c.cert,
                          "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (made.exitCode != 0) throw std::runtime_error("openssl req failed: " + made.err);
    return c;
}

int closedPort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is zero from a{}, so the kernel picks a free port and getsockname reads back which
    // one.
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);  // nothing listens there any more
    return ntohs(a.sin_port);
}

ServerProcess::ServerProcess(const std::vector<std::string>& argv)
{
    int out[2];
    // O_CLOEXEC keeps the pipe out of other programs; dup2 onto fd 1 gives the child a copy
    // without that flag, so only stdout survives the exec.
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Dies with the test, and holds none of the test's output pipes open.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(out[1], 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        // execvp wants non-const char*, hence a local copy whose buffers outlive the call.
        std::vector<std::string> copy = argv;
        std::vector<char*> args;
        for (auto& a : copy) args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent's write end must be closed, or a child that exits without writing would never
    // make read return 0.
    close(out[1]);
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        pollfd p{out[0], POLLIN, 0};
        // The deadline is recomputed on every pass; a timeout, a poll error or end of output all
        // stop reading, and port_ stays 0.
        if (left <= 0 || poll(&p, 1, left) <= 0) break;
        char buf[64];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, size_t(n));
    }
    close(out[0]);
    // atoi stops at the first non-digit, so "8123\n" gives 8123; bytes after the newline are
    // dropped, and empty or non-numeric output gives 0, the failure path.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        // argv[1] is named when present, since argv[0] is then the interpreter running the script.
        throw std::runtime_error("the test server did not start: " + (argv.size() > 1 ? argv[1] : argv[0]));
    }
}

ServerProcess::~ServerProcess()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace zeph::test
