// With a trust anchor configured, the helper installs only what the signed control file that
// the engine handed over names, and only bytes that match the digests in it: it copies them out
// of the download folder (which the user can change at any time) into a private folder of its
// own, checks the copies and installs from there.
#pragma once

#include "netupdate/helper/job.h"

#include <string>

namespace zeph::nusetup {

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

private:
    Job job_;
    std::string staging_;
    bool ok_ = false;
};

}  // namespace zeph::nusetup
