// With a trust anchor configured, the helper installs only what the signed control file that
// the engine handed over names, and only bytes that match the digests in it: it copies them out
// of the download folder (which the user can change at any time) into a private folder of its
// own, checks the copies and installs from there.
#pragma once

#include "netupdate/helper/job.h"

#include <cstdint>
#include <map>
#include <string>

namespace zeph::nu {
class ControlFile;
}

namespace zeph::nusetup {

// The file name at the end of a control file's URL.
std::string UrlFileName(const std::string& url);
// The SHA-256 of every file the control file lists, by upper-cased file name.
std::map<std::string, std::string> SignedDigests(const nu::ControlFile& control);

class CheckedJob {
public:
    // Checks job's components; ok() false means nothing may be installed (the reason is logged).
    // Without a trust anchor the job passes unchanged.
    explicit CheckedJob(const Job& job);
    ~CheckedJob();  // removes the private folder
    CheckedJob(const CheckedJob&) = delete;
    CheckedJob& operator=(const CheckedJob&) = delete;

    bool ok() const { return ok_; }
    // The job with its download folder replaced by the checked copies.
    const Job& job() const { return job_; }
    // The signed release serial; 0 without a trust anchor.
    uint32_t serial() const { return serial_; }

private:
    Job job_;
    std::string staging_;
    bool ok_ = false;
    uint32_t serial_ = 0;
};

}  // namespace zeph::nusetup
