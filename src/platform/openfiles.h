// Whether a file is in use: any process holding it open, from /proc/*/fd. Only processes whose
// descriptors we may read are seen (our own user's, or all of them for root).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace zeph::proc {

// The processes that have the file open (the same file, whatever name they opened it by).
std::vector<pid_t> processesHolding(const std::string& path);
inline bool isOpenByAnyProcess(const std::string& path) { return !processesHolding(path).empty(); }

}  // namespace zeph::proc
