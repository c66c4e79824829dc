// The interface layer and the threading layer: each is settled once, by whichever comes first.
#pragma once

#include "core/platform/platform.h"

#include <atomic>

namespace zeb {

inline constexpr int unsettled = -1;

ZEB_HIDDEN extern constinit std::atomic<int> zeb_interface;

// How the interface variable is read: as a list of words split at commas, by the ordinary loader
// and zeb_determine_interface_layer, or as one whole word, by the cluster FFT's loaders.
enum class Reading : bool { list, whole };

// The codes in force, read from the environment if nothing has settled them.
int settle_interface_layer(Reading reading);
// Always one of the three ZEB_THREADING_ codes.
int settle_threading_layer();

// The setters also take the codes 2 and 3; only the lowest bit counts.
constexpr bool is_ilp64(int interface_code) {
    return (interface_code & 1) != 0;
}

} // namespace zeb
