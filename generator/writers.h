// Each writer returns the text of one generated file.
#pragma once

#include "generator/model.h"

#include <string>
#include <vector>

namespace zeb::generator {

// The family's slots, and its stubs that pass on or append.
std::string write_assembly(const Family& family);
// The family's stubs that convert.
std::string write_converters(const Family& family);

std::string header_name(const Family& family);
std::string write_header(const Family& family);
std::string write_umbrella_header(const std::vector<Family>& families);

// The exported names as the linkers of ELF and of Mach-O take them.
std::string write_version_script(const std::vector<Family>& families);
std::string write_exported_symbols(const std::vector<Family>& families);
// What a back end is asked for: LOADED_NAME(name), a line each.
std::string write_loaded_names(const std::vector<Family>& families);

} // namespace zeb::generator
