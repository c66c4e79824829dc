#include "core/first_call.h"

#include "core/exit_path.h"
#include "core/forks.h"
#include "core/lock.h"
#include "core/own_exports.h"
#include "core/platform/platform.h"

#include <zeb_core.h>

namespace zeb {

constinit OwnExports own_exports{
    &zeb_sdl_lock,
    &zeb_sdl_unlock,
    &zeb_sdl_load_function,
    &zeb_sdl_load_cdft_function,
    &zeb_sdl_load_cdft_core_function,
    &zeb_serv_iface_exit,
    &zeb_determine_interface_layer,
};

// Asked of the lock's image: a preloaded tool may stand in for the loaders, as one that notes each
// first call does, but only a copy of the library exports the lock.
void* export_of_state_holder(const char* name) {
    const auto* lock = reinterpret_cast<const void*>(own_exports.lock);
    return platform::is_inside_this_library(lock) ? nullptr
                                                  : platform::image_definition(lock, name);
}

namespace {

Target load(const char* name, Loader loader) {
    switch (loader) {
    case Loader::cluster:
        return own_exports.load_cdft_function(name);
    case Loader::cluster_core:
        return own_exports.load_cdft_core_function(name);
    default:
        return own_exports.load_function(name);
    }
}

std::int64_t return_failure() {
    return -1;
}

} // namespace

Target fill_slot(FunctionAddress& slot, const char* name, Loader loader) {
    Target target = nullptr;
    {
        const LockScope lock(LockScope::held);
        target = load(name, loader);
        // Storing a null could undo a first call that succeeded while our exit handler ran.
        if (target != nullptr) {
            fill_slot_unless_forking(slot, target);
        }
    }
    return target != nullptr ? target : slot.load(std::memory_order_acquire);
}

Target first_call(FunctionAddress& slot, const char* name, Loader loader, NullRule null_rule) {
    Target target = fill_slot(slot, name, loader);
    if (target == nullptr && null_rule != NullRule::none) {
        own_exports.iface_exit(fatal_status);
        target = slot.load(std::memory_order_acquire);
    }
    if (target != nullptr) {
        return target;
    }
    if (null_rule == NullRule::fail) {
        return reinterpret_cast<Target>(&return_failure);
    }
    end_process(fatal_status);
}

// These two are called from keep_arguments.S.
extern "C" Target zeb_serve_request(FunctionAddress* slot, const Request* request) {
    return first_call(*slot, request->name(), request->loader, request->null_rule);
}

extern "C" std::int64_t zeb_serve_interface_layer() {
    return own_exports.determine_interface_layer();
}

} // namespace zeb
