// The fronts of the cluster FFT. They never look into a descriptor: what they need to know of it,
// they ask the back end.
#include "core/first_call.h"
#include "core/variadic.h"

#include <array>
#include <cstddef>
#include <zeb_core.h>
#include <zeb_fft.h>

namespace zeb {
namespace {

using Descriptor = zeb_dfti_descriptor;
using Status = zeb_dfti_status;

// The back end's table, as far as it is used here.
struct MpiWrappers {
    std::array<void*, 60> others;
    zeb_word (*convert_communicator)(zeb_word* communicator);
};
static_assert(offsetof(MpiWrappers, convert_communicator) == 480);

constexpr const char* get_value_name = "zeb_cdft_DftiGetValueDM";

// The back end's functions are variadic too.
template <class... Fixed> auto back_end(FunctionAddress& slot, const char* name) {
    return reinterpret_cast<Status (*)(Fixed..., ...)>(
        target_of(slot, name, Loader::cluster_core, NullRule::none));
}

struct ComputeSlots {
    FunctionAddress transform;
    FunctionAddress query;
};

Status compute(ComputeSlots& slots, const char* name, Descriptor* handle, void* input,
               std::va_list rest) {
    const auto transform = back_end<Descriptor*, void*>(slots.transform, name);
    const auto query = back_end<Descriptor*, zeb_word>(slots.query, get_value_name);
    zeb_word location = 0; // the back end may write 32 bits of it, or none
    if (const Status status = query(handle, ZEB_DFTI_RESULT_LOCATION, &location);
        status != ZEB_DFTI_SUCCESS) {
        return status;
    }
    if (static_cast<std::int32_t>(location) == ZEB_DFTI_SEPARATE_OUTPUT) {
        return transform(handle, input, va_arg(rest, void*));
    }
    return transform(handle, input);
}

} // namespace
} // namespace zeb

using namespace zeb;

extern "C" Status DftiCreateDescriptorDM_body(zeb_word communicator, Descriptor** handle_out,
                                              int precision, int domain, int64_t dimension, ...) {
    static constinit FunctionAddress slot;
    const auto create = back_end<zeb_word, Descriptor**, int, int, std::int64_t>(
        slot, "zeb_cdft_DftiCreateDescriptorDM");
    const auto low_half = static_cast<std::int32_t>(dimension);
    if (low_half < 1) {
        return ZEB_DFTI_INVALID_PARAMETERS;
    }
    const auto* wrappers = static_cast<const MpiWrappers*>(zeb_serv_get_mpi_wrappers());
    if (wrappers == nullptr || wrappers->convert_communicator == nullptr) {
        return ZEB_DFTI_INTERNAL_ERROR;
    }
    const zeb_word converted = wrappers->convert_communicator(&communicator);
    VariadicArguments rest;
    va_start(rest.list, dimension);
    return create(converted, handle_out, precision, domain, low_half, va_arg(rest.list, zeb_word));
}

extern "C" Status DftiGetValueDM_body(Descriptor* handle, int parameter, ...) {
    static constinit FunctionAddress slot;
    const auto get = back_end<Descriptor*, int>(slot, get_value_name);
    VariadicArguments rest;
    va_start(rest.list, parameter);
    return get(handle, parameter, va_arg(rest.list, void*));
}

extern "C" Status DftiSetValueDM_body(Descriptor* handle, int parameter, ...) {
    static constinit FunctionAddress slot;
    const auto set = back_end<Descriptor*, zeb_word>(slot, "DftiSetValueDM");
    VariadicArguments rest;
    va_start(rest.list, parameter);
    switch (parameter) {
    // NOLINTNEXTLINE(bugprone-branch-clone): the cases differ in the type that va_arg fetches
    case ZEB_DFTI_RESULT_LOCATION:
    case 18:
    case 19:
        return set(handle, parameter, va_arg(rest.list, std::int32_t));
    case 4:
    case 5:
        return set(handle, parameter, va_arg(rest.list, double));
    case 1004:
        return set(handle, parameter, va_arg(rest.list, void*));
    default:
        return ZEB_DFTI_INVALID_PARAMETERS;
    }
}

extern "C" Status DftiComputeForwardDM_body(Descriptor* handle, void* input, ...) {
    static constinit ComputeSlots slots;
    VariadicArguments rest;
    va_start(rest.list, input);
    return compute(slots, "DftiComputeForwardDM", handle, input, rest.list);
}

extern "C" Status DftiComputeBackwardDM_body(Descriptor* handle, void* input, ...) {
    static constinit ComputeSlots slots;
    VariadicArguments rest;
    va_start(rest.list, input);
    return compute(slots, "DftiComputeBackwardDM", handle, input, rest.list);
}
