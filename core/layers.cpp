#include "core/layers.h"

#include "core/bounds.h"
#include "core/own_exports.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <zeb_core.h>

namespace zeb {

constinit std::atomic<int> zeb_interface{unsettled};

namespace {

constinit std::atomic<int> zeb_threading{unsettled};

constexpr std::size_t longest_token = 32;
using Token = std::array<char, longest_token + 1>;

// The first word of the variable's first 32 characters, without the quotes around it. A program
// that runs with rights its user lacks reads no variable, and selects its layers with the setters.
Token read_token(const char* variable) {
    Token token{};
    const char* value = platform::is_secure_execution() ? nullptr : std::getenv(variable);
    const std::size_t length = std::min(zeb_serv_strnlen_s(value, string_limit), longest_token);
    if (length > 0) {
        const auto is_separator = [](char c) { return c == ' ' || c == '"' || c == '\''; };
        const char* first = std::find_if_not(value, value + length, is_separator);
        const char* last = std::find_if(first, value + length, is_separator);
        zeb_serv_memcpy_s(token.data(), longest_token, first, last - first);
    }
    return token;
}

int threading_code_from_environment() {
    const Token token = read_token("ZEB_THREADING_LAYER");
    const std::string_view word = token.data();
    if (word == "SEQUENTIAL" || word == "sequential" || word == "SEQ" || word == "seq") {
        return ZEB_THREADING_SEQUENTIAL;
    }
    return word == "PTK" || word == "ptk" ? ZEB_THREADING_PTK : ZEB_THREADING_OPENMP;
}

bool is_ilp64_word(std::string_view word) {
    return word == "ILP64" || word == "ilp64";
}

int interface_code_from_list() {
    Token token = read_token("ZEB_INTERFACE_LAYER");
    char* rest = nullptr;
    for (const char* piece = strtok_r(token.data(), ",", &rest); piece != nullptr;
         piece = strtok_r(nullptr, ",", &rest)) {
        if (is_ilp64_word(piece)) {
            return ZEB_INTERFACE_ILP64;
        }
    }
    return ZEB_INTERFACE_LP64;
}

int interface_code_from_whole_word() {
    const Token token = read_token("ZEB_INTERFACE_LAYER");
    return is_ilp64_word(token.data()) ? ZEB_INTERFACE_ILP64 : ZEB_INTERFACE_LP64;
}

// One atomic step, so that racing callers all learn the same code: the one in force.
int settle(std::atomic<int>& layer, int code) {
    int in_force = unsettled;
    return layer.compare_exchange_strong(in_force, code) ? code : in_force;
}

int settle_from(std::atomic<int>& layer, int (*environment)()) {
    const int in_force = layer;
    return in_force != unsettled ? in_force : settle(layer, environment());
}

// Both spellings of each setter answer through the by-value one of the copy that holds the layers.
int set_threading_layer(int code) {
    if (auto* holders = state_holders<int(int)>("ZEB_Set_Threading_Layer")) {
        return holders(code);
    }
    return settle(zeb_threading, code == 2 || code == 3 ? unsettled : code);
}

int set_interface_layer(int code) {
    if (auto* holders = state_holders<int(int)>("ZEB_Set_Interface_Layer")) {
        return holders(code);
    }
    return settle(zeb_interface, code < 0 || code > 3 ? unsettled : code);
}

} // namespace

int settle_interface_layer(Reading reading) {
    return settle_from(zeb_interface, reading == Reading::list ? interface_code_from_list
                                                               : interface_code_from_whole_word);
}

int settle_threading_layer() {
    const int code = settle_from(zeb_threading, threading_code_from_environment);
    if (code == ZEB_THREADING_SEQUENTIAL || code == ZEB_THREADING_PTK) {
        return code;
    }
    return zeb_threading = ZEB_THREADING_OPENMP;
}

} // namespace zeb

int ZEB_Set_Threading_Layer(int code) {
    return zeb::set_threading_layer(code);
}

int zeb_set_threading_layer(const int* code) {
    return zeb::set_threading_layer(*code);
}

int ZEB_Set_Interface_Layer(int code) {
    return zeb::set_interface_layer(code);
}

int zeb_set_interface_layer(const int* code) {
    return zeb::set_interface_layer(*code);
}

int zeb_determine_interface_layer() {
    if (auto* holders = zeb::state_holders<decltype(zeb_determine_interface_layer)>(__func__)) {
        return holders();
    }
    return zeb::settle_interface_layer(zeb::Reading::list);
}
