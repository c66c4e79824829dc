// Reads a rule's options and applies them to a routine. A fault is thrown as std::invalid_argument.
#pragma once

#include "generator/model.h"
#include "generator/prototype.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace zeb::generator {

// "loads {NAME}, slot shared, lengths one"
Rule parse_rule(const std::string& options, const Types& types);

// The exports that the spelling patterns give the routine under the rule.
std::vector<Export> apply_rule(const Rule& rule, const std::vector<std::string>& patterns,
                               const Prototype& prototype);

template <class Value>
const Value& look_up(const std::map<std::string, Value>& map, const std::string& name,
                     const std::string& what) {
    const auto found = map.find(name);
    if (found == map.end()) {
        throw std::invalid_argument("unknown " + what + " '" + name + "'");
    }
    return found->second;
}

} // namespace zeb::generator
