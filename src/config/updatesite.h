// The update site's layout: the addresses the clients fetch and the folders the publishing verbs
// write are all built here, from the server "host[:port]" the caller resolved once.
//
//   SITE/FOLDER/updatedb.dzp     the database catalogue package
//   SITE/FOLDER/db/NAME.dzp      a database package
//   SITE/FOLDER/update.inf       the control file of the application update
//   SITE/FOLDER/app/ID/          the files of one application release
#pragma once

#include <string>

// FOLDER, the site's folder below the web root, as a literal so that fixed texts can name it.
#define ZEPH_UPDATE_SITE_FOLDER "updates/zeph"

namespace zeph::site {

constexpr const char* kFolder = ZEPH_UPDATE_SITE_FOLDER;
constexpr const char* kCatalogueName = "updatedb.dzp";
constexpr const char* kControlFileName = "update.inf";
constexpr const char* kPackageFolder = "db";
constexpr const char* kAppFolder = "app";

// "/FOLDER/db/NAME.dzp"; name is already escaped for an address.
std::string packagePath(const std::string& name);
std::string packageUrl(const std::string& server, const std::string& name);
std::string catalogueUrl(const std::string& server);
std::string controlFileUrl(const std::string& server);
// The folder of one application release, ending with "/".
std::string appReleaseUrl(const std::string& server, const std::string& id);

}  // namespace zeph::site
