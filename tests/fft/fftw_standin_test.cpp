// The FFTW3 interface on the stand-in back end, where FFTW itself computes.
#include "tests/support/catalogs.h"
#include "tests/support/standin.h"

#include <dlfcn.h>
#include <zeb_core.h>
#include <zeb_fft.h>

namespace zeb::test {
namespace {

using generator::Export;

Outcome run_on_standin(const std::string& program, const std::string& layer) {
    Scenario scenario;
    return use_standin(scenario)
        .set("ZEB_INTERFACE_LAYER", layer)
        .run_program({PROGRAM_FOLDER "/" + program});
}

TEST(FftwOnStandin, ACProgramWrittenForFftwMatchesTheDirectSum) {
    const Outcome expected{
        0, "FFTW 3.3.4 wrappers to Quorv(R) ZEB\nthreads 1\ncomplex 1\nreal 1\nhartley 1\n", ""};
    for (const char* program : {"fftw_c_DOUBLE", "fftw_c_SINGLE"}) {
        for (const char* layer : {"LP64", "ILP64"}) {
            EXPECT_EQ(run_on_standin(program, layer), expected) << program << ' ' << layer;
        }
    }
}

TEST(FftwOnStandin, AFortranProgramWrittenForFftwMatchesTheDirectSum) {
    const Outcome expected{
        0, "threads T\ncomplex T\nreal T\nsplit T\nhartley T\nwisdom T\nno plan T\n", ""};
    for (const std::string program : {"fftw_fortran_DOUBLE_", "fftw_fortran_SINGLE_"}) {
        for (const char* layer : {"LP64", "ILP64"}) {
            EXPECT_EQ(run_on_standin(program + layer, layer), expected) << program << layer;
        }
    }
}

std::vector<const Export*> stubs_with(const std::string& part_of_name) {
    std::vector<const Export*> stubs;
    for (const generator::Family& family : families()) {
        for (const Export& stub : family.exports) {
            if (stub.loaded_name.find(part_of_name) != std::string::npos) {
                stubs.push_back(&stub);
            }
        }
    }
    return stubs;
}

TEST(FftwOnStandin, EveryFftwNameIsServedAndDftiIsNot) {
    EXPECT_EQ(stubs_with("fftw").size(), 216);
    for (const char* layer : {"LP64", "ILP64"}) {
        Scenario scenario;
        const Outcome outcome = use_standin(scenario).set("ZEB_INTERFACE_LAYER", layer).run([] {
            for (const Export* stub : stubs_with("fftw")) {
                zeb_sdl_lock();
                zeb_sdl_load_function(stub->loaded_name.c_str());
                zeb_sdl_unlock();
            }
            DftiCommitDescriptor(nullptr);
        });
        EXPECT_EQ(outcome, (Outcome{2, no_function("DftiCommitDescriptor"), ""}));
    }
    Scenario scenario;
    EXPECT_EQ(use_standin(scenario).run([] { DftiCommitDescriptorDM(nullptr); }),
              (Outcome{2, cannot_load("libzeb_cdft_core.dylib"), ""}));
}

// By parameter name. The two ranks differ, so that each array's length shows.
const std::map<std::string, std::vector<int>> planner_arguments{
    {"rank", {2}},
    {"n", {4, 6}},
    {"n0", {4}},
    {"n1", {6}},
    {"n2", {5}},
    {"is", {1, 7}},
    {"os", {1, 9}},
    {"howmany_rank", {3}},
    {"howmany_n", {2, 3, 5}},
    {"howmany_is", {61, 131, 401}},
    {"howmany_os", {67, 137, 419}},
    {"howmany", {3}},
    {"inembed", {7, 8}},
    {"onembed", {9, 10}},
    {"istride", {2}},
    {"ostride", {3}},
    {"idist", {200}},
    {"odist", {300}},
    {"kind", {FFTW_REDFT10, FFTW_RODFT01}},
    {"kind0", {FFTW_R2HC}},
    {"kind1", {FFTW_REDFT11}},
    {"kind2", {FFTW_DHT}},
    {"sign", {FFTW_BACKWARD}},
    {"flags", {FFTW_ESTIMATE | FFTW_UNALIGNED}},
};

// A printed plan shows its lengths, strides and kinds.
template <class Integer> void print_plan_of(const Export& planner) {
    static std::array<std::array<double, 8192>, 14> data;
    std::array<std::vector<Integer>, 14> integers;
    void* plan = nullptr;
    std::array<void*, 14> arguments{&plan};
    for (std::size_t i = 1; i < planner.prototype.parameters.size(); ++i) {
        arguments.at(i) = data.at(i).data();
        if (const auto& parameter = planner.prototype.parameters[i];
            parameter.type == "const zeb_int *") {
            const std::vector<int>& values = planner_arguments.at(parameter.name);
            integers[i].assign(values.begin(), values.end());
            integers[i].push_back(std::numeric_limits<Integer>::max()); // must not be read
            arguments[i] = integers[i].data();
        }
    }
    const auto routine = [](const std::string& name) {
        return reinterpret_cast<void (*)(...)>(dlsym(RTLD_DEFAULT, name.c_str()));
    };
    std::apply(routine(planner.name()), arguments);
    ASSERT_NE(plan, nullptr) << planner.name();
    std::printf("\n%s ", planner.name().c_str());
    const std::string prefix = planner.name().substr(0, 6);
    routine(prefix + "print_plan_")(&plan);
    routine(prefix + "destroy_plan_")(&plan);
}

template <class Integer> Outcome plans_under(const std::string& layer) {
    Scenario scenario;
    return use_standin(scenario).set("ZEB_INTERFACE_LAYER", layer).run([] {
        for (const char* prefix : {"dfftw_plan_", "sfftw_plan_"}) {
            for (const Export* stub : stubs_with(prefix)) {
                if (!stub->name().ends_with("nthreads_")) {
                    print_plan_of<Integer>(*stub);
                }
            }
        }
    });
}

TEST(FftwOnStandin, EveryFortranPlannerMakesTheSamePlanAtEitherIntegerWidth) {
    const Outcome narrow = plans_under<std::int32_t>("LP64");
    EXPECT_EQ(plans_under<std::int64_t>("ILP64"), narrow);
    EXPECT_EQ(narrow.status, 0);
    EXPECT_NE(narrow.out.find("sfftw_plan_guru_r2r_ ("), std::string::npos);
}

} // namespace
} // namespace zeb::test
