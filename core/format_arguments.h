// What a printf format takes from its variable arguments. A text from outside the library may
// stand for a built-in one only if it takes the same, as its caller passes those of the built-in.
#pragma once

#include "core/string_views.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace zeb {

// The type of one argument: the class of its conversion letter and the length modifier.
struct Argument {
    enum Class : std::uint8_t { signed_int, unsigned_int, floating, character, string, pointer };
    enum Length : std::uint8_t { none, hh, h, l, ll, j, z, t, L };

    Class type;
    Length length = none;

    bool operator==(const Argument&) const = default;
};

// The arguments of a format, in order. Not valid for a conversion that is incomplete, unknown,
// positional or %n (which writes through its argument), nor for more than `capacity` arguments.
struct Arguments {
    static constexpr std::size_t capacity = 16;

    std::array<Argument, capacity> taken{};
    std::size_t count = 0;
    bool valid = true;

    constexpr void take(Argument argument) {
        valid = valid && count < capacity;
        if (valid) {
            taken[count++] = argument;
        }
    }
    bool operator==(const Arguments&) const = default;
};

namespace scan {

constexpr std::array<std::pair<std::string_view, Argument::Length>, 8> lengths{{
    {"hh", Argument::hh},
    {"h", Argument::h},
    {"ll", Argument::ll},
    {"l", Argument::l},
    {"j", Argument::j},
    {"z", Argument::z},
    {"t", Argument::t},
    {"L", Argument::L},
}};

constexpr std::array<std::pair<std::string_view, Argument::Class>, 6> conversions{{
    {"di", Argument::signed_int},
    {"ouxX", Argument::unsigned_int},
    {"fFeEgGaA", Argument::floating},
    {"c", Argument::character},
    {"s", Argument::string},
    {"p", Argument::pointer},
}};

// Drops the leading characters that are in `set`.
constexpr void skip(std::string_view& rest, std::string_view set) {
    rest.remove_prefix(std::min(rest.find_first_not_of(set), rest.size()));
}

// A width or a precision: digits, or a `*` that takes an int.
constexpr void read_number(std::string_view& rest, Arguments& arguments) {
    if (rest.starts_with('*')) {
        rest.remove_prefix(1);
        arguments.take({Argument::signed_int});
    } else {
        skip(rest, "0123456789");
    }
}

constexpr Argument::Length read_length(std::string_view& rest) {
    for (const auto& [spelling, length] : lengths) {
        if (starts_with(rest, spelling)) {
            rest.remove_prefix(spelling.size());
            return length;
        }
    }
    return Argument::none;
}

// The conversion after its '%', up to its letter, which it drops.
constexpr void read_conversion(std::string_view& rest, Arguments& arguments) {
    skip(rest, "-+ #0'");
    read_number(rest, arguments);
    if (rest.starts_with('.')) {
        rest.remove_prefix(1);
        read_number(rest, arguments);
    }
    const Argument::Length length = read_length(rest);
    for (const auto& [letters, type] : conversions) {
        if (!rest.empty() && letters.find(rest.front()) != std::string_view::npos) {
            rest.remove_prefix(1);
            // A double is a double with or without 'l'.
            arguments.take({type, type == Argument::floating && length == Argument::l
                                      ? Argument::none
                                      : length});
            return;
        }
    }
    arguments.valid = false;
}

} // namespace scan

constexpr Arguments arguments_of(std::string_view text) {
    Arguments arguments;
    for (std::size_t percent = text.find('%'); arguments.valid && percent != text.npos;
         percent = text.find('%')) {
        text.remove_prefix(percent + 1);
        if (text.starts_with('%')) {
            text.remove_prefix(1);
        } else {
            scan::read_conversion(text, arguments);
        }
    }
    return arguments;
}

// True if `text` may be formatted with the arguments of `model`.
constexpr bool takes_same_arguments(std::string_view text, std::string_view model) {
    const Arguments taken = arguments_of(text);
    return taken.valid && taken == arguments_of(model);
}

} // namespace zeb
