// Reads the C prototypes of a catalog. A fault is thrown as std::invalid_argument.
#pragma once

#include "generator/model.h"

#include <map>
#include <string>

namespace zeb::generator {

// The types that may be passed or returned by value. Anything may stand behind a pointer.
using Types = std::map<std::string, Kind>;

// "const double *x", "optional zeb_int hint"
Parameter parse_parameter(const std::string& text, const Types& types);
// "double ddot(const zeb_int *n, ...)" or a data object, "const char fftw_cc[]"
Prototype parse_prototype(const std::string& text, const Types& types);

} // namespace zeb::generator
