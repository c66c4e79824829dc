// What the catalogs say, with every rule applied: the input of all the writers.
#pragma once

#include "core/request.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zeb::generator {

// How a value travels. This is all that a stub needs to know of a type.
enum class Kind {
    none,
    int8,
    int16,
    int32,
    int64,
    layer_integer, // 32 bits under LP64, 64 under ILP64
    pointer,
    float32,
    float64,
    complex64,
    complex128,
    record12, // three 32-bit words
};

struct Parameter {
    std::string type;
    std::string name;
    Kind kind = Kind::none;
    bool is_character = false;    // Fortran passes a hidden length for it
    bool is_optional = false;     // a null reference stands for 0
    bool always_by_value = false; // also in the spellings that take references
};

// The options of a rule; ARCHITECTURE.md says what each one means.
enum class Slot { own, shared, alias, per_layer };
enum class Forward { tail, call, written };
enum class Arguments { value, reference, read, read_first };
enum class Lengths { none, one, caller, widened, checked };

// An object that lives around the forward, made from one further argument.
struct Guard {
    std::string type;
    Parameter parameter;
};

struct Rule {
    std::string loads;
    Slot slot = Slot::own;
    Loader loader = Loader::ordinary;
    NullRule null_rule = NullRule::exit;
    Forward forward = Forward::tail;
    Arguments arguments = Arguments::value;
    Lengths lengths = Lengths::none;
    std::vector<std::int64_t> append;
    bool clear_arguments = false;
    bool clear_result = false;
    std::optional<Guard> guard;
};

struct Prototype {
    std::string name;
    std::string result_type;
    Kind result = Kind::none;
    std::vector<Parameter> parameters;
    bool is_variadic = false;
    std::optional<std::string> data_suffix; // set for a data object: "" or its "[]"
};

// One address in the library: a spelling, or several where they are aliases.
struct Export {
    std::vector<std::string> names;
    std::string loaded_name; // empty if nothing is loaded
    Prototype prototype;
    Rule rule;
    std::string comment; // for the header
    std::string origin;  // "file:line"

    const std::string& name() const { return names.front(); }
    std::string slot_symbol() const;
    // The stub's Request and its name, as a string literal for C++ and for the assembler.
    std::string request_literal() const;

    bool is_written() const { return rule.forward == Forward::written; }
    bool reads_references() const;
    // Whether the stub is generated C++ rather than assembly.
    bool converts() const;

    bool takes_by_reference(const Parameter& parameter) const;
    // The caller's hidden lengths, where the stub hands them on.
    std::vector<Parameter> forwarded_lengths() const;
    // Everything that the caller passes, in order.
    std::vector<Parameter> declared_parameters() const;
    // The words that the stub adds behind the caller's arguments.
    std::vector<std::int64_t> appended_words() const;
};

// The catalogs of one folder.
struct Family {
    std::string name;
    std::set<std::string> public_includes;
    std::set<std::string> stub_includes;
    std::vector<Export> exports;
};

} // namespace zeb::generator
