#include "generator/writers.h"

#include <set>

namespace zeb::generator {
namespace {

std::string list_exports(const std::vector<Family>& families, const char* before,
                         const char* after) {
    std::string list;
    for (const Family& family : families) {
        for (const Export& exported : family.exports) {
            for (const std::string& name : exported.names) {
                list.append(before).append(name).append(after);
            }
        }
    }
    return list;
}

} // namespace

std::string write_version_script(const std::vector<Family>& families) {
    return "{\nglobal:\n" + list_exports(families, "    ", ";\n") + "local: *;\n};\n";
}

std::string write_exported_symbols(const std::vector<Family>& families) {
    return list_exports(families, "_", "\n");
}

std::string write_loaded_names(const std::vector<Family>& families) {
    std::set<std::string> names;
    for (const Family& family : families) {
        for (const Export& exported : family.exports) {
            names.insert(exported.loaded_name);
        }
    }
    names.erase("");
    std::string list;
    for (const std::string& name : names) {
        list += "LOADED_NAME(" + name + ")\n";
    }
    return list;
}

} // namespace zeb::generator
