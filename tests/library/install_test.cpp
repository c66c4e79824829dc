#include "tests/support/workshop.h"

namespace zeb::test {
namespace {

const std::string example = SOURCE_DIR "/examples/first.c";
const std::string consumer = SOURCE_DIR "/tests/library/consumer";

void expect_runs_on_moved_tree(Workshop& workshop, const std::string& program) {
    EXPECT_TRUE(workshop.output_of({program}).ends_with("10 0 -2 2 -2 0  (correct)\n"));
    // So it was not the build tree that answered.
    workshop.move("moved/lib/libzeb_core.dylib", "aside");
    EXPECT_EQ(workshop.run_program({program}), (Outcome{2, cannot_load("libzeb_core.dylib"), ""}));
    workshop.move("aside", "moved/lib/libzeb_core.dylib");
}

TEST(Install, AMovedTreeServesCMakeAndPkgConfig) {
    Workshop workshop;
    workshop.output_of({"cmake", "--install", BUILD_DIR, "--prefix", workshop.path("installed")});
    workshop.move("installed", "moved");

    workshop.output_of({"cmake", "-G", "Ninja", "-S", consumer, "-B", "consumer",
                        "-DEXAMPLE=" + example,
                        "-DCMAKE_PREFIX_PATH=" + workshop.path("moved").string()});
    workshop.output_of({"cmake", "--build", "consumer"});
    expect_runs_on_moved_tree(workshop, "consumer/example");

    workshop.set("PKG_CONFIG_PATH", workshop.path("moved/lib/pkgconfig")).set("EXAMPLE", example);
    workshop.output_of({"sh", "-c",
                        "cc \"$EXAMPLE\" $(pkg-config --cflags --libs zeb) "
                        "-Wl,-rpath,$(pkg-config --variable=libdir zeb)"});
    expect_runs_on_moved_tree(workshop, "./a.out");
}

} // namespace
} // namespace zeb::test
