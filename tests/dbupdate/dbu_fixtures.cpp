/*
 * Runs the Python helper scripts from the support folder for the database-update tests. The HTTP
 * server is started as a ServerProcess whose command line is built here. The package writer and
 * reader run to completion, and a non-zero exit throws a runtime_error carrying the script's
 * stderr.
 */
#include "dbu_fixtures.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace dbutest {

namespace {
// Builds 'python3 <script> <root>' followed by the options unchanged, such as --cut, --status,
// --rate or --log.
std::vector<std::string> serverCommand(const std::string& root, const std::vector<std::string>& options)
{
    std::vector<std::string> argv = {"python3", supportScript("dbu_http_server.py"), root};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}
}  // namespace

HttpServer::HttpServer(const std::string& root, const std::vector<std::string>& options)
    : ServerProcess(serverCommand(root, options))
{
}

void pyPackage(const std::string& input, const std::string& output, const std::string& storedName,
               const std::vector<std::string>& extra)
{
    std::vector<std::string> argv = {"python3", supportScript("dbu_package.py"), "write", input, output, "--name",
                                     storedName};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto r = zeph::test::run(argv);
    if (r.exitCode != 0) throw std::runtime_error("dbu_package.py write failed: " + r.err);
}

std::string pyReadPackage(const std::string& package, const std::string& out)
{
    auto r = zeph::test::run({"python3", supportScript("dbu_package.py"), "read", package, out});
    if (r.exitCode != 0) throw std::runtime_error("dbu_package.py read failed: " + r.err);
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
}

std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Sorting makes the list independent of directory_iterator order, which is unspecified, so it
    // can be compared with a fixed vector.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace dbutest
