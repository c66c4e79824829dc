// A DFTI and cluster back end that transforms nothing. It shares no layout with the library: its
// records are bytes, with the fields at the offsets that a real back end has them.
#pragma once

#include "tests/support/scenario.h"

#include <bit>
#include <cstring>
#include <zeb_core.h>
#include <zeb_fft.h>

namespace zeb::test {

using Words = std::vector<Word>;

// Every byte that is not put is 0xee, so that a read at a wrong offset finds nothing plausible.
template <std::size_t size> struct alignas(8) Record {
    Record() { bytes.fill(0xee); }

    template <class Field> Record& put(std::size_t offset, Field field) {
        std::memcpy(&bytes.at(offset), &field, sizeof field);
        return *this;
    }

    std::array<unsigned char, size> bytes;
};

class FakeDescriptor : Record<768> {
public:
    FakeDescriptor() { magic(0x00544644).put(144, word(&function_table_)); }
    FakeDescriptor(const FakeDescriptor&) = delete;
    FakeDescriptor& operator=(const FakeDescriptor&) = delete;

    zeb_dfti_descriptor* handle() { return reinterpret_cast<zeb_dfti_descriptor*>(bytes.data()); }

    FakeDescriptor& magic(std::uint32_t value) {
        put(48, value);
        return *this;
    }
    void data_argument_count(std::int32_t value) { put(40, value); }
    void parameter_17_value(std::int32_t value) { put(236, value); }
    void flags(std::uint32_t value) { put(764, value); }
    void table_function(void (*function)(void* descriptor, void* value, int parameter)) {
        function_table_.put(72, function);
    }

private:
    Record<80> function_table_;
};

inline void serve_mpi_wrappers(zeb_word (*convert_communicator)(const zeb_word*)) {
    static Record<488> table;
    table.put(480, convert_communicator);
    serve(
        "zeb_serv_get_mpi_wrappers", +[] { return &table; });
}

// What a call that no fake serves returns: whole, and as a DFTI front widens its negative low half.
inline const auto whole_status = static_cast<zeb_dfti_status>(zeb_recorded_results.rax);
inline const zeb_dfti_status widened_status = static_cast<std::int32_t>(zeb_recorded_results.rax);

constexpr Word high_bit = Word{1} << 32;

// The first arguments of a call, which are in registers.
inline Words arguments(const Call& call, int count) {
    return {call.frame.integer.begin(), call.frame.integer.begin() + count};
}

inline Call only_call(const std::string& name) {
    const std::vector<Call> calls = take_calls();
    EXPECT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.at(0).name, name);
    return calls.at(0);
}

// A variadic callee saves the floating registers only if al says that some are in use.
inline void expect_variadic_double(const Call& call, double value) {
    EXPECT_EQ(call.frame.floating[0], std::bit_cast<Word>(value));
    EXPECT_EQ(call.frame.rax & 0xff, 1);
}

} // namespace zeb::test
