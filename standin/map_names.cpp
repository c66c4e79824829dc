// zeb_map_names OUTPUT_FOLDER SYMBOLS DIFFERENT_INTERFACES CATALOG...
//
// Works out which loaded names an interface library serves, given the symbols that its written code
// and its archives define, and writes what the linker and complex_results.cpp need for it.
//
// The archives define the same names as libzeb_rt, so their inner calls could bind to our stubs and
// loop. Therefore a loaded name is a true alias, nothing else is exported, and every call is bound
// inside the library, except those of the few routines that programs replace by convention.
#include "generator/catalog.h"
#include "generator/text.h"

#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using namespace zeb::generator;

using Names = std::set<std::string>;

const std::vector<std::string> replaceable{"xerbla_", "ilaenv_", "ilaenv2stage_"};

struct Served {
    std::string symbol;
    Prototype prototype;
};
using ServedNames = std::map<std::string, Served>;

Names read_names(const fs::path& file) {
    std::ifstream in(file);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    Names names;
    for (std::string line; std::getline(in, line);) {
        names.insert(cut(line, '#').first);
    }
    names.erase("");
    return names;
}

// The names in a listing of `nm -P`, whose lines are "NAME TYPE VALUE SIZE". The line that heads
// each file's symbols holds the file's name, which no loaded name matches.
Names read_symbols(const fs::path& file) {
    Names symbols;
    for (const std::string& line : read_names(file)) {
        symbols.insert(cut(line, ' ').first);
    }
    return symbols;
}

void save(const fs::path& file, const std::string& text) {
    if (!(std::ofstream(file) << text << std::flush)) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

// A name in capitals is a Fortran routine's, which gfortran spells "dgemm_". A written
// "wide_" function takes the place of a routine whose integers are too narrow for the layer.
std::string symbol_for(const std::string& name, const Names& symbols) {
    if (symbols.contains("wide_" + name)) {
        return "wide_" + name;
    }
    return symbols.contains(name) || name != to_upper(name) ? name : to_lower(name) + '_';
}

ServedNames find_served(const std::vector<Family>& families, const Names& symbols,
                        const Names& different_interfaces) {
    ServedNames served;
    for (const Family& family : families) {
        for (const Export& exported : family.exports) {
            const std::string symbol = symbol_for(exported.loaded_name, symbols);
            if (!exported.loaded_name.empty() && symbols.contains(symbol)) {
                served.emplace(exported.loaded_name, Served{symbol, exported.prototype});
            }
        }
    }
    for (const std::string& name : different_interfaces) {
        if (served.erase(name) == 0) {
            throw std::runtime_error(name + " is listed as different, but is not on both sides");
        }
    }
    return served;
}

// The catalogs declare a complex function with a first parameter named `result`.
bool needs_adapter(const std::string& name, const Served& served) {
    const std::vector<Parameter>& parameters = served.prototype.parameters;
    return name != served.symbol && !parameters.empty() && parameters[0].name == "result" &&
           parameters[0].type.starts_with("zeb_complex");
}

std::string write_complex_functions(const ServedNames& names) {
    std::string lines;
    for (const auto& [name, served] : names) {
        if (!needs_adapter(name, served)) {
            continue;
        }
        const std::vector<Parameter>& parameters = served.prototype.parameters;
        std::vector<std::string> arguments;
        for (std::size_t i = 1; i < parameters.size(); ++i) {
            arguments.push_back(parameters[i].name);
        }
        lines +=
            "COMPLEX_FUNCTION(" +
            join({cut(parameters[0].type, '*').first, name, served.symbol,
                  "(void* " + join(arguments, ", void* ") + ')', '(' + join(arguments, ", ") + ')'},
                 ", ") +
            ")\n";
    }
    return lines;
}

std::string write_linker_script(const ServedNames& names) {
    std::string script = "EXTERN(" + join(replaceable, " ") + ")\n";
    std::vector<std::string> exported = replaceable;
    for (const auto& [name, served] : names) {
        exported.push_back(name);
        script += "EXTERN(" + served.symbol + ")\n";
        if (name != served.symbol && !needs_adapter(name, served)) {
            script += name + " = " + served.symbol + ";\n";
        }
    }
    return script + "VERSION { {\nglobal:\n" + join(exported, ";\n") + ";\nlocal: *;\n}; }\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: zeb_map_names OUTPUT_FOLDER SYMBOLS DIFFERENT_INTERFACES CATALOG...\n";
        return 2;
    }
    try {
        const fs::path folder = argv[1];
        const ServedNames served = find_served(read_catalogs({argv + 4, argv + argc}),
                                               read_symbols(argv[2]), read_names(argv[3]));
        save(folder / "names.ld", write_linker_script(served));
        save(folder / "replaceable.list", "{ " + join(replaceable, "; ") + "; };\n");
        save(folder / "complex_functions.inc", write_complex_functions(served));
    } catch (const std::exception& fault) {
        std::cerr << fault.what() << '\n';
        return 1;
    }
    return 0;
}
