// The back-end files, as the loader, its search and the fork notes name them.
#pragma once

#include <cstdint>

namespace zeb {

// Each is named once, in the table of library_search.cpp.
enum class BackEnd : std::uint8_t {
    core,
    cluster_core,
    lp64,
    ilp64,
    quorv_thread,
    sequential,
    ptk_thread,
    vomp5,
    ptk
};

const char* file_name(BackEnd file);

} // namespace zeb
