#include "tests/support/declarations.h"

#include "generator/text.h"
#include "tests/support/workshop.h"

#include <algorithm>
#include <regex>

namespace zeb::test {
namespace {

using Texts = std::vector<std::string>;

Texts with_options(Texts command, const Texts& options) {
    command.insert(command.end(), options.begin(), options.end());
    return command;
}

std::string includes(const Texts& headers) {
    std::string text;
    for (const std::string& header : headers) {
        text += "#include <" + header + ">\n";
    }
    return text;
}

// One line for each name, such as "int (char const*)".
Texts function_types(const Texts& headers, const Texts& options,
                     const std::set<std::string>& names) {
    Workshop folder;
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
    folder.output_of(with_options({"g++", "-I", INCLUDE_DIR, "-o", "types", "types.cpp"}, options));
    return generator::split(folder.output_of({"./types"}), '\n');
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

// gcc lists each function as "/* /usr/include/stdio.h:152:NC */ extern int remove (const char *);".
std::set<std::string> functions_in(const Texts& headers, const Texts& options) {
    Workshop folder;
    folder.write("names.c", includes(headers));
    folder.output_of(with_options(
        {"gcc", "-I", INCLUDE_DIR, "-fsyntax-only", "-aux-info", "names", "names.c"}, options));
    const std::regex listed(R"(([^/]+):\d+:\w+ \*/ extern .*?(\w+) \((?!\*))");
    std::set<std::string> names;
    for (const std::string& line : generator::split(read_file(folder.path("names")), '\n')) {
        std::smatch match;
        if (std::regex_search(line, match, listed) && std::ranges::count(headers, match.str(1))) {
            names.insert(match.str(2));
        }
    }
    return names;
}

Declarations declarations_in(const Texts& headers, const Texts& options) {
    const std::set<std::string> names = functions_in(headers, options);
    const Texts types = function_types(headers, options, names);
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
