// Calls every stub of the catalogs through the real loader, with distinct values in every position,
// and holds what arrives at the recording back end against what the stub's rule promises.
#include "core/string_limit.h"
#include "generator/placement.h"
#include "tests/support/catalogs.h"
#include "tests/support/guarded_page.h"
#include "tests/support/scenario.h"

#include <algorithm>
#include <dlfcn.h>
#include <random>
#include <set>

namespace zeb::test {
namespace {

using namespace generator;

constexpr Word whole = ~Word{0};
constexpr Word low_half = 0xffff'ffff;

// What the target must find in one argument. Only the masked bits are promised.
struct Expected {
    std::string name;
    Kind kind;
    std::array<Word, 2> words;
    std::array<Word, 2> masks{whole, whole};
};

Word& word_at(Frame& frame, Place place, int offset = 0) {
    const std::size_t index = place.index + offset;
    return place.area == Area::stack                ? frame.stack.at(index)
           : place.area == Area::floating_registers ? frame.floating.at(index)
                                                    : frame.integer.at(index);
}

std::size_t bytes_of(Kind kind, bool ilp64) {
    static const std::map<Kind, std::size_t> sizes{{Kind::int8, 1},      {Kind::int16, 2},
                                                   {Kind::int32, 4},     {Kind::float32, 4},
                                                   {Kind::record12, 12}, {Kind::complex128, 16}};
    if (kind == Kind::layer_integer && !ilp64) {
        return 4;
    }
    return sizes.contains(kind) ? sizes.at(kind) : 8;
}

Word sign_extended(Word word, std::size_t bytes) {
    const std::size_t spare = 64 - 8 * bytes;
    return static_cast<Word>(static_cast<std::int64_t>(word << spare) >> spare);
}

// One call of one stub: the caller's frame, and what the rule makes of it.
class Trial {
public:
    Trial(const Export& stub, bool ilp64, bool is_second_call)
        : stub_(stub), ilp64_(ilp64), is_second_call_(is_second_call) {
        static std::mt19937_64 random;
        std::ranges::generate(frame_.integer, std::ref(random));
        std::ranges::generate(frame_.floating, std::ref(random));
        std::ranges::generate(frame_.stack, std::ref(random));
        frame_.rax = random();

        for (const Parameter& parameter : stub.prototype.parameters) {
            const bool is_read = stub.reads_references() && stub.takes_by_reference(parameter);
            expected_.push_back(is_read ? pass_reference(parameter, {random(), random()})
                                        : pass_value(parameter));
        }
        if (stub.rule.guard) {
            pass_reference(stub.rule.guard->parameter, {random(), random()}); // also a fair value
        }
        for (const Parameter& length : stub.forwarded_lengths()) {
            expected_.push_back(pass_length(length));
        }
        for (const std::int64_t appended : stub.appended_words()) {
            expected_.push_back({"an appended word", Kind::int64, {static_cast<Word>(appended)}});
        }
    }

    void run() {
        Frame after = frame_;
        const Results results = invoke(stub_.name(), after);

        // A guard calls the back end too, before and after.
        const std::vector<Call> calls = take_calls();
        ASSERT_EQ(calls.size(), stub_.rule.guard ? 3 : 1);
        const Call& call = calls[calls.size() / 2];
        EXPECT_EQ(call.name, stub_.loaded_name);
        EXPECT_EQ(call.library, stub_.rule.loader == Loader::cluster_core ? "zeb_cdft_core"
                                : ilp64_                                  ? "zeb_quorv_ilp64"
                                                                          : "zeb_quorv_lp64");
        check_arguments(call.frame);
        check_stack(call.frame, after);
        check_results(results);
    }

private:
    Expected pass_value(const Parameter& parameter) {
        const Kind kind = stub_.takes_by_reference(parameter) ? Kind::pointer : parameter.kind;
        const Place place = caller_.add(kind);
        Expected expected{parameter.name, kind, {}};
        for (int i = 0; i < words_of(kind); ++i) {
            expected.words.at(i) = word_at(frame_, place, i);
        }
        Word& value = expected.words[0];
        const bool is_in_register = place.area == Area::integer_registers;
        if ((kind == Kind::int8 || kind == Kind::int16) && !is_in_register) {
            value = (value & ~low_half) | (sign_extended(value, bytes_of(kind, ilp64_)) & low_half);
        } else if ((kind == Kind::int32 && is_in_register && stub_.rule.clear_arguments) ||
                   (kind == Kind::layer_integer && !ilp64_ && stub_.rule.slot == Slot::per_layer)) {
            value &= low_half;
        } else if (kind == Kind::float32 && stub_.converts()) {
            expected.masks[0] = low_half;
        }
        return expected;
    }

    Expected pass_reference(const Parameter& parameter, std::array<Word, 2> value) {
        static std::array<GuardedPage, std::tuple_size_v<decltype(Frame::stack)>> pages;
        Word& reference = word_at(frame_, caller_.add(Kind::pointer));
        const Kind kind = parameter.kind;
        const std::size_t bytes = bytes_of(kind, ilp64_);
        reference = word(pages.at(expected_.size()).put(value.data(), bytes));
        if (parameter.is_optional && is_second_call_) {
            reference = 0;
            value = {};
        }
        Expected expected{parameter.name, kind, value};
        if (bytes < 8) {
            expected.words[0] = sign_extended(value[0], bytes);
            const bool fills_word =
                kind == Kind::layer_integer && stub_.rule.slot != Slot::per_layer;
            expected.masks[0] = fills_word ? whole : low_half;
        }
        expected.masks[1] = kind == Kind::record12 ? low_half : whole;
        return expected;
    }

    // A checked length is rubbish in the first call, and plausible in the second.
    Expected pass_length(const Parameter& length) {
        Word& passed = word_at(frame_, caller_.add(length.kind));
        if (stub_.rule.lengths == Lengths::widened) {
            return {length.name, length.kind, {sign_extended(passed, 4)}};
        }
        if (stub_.rule.lengths != Lengths::checked) {
            return {length.name, length.kind, {passed}, {stub_.converts() ? low_half : whole}};
        }
        const Word plausible = 2 + passed % (string_limit - 1);
        passed = is_second_call_ ? (passed & ~low_half) | plausible : passed | 2 * string_limit;
        return {length.name, length.kind, {is_second_call_ ? plausible : 1}};
    }

    void check_arguments(Frame arrived) const {
        Placement target;
        for (const Expected& expected : expected_) {
            const Place place = target.add(expected.kind);
            for (int i = 0; i < words_of(expected.kind); ++i) {
                const Word mask = expected.masks.at(i);
                EXPECT_EQ(word_at(arrived, place, i) & mask, expected.words.at(i) & mask)
                    << "in " << expected.name;
            }
        }
        if (!stub_.converts()) {
            EXPECT_EQ(arrived.rax, frame_.rax);
            EXPECT_EQ(arrived.floating, frame_.floating);
        }
    }

    void check_stack(const Frame& arrived, const Frame& after) const {
        EXPECT_EQ(arrived.stack_pointer % 16, 0);
        EXPECT_TRUE(std::equal(after.stack.begin() + caller_.stack_words(), after.stack.end(),
                               frame_.stack.begin() + caller_.stack_words()))
            << "the stub wrote behind the caller's arguments";
        if (stub_.converts()) {
            return;
        }
        const bool appends_to_stack = !stub_.appended_words().empty() && expected_.size() > 6;
        const bool needs_frame = stub_.rule.forward == Forward::call || appends_to_stack ||
                                 stub_.rule.lengths == Lengths::checked || clears_result();
        EXPECT_EQ(arrived.stack_pointer != after.stack_pointer, needs_frame);
    }

    // A converting stub returns only an integer or a pointer; the others pass on every result
    // register, not knowing which of them the routine fills.
    void check_results(const Results& results) const {
        if (stub_.rule.guard) {
            return;
        }
        const Results& returned = zeb_recorded_results;
        EXPECT_EQ(results.rax, returned.rax & (clears_result() ? low_half : whole));
        if (stub_.converts()) {
            return;
        }
        EXPECT_EQ(results.rdx, returned.rdx);
        EXPECT_EQ(results.xmm0, returned.xmm0);
        EXPECT_EQ(results.xmm1, returned.xmm1);
    }

    bool clears_result() const {
        return stub_.rule.clear_result && stub_.prototype.result == Kind::int32;
    }

    const Export& stub_;
    bool ilp64_;
    bool is_second_call_;
    Frame frame_{};
    Placement caller_;
    std::vector<Expected> expected_;
};

void check_stub(const Export& stub, bool ilp64, bool is_slot_empty) {
    SCOPED_TRACE(stub.name() + " at " + stub.origin);
    for (const std::string& alias : stub.names) {
        EXPECT_EQ(dlsym(RTLD_DEFAULT, alias.c_str()), dlsym(RTLD_DEFAULT, stub.name().c_str()));
    }
    Trial(stub, ilp64, false).run();
    EXPECT_EQ(std::ranges::count(take_requests(), stub.loaded_name), is_slot_empty ? 1 : 0);
    Trial(stub, ilp64, true).run();
    EXPECT_EQ(take_requests(), Names{});
}

// Where spellings share a slot only one of them makes the first call, so each gets its turn to
// begin: the turn rotates every routine's stubs.
std::vector<const Export*> stubs_in_order(std::size_t turn) {
    std::map<std::string, std::vector<const Export*>> routines;
    for (const Family& family : families()) {
        for (const Export& stub : family.exports) {
            if (!stub.is_written()) {
                routines[stub.slot_symbol()].push_back(&stub);
            }
        }
    }
    std::vector<const Export*> stubs;
    for (const auto& [slot, sharing] : routines) {
        if (turn < sharing.size()) {
            std::ranges::rotate_copy(sharing, sharing.begin() + static_cast<long>(turn),
                                     std::back_inserter(stubs));
        }
    }
    // A guard fills the slots of the stubs that it calls, so those must have been tried before.
    std::stable_partition(stubs.begin(), stubs.end(), [&](const Export* stub) {
        return std::ranges::none_of(routines.at(stub->slot_symbol()), [](const Export* twin) {
            return twin->rule.guard.has_value();
        });
    });
    return stubs;
}

void sweep(bool ilp64, std::size_t turn) {
    std::set<std::string> filled;
    for (const Export* stub : stubs_in_order(turn)) {
        check_stub(*stub, ilp64, filled.insert(stub->slot_symbol()).second);
        if (testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() >
            100) {
            FAIL() << "too many faults to go on";
        }
    }
}

void sweep_layer(const std::string& layer) {
    ASSERT_FALSE(stubs_in_order(0).empty());
    for (std::size_t turn = 0; !stubs_in_order(turn).empty(); ++turn) {
        Scenario().set("ZEB_INTERFACE_LAYER", layer).check([&] { sweep(layer == "ILP64", turn); });
    }
}

TEST(Sweep, EveryStubKeepsItsRuleUnderLP64) {
    sweep_layer("LP64");
}

TEST(Sweep, EveryStubKeepsItsRuleUnderILP64) {
    sweep_layer("ILP64");
}

} // namespace
} // namespace zeb::test
