// Publishing to an update site: what is published is made in a folder of our own inside the
// site and renamed into place from there, so the web server never serves a half-written file.
#pragma once

#include <string>

namespace zephtool {

class SiteStaging {
public:
    // A new folder ".publish-XXXXXX" in parent; path() is empty when it cannot be made.
    explicit SiteStaging(const std::string& parent);
    // Removed with everything still in it.
    ~SiteStaging();
    SiteStaging(const SiteStaging&) = delete;
    SiteStaging& operator=(const SiteStaging&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Readable by the web server, whoever it runs as: 0666 or 0777 (folders) under the umask.
void makeReadable(const std::string& path);

}  // namespace zephtool
