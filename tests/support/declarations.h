// What a header declares, as the compiler sees it, to hold our headers against the open ones.
// A test program that uses this links zeb_test_declarations.
//
//     const auto result = compare(declarations_in({"zeb_cblas.h"}), declarations_in({"cblas.h"}));
//     EXPECT_EQ(result.common, 148);
//     EXPECT_EQ(result.differences, Differences{});
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace zeb::test {

// Types are free of typedefs and written as the demangler writes them: "char const*",
// "unsigned long", "double _Complex", "double (*) [2]", "int (*)(float const*)", "...".
struct Signature {
    std::string result;
    std::vector<std::string> parameters;
};
using Declarations = std::map<std::string, Signature>;

// The functions of these headers themselves, not of those that they include. The options are the
// compiler's, such as "-DZEB_ILP64". Throws if the headers do not compile, as C or as C++.
std::set<std::string> functions_in(const std::vector<std::string>& headers,
                                   const std::vector<std::string>& options = {});
Declarations declarations_in(const std::vector<std::string>& headers,
                             const std::vector<std::string>& options = {});

// Each first text stands for the second wherever it occurs in a type, on either side.
using Equivalences = std::vector<std::pair<std::string, std::string>>;
// By function, ours first: "result: int, not void; parameter 2: float const*, not float*", or
// "5 parameters, not 6".
using Differences = std::map<std::string, std::string>;

struct Comparison {
    std::size_t common = 0; // how many functions both sides declare
    Differences differences;
};

Comparison compare(const Declarations& ours, const Declarations& theirs,
                   const Equivalences& equivalences = {});

} // namespace zeb::test
