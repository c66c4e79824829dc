// zeb_generate SOURCE_FOLDER INCLUDE_FOLDER CATALOG...
#include "generator/catalog.h"
#include "generator/writers.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace zeb::generator;

// An unchanged file keeps its time, so that one family's change rebuilds only that family.
void save(const fs::path& file, const std::string& text) {
    std::ostringstream old_text;
    old_text << std::ifstream(file).rdbuf();
    if (fs::exists(file) && old_text.view() == text) {
        return;
    }
    fs::create_directories(file.parent_path());
    if (!(std::ofstream(file) << text << std::flush)) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

void generate(const fs::path& folder, const fs::path& include_folder,
              const std::vector<Family>& families) {
    const std::string notice = "/* Generated from the catalogs. Do not edit. */\n";
    for (const Family& family : families) {
        save(folder / (family.name + "_stubs.S"), notice + write_assembly(family));
        save(folder / (family.name + "_converters.cpp"), notice + write_converters(family));
        save(include_folder / header_name(family), notice + write_header(family));
    }
    save(include_folder / "zeb.h", notice + write_umbrella_header(families));
    save(folder / "exports.map", write_version_script(families));
    save(folder / "exports.txt", write_exported_symbols(families));
    save(folder / "loaded_names.inc", write_loaded_names(families));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: zeb_generate SOURCE_FOLDER INCLUDE_FOLDER CATALOG...\n";
        return 2;
    }
    try {
        generate(argv[1], argv[2], read_catalogs({argv + 3, argv + argc}));
    } catch (const std::exception& fault) {
        std::cerr << fault.what() << '\n';
        return 1;
    }
    return 0;
}
