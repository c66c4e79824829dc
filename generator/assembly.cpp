// Every assembly stub is the same 31 bytes or less, and 4 more under control-flow protection:
//
//     dgemm_:  endbr64                   under control-flow protection only
//              movq slot(%rip), %r11
//              testq %r11, %r11
//              jz 2f
//     1:       jmp *%r11                 or, if the call needs adapting: jmp adapter
//     2:       leaq slot(%rip), %r10
//              call request              the first call: returns the target in r11
//              jmp 1b
//
// Stubs that ask the loader the same share a request, and stubs whose arguments have the same
// shape share an adapter. r10 and r11 are free, as no argument travels in them.
#include "core/string_limit.h"
#include "generator/placement.h"
#include "generator/text.h"
#include "generator/writers.h"

#include <array>
#include <map>
#include <sstream>

namespace zeb::generator {
namespace {

// Operands for an integer-class argument, where the target is going to find it.
struct Operand {
    std::string word;
    std::string low_half;
};

// `first_word` is the distance from rsp to the first stack argument.
Operand operand_of(Place place, int first_word) {
    static const std::array<Operand, 6> registers{{{"%rdi", "%edi"},
                                                   {"%rsi", "%esi"},
                                                   {"%rdx", "%edx"},
                                                   {"%rcx", "%ecx"},
                                                   {"%r8", "%r8d"},
                                                   {"%r9", "%r9d"}}};
    if (place.area == Area::integer_registers) {
        return registers.at(place.index);
    }
    const std::string address = std::to_string(first_word + 8 * place.index) + "(%rsp)";
    return {address, address};
}

// What happens between a stub and its target, which is in r11.
class Adapter {
public:
    explicit Adapter(const Export& stub)
        : stub_(stub),
          clears_result_(stub.rule.clear_result && stub.prototype.result == Kind::int32) {
        Placement placement;
        for (const Parameter& parameter : stub.declared_parameters()) {
            arguments_.emplace_back(placement.add(parameter.kind), parameter.kind);
        }
        caller_words_ = placement.stack_words();
        for (const std::int64_t word : stub.appended_words()) {
            appended_.emplace_back(placement.add(Kind::int64), word);
        }
        target_words_ = placement.stack_words();
        // A jump cannot enlarge the caller's stack area, and checked lengths may not be in it.
        has_frame_ = stub.rule.forward == Forward::call || target_words_ > caller_words_ ||
                     stub.rule.lengths == Lengths::checked || clears_result_;
    }

    // Empty if the stub can jump straight to its target.
    std::string code() {
        if (has_frame_) {
            open_frame();
        }
        adjust_arguments();
        adjust_lengths();
        if (has_frame_) {
            call_and_return();
        } else if (!out_.view().empty()) {
            out_ << "    jmp *%r11\n";
        }
        return out_.str();
    }

private:
    // The stack must be 16-byte aligned at the call, and the return address is on it already.
    int frame_words() const { return target_words_ | 1; }
    int first_word() const { return has_frame_ ? 0 : 8; }

    void push(const std::string& operand) {
        out_ << "    pushq " << operand << "\n    .cfi_adjust_cfa_offset 8\n";
    }

    //     caller's stack words
    //     return address
    //     padding                     if the words below are even in number
    //     appended words
    //     copy of the caller's words  <- rsp
    void open_frame() {
        if (frame_words() > target_words_) {
            push("%r11");
        }
        for (std::size_t i = appended_.size(); i-- > 0;) {
            if (const auto& [place, word] = appended_[i]; place.area == Area::stack) {
                push("$" + std::to_string(word));
            }
        }
        // Each push moves rsp down a word, which brings the next word to the same distance.
        for (int i = 0; i < caller_words_; ++i) {
            push(std::to_string(8 * frame_words()) + "(%rsp)");
        }
    }

    void adjust_arguments() {
        for (const auto& [place, kind] : arguments_) {
            if (place.area == Area::stack && (kind == Kind::int8 || kind == Kind::int16)) {
                const std::string half = operand_of(place, first_word()).low_half;
                out_ << (kind == Kind::int8 ? "    movsbl " : "    movswl ") << half << ", %r10d\n"
                     << "    movl %r10d, " << half << '\n';
            } else if (place.area == Area::integer_registers && kind == Kind::int32 &&
                       stub_.rule.clear_arguments) {
                const std::string half = operand_of(place, first_word()).low_half;
                out_ << "    movl " << half << ", " << half << '\n';
            }
        }
        for (const auto& [place, word] : appended_) {
            if (place.area == Area::integer_registers) {
                out_ << "    movq $" << word << ", " << operand_of(place, first_word()).word
                     << '\n';
            }
        }
    }

    void adjust_lengths() {
        for (std::size_t i = stub_.prototype.parameters.size(); i < arguments_.size(); ++i) {
            const Operand length = operand_of(arguments_[i].first, first_word());
            if (stub_.rule.lengths == Lengths::widened) {
                out_ << "    movslq " << length.low_half << ", %r10\n"
                     << "    movq %r10, " << length.word << '\n';
            } else if (stub_.rule.lengths == Lengths::checked) {
                check_length(length);
            }
        }
    }

    // A C caller may have passed no length at all: one that is not from 1 to the longest string
    // that the library reads becomes 1. Only the low half counts, as for a widened length.
    void check_length(const Operand& length) {
        out_ << "    movl " << length.low_half << ", %r10d\n"
             << "    decl %r10d\n"
             << "    cmpl $" << string_limit << ", %r10d\n"
             << "    jb 1f\n"
             << "    xorl %r10d, %r10d\n"
             << "1:  incl %r10d\n"
             << "    movq %r10, " << length.word << '\n';
    }

    void call_and_return() {
        out_ << "    call *%r11\n"
             << (clears_result_ ? "    movl %eax, %eax\n" : "") //
             << "    addq $" << 8 * frame_words() << ", %rsp\n"
             << "    .cfi_def_cfa_offset 8\n"
             << "    ret\n";
    }

    const Export& stub_;
    bool clears_result_;
    bool has_frame_ = false;
    int caller_words_ = 0;
    int target_words_ = 0;
    std::vector<std::pair<Place, Kind>> arguments_;
    std::vector<std::pair<Place, std::int64_t>> appended_;
    std::ostringstream out_;
};

// Gives equal texts one number.
class Pool {
public:
    std::size_t number(const std::string& text) {
        return numbers_.emplace(text, numbers_.size()).first->second;
    }
    const std::map<std::string, std::size_t>& texts() const { return numbers_; }

private:
    std::map<std::string, std::size_t> numbers_;
};

void write_function(std::ostream& out, const Export& function, const std::string& code) {
    out << "    .p2align 5\n";
    for (const std::string& name : function.names) {
        out << "EXPORTED_FUNCTION(" << name << ")\n";
    }
    out << "    BRANCH_TARGET\n" << code;
    for (const std::string& name : function.names) {
        out << "END_FUNCTION(" << name << ")\n";
    }
}

std::string stub_code(const Export& stub, Pool& adapters, Pool& requests) {
    const std::string slot = "SYMBOL(" + stub.slot_symbol() + ")(%rip)";
    const std::string adapter = Adapter(stub).code();
    std::ostringstream out;
    out << "    movq " << slot << ", %r11\n"
        << "    testq %r11, %r11\n"
        << "    jz 2f\n";
    if (adapter.empty()) {
        out << "1:  jmp *%r11\n";
    } else {
        out << "1:  jmp SYMBOL(zeb_adapter_" << adapters.number(adapter) << ")\n";
    }
    out << "2:  leaq " << slot << ", %r10\n"
        << "    call LOCAL(request_" << requests.number(stub.request_literal()) << ")\n"
        << "    jmp 1b\n";
    return out.str();
}

void write_slots(std::ostream& out, const Family& family) {
    std::set<std::string> written;
    for (const Export& stub : family.exports) {
        if (!stub.is_written() && written.insert(stub.slot_symbol()).second) {
            out << "HIDDEN_ZEROS(" << stub.slot_symbol() << ", "
                << (stub.rule.slot == Slot::per_layer ? 16 : 8) << ")\n";
        }
    }
}

} // namespace

std::string write_assembly(const Family& family) {
    std::ostringstream out;
    Pool adapters;
    Pool requests;
    // Stubs and requests never move rsp, so one unwind entry describes them all.
    out << "#include \"core/platform/assembly.h\"\n\n    .text\n    .cfi_startproc\n";
    for (const Export& function : family.exports) {
        if (!function.is_written() && !function.converts()) {
            write_function(out, function, stub_code(function, adapters, requests));
        } else if (function.is_written() && function.rule.slot == Slot::alias) {
            // C++ has no portable way to give one function several names.
            write_function(out, function, "    jmp SYMBOL(" + function.prototype.name + "_body)\n");
        }
    }
    for (const auto& [request, number] : requests.texts()) {
        out << "LOCAL(request_" << number << "):\n"
            << "    leaq LOCAL(request_data_" << number << ")(%rip), %r11\n"
            << "    jmp SYMBOL(zeb_first_call)\n";
    }
    out << "    ud2\n    .cfi_endproc\n";

    for (const auto& [code, number] : adapters.texts()) {
        out << "    .p2align 6\nSYMBOL(zeb_adapter_" << number << "):\n    .cfi_startproc\n"
            << code << "    .cfi_endproc\n";
    }
    out << "READ_ONLY_SECTION\n";
    for (const auto& [request, number] : requests.texts()) {
        out << "LOCAL(request_data_" << number << "):\n    .asciz " << request << '\n';
    }
    write_slots(out, family);
    out << "NO_EXECUTABLE_STACK\n";
    return out.str();
}

} // namespace zeb::generator
