// Reads catalogs. ARCHITECTURE.md describes their format.
#pragma once

#include "generator/model.h"

#include <filesystem>
#include <vector>

namespace zeb::generator {

// The catalogs of one folder make one family, named after that folder.
// Throws std::runtime_error with "file:line: fault".
std::vector<Family> read_catalogs(const std::vector<std::filesystem::path>& catalogs);

} // namespace zeb::generator
