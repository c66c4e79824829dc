#include "tests/support/declarations.h"

#include "generator/text.h"
#include "tests/support/scenario.h"

#include <algorithm>
#include <regex>
#include <set>
#include <stdexcept>

namespace zeb::test {
namespace {

using Texts = std::vector<std::string>;

std::string output_of(Scenario& folder, Texts command, const Texts& options = {}) {
    command.insert(command.end(), options.begin(), options.end());
    const Outcome outcome = folder.run_program(command);
    if (outcome.status != 0) {
        throw std::runtime_error(generator::join(command, " ") + " failed:\n" + outcome.err);
    }
    return outcome.out;
}

std::string includes(const Texts& headers) {
    std::string text;
    for (const std::string& header : headers) {
        text += "#include <" + header + ">\n";
    }
    return text;
}

// gcc lists each function as "/* /usr/include/stdio.h:152:NC */ extern int remove (const char *);".
std::set<std::string> function_names(Scenario& folder, const Texts& headers, const Texts& options) {
    folder.write("names.c", includes(headers));
    output_of(folder, {"gcc", "-I", INCLUDE_DIR, "-fsyntax-only", "-aux-info", "names", "names.c"},
              options);
    const std::regex listed(R"(([^/]+):\d+:\w+ \*/ .*?(\w+) \((?!\*))");
    std::set<std::string> names;
    for (const std::string& line : generator::split(read_file(folder.path("names")), '\n')) {
        std::smatch match;
        if (std::regex_search(line, match, listed) && std::ranges::count(headers, match.str(1))) {
            names.insert(match.str(2));
        }
    }
    return names;
}

// One line for each name, such as "int (char const*)".
Texts function_types(Scenario& folder, const Texts& headers, const Texts& options,
                     const std::set<std::string>& names) {
    std::string program =
        includes(headers) + "#include <typeinfo>\nconst std::type_info* types[]{\n";
    for (const std::string& name : names) {
        program += "&typeid(" + name + "),\n";
    }
    folder.write("types.cpp", program + R"(};
        #include <cstdio>
        #include <cxxabi.h>
        int main() {
            for (auto* type : types) std::puts(abi::__cxa_demangle(type->name(), 0, 0, 0));
        })");
    output_of(folder, {"g++", "-I", INCLUDE_DIR, "-o", "types", "types.cpp"}, options);
    return generator::split(output_of(folder, {"./types"}), '\n');
}

Signature parse_signature(const std::string& type) {
    auto [result, list] = generator::cut(type, '(');
    list.pop_back();
    int depth = 0;
    for (char& c : list) {
        depth += static_cast<int>(c == '(') - static_cast<int>(c == ')');
        if (c == ',' && depth == 0) {
            c = '\n';
        }
    }
    return {result, generator::split(list, '\n')};
}

std::string difference(const Signature& ours, const Signature& theirs,
                       const Equivalences& equivalences) {
    if (ours.parameters.size() != theirs.parameters.size()) {
        return std::to_string(ours.parameters.size()) + " parameters, not " +
               std::to_string(theirs.parameters.size());
    }
    Texts found;
    const auto note = [&](const std::string& place, std::string our, std::string their) {
        for (const auto& [from, to] : equivalences) {
            our = generator::replace_all(our, from, to);
            their = generator::replace_all(their, from, to);
        }
        if (our != their) {
            found.push_back(place + ": " + our + ", not " + their);
        }
    };
    note("result", ours.result, theirs.result);
    for (std::size_t i = 0; i < ours.parameters.size(); ++i) {
        note("parameter " + std::to_string(i + 1), ours.parameters[i], theirs.parameters[i]);
    }
    return generator::join(found, "; ");
}

} // namespace

Declarations declarations_in(const Texts& headers, const Texts& options) {
    Scenario folder;
    folder.set("LD_PRELOAD", "");
    const std::set<std::string> names = function_names(folder, headers, options);
    const Texts types = function_types(folder, headers, options, names);
    Declarations declarations;
    for (std::size_t i = 0; const std::string& name : names) {
        declarations[name] = parse_signature(types.at(i++));
    }
    return declarations;
}

Comparison compare(const Declarations& ours, const Declarations& theirs,
                   const Equivalences& equivalences) {
    Comparison comparison;
    for (const auto& [name, signature] : ours) {
        if (!theirs.contains(name)) {
            continue;
        }
        ++comparison.common;
        if (auto text = difference(signature, theirs.at(name), equivalences); !text.empty()) {
            comparison.differences[name] = std::move(text);
        }
    }
    return comparison;
}

} // namespace zeb::test
