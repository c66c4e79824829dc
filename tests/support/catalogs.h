// The project's catalogs, for tests that go through all of their routines.
#pragma once

#include "generator/model.h"

#include <vector>

namespace zeb::test {

const std::vector<generator::Family>& families();

} // namespace zeb::test
