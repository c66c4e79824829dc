// Which back-end files a process has opened, for the tests and for their helper programs alike.
#pragma once

#include <link.h>
#include <string>
#include <vector>

namespace zeb::test {

// The back-end files that the process has opened, in order, as the loader named them. Those under
// `root` (which ends in "/") are given relative to it.
inline std::vector<std::string> opened_back_end_files(const std::string& root) {
    std::vector<std::string> files;
    for (const link_map* image = _r_debug.r_map; image != nullptr; image = image->l_next) {
        const std::string file = image->l_name;
        if (file.ends_with(".dylib") && !file.ends_with("/libzeb_rt.dylib")) {
            files.push_back(file.starts_with(root) ? file.substr(root.size()) : file);
        }
    }
    return files;
}

} // namespace zeb::test
