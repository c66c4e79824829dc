// A back end that is linked against the dispatch library, and makes a first call while it is
// being opened. It exports no loaded name.
#include <zeb_core.h>

namespace {

[[gnu::constructor]] void initialise() {
    if (zeb_serv_get_envmode_variable() == 0) {
        ZEB_Get_Max_Threads();
    }
}

} // namespace
