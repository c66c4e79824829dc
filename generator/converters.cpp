// A converting stub is C++, so that the compiler places the arguments. It knows its parameters
// only by how they travel, in the terms of core/conversion.h:
//
//     Word vdsqrt_(Address n, Address a, Address r) {
//         const Target target = target_of(zeb_shared_slot_vdSqrt, "\000\001vdSqrt");
//         const bool wide = is_ilp64();
//         return call(target, read_integer(n, wide), a, r);
//     }
#include "generator/text.h"
#include "generator/writers.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace zeb::generator {
namespace {

struct Carrier {
    std::string passed; // the type of the argument
    std::string stored; // the type behind a reference to it
};

const std::map<Kind, Carrier> carriers{
    {Kind::int8, {"Word", "std::int8_t"}},
    {Kind::int16, {"Word", "std::int16_t"}},
    {Kind::int32, {"Word", "std::uint32_t"}},
    {Kind::int64, {"Word", "Word"}},
    {Kind::layer_integer, {"Word", ""}},
    {Kind::pointer, {"Address", ""}},
    {Kind::float32, {"float", "float"}},
    {Kind::float64, {"double", "double"}},
    {Kind::complex64, {"zeb_complex8", "zeb_complex8"}},
    {Kind::complex128, {"zeb_complex16", "zeb_complex16"}},
    {Kind::record12, {"Record12", "Record12"}},
};

// The catalog's names could hide one of ours.
std::string variable(const Parameter& parameter) {
    return "arg_" + parameter.name;
}

// The expression for what the target receives.
std::string converted(const Export& stub, const Parameter& parameter) {
    std::string value = variable(parameter);
    const bool is_layer_integer = parameter.kind == Kind::layer_integer;
    if (stub.reads_references() && stub.takes_by_reference(parameter)) {
        const std::string read =
            is_layer_integer ? "read_integer(" + value + ", wide)"
                             : "read<" + carriers.at(parameter.kind).stored + ">(" + value + ")";
        value = parameter.is_optional ? value + " ? " + read + " : 0" : read;
    }
    if (is_layer_integer && stub.rule.slot == Slot::per_layer) {
        return "at_width(" + value + ", wide)";
    }
    return value;
}

std::string flag_of(const Export& stub) {
    return "layer_of_" + stub.prototype.name;
}

// The statement that learns the integer width, if the stub needs it.
std::string width_statement(const Export& stub) {
    if (stub.rule.slot == Slot::per_layer) {
        return "    const bool wide = " + flag_of(stub) + ".is_ilp64();\n";
    }
    const bool reads_integer = std::ranges::any_of(stub.prototype.parameters, [&](const auto& p) {
        return p.kind == Kind::layer_integer && stub.takes_by_reference(p);
    });
    return stub.reads_references() && reads_integer ? "    const bool wide = is_ilp64();\n" : "";
}

std::string target_statement(const Export& stub) {
    return "    const Target target = target_of(" + stub.slot_symbol() +
           (stub.rule.slot == Slot::per_layer ? "[wide], " : ", ") + stub.request_literal() +
           ");\n";
}

std::string body(const Export& stub) {
    std::string reads;
    std::vector<std::string> arguments{"target"};
    for (const Parameter& parameter : stub.prototype.parameters) {
        arguments.push_back(converted(stub, parameter));
        if (arguments.back() != variable(parameter)) {
            reads += "    const auto value_" + parameter.name + " = " + arguments.back() + ";\n";
            arguments.back() = "value_" + parameter.name;
        }
    }
    for (const Parameter& length : stub.forwarded_lengths()) {
        arguments.push_back("at_width(" + variable(length) + ", false)");
    }
    const std::string width = width_statement(stub);
    const std::string target = target_statement(stub);
    const std::string guard = stub.rule.guard ? "    const " + stub.rule.guard->type + " guard(" +
                                                    variable(stub.rule.guard->parameter) + ");\n"
                                              : "";
    const std::string call = "call(" + join(arguments, ", ") + ");\n";
    const std::string forward =
        stub.rule.guard ? "    " + call + "    return guard.leave();\n" : "    return " + call;
    if (stub.rule.arguments == Arguments::read_first || stub.rule.slot == Slot::per_layer) {
        return width + reads + target + guard + forward;
    }
    return target + guard + width + reads + forward;
}

std::string signature(const Export& stub) {
    std::vector<std::string> parameters;
    for (const Parameter& parameter : stub.declared_parameters()) {
        parameters.push_back(carriers.at(parameter.kind).passed + ' ' + variable(parameter));
    }
    return "ZEB_EXPORT Word " + stub.name() + '(' + join(parameters, ", ") + ')';
}

} // namespace

std::string write_converters(const Family& family) {
    std::set<std::string> state;
    std::ostringstream stubs;
    for (const Export& stub : family.exports) {
        if (!stub.converts()) {
            continue;
        }
        const bool is_per_layer = stub.rule.slot == Slot::per_layer;
        state.insert("ZEB_HIDDEN extern FunctionAddress " + stub.slot_symbol() +
                     (is_per_layer ? "[2];" : ";"));
        if (is_per_layer) {
            state.insert("static constinit InterfaceFlag " + flag_of(stub) + ';');
        }
        stubs << '\n' << signature(stub) << " {\n" << body(stub) << "}\n";
    }

    std::ostringstream out;
    out << "#include \"core/conversion.h\"\n";
    for (const std::string& header : family.stub_includes) {
        out << "#include \"" << header << "\"\n";
    }
    out << "\nnamespace zeb {\nextern \"C\" {\n\n";
    for (const std::string& declaration : state) {
        out << declaration << '\n';
    }
    out << stubs.view() << "\n}\n}\n";
    return out.str();
}

} // namespace zeb::generator
