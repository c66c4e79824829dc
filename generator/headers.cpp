#include "generator/text.h"
#include "generator/writers.h"

#include <sstream>

namespace zeb::generator {
namespace {

std::string declarator(const std::string& type, const std::string& name) {
    return type + (type.ends_with('*') ? "" : " ") + name;
}

std::string declaration(const Export& exported, const std::string& name) {
    const Prototype& prototype = exported.prototype;
    const std::string head = declarator(prototype.result_type, name);
    if (prototype.data_suffix) {
        return "extern " + head + *prototype.data_suffix + ';';
    }
    std::vector<std::string> parameters;
    for (const Parameter& parameter : exported.declared_parameters()) {
        parameters.push_back(declarator(parameter.type, parameter.name));
    }
    if (prototype.is_variadic) {
        parameters.emplace_back("...");
    }
    return head + '(' + (parameters.empty() ? "void" : join(parameters, ", ")) + ");";
}

std::string guarded(const std::string& file_name, const std::string& text) {
    const std::string guard = to_upper(replace_all(file_name, ".", "_"));
    return "#ifndef " + guard + "\n#define " + guard + "\n\n" + text + "\n#endif\n";
}

} // namespace

std::string header_name(const Family& family) {
    return "zeb_" + family.name + ".h";
}

std::string write_header(const Family& family) {
    std::ostringstream out;
    for (const std::string& header : family.public_includes) {
        out << "#include \"" << header << "\"\n";
    }
    out << "\nZEB_BEGIN_DECLARATIONS\n";
    std::string_view routine;
    for (const Export& exported : family.exports) {
        if (std::exchange(routine, exported.prototype.name) != exported.prototype.name) {
            out << '\n';
        }
        out << exported.comment;
        for (const std::string& name : exported.names) {
            out << declaration(exported, name) << '\n';
        }
    }
    out << "\nZEB_END_DECLARATIONS\n";
    return guarded(header_name(family), out.str());
}

std::string write_umbrella_header(const std::vector<Family>& families) {
    std::string includes;
    for (const Family& family : families) {
        includes += "#include \"" + header_name(family) + "\"\n";
    }
    return guarded("zeb.h", includes);
}

} // namespace zeb::generator
