#include "tests/support/catalogs.h"

#include "generator/catalog.h"

namespace zeb::test {

const std::vector<generator::Family>& families() {
    static const std::vector<generator::Family> all = generator::read_catalogs({CATALOGS});
    return all;
}

} // namespace zeb::test
