// Plan records as a back end sees them: words at fixed places.
#include "tests/fft/fake_back_end.h"

#include <set>

namespace zeb::test {
namespace {

using PlanWords = std::array<Word, 11>;
constexpr std::size_t destroy_field = 9;

PlanWords* new_plan() {
    return reinterpret_cast<PlanWords*>(fftw3_zeb.new_plan());
}

void destroy(PlanWords* record, Word function) {
    reinterpret_cast<void (*)(PlanWords*)>(function)(record);
}

// What has been allocated and not yet freed.
std::set<void*> blocks;

void serve_memory() {
    serve(
        "fftw_malloc", +[](std::size_t size) {
            return *blocks.insert(std::memset(std::malloc(size), 0xee, size)).first;
        });
    serve(
        "fftw_free", +[](void* block) {
            ASSERT_EQ(blocks.erase(block), 1);
            std::free(block);
        });
}

using Releases = std::vector<std::pair<std::string, Word>>;

Releases releases_by(PlanWords* record) {
    take_calls();
    destroy(record, record->at(destroy_field));
    Releases releases;
    for (const Call& call : take_calls()) {
        releases.emplace_back(call.name, call.frame.position(1));
    }
    return releases;
}

TEST(PlanRecord, StartsZeroedAndReleasesOnlyWhatItHolds) {
    Scenario().check([] {
        serve_memory();
        PlanWords* record = new_plan();
        EXPECT_EQ(only_call("fftw_malloc").frame.position(1), 88);
        const Word delete_plan = record->at(destroy_field);
        EXPECT_EQ(*record, (PlanWords{0, 0, 0, 0, 0, 0, 0, 0, 0, delete_plan, 0}));

        const Word buffer = record->at(6) = word(fftw_malloc(8));
        const Releases expected{{"fftw_free", buffer}, {"fftw_free", word(record)}};
        EXPECT_EQ(releases_by(record), expected);
        EXPECT_TRUE(blocks.empty());

        destroy(nullptr, delete_plan);
        EXPECT_TRUE(take_calls().empty());
    });
}

TEST(PlanRecord, ReleasesEverythingInOrderEvenIfTheDescriptorRefuses) {
    Scenario().check([] {
        serve_memory();
        PlanWords* record = new_plan();
        for (const int field : {0, 1, 2, 3, 4, 8, 10}) {
            record->at(field) = 0x40;
        }
        for (const int field : {5, 6, 7}) {
            record->at(field) = word(fftw_malloc(8));
        }
        const Releases expected{{"fftw_free", record->at(7)},
                                {"fftw_free", record->at(6)},
                                {"fftw_free", record->at(5)},
                                {"DftiFreeDescriptor", word(record)},
                                {"fftw_free", word(record)}};
        EXPECT_EQ(releases_by(record), expected);
        EXPECT_TRUE(blocks.empty());
    });
}

TEST(PlanRecord, IsNullWithoutMemory) {
    Scenario().check([] {
        serve(
            "fftw_malloc", +[](std::size_t) -> void* { return nullptr; });
        EXPECT_EQ(new_plan(), nullptr);
        only_call("fftw_malloc");
    });
}

TEST(FftwData, HoldsItsValuesFromTheStart) {
    const auto words = std::bit_cast<std::array<Word, 5>>(fftw3_zeb);
    EXPECT_EQ(words, (std::array<Word, 5>{high_bit, 0, 1, word(fftw3_zeb.new_plan), 64}));
    for (const char* version : {fftw_version, fftwf_version}) {
        EXPECT_STREQ(version, "FFTW 3.3.4 wrappers to Quorv(R) ZEB");
    }
    for (const char* text : {fftw_cc, fftwf_cc, fftw_codelet_optim, fftwf_codelet_optim}) {
        EXPECT_STREQ(text, "");
    }
}

} // namespace
} // namespace zeb::test
