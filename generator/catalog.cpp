#include "generator/catalog.h"

#include "generator/prototype.h"
#include "generator/rule.h"
#include "generator/text.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <stdexcept>

namespace zeb::generator {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, Kind> kinds{
    {"none", Kind::none},
    {"int8", Kind::int8},
    {"int16", Kind::int16},
    {"int32", Kind::int32},
    {"int64", Kind::int64},
    {"layer-integer", Kind::layer_integer},
    {"pointer", Kind::pointer},
    {"float32", Kind::float32},
    {"float64", Kind::float64},
    {"complex64", Kind::complex64},
    {"complex128", Kind::complex128},
    {"record12", Kind::record12},
};

// The patterns of one `spell` line with their options.
struct Spelling {
    std::vector<std::string> patterns;
    std::string options;
};

struct RuleText {
    std::string options;
    std::vector<Spelling> spellings;
};

// Reads one catalog with the files that it includes. Definitions last to the catalog's end.
class Reader {
public:
    explicit Reader(Family& family) : family_(family) {}

    void read(const fs::path& file) {
        std::ifstream in(file);
        if (!in) {
            throw std::invalid_argument("cannot read " + file.string());
        }
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const std::string origin = file.string() + ':' + std::to_string(number);
            try {
                read_line(trim(line), file.parent_path(), origin);
            } catch (const std::logic_error& fault) {
                throw std::runtime_error(origin + ": " + fault.what());
            }
        }
    }

private:
    void read_line(const std::string& whole, const fs::path& folder, const std::string& origin) {
        if (whole.starts_with("//")) {
            comment_ += whole + '\n';
            return;
        }
        const std::string line = cut(whole, '#').first;
        if (line.ends_with(';')) {
            add_routines(line.substr(0, line.size() - 1), origin);
        } else if (line.starts_with('[') && line.ends_with(']')) {
            begin_section(line.substr(1, line.size() - 2));
        } else if (!line.empty()) {
            define(line, folder);
        }
    }

    void define(const std::string& line, const fs::path& folder) {
        const auto [keyword, rest] = cut(line, ' ');
        const auto [subject, details] = cut(rest, ':');
        if (keyword == "include") {
            read((folder / rest).lexically_normal());
        } else if (keyword == "needs") {
            family_.public_includes.insert(rest);
        } else if (keyword == "uses") {
            family_.stub_includes.insert(rest);
        } else if (keyword == "type") {
            for (const std::string& type : split(details, ',')) {
                add_new(types_, type, look_up(kinds, subject, "kind"));
            }
        } else if (keyword == "variant") {
            add_new(variants_, subject, split(details, ','));
        } else if (keyword == "rule") {
            parse_rule(details, types_); // to report a fault at its own line
            open_rule_ = &add_new(rules_, subject, RuleText{details, {}});
        } else if (keyword == "spell" && open_rule_ != nullptr) {
            parse_rule(details, types_);
            open_rule_->spellings.push_back({split(subject, ' '), details});
        } else {
            throw std::invalid_argument(
                "expected a definition, a [section] or a prototype and ';'");
        }
    }

    // Later options win: the rule's, then the section's, then the spelling's.
    void begin_section(const std::string& heading) {
        const auto [name, options] = cut(heading, ':');
        const RuleText& rule = look_up(rules_, name, "rule");
        section_.clear();
        for (const Spelling& spelling : rule.spellings) {
            section_.emplace_back(
                spelling.patterns,
                parse_rule(join({rule.options, options, spelling.options}, ","), types_));
        }
    }

    // "<s d> T ?dot(...)" stands for one routine for each variant.
    void add_routines(const std::string& line, const std::string& origin) {
        if (!line.starts_with('<')) {
            add_routine(line, origin);
            return;
        }
        const auto [names, text] = cut(line.substr(1), '>');
        if (names.empty() || text.empty()) {
            throw std::invalid_argument("expected <variants> and a prototype");
        }
        for (const std::string& name : split(names, ' ')) {
            std::string routine = replace_all(text, "?", name);
            for (const std::string& alias : look_up(variants_, name, "variant")) {
                const auto [word, type] = cut(alias, ' ');
                routine = replace_word(routine, word, type);
            }
            add_routine(routine, origin);
        }
    }

    void add_routine(const std::string& text, const std::string& origin) {
        if (section_.empty()) {
            throw std::invalid_argument("no [section] gives this routine a spelling");
        }
        const Prototype prototype = parse_prototype(text, types_);
        for (const auto& [patterns, rule] : section_) {
            for (Export& exported : apply_rule(rule, patterns, prototype)) {
                exported.origin = origin;
                exported.comment = std::exchange(comment_, {});
                family_.exports.push_back(std::move(exported));
            }
        }
    }

    template <class Value>
    static Value& add_new(std::map<std::string, Value>& map, const std::string& name, Value value) {
        const auto [at, is_new] = map.emplace(name, std::move(value));
        if (!is_new) {
            throw std::invalid_argument("'" + name + "' is defined twice");
        }
        return at->second;
    }

    Family& family_;
    Types types_;
    std::map<std::string, std::vector<std::string>> variants_;
    std::map<std::string, RuleText> rules_;
    RuleText* open_rule_ = nullptr;
    std::vector<std::pair<std::vector<std::string>, Rule>> section_;
    std::string comment_;
};

void refuse_duplicates(const std::vector<Family>& families) {
    std::map<std::string_view, std::string_view> origins;
    for (const Family& family : families) {
        for (const Export& exported : family.exports) {
            for (const std::string& name : exported.names) {
                if (const auto [first, is_new] = origins.emplace(name, exported.origin); !is_new) {
                    throw std::runtime_error(exported.origin + ": '" + name +
                                             "' is already defined at " +
                                             std::string(first->second));
                }
            }
        }
    }
}

} // namespace

std::vector<Family> read_catalogs(const std::vector<fs::path>& catalogs) {
    std::vector<Family> families;
    for (const fs::path& catalog : catalogs) {
        const std::string name = fs::absolute(catalog).parent_path().filename().string();
        auto family = std::ranges::find(families, name, &Family::name);
        if (family == families.end()) {
            family = families.insert(family, Family{name, {}, {}, {}});
        }
        Reader(*family).read(catalog);
    }
    refuse_duplicates(families);
    return families;
}

} // namespace zeb::generator
