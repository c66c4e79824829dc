// The DFTI fronts for C: they check what they can, and fetch the variable arguments at the widths
// that the back end expects. Whether a check comes before or after the lookup is part of the
// interface, since the lookup loads the back end.
#include "core/first_call.h"
#include "core/variadic.h"

#include <array>
#include <cstddef>
#include <zeb_fft.h>

// The back end's record, as far as the fronts read it.
struct zeb_dfti_descriptor {
    struct FunctionTable {
        std::array<void*, 9> others;
        void (*query)(zeb_dfti_descriptor* descriptor, void* value, int parameter);
    };

    std::array<std::byte, 40> unread0;
    std::int32_t data_argument_count;
    std::array<std::byte, 4> unread1;
    std::uint32_t magic;
    std::array<std::byte, 92> unread2;
    const FunctionTable* function_table;
    std::array<std::byte, 84> unread3;
    std::int32_t parameter_17_value;
    std::array<std::byte, 524> unread4;
    std::uint32_t flags;
};

namespace zeb {
namespace {

using Descriptor = zeb_dfti_descriptor;
using Status = zeb_dfti_status;

static_assert(offsetof(Descriptor, data_argument_count) == 40);
static_assert(offsetof(Descriptor, magic) == 48);
static_assert(offsetof(Descriptor, function_table) == 144);
static_assert(offsetof(Descriptor, parameter_17_value) == 236);
static_assert(offsetof(Descriptor, flags) == 764);
static_assert(offsetof(Descriptor::FunctionTable, query) == 72);

constexpr std::uint32_t valid_magic = 0x00544644; // "DFT"
constexpr std::int64_t most_dimensions = 7;

enum class Get {
    refuse,
    forward,
    forward_unchecked, // needs no descriptor
    query_and_forward,
    answer_field,
    answer_flag,
};
enum class Set { refuse, int32, word, real };

struct Parameter {
    Get get = Get::refuse;
    Set set = Set::refuse;
};

constexpr std::array<Parameter, 29> parameters{{
    {Get::forward, Set::int32},            // 0
    {Get::forward, Set::word},             // 1
    {Get::forward, Set::refuse},           // 2
    {Get::forward, Set::int32},            // 3
    {Get::query_and_forward, Set::real},   // 4
    {Get::query_and_forward, Set::real},   // 5
    {Get::refuse, Set::refuse},            // 6
    {Get::forward, Set::word},             // 7
    {Get::forward, Set::int32},            // 8
    {Get::forward, Set::int32},            // 9
    {Get::forward, Set::int32},            // 10
    {Get::forward, Set::int32},            // 11
    {Get::forward, Set::word},             // 12
    {Get::forward, Set::word},             // 13
    {Get::forward, Set::word},             // 14
    {Get::forward, Set::word},             // 15
    {Get::refuse, Set::refuse},            // 16
    {Get::answer_field, Set::int32},       // 17
    {Get::forward, Set::int32},            // 18
    {Get::forward, Set::int32},            // 19
    {Get::forward, Set::word},             // 20
    {Get::forward, Set::int32},            // 21
    {Get::forward, Set::int32},            // 22
    {Get::forward_unchecked, Set::refuse}, // 23
    {Get::refuse, Set::refuse},            // 24
    {Get::refuse, Set::refuse},            // 25
    {Get::forward, Set::word},             // 26
    {Get::forward, Set::word},             // 27
    {Get::answer_flag, Set::int32},        // 28
}};

Parameter parameter_of(int number) {
    const auto index = static_cast<unsigned>(number);
    return index < parameters.size() ? parameters[index] : Parameter{};
}

// The back end's functions are variadic too, and only 32 bits of their status count. Null if the
// name is missing and the exit handler has returned.
template <class... Fixed> auto back_end(FunctionAddress& slot, const char* name) {
    return reinterpret_cast<std::int32_t (*)(Fixed..., ...)>(
        target_or_null(slot, name, Loader::ordinary));
}

bool is_valid(const Descriptor* descriptor) {
    return descriptor != nullptr && descriptor->magic == valid_magic;
}

// `fixed` are the caller's arguments between the handle and the length.
template <class... Fixed>
Status create(FunctionAddress& slot, const char* name, std::va_list rest, std::int64_t dimensions,
              Descriptor** handle, Fixed... fixed) {
    const auto target = back_end<Descriptor**, Fixed...>(slot, name);
    if (target == nullptr) {
        return ZEB_DFTI_INTERNAL_ERROR;
    }
    if (handle == nullptr) {
        return ZEB_DFTI_INCONSISTENT_PARAMETERS;
    }
    if (dimensions < 1 || dimensions > most_dimensions) {
        return ZEB_DFTI_INVALID_PARAMETERS;
    }
    return target(handle, fixed..., va_arg(rest, zeb_word));
}

Status compute(FunctionAddress& slot, const char* name, Descriptor* descriptor, void* first,
               std::va_list rest) {
    if (descriptor == nullptr) {
        return ZEB_DFTI_UNCOMMITTED_OR_CORRUPTED;
    }
    const auto target = back_end<Descriptor*, void*>(slot, name);
    if (target == nullptr) {
        return ZEB_DFTI_INTERNAL_ERROR;
    }
    const std::int32_t count = descriptor->data_argument_count;
    if (count <= 1) {
        return target(descriptor, first);
    }
    void* second = va_arg(rest, void*);
    if (count == 2) {
        return target(descriptor, first, second);
    }
    void* third = va_arg(rest, void*);
    if (count == 3) {
        return target(descriptor, first, second, third);
    }
    return target(descriptor, first, second, third, va_arg(rest, void*));
}

Status answer(void* place, std::int32_t value) {
    if (place == nullptr) {
        return ZEB_DFTI_INCONSISTENT_PARAMETERS;
    }
    *static_cast<std::int32_t*>(place) = value;
    return ZEB_DFTI_SUCCESS;
}

} // namespace
} // namespace zeb

using namespace zeb;

Status DftiCreateDescriptor(Descriptor** handle, int precision, int domain, int64_t dimensions,
                            ...) {
    static constinit FunctionAddress slot;
    VariadicArguments rest;
    va_start(rest.list, dimensions);
    return create(slot, __func__, rest.list, dimensions, handle, precision, domain, dimensions);
}

Status DftiCreateDescriptor_s_1d(Descriptor** handle, int domain, ...) {
    static constinit FunctionAddress slot;
    VariadicArguments rest;
    va_start(rest.list, domain);
    return create(slot, __func__, rest.list, 1, handle, domain);
}

Status DftiCreateDescriptor_d_1d(Descriptor** handle, int domain, ...) {
    static constinit FunctionAddress slot;
    VariadicArguments rest;
    va_start(rest.list, domain);
    return create(slot, __func__, rest.list, 1, handle, domain);
}

Status DftiCreateDescriptor_s_md(Descriptor** handle, int domain, int64_t dimensions, ...) {
    static constinit FunctionAddress slot;
    VariadicArguments rest;
    va_start(rest.list, dimensions);
    return create(slot, __func__, rest.list, dimensions, handle, domain, dimensions);
}

Status DftiCreateDescriptor_d_md(Descriptor** handle, int domain, int64_t dimensions, ...) {
    static constinit FunctionAddress slot;
    VariadicArguments rest;
    va_start(rest.list, dimensions);
    return create(slot, __func__, rest.list, dimensions, handle, domain, dimensions);
}

Status DftiComputeForward(Descriptor* descriptor, void* data, ...) {
    static constinit FunctionAddress slot;
    VariadicArguments rest;
    va_start(rest.list, data);
    return compute(slot, __func__, descriptor, data, rest.list);
}

Status DftiComputeBackward(Descriptor* descriptor, void* data, ...) {
    static constinit FunctionAddress slot;
    VariadicArguments rest;
    va_start(rest.list, data);
    return compute(slot, __func__, descriptor, data, rest.list);
}

Status DftiGetValue(Descriptor* descriptor, int parameter, ...) {
    static constinit FunctionAddress slot;
    const auto target = back_end<Descriptor*, int>(slot, __func__);
    if (target == nullptr) {
        return ZEB_DFTI_INTERNAL_ERROR;
    }
    const Get get = parameter_of(parameter).get;
    if (get != Get::forward_unchecked && !is_valid(descriptor)) {
        return ZEB_DFTI_UNCOMMITTED_OR_CORRUPTED;
    }
    if (get == Get::refuse) {
        return ZEB_DFTI_INCONSISTENT_PARAMETERS;
    }
    VariadicArguments rest;
    va_start(rest.list, parameter);
    void* place = va_arg(rest.list, void*);
    if (get == Get::answer_field) {
        return answer(place, descriptor->parameter_17_value);
    }
    if (get == Get::answer_flag) {
        return answer(place, (descriptor->flags & 0x10) != 0 ? 51 : 52);
    }
    if (get == Get::query_and_forward) {
        zeb_word dropped = 0;
        descriptor->function_table->query(descriptor, &dropped, parameter);
    }
    return target(descriptor, parameter, place);
}

Status DftiSetValue(Descriptor* descriptor, int parameter, ...) {
    if (!is_valid(descriptor)) {
        return ZEB_DFTI_UNCOMMITTED_OR_CORRUPTED;
    }
    static constinit FunctionAddress slot;
    const auto target = back_end<Descriptor*, int>(slot, __func__);
    if (target == nullptr) {
        return ZEB_DFTI_INTERNAL_ERROR;
    }
    VariadicArguments rest;
    va_start(rest.list, parameter);
    switch (parameter_of(parameter).set) {
    // NOLINTNEXTLINE(bugprone-branch-clone): the cases differ in the type that va_arg fetches
    case Set::int32:
        return target(descriptor, parameter, va_arg(rest.list, std::int32_t));
    case Set::word:
        return target(descriptor, parameter, va_arg(rest.list, zeb_word));
    case Set::real:
        return target(descriptor, parameter, va_arg(rest.list, double));
    default:
        return ZEB_DFTI_INCONSISTENT_PARAMETERS;
    }
}
