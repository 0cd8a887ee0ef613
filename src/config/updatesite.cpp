/*
 * Joins the server with the fixed folder names into the site's addresses. packageUrl reuses
 * packagePath, so a package's path and its address always agree.
 */
#include "config/updatesite.h"

namespace zeph::site {

namespace {

std::string root(const std::string& server) { return "http://" + server + "/" + kFolder + "/"; }

}  // namespace

std::string packagePath(const std::string& name)
{
    return std::string("/") + kFolder + "/" + kPackageFolder + "/" + name + ".dzp";
}

std::string packageUrl(const std::string& server, const std::string& name) { return "http://" + server + packagePath(name); }

std::string catalogueUrl(const std::string& server) { return root(server) + kCatalogueName; }

std::string controlFileUrl(const std::string& server) { return root(server) + kControlFileName; }

std::string appReleaseUrl(const std::string& server, const std::string& id)
{
    return root(server) + kAppFolder + "/" + id + "/";
}

}  // namespace zeph::site
