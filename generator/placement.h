// Where the x86-64 System V calling convention puts each argument.
#pragma once

#include "generator/model.h"

#include <vector>

namespace zeb::generator {

enum class Area { integer_registers, floating_registers, stack };

// The argument takes `words_of(kind)` consecutive registers or stack words from `index` on.
struct Place {
    Area area;
    int index;
};

// Places one argument list, an argument at a time.
class Placement {
public:
    Place add(Kind kind);
    int stack_words() const { return stack_words_; }

private:
    int integer_registers_ = 0;
    int floating_registers_ = 0;
    int stack_words_ = 0;
};

bool is_floating(Kind kind);
int words_of(Kind kind);

} // namespace zeb::generator
