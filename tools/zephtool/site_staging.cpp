/*
 * Makes a staging folder with mkdtemp, which the destructor removes together with its contents.
 */
#include "site_staging.h"

#include "platform/files.h"

#include <cstdlib>
#include <sys/stat.h>

namespace zephtool {

SiteStaging::SiteStaging(const std::string& parent)
{
    std::string tmpl = zeph::fs::withTrailingSlash(parent) + ".publish-XXXXXX";
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
}

SiteStaging::~SiteStaging()
{
    if (!path_.empty()) zeph::fs::removeTree(path_);
}

void makeReadable(const std::string& path)
{
    // The umask can only be read by setting it, so it is set to 0 and restored at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(path.c_str(), (zeph::fs::isDirectory(path) ? 0777 : 0666) & ~mask);
}

}  // namespace zephtool
